#pragma once
// The compressor of methods 1 to 3: LZ77 over the 26,624-byte window and
// Huffman blocks in the format the self-extractor decodes.
#include <cstddef>
#include <cstdint>
#include <vector>

struct BitWriter;

// Data is compressed in segments of this many bytes, each primed with the
// window's worth of bytes before it and ending with a whole block, so that
// segments can be compressed apart (at once, on several cores, or one after
// another as a file is read) and give the same stream.
inline constexpr unsigned SEGMENT_LOG2 = 18;
inline constexpr std::size_t SEGMENT_BYTES = std::size_t(1) << SEGMENT_LOG2;

// Data that a reader is to decode in pieces apart has pieces of
// 2^independent_log2 bytes, each a run of whole segments: the segment that
// begins a piece is not primed, so no match reaches back before it; the
// others are, as everywhere. 0: no pieces, every segment but the first
// primed; SEGMENT_LOG2 or less: every segment a piece.
constexpr bool segment_primed(unsigned independent_log2, uint64_t k) {
    if (k == 0 || independent_log2 == 0) return k != 0;
    if (independent_log2 <= SEGMENT_LOG2) return false;
    return (k & ((uint64_t(1) << (independent_log2 - SEGMENT_LOG2)) - 1)) != 0;
}

// The bits of a segment, the last byte filled with zeros.
struct PackedBits {
    std::vector<uint8_t> bytes;
    uint64_t bit_count = 0;
};

// The packed stream of `data` with method 1 (best), 2 (lazy) or 3 (fast);
// empty for empty data. `size` is below 4 GiB, as an entry's sizes are.
// Primed as segment_primed(independent_log2, k) says; `segment_bits`, when
// given, receives the position of each segment's first bit.
std::vector<uint8_t> compress(int method, const uint8_t* data, std::size_t size,
                              unsigned independent_log2 = 0,
                              std::vector<uint64_t>* segment_bits = nullptr);
// One segment: data[prefix .. prefix + n) coded, the `prefix` bytes before
// it (at most the window) only seen. prefix + n stays below 4 GiB.
PackedBits compress_segment(int method, const uint8_t* data, std::size_t prefix, std::size_t n);
// The segment's bits behind what `out` holds.
void append_bits(BitWriter& out, const PackedBits& part);
