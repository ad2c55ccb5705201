#pragma once
// The trees kept for damaged streams: a table of the leading bits whose
// entries below the alphabet are symbols and the others the roots of
// overflow trees in the CodeTables' child arrays. Stale entries of earlier
// blocks stay where a new set does not reach, which is what an over-full or
// empty set (whose sum still wraps to 0) decodes through.
#include <cstdint>

#include "decode/huffman.h"

Decoded build_table(CodeTables& t, int count, const uint8_t* lengths, int index_bits,
                    uint16_t* table, int table_size);
// The small table (pre-tree or position code) and the char table from a
// set read by code_lengths.h.
Decoded build_small_tree(CodeTables& t, int count, const uint8_t* lengths, int fill);
Decoded build_char_tree(CodeTables& t, const uint8_t* lengths, int fill);

// The tree walk below a table entry, with the bits after the index bits of
// the 16-bit look-ahead. A complete code of at most 16 bits never needs more;
// a walk that does (stale tables of a damaged stream) is a bad table:
// BAD_SYMBOL, with `b` unchanged so that the bits used so far count. `b` by
// value for the reason of refill_slow.
unsigned walk_tree(const CodeTables& t, BitInput b, unsigned j, unsigned alphabet,
                   unsigned index_bits);

// The decoders on a local copy of the bit input; the caller has refilled it
// to at least REFILL_MIN_BITS and keeps block_codes_left itself. BAD_SYMBOL
// comes only out of the tree walk, so the table hit pays no test for it.
inline unsigned decode_char_bits(const CodeTables& t, BitInput& b) {
    unsigned j = t.char_table[peek16(b) >> (16 - CHAR_TABLE_BITS)];
    if (j >= unsigned(CHAR_ALPHABET)) [[unlikely]] {
        j = walk_tree(t, b, j, CHAR_ALPHABET, CHAR_TABLE_BITS);
        if (j == BAD_SYMBOL) return j;
    }
    drop_bits(b, t.char_lengths[j]);
    return j;
}

inline unsigned decode_position_bits(const CodeTables& t, BitInput& b) {
    unsigned j = t.small_table[peek16(b) >> (16 - SMALL_TABLE_BITS)];
    if (j >= unsigned(POS_ALPHABET)) [[unlikely]] {
        j = walk_tree(t, b, j, POS_ALPHABET, SMALL_TABLE_BITS);
        if (j == BAD_SYMBOL) return j;
    }
    drop_bits(b, t.small_lengths[j]);
    if (j <= 1) return j;
    unsigned extra = j - 1;
    unsigned low = unsigned(b.bit_buffer >> (64 - extra));
    drop_bits(b, extra);
    return (1u << extra) + low;
}
