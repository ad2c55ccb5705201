#include "output/resume.h"

#include <cstddef>

#include "archive/entry_header.h"
#include "fs/stream.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"

static constexpr std::size_t SKIP_BUFFER_SIZE = 24576;

void position_continued_file(int64_t position, Stream* stream) {
    stream_seek(stream, 0, 0);
    if (position <= 0) return;
    if (entry_header.file_type == TYPE_BINARY) {
        stream_seek(stream, position, 0);
        return;
    }
    // Through the text stream, so that each CR LF the file holds counts as
    // the one LF of the original data and a Ctrl-Z ends what can be passed.
    auto* buffer = static_cast<uint8_t*>(near_alloc(SKIP_BUFFER_SIZE));
    int64_t remaining = position;
    while (remaining > 0) {
        poll_console();
        std::size_t want =
            remaining < int64_t(SKIP_BUFFER_SIZE) ? std::size_t(remaining) : SKIP_BUFFER_SIZE;
        std::size_t got = stream_read(stream, buffer, want);
        if (got < want) {
            near_free(buffer);
            report_fatal(fatal::cannot_seek, static_cast<long long>(position));
        }
        remaining -= int64_t(got);
    }
    stream_seek(stream, 0, 1);
    near_free(buffer);
}
