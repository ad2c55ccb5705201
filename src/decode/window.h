#pragma once
// The sliding-window decoder of methods 1 to 3 and the stored copy of
// method 0, on what `io` describes (decode_entry.h); both hand their bytes
// to its sink.
#include <cstddef>
#include <cstdint>

#include "decode/decode_entry.h"
#include "decode/huffman.h"

struct Decoder;

// The window decoder's buffer: the window before, the window being filled,
// and room behind for a match that runs past its end.
inline constexpr std::size_t WINDOW_BUFFER_SIZE = 2 * WINDOW_SIZE + 256 + 32;

// Where the decoding of one segment of an entry starts (decode_segment.h):
// its first byte in the entry, and its packed bytes, read through `read`.
// io's original_size is then where the segment ends in the entry.
struct SegmentStart {
    uint64_t at_byte;
    std::size_t (*read)(void* from, uint8_t* into, std::size_t n, uint64_t at);
    void* from;
    uint64_t first_byte;
    uint32_t packed_bytes;
    unsigned skip_bits;
};
// Null `segment`: the whole entry, from io.in.
Decoded decode_window(Decoder& d, DecodeIo& io, const SegmentStart* segment = nullptr);
Decoded copy_stored(Decoder& d, DecodeIo& io);
// Per entry, zero-filled; also starts the block count.
void alloc_code_tables(CodeTables& t);
void free_code_tables(CodeTables& t);

// The window's bytes, kept from entry to entry (window.cpp says how).
struct KeptBuffer {
    uint8_t* bytes = nullptr;
    bool before_written = false;
};

// What the entry's decoders hold at the moment, for the free-memory line.
struct DecodeMemory {
    uint32_t near_in_use = 0;
    uint32_t far_in_use = 0;
};
