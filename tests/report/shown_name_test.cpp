/*
 * Compares the blank-padded names that display_name returns with literal expected text.
 */
#include "report/shown_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(DisplayName, PadsToThirteenPerLevelUpToTwentySix) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // A\B has one separator after its first character and fills 2 * 13 = 26 columns; the three in
    // A\B\C\D still give 26.
    const Case cases[] = {
        {"", "             "},
        {"ABCDE", "ABCDE        "},
        {"\\ABC", "\\ABC         "},  // a leading separator opens no level
        {"A\\B", "A\\B                       "},
        {"A\\B\\C\\D", "A\\B\\C\\D                   "},
        {"ABCDEFGH.TXT1", "ABCDEFGH.TXT1"},
        {"SOME\\DIRECTORY\\LONGER.NAME", "SOME\\DIRECTORY\\LONGER.NAME"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.shown), display_name(c.name)) << c.name;
}
