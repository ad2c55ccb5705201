#pragma once
// Huffman blocks of the packed stream: a header of three code-length sets
// (the pre-tree, the character code, the position code), then the codes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/huff_code.h"

// One code of a block: a literal (symbol below 256) or a match of length
// symbol − 253, copied from distance `position` + 1.
struct Token {
    uint16_t symbol;
    uint16_t position;
};

// The decoder's block size field counts codes in 16 bits, 0 meaning 65,536;
// staying below keeps clear of that.
constexpr std::size_t BLOCK_CODES_MAX = 65535;

// Bits written most significant first, bytes in order.
struct BitWriter {
    std::vector<uint8_t>* out;
    uint64_t bits = 0;
    unsigned count = 0;  // valid low bits of `bits`, below 32 between calls

    void put(uint32_t value, unsigned n) {  // n up to 32
        bits = bits << n | value;
        count += n;
        if (count >= 32) {
            count -= 32;
            uint32_t word = uint32_t(bits >> count);
            uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                            uint8_t(word)};
            out->insert(out->end(), b, b + 4);
        }
    }
    void flush();  // pads the last byte with zero bits
};

inline int position_class(unsigned p) {
    return p == 0 ? 0 : 32 - __builtin_clz(p);
}

// Symbol frequencies of a run of tokens.
struct BlockStats {
    uint32_t chars[CHAR_SYMBOLS] = {};
    uint32_t positions[POS_SYMBOLS] = {};
};
void count_tokens(BlockStats& stats, const Token* tokens, std::size_t n);

// Codes built for a block, and its exact size in bits.
struct BlockCodes {
    HuffCode chars;
    HuffCode positions;
};
void build_block_codes(BlockCodes& codes, const BlockStats& stats);
std::size_t block_bits(const BlockCodes& codes, const BlockStats& stats);

// Writes one block of 1 to BLOCK_CODES_MAX tokens.
void write_block(BitWriter& out, const Token* tokens, std::size_t n);
