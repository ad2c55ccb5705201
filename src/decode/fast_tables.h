#pragma once
// The fast tables of complete codes (huffman.h has their layout): built
// from the sets of each block header, and read by the window decoder. A set
// that is not complete but wraps switches the entry to the trees of
// code_trees.h, for good.
#include <cstdint>

#include "decode/huffman.h"

struct Decoder;

void start_fast_tables(FastTables& f);  // per entry
// The block header: the fast tables while the codes are complete, the
// trees from the first set that is not.
Decoded read_fast_block_header(Decoder& d);

// The fast tables' decoders on a local copy of the bit input, refilled to at
// least REFILL_MIN_BITS. A code longer than the table finds its entry by its
// length.
uint32_t long_entry(const uint32_t* end, const int32_t* base, const uint32_t* entries,
                    unsigned look, int table_bits);
template <int ALPHABET>
inline uint32_t long_entry(const LongCodes<ALPHABET>& c, unsigned look, int table_bits) {
    return long_entry(c.end, c.base, c.entries, look, table_bits);
}
// The same in line, for the window's fast loop: a call there leaves too few
// of the registers that survive it for the loop's state and the tables'
// record, and the loop kept its count and bounds on the stack (10 % more
// time on the benchmark's executables).
template <int ALPHABET>
[[gnu::always_inline]] inline uint32_t long_entry_here(const LongCodes<ALPHABET>& c, unsigned look,
                                                       int table_bits) {
    int len = table_bits + 1;
    while (len < MAX_CODE_LENGTH && look >= c.end[len]) ++len;
    return c.entries[c.base[len] + int32_t(look >> (16 - len))];
}

inline uint32_t fast_char_entry(const FastTables& f, const BitInput& b) {
    uint32_t e = f.chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
    if (entry_is_long(e)) [[unlikely]]
        e = long_entry(f.long_chars, peek16(b), FAST_CHAR_BITS);
    return e;
}

// The distance back, 1..65,536 (the position plus one), from the position
// table's entry for the leading bits.
inline unsigned fast_distance(const FastTables& f, BitInput& b, uint32_t e) {
    if (position_is_long(e)) [[unlikely]]
        e = long_entry_here(f.long_positions, peek16(b), FAST_POS_BITS);
    unsigned extra = position_missing_extra(e);
    // Two shifts, so that no extra bits shift by 64; the bits go in one
    // shift, off the path of the extra bits.
    unsigned low = unsigned(((b.bit_buffer << (entry_bits(e) - extra)) >> 1) >> (63 - extra));
    drop_bits(b, entry_bits(e));
    return position_base(e) + low;
}
inline unsigned fast_distance(const FastTables& f, BitInput& b) {
    return fast_distance(f, b, f.positions[b.bit_buffer >> (64 - FAST_POS_BITS)]);
}
