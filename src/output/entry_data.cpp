#include "output/entry_data.h"

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_bytes.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "fs/host_calls.h"
#include "fs/stream.h"
#include "host/clock.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "host/worker.h"
#include "output/output_writer.h"
#include "output/segment_run.h"
#include "report/progress.h"
#include "run/run_state.h"

static_assert(OUTPUT_BUFFER_SIZE >= SINK_BUFFER_SIZE, "the stored copy reads into it");

namespace {
std::size_t to_output(void*, const uint8_t* bytes, std::size_t n) {
    return put_output(bytes, n);
}
uint8_t* output_room(void*, uint64_t reach) {
    return output_buffer(reach);
}
// After a run on the workers that went wrong, the counts they showed
// already are not shown again: the screen shows what one run shows.
unsigned counts_to_pass = 0;
void to_progress(void*, uint64_t done) {
    if (counts_to_pass == 0) return show_progress(done);
    --counts_to_pass;
    poll_console();
}

// What the workers can decode of an entry: binary, methods 1 to 3, not
// garbled, all in this volume, its bytes going to the output writer.
bool workers_can_decode(const EntryHeader& h, const DecodeIo& io) {
    return h.file_type == TYPE_BINARY && h.method >= 1 && h.method <= 3 && !h.entry_garbled &&
           !h.entry_is_continuation && !h.entry_continues && io.sink == to_output &&
           !io.show_memory;
}

// Such an entry with its segments indexed, its bytes going nowhere but the
// CRC or into a plain file.
bool has_usable_segments(const EntryHeader& h, const DecodeIo& io) {
    if (!workers_can_decode(h, io)) return false;
    if (!h.segments.seen || h.segments.broken ||
        !segment_index_fits(h.segments, h.original_size, h.packed_size))
        return false;
    const Stream* out = run_state.out_file;
    return !out || ((out->flags & STREAM_PLAIN_FILE) &&
                    !(out->flags & (STREAM_TEXT | STREAM_APPEND | STREAM_DEVICE)));
}

// The entry on the decoding workers: true when it came out whole and
// right, the output file and the archive then standing behind it. False
// leaves both where they were, what the workers wrote taken back, for the
// decoding of the entry as a whole.
bool decode_on_workers(EntryHeader& h) {
    Stream* out = run_state.out_file;
    Stream* arc = run_state.arc_file;
    if (!gate_lets_workers_in() || (out && stream_flush(out) != 0)) return false;
    SegmentRun r;
    r.index = &h.segments;
    r.archive_fd = arc->fd;
    r.data_at = stream_tell(arc);
    r.packed_size = h.packed_size;
    r.original_size = h.original_size;
    r.out_fd = out ? out->fd : -1;
    r.out_at = out ? stream_tell(out) : 0;
    r.progress = show_progress_figure;
    int done = run_segments(r);
    if (done > 0) {
        crc_register = ~r.crc;
        if (out) stream_seek(out, r.out_at + int64_t(h.original_size), 0);
        stream_seek(arc, r.data_at + int64_t(h.packed_size), 0);
        h.packed_size = 0;
        return true;
    }
    if (done < 0 && out) worker_truncate(out->fd, r.out_at);
    counts_to_pass = r.counts_shown;
    return false;
}
// The headers ahead of the main thread, read by position, so that the
// stream stands where it stood: up to anything unusual (a header that is
// not whole or not right, the end, an entry that goes on in the next
// volume). The entries found are handed to the workers as room allows.
struct HeaderScan {
    int64_t next_at = 0;  // the next header to read
    bool ended = true;
    bool held = false;  // `entry` was read and waits for room
    AheadEntry entry;
};
HeaderScan scan;

// The archive's bytes as the scan last read them: a read for some headers
// at a time, not one for each (20,000 small entries took 2 reads each).
constexpr std::size_t HEADER_REACH = 4096;  // what one header may take
struct ScanBuffer {
    int fd = -1;
    int64_t at = 0;
    std::size_t n = 0;
    uint8_t bytes[4 * HEADER_REACH];
};
ScanBuffer scanned;

// The bytes of the archive file from `at` on, HEADER_REACH of them where
// the file has them: how many there are (`*b` points to them), 0 at the
// end or when the read fails.
std::size_t scanned_bytes(int fd, int64_t at, const uint8_t** b) {
    ScanBuffer& s = scanned;
    if (s.fd != fd || at < s.at || at + int64_t(HEADER_REACH) > s.at + int64_t(s.n)) {
        long got = worker_pread(fd, s.bytes, sizeof s.bytes, at);
        s.fd = got > 0 ? fd : -1;
        s.at = at;
        s.n = got > 0 ? std::size_t(got) : 0;
    }
    if (s.fd != fd || at < s.at || at >= s.at + int64_t(s.n)) return 0;
    std::size_t left = s.n - std::size_t(at - s.at);
    *b = s.bytes + (at - s.at);
    return left < HEADER_REACH ? left : HEADER_REACH;
}

// The packed bytes of `e` where the last read of headers took them in
// whole; nullptr where it did not.
const uint8_t* scanned_span(const AheadEntry& e) {
    const ScanBuffer& s = scanned;
    if (s.fd != e.fd || e.data_at < s.at ||
        e.data_at + int64_t(e.packed_size) > s.at + int64_t(s.n))
        return nullptr;
    return s.bytes + (e.data_at - s.at);
}

// The next entry that may be decoded ahead into scan.entry; false at the
// scan's end.
bool read_next_entry(int fd) {
    for (;;) {
        const uint8_t* b = nullptr;
        std::size_t got = scanned_bytes(fd, scan.next_at, &b);
        if (got == 0) return false;
        BasicHeader basic = basic_header_at(b, got, 0);
        if (!basic.bytes || basic.size < header_field::name_start) return false;
        const uint8_t* x = basic.bytes;
        // The extended headers, whatever they are.
        std::size_t at = HEADER_PREFIX + basic.size + 4;
        bool whole = false;
        while (at + 2 <= got) {
            unsigned size = word_at(b + at);
            at += 2;
            if (size == 0) {
                whole = true;
                break;
            }
            at += size + 4;
        }
        uint8_t flags = x[header_field::flags];
        if (!whole || (flags & FLAG_VOLUME) || x[header_field::file_type] == TYPE_MAIN)
            return false;
        AheadEntry& e = scan.entry;
        e.fd = fd;
        e.data_at = scan.next_at + int64_t(at);
        e.packed_size = dword_at(x + header_field::packed_size);
        e.original_size = dword_at(x + header_field::original_size);
        e.crc = dword_at(x + header_field::file_crc);
        scan.next_at = e.data_at + int64_t(e.packed_size);
        unsigned method = x[header_field::method];
        if (x[header_field::file_type] == TYPE_BINARY && method >= 1 && method <= 3 &&
            !(flags & (FLAG_GARBLED | FLAG_EXTFILE)) && e.original_size <= AHEAD_ENTRY_MAX)
            return true;
    }
}

// As many of the entries ahead handed out as there is room for.
void top_up(int fd) {
    while (!scan.ended) {
        if (!scan.held && !(scan.held = read_next_entry(fd))) {
            scan.ended = true;
            break;
        }
        if (!ahead_add(scan.entry, scanned_span(scan.entry))) break;
        scan.held = false;
    }
    ahead_hand_out();
}

// A small binary entry of methods 1 to 3, all in this volume: decoded
// ahead on the workers, its bytes written here through the output writer,
// with the counts that its decoder would have shown, window by window.
bool decoded_ahead(EntryHeader& h, const DecodeIo& io) {
    if (!workers_can_decode(h, io) || h.original_size > AHEAD_ENTRY_MAX || counts_to_pass != 0 ||
        !gate_is_the_hosts())
        return false;
    Stream* arc = run_state.arc_file;
    AheadEntry e;
    e.fd = arc->fd;
    e.data_at = stream_tell(arc);
    e.packed_size = h.packed_size;
    e.original_size = h.original_size;
    e.crc = h.file_crc;
    if (!ahead_find(e)) {
        // Not among those handed out: the scan begins anew at this entry,
        // unless it is the one that found no room behind the last.
        if (!ahead_possible()) return false;
        ahead_drop();
        if (!scan.held || !(scan.entry == e)) {
            scan.entry = e;
            scan.held = true;
            scan.ended = false;
            scan.next_at = e.data_at + int64_t(e.packed_size);
        }
        top_up(arc->fd);
        if (!ahead_find(e)) return false;
    } else if (ahead_wants_more()) {
        top_up(arc->fd);
    }
    AheadBytes a;
    if (ahead_wait(&a) != 1) return false;
    show_progress(0);
    uint64_t done = 0;
    for (unsigned k = 0; k < a.count_n; ++k) {
        show_progress(a.counts[k]);
        if (put_output(a.bytes + done, WINDOW_SIZE) < WINDOW_SIZE) output_failed();
        done += WINDOW_SIZE;
    }
    std::size_t rest = std::size_t(h.original_size - done);
    if (rest > 0 && put_output(a.bytes + done, rest) < rest) output_failed();
    stream_seek(arc, e.data_at + int64_t(h.packed_size), 0);
    h.packed_size = 0;
    return true;
}
}  // namespace

void drop_decoded_ahead() {
    if (!DECODING_WORKERS_BUILT) return;
    ahead_drop();
    scan.ended = true;
    scan.held = false;
    scanned.fd = -1;
}

DecodeIo current_entry_io() {
    const EntryHeader& h = entry_header;
    DecodeIo io;
    io.in = run_state.arc_file;
    io.packed_size = h.packed_size;
    io.original_size = h.original_size;
    io.password = h.entry_garbled ? run_settings.password : nullptr;
    io.garble_modifier = h.garble_modifier;
    io.report = run_state.msg_stream;
    io.show_memory = debug_letter('v');
    io.sink = to_output;
    io.sink_buffer = output_room;
    io.sink_position = run_state.out_file ? stream_tell(run_state.out_file) : 0;
    io.progress = to_progress;
    return io;
}

bool decode_current_entry(DecodeIo& io) {
    EntryHeader& h = entry_header;
    progress_total = h.original_size;
    crc_register = 0xFFFFFFFF;
    bool timed = debug_letter('t');
    int32_t t0 = timed ? tick_clock() : 0;
    bool whole = true;
    if (DECODING_WORKERS_BUILT &&
        ((has_usable_segments(h, io) && decode_on_workers(h)) || decoded_ahead(h, io))) {
        io.packed_size = 0;
    } else if (h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT) {
        Decoded verdict = decode_entry(io, h.method);
        h.packed_size = io.packed_size;
        if (verdict == Decoded::write_failed) output_failed();
        if (verdict == Decoded::read_failed) report_fatal(fatal::cannot_read);
        whole = verdict != Decoded::used_up;
        counts_to_pass = 0;
    }
    show_progress(h.original_size);
    if (h.packed_size != 0) skip_entry_data();
    if (timed) stream_printf(run_state.msg_stream, "%6ld Ticks, ", long(tick_clock() - t0));
    return whole;
}
