/*
 * Makes archive entries full of zeros without holding the zeros in memory. zero_entry joins an
 * encoded header, a CRC found by repeated matrix squaring and, unless the method is 0, a token
 * stream cut into blocks. For method 0 the caller first writes these bytes to a file, then calls
 * end_behind_hole once with the same size.
 */
#include "support/zero_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "pack/header_encoder.h"
#include "pack/huff_block.h"
#include "support/fixture.h"

std::vector<uint8_t> pack_zeros(uint64_t size) {
    std::vector<uint8_t> out;
    if (size == 0) return out;
    BitWriter writer{&out};
    std::vector<Token> block;
    block.reserve(BLOCK_CODES_MAX);
    auto put = [&](Token t) {
        block.push_back(t);
        if (block.size() == BLOCK_CODES_MAX) {
            write_block(writer, block.data(), block.size());
            block.clear();
        }
    };
    put({0, 0});
    uint64_t left = size - 1;
    // The longest matches first; the tail is one shorter match or literals.
    for (; left >= 256; left -= 256) put({509, 0});
    // A match of n bytes has code n + 253, so 3 gives 256 and 256 gives 509. Size 260 becomes a
    // literal, a match of 256 and one of 3; size 259 ends in two literals.
    if (left >= 3)
        put({uint16_t(left + 253), 0});
    else
        for (; left > 0; --left) put({0, 0});
    // Empty when the last token just filled a block, which put has already written.
    if (!block.empty()) write_block(writer, block.data(), block.size());
    writer.flush();
    return out;
}

namespace {
// The CRC register's change over one zero byte is linear over GF(2): a
// 32 x 32 bit matrix, one column per bit of the register.
using Matrix = std::vector<uint32_t>;

uint32_t times(const Matrix& m, uint32_t v) {
    uint32_t r = 0;
    for (int bit = 0; v; ++bit, v >>= 1)
        if (v & 1) r ^= m[std::size_t(bit)];
    return r;
}

// Column i of the product is m applied to its own column i; the result advances the register over
// twice as many zeros.
Matrix square(const Matrix& m) {
    Matrix r(32);
    for (std::size_t i = 0; i < 32; ++i) r[i] = times(m, m[i]);
    return r;
}
}  // namespace

uint32_t crc32_of_zeros(uint64_t size) {
    Matrix step(32);
    for (std::size_t bit = 0; bit < 32; ++bit) {
        uint32_t c = 1u << bit;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        step[bit] = c;
    }
    uint32_t crc = 0xFFFFFFFF;
    // Size 5 (binary 101) applies the steps for 1 and 4 bytes. Size 0 applies none and yields 0.
    for (; size; size >>= 1, step = square(step))
        if (size & 1) crc = times(step, crc);
    return ~crc;
}

std::string zero_entry(const std::string& name, int method, uint64_t size) {
    Bytes packed = method == 0 ? Bytes() : pack_zeros(size);
    EntrySource source;
    source.name = name;
    source.timestamp = FIXTURE_TIME;
    if (size > UINT32_MAX) {
        source.permissions = 0644;
        source.extras.has_high = true;
    }
    HeaderRecord h = part_header(source, 0, false);
    h.method = uint8_t(method);
    set_part_sizes(h, size, method == 0 ? size : packed.size());
    h.file_crc = crc32_of_zeros(size);
    Bytes raw = encode_header(h);
    append(raw, packed);
    return std::string(raw.begin(), raw.end());
}

bool end_behind_hole(const std::string& file, uint64_t size) {
    int fd = open(file.c_str(), O_WRONLY);
    if (fd < 0) return false;
    // Writing past the end leaves a gap that reads as zeros.
    off_t data_end = lseek(fd, 0, SEEK_END) + off_t(size);
    Bytes end = end_marker();
    bool ok = pwrite(fd, end.data(), end.size(), data_end) == ssize_t(end.size());
    close(fd);
    return ok;
}
