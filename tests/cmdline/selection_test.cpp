#include "cmdline/selection.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "cmdline_fixture.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

namespace {

// The names are separate allocations, so they go before the array that holds them. The empty value
// left behind keeps TearDown from freeing selection_list's old pointers a second time.
void release(NameStore& store) {
    for (int i = 0; i < store.count; ++i) std::free(store.names[i]);
    std::free(store.names);
    std::free(store.sums);
    store = {};
}

// Positions count from 0 here, whereas find_name and match_selection count from 1 and keep 0 for
// "none".
std::string stored_name(const NameStore& store, int position) {
    char buffer[512];
    get_name(&store, position, buffer);
    return buffer;
}

TEST(WildcardMatch, DosRules) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"ANYTHING.AT.ALL", "*.*", true},
        {"", "*.*", true},
        {"README", "*", true},
        {"README.TXT", "*", false},
        {"", "*", true},
        {"README", "*.", true},
        {"README.TXT", "*.", false},
        {"READ", "READ????", true},
        {"README", "READ????", true},
        {"READ.ME", "READ????", false},
        {"A.TX", "*.TX?", true},
        {"A.TXT", "*.TX?", true},
        {"A.TXT", "*.T?T", true},
        {"A.TT", "*.T?T", false},
        {"READ.ME.TXT", "*.TXT", false},
        {"README.TXT", "R*.TXT", true},
        {"README.TXT", "R*ME.DOC", false},
        {"A.TXT", "A?.TXT", true},
        {"AC", "A?C", false},
        {"ABC", "A?C", true},
        {"README", "README.", true},
        {"README", "README.*", true},
        {"README", "README.??", true},
        {"README", "README.T", false},
        {"README.", "README", false},
        {"readme.txt", "README.TXT", true},
        {"README.TXT", "readme.txt", true},
        {"README.TXT", "README.TX", false},
        {"README.TX", "README.TXT", false},
        {"\x81"
         "BER",
         "\x9A"
         "BER",
         false},  // bytes from 0x80 up are compared as they are
        {"\x81"
         "BER",
         "\x81"
         "BER",
         true},
        {"A", "", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(c.match, wildcard_match(c.name, c.pattern));
    }
}

// Linux names, upper-cased as the patterns are: '*' runs over dots and
// takes back what a later part needs, '?' is one character, a marked one
// (\x1F and its UTF-8) too, and "*.*" is everything still.
TEST(ShellMatch, ShellRules) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"CHANGELOG.DEBIAN.GZ", "*.GZ", true},
        {"READ.ME.TXT", "*.TXT", true},
        {"A.GZ.OLD", "*.GZ", false},
        {"README", "*", true},
        {"README", "*.*", true},
        {"README", "*.", false},
        {"ABAB", "*AB", true},
        {"ABA", "*AB", false},
        {"A", "?", true},
        {"", "?", false},
        {"AB", "?", false},
        {"\x1F\xE6\x97\xA5.TXT", "?.TXT", true},
        {"\x1F\xE6\x97\xA5.TXT", "\x1F\xE6\x97\xA5.TXT", true},
        {"\x1F\xE6\x97\xA5.TXT", "\x1F\xE6\x9C\xAC.TXT", false},
        {"X.TXT", "??.TXT", false},
        {"", "*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.pattern);
        EXPECT_EQ(c.match, shell_match(c.name, c.pattern));
    }
}

TEST(SplitPath, DirectoryEndsAtLastSeparatorOrColon) {
    struct Case {
        const char* path;
        int length;
        const char* name;
    };
    // The length includes the separator, so directory and name joined give the path again.
    // Whichever of backslash and colon comes last decides: A:B\C splits after 4 characters, not
    // after the colon.
    const Case cases[] = {
        {"A.TXT", 0, "A.TXT"},   {"DOC\\A.TXT", 4, "A.TXT"},
        {"C:A.TXT", 2, "A.TXT"}, {"C:\\X\\", 5, ""},
        {"A\\B:C", 4, "C"},      {"A:B\\C", 4, "C"},
        {"\\", 1, ""},           {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char directory[512], name[512];
        EXPECT_EQ(c.length, split_path(c.path, directory, name));
        EXPECT_EQ(std::string(c.path, std::size_t(c.length)), directory);
        EXPECT_STREQ(c.name, name);
        // Both buffers may be null when only the length is wanted, as in the select helper below.
        EXPECT_EQ(c.length, split_path(c.path, nullptr, nullptr));
    }
}

TEST(NameStore, GrowsInStepsUpToItsLimit) {
    NameStore store;
    init_name_store(&store, SELECTION_LIMIT, false);
    EXPECT_EQ(0, store.capacity);
    std::vector<int> capacities;
    int counter = 0;
    for (int i = 0; i < SELECTION_LIMIT; ++i) {
        std::string name = "N" + std::to_string(i);
        ASSERT_TRUE(add_name(&store, name.c_str(), &counter));
        // Only changes of capacity are recorded. Fifteen steps of 1024 reach 15360; a sixteenth
        // would give 16384, so the last step is cut to the limit of 16000.
        if (capacities.empty() || capacities.back() != store.capacity)
            capacities.push_back(store.capacity);
    }
    std::vector<int> expected;
    for (int c = 1024; c <= 15360; c += 1024) expected.push_back(c);
    expected.push_back(16000);
    EXPECT_EQ(expected, capacities);
    EXPECT_EQ(SELECTION_LIMIT, counter);

    init_std_streams();
    Capture capture;
    run_state.msg_stream = capture.stream;
    EXPECT_FALSE(add_name(&store, "ONE.MORE", &counter));
    EXPECT_EQ("Namensbegrenzung von 16000 bei ONE.MORE überschritten\n"_cp, capture.text());
    // The capture closes its stream at the end of the scope, so the global must stop pointing to
    // it first.
    run_state.msg_stream = std_out;
    EXPECT_EQ(SELECTION_LIMIT, store.count);
    EXPECT_EQ(SELECTION_LIMIT, counter);
    EXPECT_EQ("N0", stored_name(store, 0));
    EXPECT_EQ("N15999", stored_name(store, SELECTION_LIMIT - 1));
    release(store);
}

TEST(NameStore, SmallLimitStillGrows) {
    NameStore store;
    // The limit is below the usual step of 1024, so the first growth goes straight to 3.
    init_name_store(&store, 3, false);
    init_std_streams();
    Capture capture;
    run_state.msg_stream = capture.stream;
    for (const char* name : {"A", "A", "B"}) EXPECT_TRUE(add_name(&store, name, nullptr));
    EXPECT_FALSE(add_name(&store, "C", nullptr));
    run_state.msg_stream = std_out;
    EXPECT_EQ(3, store.capacity);
    EXPECT_EQ("A", stored_name(store, 1));  // without sums duplicates are kept
    EXPECT_EQ("Namensbegrenzung von 3 bei C überschritten\n"_cp, capture.text());
    release(store);
}

TEST(NameStore, SumsKeepOneOfEachName) {
    EXPECT_EQ(0, name_sum(""));
    EXPECT_EQ(0x41, name_sum("A"));
    EXPECT_EQ(1, name_sum("\xFF\x02"));  // modulo 256

    NameStore store;
    init_name_store(&store, 100, true);
    int counter = 0;
    // AB and BA both sum to 0x83, so equal sums alone don't make a duplicate; the names must be
    // compared too. Of the five calls, the third and the fifth find their name already there: the
    // count stays at 3 while the counter reaches 5.
    for (const char* name : {"AB", "BA", "AB", "C", "BA"})
        EXPECT_TRUE(add_name(&store, name, &counter));
    EXPECT_EQ(5, counter);  // a duplicate found counts as stored
    EXPECT_EQ(3, store.count);
    EXPECT_EQ(1, find_name(&store, "AB"));
    EXPECT_EQ(2, find_name(&store, "BA"));  // same sum, different name
    EXPECT_EQ(3, find_name(&store, "C"));
    EXPECT_EQ(0, find_name(&store, "D"));
    EXPECT_EQ(0, find_name(&store, "A"));
    release(store);
}

class Selection : public CmdlineTest {
protected:
    // A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
    void store(std::initializer_list<const char*> specs) {
        for (const char* s : specs)
            ASSERT_TRUE(store_spec(s, nullptr));  // upper-cased, as patterns are
    }
    // The entry as the header reader leaves it: its name and where the name
    // part begins.
    int select(const char* entry_name) {
        std::strcpy(entry_header.entry_name, entry_name);
        entry_header.name_start = uint16_t(split_path(entry_name, nullptr, nullptr));
        return match_selection();
    }
};

TEST_F(Selection, EachPathMode) {
    struct Case {
        const char* spec;
        const char* entry;
        bool in_default, in_full_path, in_prefix;
    };
    // The three flags stand for match_path 0, 1 and 2. By default a pattern without a directory
    // looks at the name part alone, so README.TXT selects DOC\README.TXT; mode 1 wants the
    // directories to agree as well. Mode 2 also takes what lies below a matching directory, by
    // whole components: DOC selects DOC\A.TXT but not DOCS\A.TXT.
    const Case cases[] = {
        {"README.TXT", "README.TXT", true, true, true},
        {"README.TXT", "DOC\\README.TXT", true, false, false},
        {"README.TXT", "readme.txt", true, true, true},
        {"DOC\\*.*", "DOC\\A.TXT", true, true, true},
        {"DOC\\*.*", "DOC\\SUB\\B.TXT", false, false, true},
        {"DOC\\*.*", "A.TXT", false, false, false},
        {"DOC\\*.*", "doc\\A.TXT", true, true, true},  // directories in upper-case form too
        {"doc\\sub\\*.*", "Doc\\Sub\\b.txt", true, true, true},
        {"\x84*.*", "\x8E.TXT", true, true, true},  // code page 437 case: ä matches Ä
        {"DOC\\*.TXT", "DOC\\A.TXT", true, true, true},
        {"DOC\\S*", "DOC\\SUB\\A.TXT", false, false, true},  // prefix: a component below DOC
        {"DOC", "DOC\\A.TXT", false, false, true},
        {"DOC", "DOC\\SUB\\B.TXT", false, false, true},
        {"DOC", "DOCS\\A.TXT", false, false, false},
        {"DOC", "DOC", true, true, true},
        {"DOC\\SUB", "DOC\\SUB\\B.TXT", false, false, true},
        {"DOC\\SUB", "DOC\\A.TXT", false, false, false},
        {"D*", "DATA\\X.BIN", false, false, true},
        {"*.*", "DOC\\SUB\\B.TXT", true, false, true},
        {"*.*", "A.TXT", true, true, true},
        {"C:*.TXT", "C:A.TXT", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " / " + c.entry);
        release(selection_list);
        init_name_store(&selection_list, SELECTION_LIMIT, false);
        store({c.spec});
        const bool expected[] = {c.in_default, c.in_full_path, c.in_prefix};
        // The pattern is stored once and only the mode changes, so the mode has to take effect at
        // match time.
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(mode);
            run_settings.match_path = int16_t(mode);
            EXPECT_EQ(expected[mode] ? 1 : 0, select(c.entry));
        }
    }
    // Levels 3 and 4 of the switch act as the full-path mode.
    release(selection_list);
    init_name_store(&selection_list, SELECTION_LIMIT, false);
    store({"*.TXT"});
    run_settings.match_path = 4;
    EXPECT_EQ(1, select("A.TXT"));
    EXPECT_EQ(0, select("DOC\\A.TXT"));
}

TEST_F(Selection, FirstSelectingNameWins) {
    store({"X.TXT", "DOC\\*.*", "*.TXT", "A.*"});
    // A.TXT fits both the third and the fourth pattern; the lower position is returned.
    EXPECT_EQ(3, select("A.TXT"));
    EXPECT_EQ(2, select("DOC\\A.TXT"));
    EXPECT_EQ(4, select("A.DOC"));
    EXPECT_EQ(0, select("B.DOC"));
}

TEST_F(Selection, LongNamesAreCutToTheWorkBuffers) {
    std::string spec(700, 'A');
    store({spec.c_str()});
    // The header reader leaves at most 511 characters of a name.
    std::string entry(511, 'A');
    EXPECT_EQ(1, select(entry.c_str()));  // the pattern cut to 511 characters
    EXPECT_EQ(std::string(511, 'A'), stored_name(selection_list, 0));
}

TEST_F(Selection, StoredSpecificationsAndTheMissingOnes) {
    apply({"A.TXT", "B.TXT", "C.TXT", "...", "D.TXT"});
    // Replaces the fixture's store while it is still empty, so no names are lost.
    init_name_store(&selection_list, 2, false);
    Capture capture;
    run_state.msg_stream = capture.stream;
    build_selection();
    EXPECT_EQ(2, selection_list.count);
    EXPECT_EQ("B.TXT", stored_name(selection_list, 1));
    // The full store stops the list: every later pattern stays unstored.
    const int16_t stored[] = {1, 1, 0, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stored[i], spec_stored[i]) << i;
    // The pattern "..." stayed unstored too, yet it gets no message; only C.TXT and D.TXT are
    // named, which makes the error count 2.
    report_missing_specs();
    EXPECT_EQ(
        "Namensbegrenzung von 2 bei C.TXT überschritten\n"
        "Kann C.TXT nicht finden\n"
        "Kann D.TXT nicht finden\n"_cp,
        capture.text());
    EXPECT_EQ(1, run_state.exit_status);
    EXPECT_EQ(2, run_state.error_count);
}

TEST_F(Selection, AllStoredReportsNothing) {
    settle_settings();  // no pattern: "*.*"
    build_selection();
    EXPECT_EQ(1, selection_list.count);
    EXPECT_EQ(1, spec_stored[0]);
    EXPECT_EQ(1, select("ANY\\THING.X"));
    Capture capture;
    run_state.msg_stream = capture.stream;
    report_missing_specs();
    EXPECT_EQ("", capture.text());
    EXPECT_EQ(0, run_state.exit_status);
    EXPECT_EQ(0, run_state.error_count);
}

TEST_F(Selection, ListFileWithoutNameIsFatal) {
    // A lone "!" ends with status 7, unlike a list file that can't be opened, which ends with 6.
    // The message has parentheses, hence literal_regex.
    apply({"A.TXT", "!"});
    EXPECT_EXIT(
        {
            flush_streams_at_exit();
            build_selection();
        },
        testing::ExitedWithCode(7), literal_regex("\nFehlende Dateiangabe für (!)\n"));
}

TEST(StripNewline, RemovesOneLineFeed) {
    const std::pair<const char*, const char*> cases[] = {
        {"A\n", "A"}, {"A\n\n", "A\n"}, {"A", "A"}, {"", ""}, {"\n", ""}, {"A\r", "A\r"}};
    for (auto [in, out] : cases) {
        // The line feed is removed in place, so each literal is first copied to a writable buffer.
        char buffer[8];
        std::strcpy(buffer, in);
        strip_newline(buffer);
        EXPECT_STREQ(out, buffer);
    }
}

}  // namespace
