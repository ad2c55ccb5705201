/*
 * Checks which bits the reader delivers from an archive's packed bytes, garbled or not, and what
 * it leaves behind when it finishes. The archive is opened and the entry set before
 * init_bit_input; packed_size, key_pos and the archive position are compared only after
 * finish_bit_input has settled them. The reader holds 16 bits beyond those used, and the expected
 * values count these as taken. The last test calls ungarble alone on plain arrays.
 */
#include "decode/bit_input.h"

#include <gtest/gtest.h>

#include <random>

#include "decode/decode_fixture.h"

using BitInputTest = EntryFixture;

TEST_F(BitInputTest, OnePackedByteThenZerosGarbledOrNot) {
    struct Case {
        const char* name;
        bool garbled;
        const char* password;
        unsigned expect_bits;
        std::size_t expect_pos;
    };
    const uint8_t m = 3;
    // With modifier 3 the keys for "ABC" start 44, 45: 5A ^ 44 is 1E, and the zero after it shows
    // 45, so the 16 bits are 1E45. Four bytes taken leave the key position at 4 % 3 = 1, or at 0
    // for a password of one character.
    const Case cases[] = {
        {"plain", false, "", 0x5A00, 0},
        // The zero byte after the data is garbled too: its key shows.
        {"garbled", true, "ABC", unsigned(0x5A ^ uint8_t(m + 'A')) << 8 | uint8_t(m + 'B'), 1},
        {"one-character password", true, "K",
         unsigned(0x5A ^ uint8_t(m + 'K')) << 8 | uint8_t(m + 'K'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceInput in = input_of({0x5A}, 0);
        in.garbled = c.garbled;
        in.password = c.password;
        in.modifier = m;
        open_archive(in.file);
        set_entry(in);
        init_bit_input(dec, io);
        EXPECT_EQ(c.expect_bits, peek16(dec.bits));
        // Asking for no bits returns 0 and moves nothing, so the next call still gets the 16 bits
        // just peeked at.
        EXPECT_EQ(0u, get_bits(dec, 0));
        EXPECT_EQ(c.expect_bits, get_bits(dec, 16));
        finish_bit_input(dec, io);
        // The zeros supplied after the single byte do not count against packed_size, which would
        // otherwise wrap below zero.
        EXPECT_EQ(0u, io.packed_size);
        // Four bytes taken: 16 bits used plus 16 held.
        EXPECT_EQ(c.expect_pos, io.key_pos);
        close_stream_var(run_state.arc_file);
    }
}

// The bytes said taken are those a one-byte reader holds: 16 to 23 bits
// beyond the last bit used, whatever the read-ahead fetched, across blocks.
TEST_F(BitInputTest, BytesTakenAndArchivePositionFollowTheBitsUsed) {
    std::vector<uint8_t> data(200000);
    std::mt19937 rng(7);
    for (auto& b : data) b = uint8_t(rng());
    // The counts lie around byte borders, on both sides of 65536 bytes and at the end of the data,
    // where the last one uses 40 bits more than there are.
    const uint64_t used_cases[] = {0,
                                   1,
                                   7,
                                   8,
                                   9,
                                   16,
                                   17,
                                   523,
                                   65536 * 8 - 17,
                                   65536 * 8 + 3,
                                   1599000,
                                   200000 * 8 - 16,
                                   200000 * 8 + 40};
    for (uint64_t used : used_cases) {
        SCOPED_TRACE(used);
        ReferenceInput in = input_of(data, 0);
        open_archive(data);
        set_entry(in);
        init_bit_input(dec, io);
        uint64_t left = used;
        uint64_t bit = 0;
        while (left > 0) {
            // Since 13 shares no factor with 8, the reads begin at all bit offsets within a byte.
            unsigned n = unsigned(left < 13 ? left : 13);
            unsigned expect = 0;
            for (unsigned i = 0; i < n; ++i, ++bit) {
                // Bits come highest first within a byte, and zeros follow the end of the data.
                unsigned v = bit / 8 < data.size() ? data[bit / 8] >> (7 - bit % 8) & 1 : 0;
                expect = expect << 1 | v;
            }
            ASSERT_EQ(expect, get_bits(dec, n));
            left -= n;
        }
        finish_bit_input(dec, io);
        // Rounds the bits used plus 16 up to whole bytes: 0 used gives 23 / 8 = 2, 1 gives 3, 8
        // still 3, and 9 gives 4.
        uint64_t taken = (used + 16 + 7) / 8;
        if (taken > data.size()) taken = data.size();
        EXPECT_EQ(data.size() - taken, io.packed_size);
        EXPECT_EQ(data_start + int64_t(taken), stream_tell(run_state.arc_file));
        close_stream_var(run_state.arc_file);
    }
}

TEST_F(BitInputTest, PastTheEndOfTheFileBytesReadAsFF) {
    ReferenceInput in = input_of({0x12, 0x34}, 0);
    // Five bytes are promised but the file holds two: 12 34 are followed by three FF, then by
    // zeros.
    in.packed_size = 5;
    open_truncated(in.file);
    set_entry(in);
    init_bit_input(dec, io);
    EXPECT_EQ(0x1234u, get_bits(dec, 16));
    EXPECT_EQ(0xFFFFu, get_bits(dec, 16));
    EXPECT_EQ(0xFF00u, get_bits(dec, 16));  // the packed size is used up: zeros
    EXPECT_EQ(0u, get_bits(dec, 16));
    finish_bit_input(dec, io);
    EXPECT_EQ(0u, io.packed_size);
    // Only the two real bytes move the position, while packed_size went down by all five.
    EXPECT_EQ(2, stream_tell(run_state.arc_file));
    EXPECT_EQ("", messages());
}

TEST_F(BitInputTest, UngarblingRunsOnAcrossBuffers) {
    std::vector<uint8_t> data(10);
    for (int i = 0; i < 10; ++i) data[std::size_t(i)] = uint8_t(i * 37);
    // ungarble works in place, so both runs get copies and `data` remains for comparison.
    std::vector<uint8_t> whole = data, pieces = data;
    std::size_t after_whole = ungarble(whole.data(), whole.size(), "pw1", 0x41, 0);
    std::size_t pos = ungarble(pieces.data(), 4, "pw1", 0x41, 0);
    // Goes on from the position returned by the first call: 4 % 3 = 1, then (1 + 6) % 3 = 1.
    // Starting again at 0 would use the wrong keys from the fifth byte on.
    pos = ungarble(pieces.data() + 4, 6, "pw1", 0x41, pos);
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(after_whole, pos);
    EXPECT_EQ(1u, pos);  // ten steps over three characters
    // The keys run m+p1, m+p2, m+p3, m+p1, ...; garbling twice restores.
    const char* pw = "pw1";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(uint8_t(data[std::size_t(i)] ^ uint8_t(0x41 + pw[i % 3])), whole[std::size_t(i)]);
    ungarble(whole.data(), whole.size(), "pw1", 0x41, 0);
    EXPECT_EQ(data, whole);
}
