#pragma once
// Decodes one entry's packed data: the stored copy of method 0, the window
// decoder of methods 1 to 3. Knows nothing of archives, switches or files:
// it reads the packed bytes from `in`, undoes the garbling, hands the
// original bytes to `sink` and counts them to `progress`.
#include <cstddef>
#include <cstdint>

#include "decode/huffman.h"

struct Stream;

inline constexpr std::size_t WINDOW_SIZE = 26624;
inline constexpr std::size_t STORED_CHUNK = 24576;
inline constexpr std::size_t SINK_BUFFER_SIZE = 4096 + 11 * STORED_CHUNK;

struct DecodeIo {
    Stream* in = nullptr;      // standing at the entry's packed data
    uint64_t packed_size = 0;  // its bytes; on return, those not taken
    uint64_t original_size = 0;
    // Garbled data: each byte XORed with garble_modifier plus the password's
    // character at key_pos, which runs on over the password. Null: plain.
    const char* password = nullptr;
    uint8_t garble_modifier = 0;
    std::size_t key_pos = 0;  // on return: the position after the bytes taken
    // Where the message of a bad table goes; flushed before the pause of a
    // garbled entry. With `show_memory`, the memory line goes there too.
    Stream* report = nullptr;
    bool show_memory = false;
    // The original bytes, in order: `sink` returns how many it took; fewer
    // is a failed write, which ends the decoding (Decoded::write_failed).
    std::size_t (*sink)(void* to, const uint8_t* bytes, std::size_t n) = nullptr;
    // The sink's own buffer that the stored copy reads into (no copy in
    // between), good for `reach` bytes from its start and SINK_BUFFER_SIZE
    // long; and where the sink's file stands, which the copy keeps its
    // pieces clear of within a page.
    uint8_t* (*sink_buffer)(void* to, uint64_t reach) = nullptr;
    int64_t sink_position = 0;
    // The bytes made so far, 0 at the start; also where a break is looked for.
    void (*progress)(void* to, uint64_t done) = nullptr;
    void* to = nullptr;  // handed to the three callbacks
};

// ok; bad_table (its message written); used_up: the decoder went beyond the
// packed data, so the entry is damaged whatever its CRC says; read_failed:
// the archive ended within the stored data; write_failed: the sink took
// less than it was given. Method 0 is the stored copy, any other the window.
Decoded decode_entry(DecodeIo& io, int method);
