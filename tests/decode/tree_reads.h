#pragma once
// The trees' reads one code at a time, on a decoder's bit input: what the
// tests drive the length readers and the trees of the program with. The
// program itself reads block headers through the fast tables and decodes
// in the window loop.
#include "decode/code_lengths.h"
#include "decode/code_trees.h"
#include "decode/decoder.h"

inline Decoded read_small_lengths(Decoder& d, int count, int field_bits, int zero_run_after) {
    int fill;
    if (read_small_code(d, count, field_bits, zero_run_after, fill) != Decoded::ok)
        return Decoded::bad_table;
    return build_small_tree(d.tables, count, d.tables.small_lengths, fill);
}

inline Decoded read_char_lengths(Decoder& d) {
    int fill;
    if (read_char_code(d, fill) != Decoded::ok) return Decoded::bad_table;
    return build_char_tree(d.tables, d.tables.char_lengths, fill);
}

inline Decoded read_block_header(Decoder& d) {
    // A field of N gives N characters, this one included; 0 gives 65,536.
    d.tables.block_codes_left = uint16_t(get_bits(d, 16) - 1);
    if (read_small_lengths(d, PRE_ALPHABET, 5, 3) != Decoded::ok) return Decoded::bad_table;
    if (read_char_lengths(d) != Decoded::ok) return Decoded::bad_table;
    return read_small_lengths(d, POS_ALPHABET, 5, -1);
}

inline int decode_char(Decoder& d) {
    if (d.tables.block_codes_left == 0) {
        if (read_block_header(d) != Decoded::ok) return -1;
    } else {
        --d.tables.block_codes_left;
    }
    unsigned j = decode_char_bits(d.tables, d.bits);
    if (j == BAD_SYMBOL) return -1;
    refill(d, d.bits);
    return int(j);
}

inline int decode_position(Decoder& d) {
    unsigned p = decode_position_bits(d.tables, d.bits);
    if (p == BAD_SYMBOL) return -1;
    refill(d, d.bits);
    return int(p);
}
