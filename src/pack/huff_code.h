#pragma once
// Canonical Huffman codes for the compressor: code lengths limited to 16
// bits from symbol frequencies, and the codes numbered the way the decoder
// numbers them (by length, then by symbol).
#include <cstdint>

constexpr int CHAR_SYMBOLS = 510;  // 0..255 literals, 256..509 match lengths 3..256
constexpr int POS_SYMBOLS = 17;    // position classes
constexpr int PRE_SYMBOLS = 19;    // the code of the character code lengths
constexpr int MAX_CODE_LENGTH = 16;

struct HuffCode {
    int count = 0;    // symbols of the alphabet
    int single = -1;  // at most one symbol used: that symbol (0 when none), coded in no bits
    uint8_t length[CHAR_SYMBOLS] = {};  // 0 for a symbol not used
    uint16_t code[CHAR_SYMBOLS] = {};   // right-aligned, `length` bits
};

// Builds a code for `count` symbols with the given frequencies. With two or
// more symbols used the code is complete (the decoder accepts no other);
// with one or none it is the single-symbol form.
void build_code(HuffCode& code, const uint32_t* freq, int count, int max_length = MAX_CODE_LENGTH);
