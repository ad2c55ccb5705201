#include "output/extract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "console/cp437.h"

namespace {

struct NameCase {
    const char* name;
    const char* target_dir;
    const char* stored;  // entry_name as the header reader leaves it
    bool strip_paths;    // command e
    const char* expected;
};

// Every stored form must land below the target directory.
const NameCase NAME_CASES[] = {
    {"relative, x upper-cases", "OUT\\", "src\\main.c", false, "OUT\\SRC\\MAIN.C"},
    {"only the stored part is upper-cased", "out\\", "a.txt", false, "out\\A.TXT"},
    {"empty target directory", "", "src\\main.c", false, "SRC\\MAIN.C"},
    {"absolute", "OUT\\", "\\etc\\x.txt", false, "OUT\\ETC\\X.TXT"},
    {"drive", "OUT\\", "C:\\X.TXT", false, "OUT\\X.TXT"},
    {"drive, empty target", "", "C:\\X.TXT", false, "X.TXT"},
    {"drive without root", "", "C:X.TXT", false, "X.TXT"},
    {"leading parents", "OUT\\", "..\\..\\X.TXT", false, "OUT\\X.TXT"},
    {"dot prefix", "OUT\\", ".\\X.TXT", false, "OUT\\X.TXT"},
    {"parents inside", "OUT\\", "A\\..\\..\\X.TXT", false, "OUT\\A\\X.TXT"},
    {"slashes climb no higher", "OUT\\", "A/../../X", false, "OUT\\A\\X"},
    {"slash root", "", "/etc/passwd", false, "ETC\\PASSWD"},
    {"a second drive after the first", "", "C:C:\\X", false, "X"},
    {"a drive behind parents", "", "\\..\\D:\\X", false, "X"},
    {"trailing parent", "OUT\\", "A\\..", false, "OUT\\A"},
    {"nothing but parents", "OUT\\", "..\\..", false, "OUT\\"},
    {"three dots are a name", "OUT\\", "...\\X", false, "OUT\\...\\X"},
    {"code page 437 capitals", "", "\x84rger.txt", false,
     "\x8E"
     "RGER.TXT"},
    {"e keeps the plain name as stored", "OUT\\", "SRC\\main.c", true, "OUT\\main.c"},
    {"e with a slash name", "OUT\\", "A/../../X", true, "OUT\\A\\X"},
};

class TargetName : public testing::Test {
protected:
    void SetUp() override {
        run_settings = {};
        entry_header = {};
    }
    void set_entry(const char* stored) {
        std::strcpy(entry_header.entry_name, stored);
        entry_header.name_start = 0;
        // As the header reader finds it for an MS-DOS name.
        for (const char* c = stored; *c; ++c)
            if (*c == '\\' || *c == ':') entry_header.name_start = uint16_t(c - stored + 1);
    }
};

TEST_F(TargetName, EveryStoredFormLandsBelowTheTargetDirectory) {
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        std::strcpy(run_settings.target_dir, c.target_dir);
        run_settings.strip_paths = c.strip_paths;
        set_entry(c.stored);
        char target[TARGET_SIZE];
        ASSERT_TRUE(build_target_name(target));
        EXPECT_STREQ(c.expected, target);
    }
}

TEST_F(TargetName, WriteOneFileTakesTheNameUnchanged) {
    char name[] = "c:\\tmp\\One.Bin";
    run_settings.write_one_file = 1;
    run_settings.one_file_name = name;
    std::strcpy(run_settings.target_dir, "OUT\\");
    set_entry("..\\A.TXT");
    char target[TARGET_SIZE];
    ASSERT_TRUE(build_target_name(target));
    EXPECT_STREQ("c:\\tmp\\One.Bin", target);
}

TEST_F(TargetName, ForeignNameStartBeyondTheNameGivesAnEmptyPlainName) {
    std::strcpy(run_settings.target_dir, "OUT\\");
    run_settings.strip_paths = true;
    std::strcpy(entry_header.entry_name, "a/b");
    entry_header.host_os = 2;
    entry_header.name_start = 60000;
    char target[TARGET_SIZE];
    ASSERT_TRUE(build_target_name(target));
    EXPECT_STREQ("OUT\\", target);
}

TEST_F(TargetName, ANameTooLongIsRefusedNotCut) {
    std::string dir(500, 'D');
    dir += '\\';
    std::strcpy(run_settings.target_dir, dir.c_str());
    char target[TARGET_SIZE];
    set_entry("SHORT.TXT");  // 501 + 9 = 510 characters: fits
    EXPECT_TRUE(build_target_name(target));
    EXPECT_EQ(510u, std::strlen(target));
    set_entry("LONGER.TXT");  // 511: fits exactly
    EXPECT_TRUE(build_target_name(target));
    set_entry("LONGEST.TXT");  // 512: one too many
    EXPECT_FALSE(build_target_name(target));
    EXPECT_LT(std::strlen(target), TARGET_SIZE);
    // A 511-character stored name behind a dropped prefix still fits.
    run_settings.target_dir[0] = '\0';
    std::string stored = "..\\" + std::string(507, 'N');
    set_entry(stored.c_str());
    EXPECT_TRUE(build_target_name(target));
    EXPECT_EQ(507u, std::strlen(target));
}

}  // namespace
