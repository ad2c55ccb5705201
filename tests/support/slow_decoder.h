#pragma once
// A slow, obvious decoder of the packed stream of methods 1 to 3, the
// tests' oracle. It keeps no tables: every code is found bit by bit from
// its canonical numbering, and every rule of the stream is checked, so a
// stream that only the fast decoder's quirks could read is refused here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SlowDecoded {
    std::vector<uint8_t> data;           // the bytes produced, a whole last match included
    std::string fault;                   // empty, or why decoding stopped early
    std::vector<unsigned> block_fields;  // the block size field of each block read
    std::size_t bits_used = 0;           // bits consumed up to the last code
    bool used_up = false;                // stopped: more bits used than `bit_limit`
};

// Decodes `packed` until `original_size` bytes are produced. Bits past the
// end of `packed` read as zero, as they do for the self-extractor. With a
// `bit_limit` (the entry's packed bits), decoding stops as the
// self-extractor's does once more bits than that are used: looked at each
// time the output reaches a multiple of the 26,624-byte window and at the
// end, and the bytes since the last full window are dropped.
SlowDecoded slow_decode(const uint8_t* packed, std::size_t packed_size, std::size_t original_size,
                        std::size_t bit_limit = SIZE_MAX);
inline SlowDecoded slow_decode(const std::vector<uint8_t>& packed, std::size_t original_size,
                               std::size_t bit_limit = SIZE_MAX) {
    return slow_decode(packed.data(), packed.size(), original_size, bit_limit);
}

// The bits from `first` to `end` of a packed stream, as a stream of their
// own (zero bits after the last): a piece to decode alone, with nothing of
// the stream before it.
std::vector<uint8_t> bits_between(const uint8_t* packed, uint64_t first, uint64_t end);
