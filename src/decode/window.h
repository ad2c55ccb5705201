#pragma once
// The sliding-window decoder of methods 1 to 3 and the stored copy of
// method 0, on what `io` describes (decode_entry.h); both hand their bytes
// to its sink.
#include <cstdint>

#include "decode/decode_entry.h"
#include "decode/huffman.h"

Decoded decode_window(DecodeIo& io);
Decoded copy_stored(DecodeIo& io);
void alloc_code_tables();  // per entry, zero-filled; also starts the block count
void free_code_tables();

// What the entry's decoders hold at the moment, for the free-memory line.
struct DecodeMemory {
    uint32_t near_in_use = 0;
    uint32_t far_in_use = 0;
};
extern DecodeMemory decode_memory;
