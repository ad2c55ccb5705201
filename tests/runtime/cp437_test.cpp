#include "runtime/cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Cp437, LiteralsAreConvertedAtCompileTime) {
    EXPECT_STREQ(
        "\x9A"
        "berspringe %s\n",
        "Überspringe %s\n"_cp);
    EXPECT_STREQ("Pa\xE1wort", "Paßwort"_cp);
    EXPECT_STREQ("Datentr\x84ger", "Datenträger"_cp);
}

TEST(Cp437, RoundTripsEveryByteThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    EXPECT_EQ(all, utf8_to_cp437(cp437_to_utf8(all)));
}

TEST(Cp437, UnknownCharactersBecomeTheMissingMark) {
    EXPECT_EQ("a?b", utf8_to_cp437("a\xE2\x82\xAC"
                                   "b"));  // the euro sign
    EXPECT_EQ("a_b", utf8_to_cp437("a\xE2\x82\xAC"
                                   "b",
                                   '_'));
    EXPECT_EQ("\x8E", utf8_to_cp437("Ä"));
}

TEST(Uppercase, CodePage437CaseMap) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abc xyz-09_", "ABC XYZ-09_"},
        {"\x84\x94\x81", "\x8E\x99\x9A"},          // ä ö ü
        {"\x82\x87\x91\xA4", "\x90\x80\x92\xA5"},  // é ç æ ñ
        {"\x8E\x99\x9A\xE1", "\x8E\x99\x9A\xE1"},  // capitals and ß stay
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        uppercase_name(s.data());
        EXPECT_EQ(c.out, s);
    }
    // A byte count, not a terminator, bounds uppercase_bytes.
    char bytes[] = {'a', 0, '\x84', 'b'};
    uppercase_bytes(bytes, 3);
    EXPECT_EQ(std::string("A\0\x8E"
                          "b",
                          4),
              std::string(bytes, 4));
}
