#pragma once
// The sliding-window decoder of methods 1 to 3 and the stored copy of
// method 0; both hand their bytes to write_output.
#include <cstdint>

#include "decode/huffman.h"

// used_up: the decoder went beyond the packed data, so the entry is damaged
// whatever its CRC says.
Decoded decode_window();
void copy_stored();
void alloc_code_tables();  // per entry, zero-filled; also starts the block count
void free_code_tables();

// What the entry's decoders hold at the moment, for the free-memory line.
struct DecodeMemory {
    uint32_t near_in_use = 0;
    uint32_t far_in_use = 0;
};
extern DecodeMemory decode_memory;
