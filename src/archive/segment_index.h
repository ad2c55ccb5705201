#pragma once
// The segment index: extended headers of our own behind an entry header
// (behind the POSIX record), which readers that do not know them pass over.
// An entry packed in independent segments (no match reaches back before its
// segment, each begins a block with nothing primed) can be decoded segment
// by segment, apart; the index says where each segment's bits begin and
// what its output's CRC is. Its data, version 1:
//
//   offset 0   4 bytes   the tag "VZIX"
//   offset 4   1 byte    the version, 1
//   offset 5   1 byte    n: every segment but the last holds exactly 2^n
//                        original bytes (20: 1 MiB)
//   offset 6   4 bytes   the number of the first segment this header
//                        describes (0 in the first header)
//   offset 10  12 bytes  per segment: the position of its first bit,
//                        counted from the first bit of the entry's packed
//                        data (8 bytes), then the CRC-32 of its original
//                        bytes (4 bytes)
//
// All numbers little-endian. An entry with more segments than one header
// holds carries several, in order. Version 0 (same layout, spans zero) is a
// header that holds no index: a writer that had reserved the room and could
// not fill it leaves it so.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char SEGMENT_INDEX_TAG[4] = {'V', 'Z', 'I', 'X'};
inline constexpr uint8_t SEGMENT_INDEX_VERSION = 1;
inline constexpr std::size_t SEGMENT_INDEX_FIXED = 10;
inline constexpr std::size_t SEGMENT_INDEX_SPAN = 12;
// An extended header's size word is 16 bits.
inline constexpr std::size_t EXTENDED_DATA_MAX = 0xFFFF;
inline constexpr std::size_t SEGMENT_INDEX_SPANS_MAX =
    (EXTENDED_DATA_MAX - SEGMENT_INDEX_FIXED) / SEGMENT_INDEX_SPAN;
static_assert(SEGMENT_INDEX_SPANS_MAX == 5460);
// Segments of 2^n bytes, n in this range: their count times their size
// stays far below 2^64 for any count of a 32-bit segment number.
inline constexpr unsigned SEGMENT_LOG2_MIN = 1, SEGMENT_LOG2_MAX = 31;

struct SegmentSpan {
    uint64_t first_bit = 0;  // from the first bit of the entry's packed data
    uint32_t crc = 0;        // CRC-32 of the segment's original bytes
};

// An entry's index, gathered from its headers in order into the caller's
// room for spans.
struct SegmentIndex {
    SegmentSpan* spans = nullptr;
    std::size_t room = 0;
    std::size_t count = 0;   // spans gathered
    unsigned log2_size = 0;  // of the first header
    bool seen = false;       // an index header was met
    bool broken = false;     // one was wrong: the entry has no usable index
};

// One extended header's data and stored CRC. False when it is no index
// header (another tag): the caller passes it over. An index header that is
// wrong in any way (its CRC, a version other than 1, its size, a segment
// size out of range or unlike the first header's, a first segment number
// other than the count so far, bit positions that do not rise from 0, more
// spans than the room) breaks the index; true then as well.
bool parse_segment_index(const uint8_t* data, std::size_t n, uint32_t stored_crc,
                         SegmentIndex* index);
// The index describes an entry of these sizes: two segments or more, each
// 2^n bytes but the last, and every segment starting inside the packed data.
bool segment_index_fits(const SegmentIndex& index, uint64_t original_size, uint64_t packed_size);

// The data of one header: segments first .. first + count - 1 (count at
// most SEGMENT_INDEX_SPANS_MAX), their spans from `spans`; with `spans`
// null, the version 0 header of the same size, which holds no index.
std::string encode_segment_index(unsigned log2_size, uint32_t first, const SegmentSpan* spans,
                                 std::size_t count);
