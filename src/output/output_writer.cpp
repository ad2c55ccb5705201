#include "output/output_writer.h"

#include <cstdint>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "fs/file_services.h"
#include "fs/late_close.h"
#include "fs/stream.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

void output_failed() {
    report_fatal(fatal::cannot_write);
}

static constexpr std::size_t OWN_BYTES = OUTPUT_BUFFER_SIZE - LATE_ROOM_BYTES;

uint8_t* output_buffer(uint64_t reach) {
    static uint8_t* buffer = nullptr;
    if (!buffer) {
        buffer = static_cast<uint8_t*>(far_alloc(OUTPUT_BUFFER_SIZE));
        lend_late_room(buffer + OWN_BYTES);
    }
    if (reach > OWN_BYTES) take_back_late_room();
    return buffer;
}

void gather_output(Stream* s) {
    if (!s || (s->flags & STREAM_LENT_BUFFER)) return;
    // CR LF for each LF at most.
    uint64_t reach = uint64_t(entry_header.original_size) << (entry_header.file_type == TYPE_TEXT);
    uint8_t* buffer = output_buffer(reach);
    // Should the entry hold more than it says, its bytes still go out
    // before they come to those of the closes.
    stream_lend_buffer(s, buffer, late_closes_out() ? OWN_BYTES : OUTPUT_BUFFER_SIZE);
}

[[gnu::cold]] bool release_output(Stream* s) {
    if (!s || !(s->flags & STREAM_LENT_BUFFER)) return true;
    bool written = stream_flush(s) == 0;
    stream_set_buffer(s, 8192);
    return written;
}

std::size_t put_output(const void* data, std::size_t n) {
    // The CRC covers the bytes as decoded, before any conversion.
    crc32_update(data, n);
    Stream* out = run_state.out_file;
    if (!out) return n;
    if (entry_header.file_type == TYPE_TEXT && entry_header.host_os != 0) {
        // Text from a foreign host: seven-bit characters, in pieces through
        // a local buffer instead of a stream call per byte; any failure
        // counts, device or not.
        auto* in = static_cast<const uint8_t*>(data);
        uint8_t piece[4096];
        for (std::size_t done = 0; done < n;) {
            std::size_t k = n - done < sizeof piece ? n - done : sizeof piece;
            for (std::size_t i = 0; i < k; ++i) piece[i] = in[done + i] & 0x7F;
            std::size_t put = stream_write(out, piece, k);
            if (put != k) return done + put;
            done += k;
        }
        return n;
    }
    // A device such as a printer may take less than it is given; one that
    // refuses the bytes with an error (a full one) fails like a file.
    std::size_t put = stream_write(out, data, n);
    return put < n && (!is_char_device(out) || out->write_error) ? put : n;
}

int write_output(const void* data, std::size_t n) {
    if (put_output(data, n) < n) output_failed();
    return 0;
}
