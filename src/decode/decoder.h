#pragma once
// Everything one decoder changes while it decodes: its bit input and the
// bytes read ahead, its code tables, its window. Whoever decodes owns one
// and hands it in, so that decoders on several threads share nothing they
// write. The entries of a run share one (decode_entry.cpp).
#include "decode/bit_input.h"
#include "decode/huffman.h"
#include "decode/window.h"

struct Decoder {
    BitInput bits;
    KeptBuffer kept;
    DecodeMemory memory;
    ReadAhead read_ahead;
    CodeTables tables;
    // The bytes read ahead, last: the fields above stay near the record's
    // start, where the shorter offsets reach them.
    uint8_t read_block[READ_BLOCK_SIZE + ZERO_BLOCK] = {};
};
