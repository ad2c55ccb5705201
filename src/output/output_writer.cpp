#include "output/output_writer.h"

#include <cstdint>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "console/cp437.h"
#include "frame/fatal.h"
#include "frame/run_state.h"
#include "fs/file_services.h"
#include "fs/stream.h"

namespace {
[[noreturn]] void write_failed() {
    report_fatal_message("Kann Datei nicht schreiben. Evtl. Datenträger voll?"_cp);
}

// Text from a foreign host: seven-bit characters, in pieces through a local
// buffer instead of a stream call per byte; any failure is fatal, device or not.
void write_seven_bit(const uint8_t* data, std::size_t n) {
    uint8_t piece[4096];
    while (n > 0) {
        std::size_t k = n < sizeof piece ? n : sizeof piece;
        for (std::size_t i = 0; i < k; ++i) piece[i] = data[i] & 0x7F;
        if (stream_write(run_state.out_file, piece, k) != k) write_failed();
        data += k;
        n -= k;
    }
}
}  // namespace

uint8_t* output_buffer() {
    static uint8_t* buffer = nullptr;
    if (!buffer) buffer = static_cast<uint8_t*>(far_alloc(OUTPUT_BUFFER_SIZE));
    return buffer;
}

void gather_output(Stream* s) {
    if (s && !(s->flags & STREAM_LENT_BUFFER))
        stream_lend_buffer(s, output_buffer(), OUTPUT_BUFFER_SIZE);
}

bool release_output(Stream* s) {
    if (!s || !(s->flags & STREAM_LENT_BUFFER)) return true;
    bool written = stream_flush(s) == 0;
    stream_set_buffer(s, 8192);
    return written;
}

int write_output(const void* data, std::size_t n) {
    // The CRC covers the bytes as decoded, before any conversion.
    crc32_update(data, n);
    Stream* out = run_state.out_file;
    if (!out) return 0;
    if (entry_header.file_type == TYPE_TEXT && entry_header.host_os != 0) {
        write_seven_bit(static_cast<const uint8_t*>(data), n);
        return 0;
    }
    // A device such as a printer may take less than it is given; one that
    // refuses the bytes with an error (a full one) fails like a file.
    if (stream_write(out, data, n) < n && (!is_char_device(out) || out->write_error))
        write_failed();
    return 0;
}
