#pragma once
// Decodes one segment of an entry's packed data on its own: a fresh window
// and fresh tables, from any bit of the packed data, exactly the segment's
// bytes out. For data packed in segments that start each with a block and
// whose matches never reach back before their segment, so that decoders on
// several threads, each with a Decoder of its own, can decode one segment
// each at once. The bytes come through `read`, never through a stream, and
// nothing is allocated, written to a report or counted as progress: the
// caller says what a verdict means.
#include <cstddef>
#include <cstdint>

#include "decode/decoder.h"
#include "decode/huffman.h"
#include "host/worker.h"

struct Segment {
    // Puts the n packed bytes from byte `at` of the packed data into
    // `into`; returns how many there were (fewer: the data ends there).
    std::size_t (*read)(void* from, uint8_t* into, std::size_t n, uint64_t at) = nullptr;
    void* from = nullptr;
    uint64_t first_bit = 0;  // the segment's first bit in the packed data
    // Where the next segment begins, or where the packed data ends; with
    // next_follows the segment's codes must end exactly there.
    uint64_t end_bit = 0;
    bool next_follows = false;
    uint32_t original_size = 0;  // the bytes the segment makes
    // The bytes in order, as for DecodeIo; fewer taken is a failed write.
    std::size_t (*sink)(void* to, const uint8_t* bytes, std::size_t n) = nullptr;
    void* to = nullptr;
    // The segment's first byte in its entry. Its windows are then the
    // entry's windows, so that `progress` gets, for each window the
    // segment fills, the very count that the entry's decoder shows there
    // (counted from the entry's first byte); null: no counts.
    uint64_t at_byte = 0;
    void (*progress)(void* to, uint64_t done) = nullptr;
    // When not null: the bit after the segment's last code, in the packed data.
    uint64_t* end_bit_used = nullptr;
};

// The window and tables that decode_segment works in, allocated once, on
// the thread that allocates for the program (the main thread); false when
// memory is short (nothing kept). A decoder so set up decodes segments only.
bool keep_segment_buffers(Decoder& d);
void release_segment_buffers(Decoder& d);
// Its packed bytes come 32 KiB at a time, half what the entries' decoder
// reads: a segment of 256 KiB takes a read or two more, and 14 decoders
// hold 448 KiB less.
inline constexpr std::size_t SEGMENT_READ_BYTES = 32768;
// What one decoder of segments holds: the record and its buffers.
inline constexpr std::size_t SEGMENT_DECODER_BYTES =
    sizeof(Decoder) + SEGMENT_READ_BYTES + ZERO_BLOCK + WINDOW_BUFFER_SIZE +
    (CHAR_TABLE_SIZE + SMALL_TABLE_SIZE) * sizeof(uint16_t);
// A decoder and a stack for each decoding worker stay within the workers'
// share of the stub's 4 MiB (host/worker.h).
static_assert(MAX_DECODING_WORKERS * (SEGMENT_DECODER_BYTES + DECODING_STACK_BYTES) <=
                  std::size_t(2304) * 1024,
              "the decoding workers fit their share of memory");

// ok; bad_table (no message); used_up: the codes went on past end_bit's
// byte; read_failed: `read` gave fewer bytes than the segment has;
// write_failed; bad_end: the codes do not end with the segment's bytes, its
// last block or, with next_follows, at end_bit.
Decoded decode_segment(Decoder& d, const Segment& s);
