#pragma once
// The packed data of one entry as a stream of bits, most significant bit
// first, with the password garbling undone on every byte taken; and the same
// garbling step over whole buffers for stored data.
//
// The archive is read ahead in large blocks (never past the entry's packed
// size) into a 64-bit buffer, but what the entry is said to have used is what
// a reader taking one byte at a time, and only when its bits run out, would
// have taken: finish_bit_input settles the packed size, the key position and
// the archive position to that.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Decoder;
struct DecodeIo;
struct Stream;

struct BitInput {
    // Left-aligned: bit 63 is the next bit of the stream. Outside the refill
    // at least 16 bits are valid; the bits below bit_count are zero or the
    // stream's next bits, so that bringing those bits in again changes nothing.
    uint64_t bit_buffer = 0;
    unsigned bit_count = 0;
    const uint8_t* next = nullptr;  // unread bytes of the read-ahead block
    const uint8_t* end = nullptr;
    // Bytes of the stream before the block: with `next`, the bytes moved
    // into bit_buffer so far, which the refill then need not count.
    uint64_t block_offset = 0;
};

// 64 KiB blocks: one host read per block, and the refill finds its 8 bytes
// in the block nearly always.
inline constexpr std::size_t READ_BLOCK_SIZE = 65536;
// Past the packed data the stream goes on with zero bytes; a short block of
// them is enough, the decoder stops within a few.
inline constexpr std::size_t ZERO_BLOCK = 64;

// Where the bit input's bytes come from and how many it may take: an
// entry's from the archive stream, a segment's by positioned reads.
struct ReadAhead {
    Stream* in = nullptr;  // null: `read` at `read_at`
    std::size_t (*read)(void* from, uint8_t* into, std::size_t n, uint64_t at) = nullptr;
    void* from = nullptr;
    uint64_t read_at = 0;
    const char* password = nullptr;  // null: not garbled
    uint8_t modifier = 0;
    uint64_t packed_start = 0;   // the bytes there are to take when the data began
    uint64_t packed_left = 0;    // not yet requested
    uint64_t file_bytes = 0;     // bytes the archive delivered
    std::size_t start_pos = 0;   // the key position when the entry began
    std::size_t garble_pos = 0;  // the key position of the next byte read ahead
};

// The packed data that `io` describes; finish_bit_input hands back to it
// what was taken.
void init_bit_input(Decoder& d, const DecodeIo& io);
// `packed_bytes` bytes that `read` gives from byte `at` on, the first
// `skip_bits` (0..7) of them not used; no garbling.
void init_read_bit_input(Decoder& d, std::size_t (*read)(void*, uint8_t*, std::size_t, uint64_t),
                         void* from, uint64_t at, uint32_t packed_bytes, unsigned skip_bits);
// Drops the n (0..16) leading bits and brings as many new ones in.
void fill_bits(Decoder& d, unsigned n);
unsigned get_bits(Decoder& d, unsigned n);  // the n (0..16) leading bits, then dropped
// The next byte of the packed stream: zero after the packed size, 0xFF past
// the end of the file, ungarbled.
uint8_t next_packed_byte(Decoder& d);
// Bytes of the stream a one-byte-at-a-time reader would have taken so far.
uint64_t bytes_taken(const Decoder& d);
// Bits used so far, from the first byte read.
uint64_t bits_used(const Decoder& d, const BitInput& b);
// Whether the decoder has used bits beyond the packed data: what it makes
// from the zeros behind is no data of the entry.
bool packed_data_used_up(const Decoder& d, const BitInput& b);
// Sets io's packed_size and key_pos to what the bytes taken leave and moves
// the archive back over the bytes read ahead.
void finish_bit_input(Decoder& d, DecodeIo& io);

// The garbling step in place, from key position `pos` on (DecodeIo says
// what it is); returns the position after the last byte.
std::size_t ungarble(uint8_t* data, std::size_t n, const char* password, uint8_t modifier,
                     std::size_t pos);
// The key position after `steps` more garbling steps.
std::size_t advance_key_pos(const char* password, std::size_t pos, uint64_t steps);

// The 16 leading bits of the stream, as the decoders look ahead.
inline unsigned peek16(const BitInput& b) {
    return unsigned(b.bit_buffer >> 48);
}

// Out of line: block reads, the end of the data. By value, so that a caller's
// local copy never has its address taken and can stay in registers.
BitInput refill_slow(Decoder& d, BitInput b);

// What the refills below leave valid: refill at least REFILL_MIN_BITS,
// refill_from_block at least BLOCK_REFILL_MIN_BITS (it ORs that into the
// count, which then keeps its bits below 8: the whole bytes brought in).
inline constexpr unsigned REFILL_MIN_BITS = 48;
inline constexpr unsigned BLOCK_REFILL_MIN_BITS = 56;
static_assert(BLOCK_REFILL_MIN_BITS == (63 & ~7u), "the count's whole bytes, ORed in");

// At least 56 bits valid, when the block has 8 bytes to spare: one load and
// no branch on the count. The whole word goes below the valid bits, and only
// its whole bytes that fit count as brought in. Measured on the benchmark
// corpus: decoding took 5 % less time than with the count's branch and a
// shift by the bytes taken. Always inline: a call of it from the loop (the
// compiler's choice once the block readers used it too) took 10 % of the test
// of small files.
[[gnu::always_inline]] inline void refill_from_block(BitInput& b) {
    uint64_t word;
    std::memcpy(&word, b.next, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    b.bit_buffer |= word >> b.bit_count;
    b.next += (63 - b.bit_count) >> 3;
    b.bit_count |= BLOCK_REFILL_MIN_BITS;
}

// Keeps at least REFILL_MIN_BITS valid; the decoders call it once per code
// pair (huffman.h checks that a pair fits).
inline void refill(Decoder& d, BitInput& b) {
    if (b.end - b.next >= 8) [[likely]] {
        refill_from_block(b);
        return;
    }
    if (b.bit_count < REFILL_MIN_BITS) b = refill_slow(d, b);
}

inline void drop_bits(BitInput& b, unsigned n) {
    b.bit_buffer <<= n;
    b.bit_count -= n;
}
