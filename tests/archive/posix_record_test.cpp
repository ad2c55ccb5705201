/*
 * Checks the encoder and the parser of the POSIX record against each other and against bytes
 * written out by hand. The handwritten form fixes the layout, which a round trip alone could not
 * do, as both sides might share the same mistake. Further tests rewrite the high size words inside
 * finished data and hand the parser records it must refuse. Parsing goes through one small helper
 * that reports success separately from the record.
 */
#include "archive/posix_record.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {
// Passes the string's full size, so zero bytes inside the data count. The record comes back even
// on failure, so look at ok before using it.
PosixRecord parsed(const std::string& data, bool* ok) {
    PosixRecord r;
    *ok = parse_posix_record(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &r);
    return r;
}
}  // namespace

// The bytes of version 2, field by field, as another reader would write them.
TEST(PosixRecord, Version2HoldsEachPartItsFlagsName) {
    // The flags byte at offset 7 is 1 for the time, 2 for the link and 4 for the high words. The
    // link has no bytes of its own. The seconds begin at offset 8, the nanoseconds at 16, the high
    // words at 20 and 24, and the name at 28.
    std::string data = "VZPX"s + "\x02"s +                  // version
                       "\xED\x01"s +                        // 0755
                       "\x07"s +                            // time, link, high words
                       "\x00\xF2\x05\x2A\x01\x00\x00\x00"s  // 5,000,000,000 s
                       + "\xFF\xC9\x9A\x3B"s                // 999,999,999 ns
                       + "\x01\x00\x00\x00"s                // original: bit 32
                       + "\x02\x00\x00\x00"s                // packed: bit 33
                       + "dir/\xC3\xA4";
    bool ok = false;
    PosixRecord r = parsed(data, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(0755u, r.permissions);
    EXPECT_TRUE(r.extras.has_time);
    EXPECT_EQ(5000000000, r.extras.seconds);
    EXPECT_EQ(999999999u, r.extras.nanoseconds);
    EXPECT_TRUE(r.extras.is_link);
    EXPECT_EQ(1u, r.extras.original_high);
    EXPECT_EQ(2u, r.extras.packed_high);
    EXPECT_STREQ("dir/\xC3\xA4", r.host_name);

    PosixExtras e = r.extras;
    // Encoding what was parsed must give the same bytes again, which also pins the choice of
    // version 2 and the order of the parts.
    EXPECT_EQ(data, encode_posix_record(0755, "dir/\xC3\xA4", e));
}

TEST(PosixRecord, EveryVersionReadsBackAsWritten) {
    struct Case {
        const char* name;
        PosixExtras extras;
        std::size_t size;  // of the data, without a name
    };
    // Version 1 takes 4 + 1 + 2 = 7 bytes, and the flags byte of version 2 makes 8. A time adds 8
    // + 4, the pair of high words 8, and the resume word 4, hence 20, 16 and 12.
    const Case cases[] = {
        {"no extras: version 1", {}, 7},
        {"a time before 1970", {.has_time = true, .seconds = -1, .nanoseconds = 5}, 20},
        {"the latest time", {.has_time = true, .seconds = INT64_MAX, .nanoseconds = 999999999}, 20},
        {"a link alone", {.is_link = true}, 8},
        {"a packed size's high word alone", {.packed_high = 1}, 16},
        {"room for high words of 0", {.has_high = true}, 16},
        {"a resume position's high word", {.resume_high = 2}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = encode_posix_record(0640, "", c.extras);
        EXPECT_EQ(c.size, data.size());
        bool ok = false;
        // The name has neither a length nor a terminator and runs to the end of the data, so
        // appending text is enough to give the record a name.
        PosixRecord r = parsed(data + "name", &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(0640u, r.permissions);
        EXPECT_EQ(c.extras.has_time, r.extras.has_time);
        EXPECT_EQ(c.extras.seconds, r.extras.seconds);
        EXPECT_EQ(c.extras.nanoseconds, r.extras.nanoseconds);
        EXPECT_EQ(c.extras.is_link, r.extras.is_link);
        EXPECT_EQ(c.extras.original_high, r.extras.original_high);
        EXPECT_EQ(c.extras.packed_high, r.extras.packed_high);
        // A high word other than 0 makes the encoder write the pair even without has_high, and the
        // parser then reports has_high as true.
        EXPECT_EQ(c.extras.has_high || c.extras.packed_high != 0, r.extras.has_high);
        EXPECT_EQ(c.extras.resume_high, r.extras.resume_high);
        EXPECT_STREQ("name", r.host_name);
    }
}

TEST(PosixRecord, HighWordsAreRewrittenInPlaceWhereTheRecordHasThem) {
    // has_high reserves the pair while its values are still 0. The time, the resume word and the
    // name surround it with known values, so a write at a wrong offset would be noticed.
    std::string data = encode_posix_record(
        0600, "n\xC3\xA4me", {.has_time = true, .seconds = 7, .has_high = true, .resume_high = 9});
    auto* bytes = reinterpret_cast<uint8_t*>(data.data());
    ASSERT_TRUE(set_posix_high_words(bytes, data.size(), 1, 2));
    bool ok = false;
    PosixRecord r = parsed(data, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(1u, r.extras.original_high);
    EXPECT_EQ(2u, r.extras.packed_high);
    EXPECT_EQ(7, r.extras.seconds);
    EXPECT_EQ(9u, r.extras.resume_high);
    EXPECT_STREQ("n\xC3\xA4me", r.host_name);

    // With a time alone there is no place for the pair, and the call must return false, as it
    // cannot lengthen the data.
    std::string without = encode_posix_record(0600, "", {.has_time = true});
    EXPECT_FALSE(
        set_posix_high_words(reinterpret_cast<uint8_t*>(without.data()), without.size(), 1, 2));
}

TEST(PosixRecord, RefusesWhatItCannotReadWhole) {
    const std::string time = "\x00\x00\x00\x00\x00\x00\x00\x00"s;
    struct Case {
        const char* name;
        std::string data;
    };
    // The known flags are 1, 2, 4 and 8, so 0x10 is refused. The nanosecond bytes 00 CA 9A 3B are
    // 1,000,000,000, one above the highest value allowed.
    const Case cases[] = {
        {"version 0", "VZPX\x00\xA4\x01"s},
        {"version 3", "VZPX\x03\xA4\x01\x00"s},
        {"version 2 without flags", "VZPX\x02\xA4\x01"s},
        {"an unknown flag", "VZPX\x02\xA4\x01\x10"s},
        {"resume word cut short", "VZPX\x02\xA4\x01\x08\x01\x00"s},
        {"time cut short", "VZPX\x02\xA4\x01\x01"s + time},
        {"nanoseconds of a whole second", "VZPX\x02\xA4\x01\x01"s + time + "\x00\xCA\x9A\x3B"s},
        {"high words cut short", "VZPX\x02\xA4\x01\x04\x01\x00\x00\x00"s},
        {"a zero byte in the name", "VZPX\x02\xA4\x01\x02x\0y"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so that the false expected below can only come from the parser.
        bool ok = true;
        parsed(c.data, &ok);
        EXPECT_FALSE(ok);
    }
}
