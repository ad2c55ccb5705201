#include "frame/archive_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(VolumeFileName, LastTwoCharactersBecomeTheNumber) {
    struct Case {
        const char* name;
        int number;
        const char* result;
    };
    const Case cases[] = {
        {"C:\\SETUP.EXE", 1, "C:\\SETUP.E01"},
        {"C:\\SETUP.E09", 10, "C:\\SETUP.E10"},
        {"SETUP.E99", 0, "SETUP.E00"},  // 100 has wrapped to 0
        {"X", 3, "03"},                 // too short to keep anything
        {"", 7, "07"},
    };
    for (const Case& c : cases) {
        char name[512];
        std::strcpy(name, c.name);
        volume_file_name(name, c.number);
        EXPECT_STREQ(c.result, name) << c.name;
    }
}

TEST(VolumeNumberOf, ReadsTheDigitsTheLastTwoCharactersStartWith) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {
        {"C:\\SETUP.EXE", 0}, {"SETUP.E01", 1}, {"SETUP.E42", 42}, {"SETUP.E7X", 7},
        {"SETUP.EX7", 0},     {"5", 5},         {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.number, volume_number_of(c.name)) << c.name;
}

}  // namespace
