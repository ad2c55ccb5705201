#pragma once
// The fast tables of complete codes (huffman.h has their layout): built
// from the sets of each block header, and read by the window decoder. A set
// that is not complete but wraps switches the entry to the trees of
// code_trees.h, for good.
#include <cstdint>

#include "decode/huffman.h"

void start_fast_tables();  // per entry
// The block header: the fast tables while the codes are complete, the
// trees from the first set that is not.
Decoded read_fast_block_header();

// The fast tables' decoders on a local copy of the bit input, refilled to at
// least REFILL_MIN_BITS. A code longer than the table finds its entry by its
// length.
uint32_t long_entry(const uint32_t* end, const int32_t* base, const uint32_t* entries,
                    unsigned look, int table_bits);
template <int ALPHABET>
inline uint32_t long_entry(const LongCodes<ALPHABET>& c, unsigned look, int table_bits) {
    return long_entry(c.end, c.base, c.entries, look, table_bits);
}

inline uint32_t fast_char_entry(const BitInput& b) {
    uint32_t e = code_tables.fast.chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
    if (entry_is_long(e)) [[unlikely]]
        e = long_entry(code_tables.fast.long_chars, peek16(b), FAST_CHAR_BITS);
    return e;
}

// The distance back, 1..65,536 (the position plus one), from the position
// table's entry for the leading bits.
inline unsigned fast_distance(BitInput& b, uint32_t e) {
    if (position_is_long(e)) [[unlikely]]
        e = long_entry(code_tables.fast.long_positions, peek16(b), FAST_POS_BITS);
    unsigned extra = position_missing_extra(e);
    // Two shifts, so that no extra bits shift by 64; the bits go in one
    // shift, off the path of the extra bits.
    unsigned low = unsigned(((b.bit_buffer << (entry_bits(e) - extra)) >> 1) >> (63 - extra));
    drop_bits(b, entry_bits(e));
    return position_base(e) + low;
}
inline unsigned fast_distance(BitInput& b) {
    return fast_distance(b, code_tables.fast.positions[b.bit_buffer >> (64 - FAST_POS_BITS)]);
}
