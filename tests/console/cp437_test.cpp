/*
 * Checks the conversion between UTF-8 and code page 437 in both directions, for _cp literals and
 * for strings built at run time.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Cp437, LiteralsAreConvertedAtCompileTime) {
    // The literal is split because a hex escape takes in all hex digits that follow, here the b
    // and the e.
    EXPECT_STREQ(
        "\x9A"
        "berspringe %s\n",
        "Überspringe %s\n"_cp);
    EXPECT_STREQ("Pa\xE1wort", "Paßwort"_cp);
    EXPECT_STREQ("Datentr\x84ger", "Datenträger"_cp);
}

TEST(Cp437, RoundTripsEveryByteThroughUtf8) {
    std::string all;
    // The counter is an int, since a byte would wrap at 255 and the loop would not end.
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
