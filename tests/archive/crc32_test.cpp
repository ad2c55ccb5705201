#include "archive/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// One bit at a time: the definition itself, against which the table-driven
// register is checked.
uint32_t slow_crc(const std::string& s) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}
}  // namespace

TEST(Crc32, KnownValues) {
    EXPECT_EQ(0xCBF43926u, crc32_of("123456789", 9));
    EXPECT_EQ(0u, crc32_of("", 0));
    EXPECT_EQ(0x414FA339u, crc32_of("The quick brown fox jumps over the lazy dog", 43));
}

// Every length and alignment around the eight-byte steps and the 16- and
// 64-byte folds of long buffers, fed whole and in two pieces through the
// register.
TEST(Crc32, RegisterMatchesTheBitwiseDefinition) {
    std::string data;
    for (int i = 0; i < 300; ++i) data.push_back(char(i * 37 + 11 + (i >> 3)));
    for (size_t length = 0; length <= data.size(); ++length) {
        for (size_t offset = 0; offset < 8 && offset <= length; ++offset) {
            std::string piece = data.substr(offset, length - offset);
            SCOPED_TRACE(testing::Message() << length << " at " << offset);
            crc_register = 0xFFFFFFFF;
            crc32_update(data.data() + offset, 3 < piece.size() ? 3 : piece.size());
            if (piece.size() > 3) crc32_update(data.data() + offset + 3, piece.size() - 3);
            EXPECT_EQ(slow_crc(piece), ~crc_register);
            EXPECT_EQ(slow_crc(piece), crc32_of(piece.data(), piece.size()));
        }
    }
    crc_register = 0xFFFFFFFF;
    crc32_update_string("123456789");
    EXPECT_EQ(0xCBF43926u, ~crc_register);
}

// Buffers long enough for the folds of 128 bytes a step (where the processor
// has them), around their steps and the 64- and 16-byte tails behind them.
TEST(Crc32, LongBuffersMatchTheBitwiseDefinition) {
    std::string data;
    for (int i = 0; i < 1400; ++i) data.push_back(char(i * 131 + 7 + (i >> 5)));
    for (size_t length = 240; length <= data.size(); length += 3) {
        size_t offset = length % 5;
        std::string piece = data.substr(offset, length - offset);
        SCOPED_TRACE(testing::Message() << length << " at " << offset);
        EXPECT_EQ(slow_crc(piece), crc32_of(piece.data(), piece.size()));
    }
}

// Pieces checked apart come to the CRC of the whole: every cut of a buffer,
// empty pieces included, and a second piece of 5 GiB of zeros, whose CRC
// comes from its 1 GiB parts combined in turn.
TEST(Crc32, CombinedPiecesMatchTheWhole) {
    std::string data;
    for (int i = 0; i < 200; ++i) data.push_back(char(i * 53 + 5 + (i >> 2)));
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        SCOPED_TRACE(cut);
        uint32_t first = crc32_of(data.data(), cut);
        uint32_t second = crc32_of(data.data() + cut, data.size() - cut);
        EXPECT_EQ(slow_crc(data), crc32_combine(first, second, data.size() - cut));
    }
    // 16 MiB of zeros built from 64 KiB by doubling, against the direct CRC;
    // then 5 GiB, one piece at once and five of 1 GiB in turn, which differ
    // should the length lose its high bits.
    std::string zeros(1 << 24, '\0');
    uint32_t built = crc32_of(zeros.data(), 1 << 16);
    for (int k = 16; k < 24; ++k) built = crc32_combine(built, built, uint64_t(1) << k);
    EXPECT_EQ(crc32_of(zeros.data(), zeros.size()), built);
    uint32_t gib = built;
    for (int k = 24; k < 30; ++k) gib = crc32_combine(gib, gib, uint64_t(1) << k);
    uint32_t five_gib = gib;
    for (int k = 1; k < 5; ++k) five_gib = crc32_combine(five_gib, gib, uint64_t(1) << 30);
    uint32_t in_turn = crc32_of("x", 1), at_once = in_turn;
    for (int k = 0; k < 5; ++k) in_turn = crc32_combine(in_turn, gib, uint64_t(1) << 30);
    at_once = crc32_combine(at_once, five_gib, uint64_t(5) << 30);
    EXPECT_EQ(in_turn, at_once);
    EXPECT_NE(at_once, crc32_combine(crc32_of("x", 1), five_gib, uint64_t(1) << 30));
}
