#include "decode/decode_segment.h"

#include <cstdlib>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/fast_tables.h"
#include "decode/window_loop.h"

bool keep_segment_buffers(Decoder& d) {
    d.kept.bytes = static_cast<uint8_t*>(std::malloc(BUFFER_SIZE));
    d.tables.char_table = static_cast<uint16_t*>(std::malloc(CHAR_TABLE_SIZE * sizeof(uint16_t)));
    d.tables.small_table = static_cast<uint16_t*>(std::malloc(SMALL_TABLE_SIZE * sizeof(uint16_t)));
    d.kept.before_written = true;
    if (d.kept.bytes && d.tables.char_table && d.tables.small_table) return true;
    release_segment_buffers(d);
    return false;
}

void release_segment_buffers(Decoder& d) {
    std::free(d.kept.bytes);
    std::free(d.tables.char_table);
    std::free(d.tables.small_table);
    d.kept.bytes = nullptr;
    d.tables.char_table = d.tables.small_table = nullptr;
}

namespace {
void no_progress(void*, uint64_t) {}

// The segment's sink, counting what the window loop made. The loop hands on
// the whole of a last match that runs past the segment's end (damaged data,
// or a wrong index); the caller's sink never sees a byte past the segment,
// which is where the next one's bytes go.
struct SegmentSink {
    const Segment* s;
    uint64_t made;
};
std::size_t count_and_sink(void* to, const uint8_t* bytes, std::size_t n) {
    SegmentSink& k = *static_cast<SegmentSink*>(to);
    uint64_t room = k.made < k.s->original_size ? k.s->original_size - k.made : 0;
    std::size_t part = n < room ? n : std::size_t(room);
    k.made += n;
    std::size_t taken = part > 0 ? k.s->sink(k.s->to, bytes, part) : 0;
    return taken < part ? taken : n;
}
}  // namespace

Decoded decode_segment(Decoder& d, const Segment& s) {
    uint64_t first_byte = s.first_bit / 8;
    uint64_t end_byte = (s.end_bit + 7) / 8;
    // An index that puts the segment's end before its start, or past what
    // one read-ahead can count, describes no segment of ours.
    if (s.end_bit < s.first_bit || end_byte - first_byte > UINT32_MAX) return Decoded::bad_end;
    uint8_t* buffer = d.kept.bytes;
    if (d.kept.before_written) std::memset(buffer, 0, WINDOW_SIZE);
    d.kept.before_written = false;
    CodeTables& t = d.tables;
    t.block_codes_left = 0;
    std::memset(t.char_table, 0, CHAR_TABLE_SIZE * sizeof(uint16_t));
    std::memset(t.small_table, 0, SMALL_TABLE_SIZE * sizeof(uint16_t));
    t.report = nullptr;
    t.garbled = false;
    start_fast_tables(t.fast);
    uint32_t packed_bytes = uint32_t(end_byte - first_byte);
    init_read_bit_input(d, s.read, s.from, first_byte, packed_bytes, unsigned(s.first_bit % 8));
    SegmentSink sink{&s, 0};
    DecodeIo io;
    io.original_size = s.original_size;
    io.sink = count_and_sink;
    io.progress = no_progress;
    io.to = &sink;
    WindowRun w{&d, buffer, s.original_size, 0, &io};
    Decoded verdict = run_window(w);
    // Bytes that did not come read as 0xFF, which decode to anything: the
    // read that fell short is what went wrong.
    if (verdict != Decoded::write_failed &&
        d.read_ahead.file_bytes < packed_bytes - d.read_ahead.packed_left)
        verdict = Decoded::read_failed;
    // Its last code ends its last block, with its last byte; and where the
    // next segment follows, the bits end where that one's begin.
    uint64_t used = bits_used(d, d.bits) + first_byte * 8;
    if (verdict == Decoded::ok && (t.block_codes_left != 0 || sink.made != s.original_size ||
                                   (s.next_follows && used != s.end_bit)))
        verdict = Decoded::bad_end;
    d.bits = {};
    return verdict;
}
