#include "decode/bit_input.h"

#include <cstring>

#include "decode/decode_entry.h"
#include "decode/decoder.h"
#include "fs/stream.h"

std::size_t ungarble(uint8_t* data, std::size_t n, const char* password, uint8_t modifier,
                     std::size_t pos) {
    std::size_t length = std::strlen(password);
    if (length == 0) {
        // Only reachable when the password checks are bypassed; the key is
        // then the modifier alone, and nothing is read past the terminator.
        for (std::size_t i = 0; i < n; ++i) data[i] ^= modifier;
        return 0;
    }
    if (pos >= length) pos %= length;
    for (std::size_t i = 0; i < n; ++i) {
        data[i] ^= uint8_t(modifier + uint8_t(password[pos]));
        if (++pos == length) pos = 0;
    }
    return pos;
}

namespace {
[[gnu::cold]] void load_block(Decoder& d) {
    ReadAhead& a = d.read_ahead;
    std::size_t n;
    if (a.packed_left > 0) {
        n = a.packed_left < d.read_block_fill ? std::size_t(a.packed_left) : d.read_block_fill;
        std::size_t got;
        if (a.in) {
            got = stream_read(a.in, d.read_block, n);
        } else {
            got = a.read(a.from, d.read_block, n, a.read_at);
            a.read_at += n;
        }
        // Past the end of the file every byte reads as 0xFF.
        if (got < n) std::memset(d.read_block + got, 0xFF, n - got);
        a.file_bytes += got;
        a.packed_left -= n;
        // The zero bytes that follow the packed data come at once behind
        // its last bytes, so that the decoder's fast path reads on to the
        // entry's end instead of taking the careful step for its last
        // codes (4 % of the test of 20,000 small files).
        if (a.packed_left == 0) {
            std::memset(d.read_block + n, 0, ZERO_BLOCK);
            n += ZERO_BLOCK;
        }
    } else {
        n = ZERO_BLOCK;
        std::memset(d.read_block, 0, n);
    }
    if (a.password) a.garble_pos = ungarble(d.read_block, n, a.password, a.modifier, a.garble_pos);
    BitInput& b = d.bits;
    b.block_offset += uint64_t(b.end - d.read_block);
    b.next = d.read_block;
    b.end = d.read_block + n;
}
}  // namespace

[[gnu::cold]] std::size_t advance_key_pos(const char* password, std::size_t pos, uint64_t steps) {
    std::size_t length = std::strlen(password);
    if (length == 0) return 0;
    return std::size_t((pos % length + steps % length) % length);
}

[[gnu::cold]] uint8_t next_packed_byte(Decoder& d) {
    if (d.bits.next == d.bits.end) load_block(d);
    return *d.bits.next++;
}

[[gnu::cold]] BitInput refill_slow(Decoder& d, BitInput b) {
    // The block may be refilled under us: work on the record itself. At most
    // 63 bits, so that the shift of the fast refill stays below 64.
    BitInput& r = d.bits;
    r = b;
    while (r.bit_count < 56) {
        uint8_t byte = next_packed_byte(d);
        r.bit_buffer |= uint64_t(byte) << (56 - r.bit_count);
        r.bit_count += 8;
    }
    return r;
}

namespace {
[[gnu::cold]] void start_bits(Decoder& d, uint64_t packed_bytes) {
    ReadAhead& a = d.read_ahead;
    a.packed_start = a.packed_left = packed_bytes;
    a.file_bytes = 0;
    d.bits = {};
    d.bits.next = d.bits.end = d.read_block;
    d.bits = refill_slow(d, d.bits);
}
}  // namespace

[[gnu::cold]] void init_bit_input(Decoder& d, const DecodeIo& io) {
    ReadAhead& a = d.read_ahead;
    a.in = io.in;
    a.password = io.password;
    a.modifier = io.garble_modifier;
    a.start_pos = a.garble_pos = io.key_pos;
    start_bits(d, io.packed_size);
}

[[gnu::cold]] void init_read_bit_input(Decoder& d,
                                       std::size_t (*read)(void*, uint8_t*, std::size_t, uint64_t),
                                       void* from, uint64_t at, uint32_t packed_bytes,
                                       unsigned skip_bits) {
    ReadAhead& a = d.read_ahead;
    a.in = nullptr;
    a.read = read;
    a.from = from;
    a.read_at = at;
    a.password = nullptr;
    a.start_pos = a.garble_pos = 0;
    start_bits(d, packed_bytes);
    fill_bits(d, skip_bits);
}

void fill_bits(Decoder& d, unsigned n) {
    drop_bits(d.bits, n);
    refill(d, d.bits);
}

unsigned get_bits(Decoder& d, unsigned n) {
    if (n == 0) return 0;
    unsigned v = unsigned(d.bits.bit_buffer >> (64 - n));
    fill_bits(d, n);
    return v;
}

namespace {
uint64_t bytes_loaded(const Decoder& d, const BitInput& b) {
    return b.block_offset + uint64_t(b.next - d.read_block);
}
}  // namespace

uint64_t bits_used(const Decoder& d, const BitInput& b) {
    return bytes_loaded(d, b) * 8 - b.bit_count;
}

bool packed_data_used_up(const Decoder& d, const BitInput& b) {
    return bits_used(d, b) > d.read_ahead.packed_start * 8;
}

uint64_t bytes_taken(const Decoder& d) {
    // A byte-wise reader holds 16 to 23 bits beyond the last bit consumed:
    // every whole byte beyond that is read ahead.
    return bytes_loaded(d, d.bits) - (d.bits.bit_count - 16) / 8;
}

[[gnu::cold]] void finish_bit_input(Decoder& d, DecodeIo& io) {
    ReadAhead& a = d.read_ahead;
    uint64_t taken = bytes_taken(d);
    uint64_t from_file = taken < a.packed_start ? taken : a.packed_start;
    io.packed_size = a.packed_start - from_file;
    if (a.password) io.key_pos = advance_key_pos(a.password, a.start_pos, taken);
    // A one-byte reader stops at the end of the file too.
    uint64_t delivered = from_file < a.file_bytes ? from_file : a.file_bytes;
    if (a.file_bytes > delivered) stream_seek(a.in, -int64_t(a.file_bytes - delivered), 1);
    d.bits = {};
    a.in = nullptr;
    a.password = nullptr;
}
