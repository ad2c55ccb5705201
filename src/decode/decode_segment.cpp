#include "decode/decode_segment.h"

#include <cstdlib>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/window.h"

bool keep_segment_buffers(Decoder& d) {
    d.kept.bytes = static_cast<uint8_t*>(std::malloc(WINDOW_BUFFER_SIZE));
    read_into(d, static_cast<uint8_t*>(std::malloc(SEGMENT_READ_BYTES + ZERO_BLOCK)),
              SEGMENT_READ_BYTES);
    d.tables.char_table = static_cast<uint16_t*>(std::malloc(CHAR_TABLE_SIZE * sizeof(uint16_t)));
    d.tables.small_table = static_cast<uint16_t*>(std::malloc(SMALL_TABLE_SIZE * sizeof(uint16_t)));
    d.kept.before_written = true;
    if (d.kept.bytes && d.read_block && d.tables.char_table && d.tables.small_table) return true;
    release_segment_buffers(d);
    return false;
}

void release_segment_buffers(Decoder& d) {
    std::free(d.kept.bytes);
    std::free(d.read_block);
    std::free(d.tables.char_table);
    std::free(d.tables.small_table);
    d.kept.bytes = nullptr;
    d.read_block = nullptr;
    d.tables.char_table = d.tables.small_table = nullptr;
}

namespace {
// The segment's sink, counting what the window loop made. The loop hands on
// the whole of a last match that runs past the segment's end (damaged data,
// or a wrong index); the caller's sink never sees a byte past the segment,
// which is where the next one's bytes go; nor the bytes of the window
// before the segment's first, where it starts inside one of its entry's
// windows.
struct SegmentSink {
    const Segment* s;
    uint64_t made;
    std::size_t lead;
};
std::size_t count_and_sink(void* to, const uint8_t* bytes, std::size_t n) {
    SegmentSink& k = *static_cast<SegmentSink*>(to);
    std::size_t skip = n < k.lead ? n : k.lead;
    k.lead -= skip;
    bytes += skip;
    std::size_t own = n - skip;
    uint64_t room = k.made < k.s->original_size ? k.s->original_size - k.made : 0;
    std::size_t part = own < room ? own : std::size_t(room);
    k.made += own;
    std::size_t taken = part > 0 ? k.s->sink(k.s->to, bytes, part) : 0;
    return taken < part ? skip + taken : n;
}
void segment_progress(void* to, uint64_t done) {
    const Segment& s = *static_cast<SegmentSink*>(to)->s;
    if (s.progress) s.progress(s.to, done);
}
}  // namespace

Decoded decode_segment(Decoder& d, const Segment& s) {
    uint64_t first_byte = s.first_bit / 8;
    uint64_t end_byte = (s.end_bit + 7) / 8;
    // An index that puts the segment's end before its start, or past what
    // one read-ahead can count, describes no segment of ours.
    if (s.end_bit < s.first_bit || end_byte - first_byte > UINT32_MAX) return Decoded::bad_end;
    uint32_t packed_bytes = uint32_t(end_byte - first_byte);
    std::size_t lead = std::size_t(s.at_byte % WINDOW_SIZE);
    SegmentSink sink{&s, 0, lead};
    DecodeIo io;
    io.original_size = s.at_byte + s.original_size;
    io.sink = count_and_sink;
    io.progress = segment_progress;
    io.to = &sink;
    SegmentStart start{s.at_byte,  s.read,       s.from,
                       first_byte, packed_bytes, unsigned(s.first_bit % 8)};
    Decoded verdict = decode_window(d, io, &start);
    // Bytes that did not come read as 0xFF, which decode to anything: the
    // read that fell short is what went wrong.
    if (verdict != Decoded::write_failed &&
        d.read_ahead.file_bytes < packed_bytes - d.read_ahead.packed_left)
        verdict = Decoded::read_failed;
    // Its last code ends its last block, with its last byte; and where the
    // next segment follows, the bits end where that one's begin.
    uint64_t used = bits_used(d, d.bits) + first_byte * 8;
    if (s.end_bit_used) *s.end_bit_used = used;
    if (verdict == Decoded::ok && (d.tables.block_codes_left != 0 || sink.made != s.original_size ||
                                   (s.next_follows && used != s.end_bit)))
        verdict = Decoded::bad_end;
    d.bits = {};
    return verdict;
}
