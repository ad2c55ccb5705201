#pragma once
// The trees' reads one code at a time, on the shared bit input: what the
// tests drive the length readers and the trees of the program with. The
// program itself reads block headers through the fast tables and decodes
// in the window loop.
#include "decode/code_lengths.h"
#include "decode/code_trees.h"

inline Decoded read_small_lengths(int count, int field_bits, int zero_run_after) {
    int fill;
    if (read_small_code(count, field_bits, zero_run_after, fill) != Decoded::ok)
        return Decoded::bad_table;
    return build_small_tree(count, code_tables.small_lengths, fill);
}

inline Decoded read_char_lengths() {
    int fill;
    if (read_char_code(fill) != Decoded::ok) return Decoded::bad_table;
    return build_char_tree(code_tables.char_lengths, fill);
}

inline Decoded read_block_header() {
    // A field of N gives N characters, this one included; 0 gives 65,536.
    code_tables.block_codes_left = uint16_t(get_bits(16) - 1);
    if (read_small_lengths(PRE_ALPHABET, 5, 3) != Decoded::ok) return Decoded::bad_table;
    if (read_char_lengths() != Decoded::ok) return Decoded::bad_table;
    return read_small_lengths(POS_ALPHABET, 5, -1);
}

inline int decode_char() {
    if (code_tables.block_codes_left == 0) {
        if (read_block_header() != Decoded::ok) return -1;
    } else {
        --code_tables.block_codes_left;
    }
    unsigned j = decode_char_bits(bit_input);
    if (j == BAD_SYMBOL) return -1;
    refill(bit_input);
    return int(j);
}

inline int decode_position() {
    unsigned p = decode_position_bits(bit_input);
    if (p == BAD_SYMBOL) return -1;
    refill(bit_input);
    return int(p);
}
