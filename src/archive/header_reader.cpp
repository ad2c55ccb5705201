#include "archive/header_reader.h"

#include <cstring>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_bytes.h"
#include "archive/posix_record.h"
#include "cmdline/run_settings.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "report/shown_name.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/text.h"

constinit ScanState scan_state{};

// An index of 4,096 segments covers an entry of 4 GiB in segments of 1 MiB,
// in 64 KiB whose pages are touched only as far as an index fills them; an
// entry with more segments is decoded in one piece. The data of an
// extended header that the stack's room for a POSIX record cannot hold (a
// segment index of more than a few segments) is read into the static room
// beside it, touched likewise.
static SegmentSpan segment_room[SEGMENT_ROOM];
static uint8_t large_extended_data[EXTENDED_DATA_MAX];

// The fixed part of a basic header; FLAG_EXTFILE adds the resume position.
static constexpr std::size_t FIXED_SIZE = header_field::extended_position;
static constexpr std::size_t FIXED_SIZE_EXTFILE = header_field::extended_position + 4;

int read_byte(Stream* s) {
    int c = stream_getc(s);
    if (c < 0) report_fatal(fatal::cannot_read);
    return c;
}

uint16_t read_word(Stream* s) {
    unsigned low = unsigned(read_byte(s));
    return uint16_t(low | unsigned(read_byte(s)) << 8);
}

uint32_t read_dword(Stream* s) {
    uint32_t low = read_word(s);
    return low | uint32_t(read_word(s)) << 16;
}

std::size_t read_block_crc(void* buffer, std::size_t n, Stream* s) {
    std::size_t got = stream_read(s, buffer, n);
    crc32_update(buffer, got);
    return got;
}

void skip_forward(Stream* s, int64_t offset, int origin) {
    if (origin == 1 && offset >= 0 && offset < 4096) {
        auto* scratch = static_cast<uint8_t*>(near_alloc(4096));
        stream_read(s, scratch, std::size_t(offset));
        near_free(scratch);
        return;
    }
    stream_seek(s, offset, origin);
}

void skip_entry_data() {
    if (entry_header.packed_size != 0)
        skip_forward(run_state.arc_file, int64_t(entry_header.packed_size), 1);
}

void skip_entry() {
    stream_printf(run_state.msg_stream, "Überspringe %s\n"_cp,
                  visible_name(entry_header.entry_name));
    skip_entry_data();
}

int64_t find_header(bool whole_file, Stream* s) {
    int64_t p = stream_tell(s);
    if (scan_state.scan_end < 0) {
        stream_seek(s, 0, 2);
        scan_state.scan_end = stream_tell(s) - 2;
        stream_seek(s, p, 0);
    }
    int64_t bound = scan_state.scan_end;
    // Compared on this side: a damaged image header can put the origin near
    // the top of the positions, where origin + SCAN_LIMIT would overflow.
    if (!whole_file && bound - SCAN_LIMIT > scan_state.scan_origin)
        bound = scan_state.scan_origin + SCAN_LIMIT;

    while (p < bound) {
        // Every p < bound has two bytes behind it (bound <= size - 2), so the
        // pair reads below stay inside the file.
        stream_seek(s, p, 0);
        int c = read_byte(s);
        for (;;) {
            if (c == 0x60) {
                c = read_byte(s);
                if (c == 0xEA) break;
            } else {
                c = read_byte(s);
            }
            // c is now the byte at p + 1: a second 0x60 is tried as the start.
            if (++p >= bound) return -1;
        }
        unsigned size = read_word(s);
        if (size <= unsigned(HEADER_SIZE_MAX)) {
            crc_register = 0xFFFFFFFF;
            read_block_crc(entry_header.header_buffer, size, s);
            if (read_dword(s) == ~crc_register) {
                stream_seek(s, p, 0);
                return p;
            }
        }
        ++p;
    }
    return -1;
}

// The end marker at the current position: the signature and a size word of
// 0. Looks without failing at the end of the file, and moves back either way.
static bool at_end_marker(Stream* s) {
    int64_t p = stream_tell(s);
    uint8_t b[4];
    bool marker = stream_read(s, b, 4) == 4 && word_at(b) == HEADER_ID && word_at(b + 2) == 0;
    stream_seek(s, p, 0);
    return marker;
}

int read_header(bool is_main, Stream* s, const char* archive_name) {
    EntryHeader& h = entry_header;
    poll_console();
    if (run_settings.repair_mode != 0) {
        if (run_settings.repair_mode == 1 && at_end_marker(s)) return 0;
        if (find_header(true, s) < 0) report_fatal(fatal::bad_header);
    }
    if (read_word(s) != HEADER_ID) {
        if (is_main) report_fatal(fatal::not_an_archive, archive_name);
        report_fatal(fatal::bad_header);
    }
    h.header_size = read_word(s);
    if (h.header_size == 0) return 0;
    if (h.header_size > HEADER_SIZE_MAX) report_fatal(fatal::bad_header);

    crc_register = 0xFFFFFFFF;
    read_block_crc(h.header_buffer, h.header_size, s);
    h.header_crc = read_dword(s);
    if (h.header_crc != ~crc_register) report_fatal(fatal::header_crc);

    const uint8_t* b = h.header_buffer;
    // The fixed fields are read from fixed offsets whatever the header claims
    // for itself, so a header too short for them is refused.
    namespace at = header_field;
    if (h.header_size < FIXED_SIZE ||
        (b[at::flags] & FLAG_EXTFILE && h.header_size < FIXED_SIZE_EXTFILE))
        report_fatal(fatal::bad_header);
    h.first_header_size = b[at::first_header_size];
    h.archiver_version = b[at::archiver_version];
    h.min_version = b[at::min_version];
    h.host_os = b[at::host_os];
    h.flags = b[at::flags];
    h.method = b[at::method];
    h.file_type = b[at::file_type];
    h.garble_modifier = b[at::garble_modifier];
    h.timestamp = dword_at(b + at::timestamp);
    h.packed_size = dword_at(b + at::packed_size);
    h.original_size = dword_at(b + at::original_size);
    h.file_crc = dword_at(b + at::file_crc);
    h.name_start = word_at(b + at::name_start);
    h.file_mode = word_at(b + at::file_mode);
    h.host_data = word_at(b + at::host_data);
    h.entry_is_continuation = h.flags & FLAG_EXTFILE;
    h.extended_position = h.entry_is_continuation ? dword_at(b + at::extended_position) : 0;
    h.entry_garbled = h.flags & FLAG_GARBLED;

    // A name or comment without its terminator ends with the header.
    const char* text = reinterpret_cast<const char*>(b);
    std::size_t name_at = h.first_header_size < h.header_size ? h.first_header_size : h.header_size;
    std::size_t stored_length =
        copy_bounded(h.entry_name, text + name_at, sizeof h.entry_name, h.header_size - name_at);
    if (h.host_os != 0)
        for (char* c = h.entry_name; *c; ++c) *c = char(*c & 0x7F);
    if (h.flags & FLAG_PATHSYM)
        for (char* c = h.entry_name; *c; ++c)
            if (*c == '/') *c = '\\';
    std::size_t comment_at = name_at + stored_length + 1;
    if (comment_at > h.header_size) comment_at = h.header_size;
    copy_bounded(h.comment_buffer, text + comment_at, sizeof h.comment_buffer,
                 h.header_size - comment_at);

    if (is_main)
        h.archive_continues = h.flags & FLAG_VOLUME;
    else
        h.entry_continues = h.flags & FLAG_VOLUME;

    // Of the extended headers only a POSIX record whose CRC is right and
    // the segment index are taken; the others are passed over unchecked.
    h.posix = {};
    h.segments = {};
    h.segments.spans = segment_room;
    h.segments.room = SEGMENT_ROOM;
    for (unsigned n = read_word(s); n != 0; n = read_word(s)) {
        int64_t next = stream_tell(s) + int64_t(n) + 4;
        uint8_t small[POSIX_DATA_MAX];
        uint8_t* data = n <= sizeof small ? small : large_extended_data;
        if (!is_main) {
            crc_register = 0xFFFFFFFF;
            std::size_t got = read_block_crc(data, n, s);
            PosixRecord record;
            if (got == n) {
                uint32_t stored = read_dword(s);
                if (!parse_segment_index(data, n, stored, &h.segments) && stored == ~crc_register &&
                    n <= sizeof small && parse_posix_record(data, n, &record))
                    h.posix = record;
            }
        }
        stream_seek(s, next, 0);
    }
    // Without the record the 32-bit sizes are all there is.
    if (h.posix.present) {
        const PosixExtras& x = h.posix.extras;
        h.original_size |= uint64_t(x.original_high) << 32;
        h.packed_size |= uint64_t(x.packed_high) << 32;
        if (h.entry_is_continuation) h.extended_position |= uint64_t(x.resume_high) << 32;
    }
    // In a Linux name a ':' is a character like any other.
    if (h.host_os == 0) {
        h.name_start = 0;
        for (const char* c = h.entry_name; *c; ++c)
            if (*c == '\\' || (*c == ':' && !h.posix.present))
                h.name_start = uint16_t(c - h.entry_name + 1);
    }
    return 1;
}
