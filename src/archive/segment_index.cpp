/*
 * Gathers an entry's segment index from its extended headers, tests it against the entry's sizes
 * and encodes such headers. parse_segment_index takes the headers in order on one SegmentIndex,
 * which carries the count, the segment size and the broken mark from call to call. Once broken, it
 * stays so and later index headers are only passed over. segment_index_fits belongs after the last
 * header, as only the sizes show that spans are missing at the end.
 */
#include "archive/segment_index.h"

#include <cstring>

#include "archive/crc32.h"

namespace {

uint32_t dword_of(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_dword(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i) & 0xFF));
}

// Returns true because the header was still an index header, though a wrong one.
bool break_index(SegmentIndex* index) {
    index->broken = true;
    return true;
}

}  // namespace

bool parse_segment_index(const uint8_t* data, std::size_t n, uint32_t stored_crc,
                         SegmentIndex* index) {
    if (n < 4 || std::memcmp(data, SEGMENT_INDEX_TAG, 4) != 0) return false;
    bool first_header = !index->seen;
    index->seen = true;
    if (index->broken) return true;
    if (n < SEGMENT_INDEX_FIXED + SEGMENT_INDEX_SPAN ||
        (n - SEGMENT_INDEX_FIXED) % SEGMENT_INDEX_SPAN)
        return break_index(index);
    if (crc32_of(data, n) != stored_crc || data[4] != SEGMENT_INDEX_VERSION)
        return break_index(index);
    unsigned log2_size = data[5];
    if (log2_size < SEGMENT_LOG2_MIN || log2_size > SEGMENT_LOG2_MAX ||
        (!first_header && log2_size != index->log2_size))
        return break_index(index);
    std::size_t spans = (n - SEGMENT_INDEX_FIXED) / SEGMENT_INDEX_SPAN;
    // The count never exceeds the room, so the subtraction cannot wrap. A lost, repeated or
    // swapped header shows in its first segment number.
    if (dword_of(data + 6) != index->count || spans > index->room - index->count)
        return break_index(index);
    index->log2_size = log2_size;
    const uint8_t* p = data + SEGMENT_INDEX_FIXED;
    for (std::size_t i = 0; i < spans; ++i, p += SEGMENT_INDEX_SPAN) {
        SegmentSpan s;
        s.first_bit = uint64_t(dword_of(p)) | uint64_t(dword_of(p + 4)) << 32;
        s.crc = dword_of(p + 8);
        // Every segment holds data, so its bits are more than none.
        bool rises = index->count == 0 ? s.first_bit == 0
                                       : s.first_bit > index->spans[index->count - 1].first_bit;
        // Spans stored before the wrong one stay counted, so `broken` must be looked at before
        // `count`.
        if (!rises) return break_index(index);
        index->spans[index->count++] = s;
    }
    return true;
}

bool segment_index_fits(const SegmentIndex& index, uint64_t original_size, uint64_t packed_size) {
    if (!index.seen || index.broken || index.count < 2) return false;
    uint64_t size = uint64_t(1) << index.log2_size;
    // All segments but the last are whole, and the last holds something.
    uint64_t whole = uint64_t(index.count - 1) * size;
    // With three spans of 1 MiB, sizes above 2 MiB and up to 3 MiB pass.
    if (original_size <= whole || original_size - whole > size) return false;
    // Positions rise, so testing the last covers them all. Bit 800 lies in byte 100 and needs 101
    // packed bytes.
    return index.spans[index.count - 1].first_bit / 8 < packed_size;
}

std::string encode_segment_index(unsigned log2_size, uint32_t first, const SegmentSpan* spans,
                                 std::size_t count) {
    std::string data(SEGMENT_INDEX_TAG, 4);
    // A version 0 header is as long as the filled one, so the index can later replace it in place.
    data.push_back(char(spans ? SEGMENT_INDEX_VERSION : 0));
    data.push_back(char(log2_size));
    put_dword(&data, first);
    for (std::size_t i = 0; i < count; ++i) {
        SegmentSpan s = spans ? spans[i] : SegmentSpan{};
        put_dword(&data, uint32_t(s.first_bit));
        put_dword(&data, uint32_t(s.first_bit >> 32));
        put_dword(&data, s.crc);
    }
    return data;
}
