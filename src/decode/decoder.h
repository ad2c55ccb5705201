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
    // Where the bytes read ahead go, at most read_block_fill at a time with
    // ZERO_BLOCK more behind them: the entries' decoder has a block of
    // READ_BLOCK_SIZE of its own, a decoder of segments a smaller one among
    // its buffers (decode_segment.h). Both are set by whoever sets the block:
    // a record that is all zeros costs the stub no bytes.
    uint8_t* read_block = nullptr;
    std::size_t read_block_fill = 0;
};

// A decoder that reads ahead into `block`, of `fill` + ZERO_BLOCK bytes.
inline void read_into(Decoder& d, uint8_t* block, std::size_t fill = READ_BLOCK_SIZE) {
    d.read_block = block;
    d.read_block_fill = fill;
}
