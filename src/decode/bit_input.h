#pragma once
// The packed data of one entry as a stream of bits, most significant bit
// first, with the password garbling undone on every byte taken; and the same
// garbling step over whole buffers for stored data.
//
// The archive is read ahead in large blocks (never past the entry's packed
// size) into a 64-bit buffer, but what the entry is said to have used is what
// a reader taking one byte at a time, and only when its bits run out, would
// have taken: finish_bit_input settles packed_size, password_pos and the
// archive position to that.
#include <cstddef>
#include <cstdint>

struct BitInput {
    // Left-aligned: bit 63 is the next bit of the stream. Outside the refill
    // at least 16 bits are valid; the bits below bit_count are zero.
    uint64_t bit_buffer = 0;
    unsigned bit_count = 0;
    const uint8_t* next = nullptr;  // unread bytes of the read-ahead block
    const uint8_t* end = nullptr;
    uint64_t bytes_loaded = 0;  // bytes moved into bit_buffer so far
};
extern BitInput bit_input;

void init_bit_input();
// Drops the n (0..16) leading bits and brings as many new ones in.
void fill_bits(unsigned n);
unsigned get_bits(unsigned n);  // the n (0..16) leading bits, then dropped
// The next byte of the packed stream: zero after the packed size, 0xFF past
// the end of the file, ungarbled.
uint8_t next_packed_byte();
// Bytes of the stream a one-byte-at-a-time reader would have taken so far.
uint64_t bytes_taken();
// Sets packed_size and password_pos to what the bytes taken leave and moves
// the archive back over the bytes read ahead.
void finish_bit_input();

// The garbling step in place, from password_pos on; password_pos runs on.
void ungarble_buffer(uint8_t* data, std::size_t n);
// password_pos after `steps` more garbling steps.
std::size_t advance_password_pos(std::size_t pos, uint64_t steps);

// The 16 leading bits of the stream, as the decoders look ahead.
inline unsigned peek16(const BitInput& b) {
    return unsigned(b.bit_buffer >> 48);
}

void refill_slow(BitInput& b);  // out of line: block reads, the end of the data

// Keeps at least 57 bits valid when the block has 8 bytes to spare; the
// decoders call it once per code pair, which then needs at most 47 bits.
inline void refill(BitInput& b) {
    if (b.bit_count >= 48) return;
    if (b.end - b.next >= 8) [[likely]] {
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << 8 | b.next[i];  // folds into one load + bswap
        unsigned take = (64 - b.bit_count) >> 3;
        b.bit_buffer |= (word >> (64 - take * 8)) << (64 - b.bit_count - take * 8);
        b.bit_count += take * 8;
        b.next += take;
        b.bytes_loaded += take;
        return;
    }
    refill_slow(b);
}

inline void drop_bits(BitInput& b, unsigned n) {
    b.bit_buffer <<= n;
    b.bit_count -= n;
}
