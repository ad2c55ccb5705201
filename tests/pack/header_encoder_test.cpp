/*
 * Checks the byte layout that encode_header gives a HeaderRecord: signature, size, body, CRC of
 * the body, then extended headers and their terminator. One test fills the fields with distinct
 * values and reads them back at fixed offsets, another looks at values the encoder works out
 * itself. The table of overrides then makes damaged headers on purpose, each case changing a fresh
 * record and checking the bytes that should differ. Offsets in the tests count from the signature,
 * so they are 4 higher than offsets within the body.
 */
#include "pack/header_encoder.h"

#include <gtest/gtest.h>

#include "archive/crc32.h"
#include "archive/entry_header.h"

// Reads a little-endian number of up to 4 bytes, starting from its highest byte: the bytes 60 EA
// with width 2 give 0xEA60.
static uint32_t at(const Bytes& b, std::size_t offset, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b[offset + std::size_t(i)];
    return v;
}

// Distinct values in every field, so that a field written to the wrong
// offset or with the wrong width shows.
static HeaderRecord every_field() {
    HeaderRecord h;
    h.archiver_version = 0x11;
    h.min_version = 0x12;
    h.host_os = 0x13;
    h.flags = FLAG_EXTFILE | FLAG_GARBLED;
    h.method = 0x15;
    h.file_type = 0x16;
    h.garble_modifier = 0x17;
    h.timestamp = 0x21222324;
    h.packed_size = 0x31323334;
    h.original_size = 0x41424344;
    h.file_crc = 0x51525354;
    h.name_start = 0x6162;
    h.file_mode = 0x7172;
    h.host_data = 0x8182;
    h.extended_position = 0x91929394;
    h.name = "DIR\\NAME.EXT";
    h.comment = "Bemerkung";
    return h;
}

TEST(EncodeHeader, LaysOutEveryFieldAtItsOffset) {
    // The body is 57 bytes: a fixed part of 34 (30 and the 4 of extended_position), the name with
    // its zero (12 + 1) and the comment with its zero (9 + 1).
    Bytes b = encode_header(every_field());
    struct Field {
        const char* name;
        std::size_t offset;  // from the signature
        int width;
        uint32_t value;
    };
    const Field fields[] = {
        {"signature", 0, 2, 0xEA60},
        {"header_size", 2, 2, 34 + 13 + 10},
        {"first_header_size", 4, 1, 34},
        {"archiver_version", 5, 1, 0x11},
        {"min_version", 6, 1, 0x12},
        {"host_os", 7, 1, 0x13},
        {"flags", 8, 1, FLAG_EXTFILE | FLAG_GARBLED},
        {"method", 9, 1, 0x15},
        {"file_type", 10, 1, 0x16},
        {"garble_modifier", 11, 1, 0x17},
        {"timestamp", 12, 4, 0x21222324},
        {"packed_size", 16, 4, 0x31323334},
        {"original_size", 20, 4, 0x41424344},
        {"file_crc", 24, 4, 0x51525354},
        {"name_start", 28, 2, 0x6162},
        {"file_mode", 30, 2, 0x7172},
        {"host_data", 32, 2, 0x8182},
        {"extended_position", 34, 4, 0x91929394},
        {"extended terminator", 4 + 57 + 4, 2, 0},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.value, at(b, f.offset, f.width));
    }
    std::string tail(b.begin() + 38, b.begin() + 61);
    // The length 23 has to be given, since a string built from the bare literal would end at the
    // zero behind the name.
    EXPECT_EQ(std::string("DIR\\NAME.EXT\0Bemerkung\0", 23), tail);
    // The CRC covers the 57 bytes of the body only, not the signature and size in front of it.
    EXPECT_EQ(crc32_of(b.data() + 4, 57), at(b, 61, 4));
    EXPECT_EQ(4u + 57 + 4 + 2, b.size());
}

TEST(EncodeHeader, ComputedDefaults) {
    HeaderRecord h;
    h.name = "A\\B:C\\PLAIN.TXT";
    Bytes b = encode_header(h);
    EXPECT_EQ(30u, b[4]) << "fixed part without FLAG_EXTFILE";
    // The backslash at index 5 is the last separator, so the plain name starts at 6.
    EXPECT_EQ(6u, at(b, 28, 2)) << "name_start behind the last separator";
    EXPECT_EQ('A', b[4 + 30]) << "the name takes offset 30 when there is no extended_position";
    h.name = "PLAIN";
    EXPECT_EQ(0u, at(encode_header(h), 28, 2));
}

// The basic header of the cases below: 30 fixed bytes, "NAME", "C", two zeros.
constexpr uint32_t BASIC = 37;

TEST(EncodeHeader, OverridesMakeDamagedHeaders) {
    struct Case {
        const char* name;
        void (*change)(HeaderRecord&);
        void (*check)(const Bytes&);
    };
    const Case cases[] = {
        {"signature", [](HeaderRecord& h) { h.signature = 0x1234; },
         [](const Bytes& b) { EXPECT_EQ(0x1234u, at(b, 0, 2)); }},
        {"header_size", [](HeaderRecord& h) { h.header_size = 2601; },
         [](const Bytes& b) {
             EXPECT_EQ(2601u, at(b, 2, 2));
             EXPECT_EQ(4u + BASIC + 4 + 2, b.size()) << "the body stays as it is";
         }},
        {"header_crc", [](HeaderRecord& h) { h.header_crc = 0xDEADBEEF; },
         [](const Bytes& b) { EXPECT_EQ(0xDEADBEEFu, at(b, 4 + BASIC, 4)); }},
        {"first_header_size larger", [](HeaderRecord& h) { h.first_header_size = 40; },
         [](const Bytes& b) {
             EXPECT_EQ(40u, b[4]);
             EXPECT_EQ(0u, b[4 + 39]) << "zero padding";
             // The fixed part grows from 30 to 40 bytes, and the name moves back with it.
             EXPECT_EQ('N', b[4 + 40]);
         }},
        {"first_header_size smaller", [](HeaderRecord& h) { h.first_header_size = 20; },
         [](const Bytes& b) {
             EXPECT_EQ(BASIC - 10, at(b, 2, 2)) << "the fixed part is cut";
             EXPECT_EQ('N', b[4 + 20]);
         }},
        {"unterminated name and comment",
         [](HeaderRecord& h) {
             h.name_terminated = false;
             h.comment_terminated = false;
         },
         [](const Bytes& b) { EXPECT_EQ(BASIC - 2, at(b, 2, 2)); }},
        {"extended headers",
         [](HeaderRecord& h) {
             h.extended = {{{1, 2, 3}, std::nullopt}, {{9}, 0x11111111}};
         },
         [](const Bytes& b) {
             // Behind signature and size (4), body (37) and CRC (4), so p is 45. The first
             // extended header takes 2 + 3 + 4 = 9 bytes, the second 2 + 1 + 4 = 7, which puts the
             // terminator at p + 16.
             std::size_t p = 4 + BASIC + 4;
             EXPECT_EQ(3u, at(b, p, 2));
             EXPECT_EQ(crc32_of(b.data() + p + 2, 3), at(b, p + 5, 4)) << "its own CRC";
             EXPECT_EQ(1u, at(b, p + 9, 2));
             EXPECT_EQ(0x11111111u, at(b, p + 12, 4)) << "a spoiled CRC";
             EXPECT_EQ(0u, at(b, p + 16, 2));
             EXPECT_EQ(p + 18, b.size());
         }},
        {"no extended terminator", [](HeaderRecord& h) { h.extended_terminated = false; },
         [](const Bytes& b) { EXPECT_EQ(4u + BASIC + 4, b.size()); }},
        {"basic override",
         [](HeaderRecord& h) {
             // These bytes take the place of the whole body; size and CRC are then computed from
             // them, so the CRC stands at 4 + 3 = 7.
             h.basic_override = Bytes{5, 6, 7};
         },
         [](const Bytes& b) {
             EXPECT_EQ(3u, at(b, 2, 2));
             EXPECT_EQ((Bytes{0x60, 0xEA, 3, 0, 5, 6, 7}), Bytes(b.begin(), b.begin() + 7));
             EXPECT_EQ(crc32_of(b.data() + 4, 3), at(b, 7, 4));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so that no override reaches the next one.
        HeaderRecord h;
        h.name = "NAME";
        h.comment = "C";
        c.change(h);
        c.check(encode_header(h));
    }
}

TEST(EncodeHeader, EndMarker) {
    // A signature and a size of zero, with no CRC behind them.
    EXPECT_EQ((Bytes{0x60, 0xEA, 0, 0}), end_marker());
}
