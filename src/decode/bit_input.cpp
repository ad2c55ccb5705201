#include "decode/bit_input.h"

#include <cstring>

#include "decode/decode_entry.h"
#include "fs/stream.h"

BitInput bit_input;

namespace {
// 64 KiB blocks: one host read per block, and the refill finds its 8 bytes
// in the block nearly always.
constexpr std::size_t BLOCK_SIZE = 65536;
// Past the packed data the stream goes on with zero bytes; a short block of
// them is enough, the decoder stops within a few.
constexpr std::size_t ZERO_BLOCK = 64;

struct ReadAhead {
    uint8_t block[BLOCK_SIZE + ZERO_BLOCK];
    Stream* in = nullptr;
    const char* password = nullptr;  // null: not garbled
    uint8_t modifier = 0;
    uint64_t packed_start = 0;   // the packed size when the entry began
    uint64_t packed_left = 0;    // not yet requested from the archive
    uint64_t file_bytes = 0;     // bytes the archive delivered
    std::size_t start_pos = 0;   // the key position when the entry began
    std::size_t garble_pos = 0;  // the key position of the next byte read ahead
};
ReadAhead read_ahead;
}  // namespace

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
[[gnu::cold]] void load_block() {
    ReadAhead& a = read_ahead;
    std::size_t n;
    if (a.packed_left > 0) {
        n = a.packed_left < BLOCK_SIZE ? std::size_t(a.packed_left) : BLOCK_SIZE;
        std::size_t got = stream_read(a.in, a.block, n);
        // Past the end of the file every byte reads as 0xFF.
        if (got < n) std::memset(a.block + got, 0xFF, n - got);
        a.file_bytes += got;
        a.packed_left -= n;
        // The zero bytes that follow the packed data come at once behind
        // its last bytes, so that the decoder's fast path reads on to the
        // entry's end instead of taking the careful step for its last
        // codes (4 % of the test of 20,000 small files).
        if (a.packed_left == 0) {
            std::memset(a.block + n, 0, ZERO_BLOCK);
            n += ZERO_BLOCK;
        }
    } else {
        n = ZERO_BLOCK;
        std::memset(a.block, 0, n);
    }
    if (a.password) a.garble_pos = ungarble(a.block, n, a.password, a.modifier, a.garble_pos);
    bit_input.block_offset += uint64_t(bit_input.end - a.block);
    bit_input.next = a.block;
    bit_input.end = a.block + n;
}
}  // namespace

[[gnu::cold]] std::size_t advance_key_pos(const char* password, std::size_t pos, uint64_t steps) {
    std::size_t length = std::strlen(password);
    if (length == 0) return 0;
    return std::size_t((pos % length + steps % length) % length);
}

[[gnu::cold]] uint8_t next_packed_byte() {
    if (bit_input.next == bit_input.end) load_block();
    return *bit_input.next++;
}

[[gnu::cold]] BitInput refill_slow(BitInput b) {
    // The block may be refilled under us: work on the record itself. At most
    // 63 bits, so that the shift of the fast refill stays below 64.
    bit_input = b;
    while (bit_input.bit_count < 56) {
        uint8_t byte = next_packed_byte();
        bit_input.bit_buffer |= uint64_t(byte) << (56 - bit_input.bit_count);
        bit_input.bit_count += 8;
    }
    return bit_input;
}

[[gnu::cold]] void init_bit_input(const DecodeIo& io) {
    ReadAhead& a = read_ahead;
    a.in = io.in;
    a.password = io.password;
    a.modifier = io.garble_modifier;
    a.packed_start = a.packed_left = io.packed_size;
    a.file_bytes = 0;
    a.start_pos = a.garble_pos = io.key_pos;
    bit_input = {};
    bit_input.next = bit_input.end = a.block;
    bit_input = refill_slow(bit_input);
}

void fill_bits(unsigned n) {
    drop_bits(bit_input, n);
    refill(bit_input);
}

unsigned get_bits(unsigned n) {
    if (n == 0) return 0;
    unsigned v = unsigned(bit_input.bit_buffer >> (64 - n));
    fill_bits(n);
    return v;
}

namespace {
uint64_t bytes_loaded(const BitInput& b) {
    return b.block_offset + uint64_t(b.next - read_ahead.block);
}
}  // namespace

bool packed_data_used_up(const BitInput& b) {
    return bytes_loaded(b) * 8 - b.bit_count > read_ahead.packed_start * 8;
}

uint64_t bytes_taken() {
    // A byte-wise reader holds 16 to 23 bits beyond the last bit consumed:
    // every whole byte beyond that is read ahead.
    return bytes_loaded(bit_input) - (bit_input.bit_count - 16) / 8;
}

[[gnu::cold]] void finish_bit_input(DecodeIo& io) {
    ReadAhead& a = read_ahead;
    uint64_t taken = bytes_taken();
    uint64_t from_file = taken < a.packed_start ? taken : a.packed_start;
    io.packed_size = a.packed_start - from_file;
    if (a.password) io.key_pos = advance_key_pos(a.password, a.start_pos, taken);
    // A one-byte reader stops at the end of the file too.
    uint64_t delivered = from_file < a.file_bytes ? from_file : a.file_bytes;
    if (a.file_bytes > delivered) stream_seek(a.in, -int64_t(a.file_bytes - delivered), 1);
    bit_input = {};
    a.in = nullptr;
    a.password = nullptr;
}
