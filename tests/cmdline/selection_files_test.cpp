// Patterns through the uppercase rule, the trimming of lines and the
// opening of list files.
#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "cmdline_fixture.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "support/run_process.h"

namespace {

class SelectionFiles : public CmdlineTest {
protected:
    std::vector<std::string> stored() const {
        std::vector<std::string> names;
        char buffer[512];
        for (int i = 0; i < selection_list.count; ++i) {
            get_name(&selection_list, i, buffer);
            names.push_back(buffer);
        }
        return names;
    }
    int select(const char* entry_name) {
        std::strcpy(entry_header.entry_name, entry_name);
        entry_header.name_start = uint16_t(split_path(entry_name, nullptr, nullptr));
        return match_selection();
    }
};

TEST_F(SelectionFiles, SpecificationsAreUppercased) {
    int counter = 0;
    EXPECT_TRUE(store_spec("readme.txt", &counter));
    EXPECT_TRUE(
        store_spec("\x81"
                   "ber.txt",
                   &counter));  // code page 437 ü
    EXPECT_EQ(2, counter);
    EXPECT_EQ((std::vector<std::string>{"README.TXT",
                                        "\x9A"
                                        "BER.TXT"}),
              stored());
    EXPECT_EQ(1, select("README.TXT"));
    EXPECT_EQ(1, select("DOC\\README.TXT"));
    EXPECT_EQ(2, select("\x9A"
                        "BER.TXT"));
    run_settings.match_path = 1;
    EXPECT_EQ(1, select("README.TXT"));
    EXPECT_EQ(0, select("DOC\\README.TXT"));
}

TEST_F(SelectionFiles, ListFileLines) {
    TempDir dir;
    std::string list = dir.file("files.lst");
    write_file(list,
               "  a.txt \t\n"  // blanks around a name
               "\n"            // empty lines store nothing
               "   \n"
               "b/c.txt\n"     // host separators
               "!d.txt\n"      // a name, not another list file
               "e.txt\r\n"     // text mode drops the carriage return
               "über.txt\n" +  // UTF-8 from the host
                   std::string(600, 'x') +
                   "\n" +    // read as two lines
                   "last");  // without a final line feed
    std::string word = "!" + list;
    apply({"z.txt", word.c_str()});
    build_selection();
    EXPECT_EQ((std::vector<std::string>{"Z.TXT", "A.TXT", "B\\C.TXT", "!D.TXT", "E.TXT",
                                        "\x9A"
                                        "BER.TXT",
                                        std::string(511, 'X'), std::string(89, 'X'), "LAST"}),
              stored());
    EXPECT_EQ(1, spec_stored[0]);
    EXPECT_EQ(1, spec_stored[1]);
}

TEST_F(SelectionFiles, MissingListFileIsFatal) {
    apply({"!/no/such/dir/files.lst"});
    EXPECT_EXIT(
        {
            flush_streams_at_exit();
            build_selection();
        },
        testing::ExitedWithCode(6), "\nKann .*files.lst nicht öffnen\n");
}

// The names keep their spelling: the host keeps case, and names are
// compared in their upper-case forms.
TEST_F(SelectionFiles, SettlingKeepsTheSpellingOfNames) {
    std::strcpy(run_state.archive_name, "c:\\setup\\prog.exe");
    apply({"-$", "-wout\x84.txt", "d:\\ziel\\", "a.txt"});
    settle_settings();
    EXPECT_STREQ("c:\\setup\\prog.exe", run_state.archive_name);
    EXPECT_STREQ("d:\\ziel\\", run_settings.target_dir);
    EXPECT_STREQ("out\x84.txt", run_settings.one_file_name);
    EXPECT_EQ('D', run_settings.label_drive);
    EXPECT_STREQ("a.txt", run_settings.file_specs[0]);  // uppercased when stored
}

}  // namespace
