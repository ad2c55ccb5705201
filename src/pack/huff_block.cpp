/*
 * Encodes a run of tokens as one Huffman block and can work out its size without writing it. Both
 * paths go from token counts to the character and position codes, then to a pre-tree code for the
 * character code lengths. The size functions mirror the writing functions field by field, so a
 * change to the format has to be made in both or block_bits stops matching write_block.
 */
#include "pack/huff_block.h"

#include <cstring>

// With 11 bits pending, one whole byte goes out, then the last 3 bits shifted left by 5.
void BitWriter::flush() {
    while (count >= 8) {
        count -= 8;
        out->push_back(uint8_t(bits >> count));
    }
    if (count > 0) out->push_back(uint8_t(bits << (8 - count)));
    bits = 0;
    count = 0;
}

void count_tokens(BlockStats& stats, const Token* tokens, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        ++stats.chars[tokens[i].symbol];
        // Only matches carry a position; counting literals here would distort the position code.
        if (tokens[i].symbol >= 256) ++stats.positions[position_class(tokens[i].position)];
    }
}

namespace {

// The character lengths as pre-tree symbols: 0 one zero, 1 a run of 3 to
// 18 zeros (4 more bits), 2 a run of 20 to 531 zeros (9 more bits), and
// L + 2 for a length L.
struct PreSymbol {
    uint8_t symbol;
    uint16_t extra;
};

// Trailing zero lengths are not transmitted, so this is the count the block header states.
int length_count(const HuffCode& code) {
    int n = code.count;
    while (n > 0 && code.length[n - 1] == 0) --n;
    return n;
}

// Lengths 5, 0, 0, 0, 0, 7 become symbol 7, symbol 1 with extra 1 (a run of 4), and symbol 9. The
// last length within n is not zero, so no run reaches the end.
int pre_symbols(const HuffCode& chars, PreSymbol* out) {
    int n = length_count(chars);
    int k = 0;
    for (int i = 0; i < n;) {
        if (chars.length[i] != 0) {
            out[k++] = {uint8_t(chars.length[i] + 2), 0};
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < n && chars.length[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                int part = run > 531 ? 531 : run;
                out[k++] = {2, uint16_t(part - 20)};
                run -= part;
            } else if (run == 19) {  // no single form: one zero, then 18
                out[k++] = {0, 0};
                out[k++] = {1, 15};
                run = 0;
            } else if (run >= 3) {
                out[k++] = {1, uint16_t(run - 3)};
                run = 0;
            } else {
                out[k++] = {0, 0};
                --run;
            }
        }
    }
    return k;
}

unsigned pre_extra_bits(int symbol) {
    return symbol == 1 ? 4 : symbol == 2 ? 9 : 0;
}

// A length of 0 to 6 in 3 bits, 7 and up as 111, a 1 per step above 7, a 0.
unsigned small_length_bits(int len) {
    return len < 7 ? 3 : unsigned(len) - 3;
}

void put_small_length(BitWriter& out, int len) {
    if (len < 7) {
        out.put(unsigned(len), 3);
    } else {
        // Length 9 gives five ones and a closing 0, 111110, the six bits that small_length_bits
        // counts.
        unsigned ones = unsigned(len) - 4;  // 111 and the steps above 7
        out.put(((1u << ones) - 1) << 1, ones + 1);
    }
}

std::size_t small_code_bits(const HuffCode& code, int zero_run_after) {
    // The single form is a 5-bit zero count and a 5-bit symbol.
    if (code.single >= 0) return 10;
    int n = length_count(code);
    std::size_t bits = 5;
    for (int i = 0; i < n;) {
        bits += small_length_bits(code.length[i++]);
        // The 2-bit skip count is present whenever this index is reached, even if no zero follows.
        // Passing -1 leaves the field out, since i is never negative.
        if (i == zero_run_after) {
            bits += 2;
            for (int r = 0; r < 3 && i < n && code.length[i] == 0; ++r) ++i;
        }
    }
    return bits;
}

void put_small_code(BitWriter& out, const HuffCode& code, int zero_run_after) {
    if (code.single >= 0) {
        out.put(0, 5);
        out.put(unsigned(code.single), 5);
        return;
    }
    int n = length_count(code);
    out.put(unsigned(n), 5);
    for (int i = 0; i < n;) {
        put_small_length(out, code.length[i++]);
        if (i == zero_run_after) {
            unsigned r = 0;
            while (r < 3 && i < n && code.length[i] == 0) ++r, ++i;
            out.put(r, 2);
        }
    }
}

struct CharHeader {
    // Each pre-symbol stands for at least one length, so the array cannot overflow.
    PreSymbol symbols[CHAR_SYMBOLS + 1];
    int symbol_count = 0;
    HuffCode pre;
};

void build_char_header(CharHeader& h, const HuffCode& chars) {
    // For a single-symbol character code the frequencies stay 0, and build_code yields the single
    // form with symbol 0.
    uint32_t freq[PRE_SYMBOLS] = {};
    if (chars.single < 0) {
        h.symbol_count = pre_symbols(chars, h.symbols);
        for (int i = 0; i < h.symbol_count; ++i) ++freq[h.symbols[i].symbol];
    }
    build_code(h.pre, freq, PRE_SYMBOLS);
}

std::size_t char_header_bits(const CharHeader& h, const HuffCode& chars) {
    std::size_t bits = small_code_bits(h.pre, 3);
    // A 9-bit zero count and the 9-bit symbol replace the list of lengths.
    if (chars.single >= 0) return bits + 18;
    bits += 9;
    for (int i = 0; i < h.symbol_count; ++i) {
        int s = h.symbols[i].symbol;
        bits += h.pre.length[s] + pre_extra_bits(s);
    }
    return bits;
}

}  // namespace

void build_block_codes(BlockCodes& codes, const BlockStats& stats) {
    build_code(codes.chars, stats.chars, CHAR_SYMBOLS);
    build_code(codes.positions, stats.positions, POS_SYMBOLS);
}

std::size_t block_bits(const BlockCodes& codes, const BlockStats& stats) {
    CharHeader h;
    build_char_header(h, codes.chars);
    std::size_t bits = 16 + char_header_bits(h, codes.chars) + small_code_bits(codes.positions, -1);
    for (int s = 0; s < CHAR_SYMBOLS; ++s)
        bits += std::size_t(stats.chars[s]) * codes.chars.length[s];
    for (int j = 0; j < POS_SYMBOLS; ++j) {
        // Class 5 covers positions 16 to 31 and needs 4 extra bits; classes 0 and 1 each hold one
        // position and need none.
        unsigned extra = j == 0 ? 0 : unsigned(j - 1);
        bits += std::size_t(stats.positions[j]) * (codes.positions.length[j] + extra);
    }
    return bits;
}

void write_block(BitWriter& out, const Token* tokens, std::size_t n) {
    BlockStats stats;
    count_tokens(stats, tokens, n);
    BlockCodes codes;
    build_block_codes(codes, stats);
    CharHeader h;
    build_char_header(h, codes.chars);

    out.put(unsigned(n), 16);
    put_small_code(out, h.pre, 3);
    if (codes.chars.single >= 0) {
        // A count of 0 announces the single form. Its symbol has code length 0, so the token loop
        // below writes no bits for it.
        out.put(0, 9);
        out.put(unsigned(codes.chars.single), 9);
    } else {
        out.put(unsigned(length_count(codes.chars)), 9);
        for (int i = 0; i < h.symbol_count; ++i) {
            const PreSymbol& p = h.symbols[i];
            out.put(h.pre.code[p.symbol], h.pre.length[p.symbol]);
            if (unsigned extra = pre_extra_bits(p.symbol)) out.put(p.extra, extra);
        }
    }
    put_small_code(out, codes.positions, -1);

    const HuffCode& c = codes.chars;
    const HuffCode& pc = codes.positions;
    for (std::size_t i = 0; i < n; ++i) {
        const Token t = tokens[i];
        out.put(c.code[t.symbol], c.length[t.symbol]);
        if (t.symbol < 256) continue;
        int j = position_class(t.position);
        out.put(pc.code[j], pc.length[j]);
        // Position 20 is binary 10100, class 5: the class implies the top bit, and only 0100 is
        // written.
        if (j > 1) out.put(t.position & ((1u << (j - 1)) - 1), unsigned(j - 1));
    }
}
