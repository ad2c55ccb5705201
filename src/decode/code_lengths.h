#pragma once
// The length sets of a block header, read from a decoder's bit input into
// its code tables: a small code (the pre-tree's, or the position code's) in
// fields of a few bits each, and the char code through the pre-tree. `fill`
// is the one symbol of a code of no bits, or -1 when the lengths stand.
#include "decode/huffman.h"

struct Decoder;

// Into small_lengths; `zero_run_after`: the count after which a 2-bit run
// of zero lengths follows, -1 for none.
Decoded read_small_code(Decoder& d, int count, int field_bits, int zero_run_after, int& fill);
// Into char_lengths and char_census, through the pre-tree's table.
Decoded read_char_code(Decoder& d, int& fill);
