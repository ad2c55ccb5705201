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
