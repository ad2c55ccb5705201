#include "cmdline/switches.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "cmdline_fixture.h"
#include "frame/startup.h"
#include "frame/volume_set.h"
#include "report/listing.h"
#include "runtime/cp437.h"

namespace {

using Field = int16_t RunSettings::*;

// Pointers to members let a row name the fields it cares about; fields left out are not checked.
// The initializer list does not own its words, so rows are written in place in a table that
// outlives their use.
struct FieldCase {
    const char* name;
    std::initializer_list<const char*> words;
    std::vector<std::pair<Field, int>> expect;
};

// A bare letter toggles, a plus sets and a minus clears. A digit stores its value plus one, so -i2
// gives 3 and -i0 gives 1, which leaves 0 for "off"; a bare -i after -i2 goes to 0, not to 1. The
// letters h and ? toggle the same field, so -h? ends at 0. After z the following letters have
// meanings of their own and z_flag stays 0, unless z stands alone or before a sign.
const FieldCase FIELD_CASES[] = {
    {"toggle twice", {"-y", "-y"}, {{&RunSettings::yes_all, 0}}},
    {"plus twice", {"-y+", "-y+"}, {{&RunSettings::yes_all, 1}}},
    {"minus after toggle", {"-y", "-y-"}, {{&RunSettings::yes_all, 0}}},
    {"upper-case letter", {"-Y"}, {{&RunSettings::yes_all, 1}}},
    {"letters in one group", {"-xy"}, {{&RunSettings::cmd_extract, 1}, {&RunSettings::yes_all, 1}}},
    {"plus then next letter",
     {"-y+x"},
     {{&RunSettings::yes_all, 1}, {&RunSettings::cmd_extract, 1}}},
    {"level digit", {"-i2"}, {{&RunSettings::progress_mode, 3}}},
    {"digit 0 is level 1", {"-i0"}, {{&RunSettings::progress_mode, 1}}},
    {"toggle after a level", {"-i2", "-i"}, {{&RunSettings::progress_mode, 0}}},
    {"comment level", {"-a1"}, {{&RunSettings::ansi_comments, 2}}},
    {"comment raw", {"-a"}, {{&RunSettings::ansi_comments, 1}}},
    {"repair level", {"-r1"}, {{&RunSettings::repair_mode, 2}}},
    {"redirect", {"-*"}, {{&RunSettings::redirect_mode, 1}}},
    {"redirect, fatal shown", {"-*1"}, {{&RunSettings::redirect_mode, 2}}},
    {"debug s lifts the limits",
     {"-&s", "-p1", "-i3"},
     {{&RunSettings::match_path, 2},
      {&RunSettings::progress_mode, 4},
      {&RunSettings::debug_on, 1}}},
    {"help letters share a field", {"-h?"}, {{&RunSettings::show_help, 0}}},
    {"question mark", {"-?"}, {{&RunSettings::show_help, 1}}},
    {"z letter k", {"-zk"}, {{&RunSettings::yes_space, 1}, {&RunSettings::z_flag, 0}}},
    {"z letters", {"-zor"}, {{&RunSettings::yes_overwrite, 1}, {&RunSettings::flush_keyboard, 1}}},
    {"z letter cleared", {"-zo", "-zo-"}, {{&RunSettings::yes_overwrite, 0}}},
    {"z letters with signs",
     {"-zA+c-Mv"},
     {{&RunSettings::yes_append, 1},
      {&RunSettings::yes_mkdir, 0},
      {&RunSettings::yes_continue, 1},
      {&RunSettings::yes_next_volume, 1}}},
    {"z alone is a plain flag", {"-z"}, {{&RunSettings::z_flag, 1}}},
    {"z before a sign is a plain flag", {"-z+"}, {{&RunSettings::z_flag, 1}}},
    {"value letter before a sign", {"-g+"}, {{&RunSettings::garble, 1}}},
    {"password cleared", {"-g-"}, {{&RunSettings::garble, 0}}},
    {"volume without number", {"-#"}, {{&RunSettings::volume_flag, 1}}},
    {"k on the command line", {"-k"}, {{&RunSettings::ignore_comment_switches, 1}}},
    {"every plain letter",
     {"-bcefjlnstuvx"},
     {{&RunSettings::ask_directory, 1},
      {&RunSettings::skip_time_check, 1},
      {&RunSettings::extract_no_paths, 1},
      {&RunSettings::freshen, 1},
      {&RunSettings::clear_readonly, 1},
      {&RunSettings::cmd_list, 1},
      {&RunSettings::new_only, 1},
      {&RunSettings::no_share, 1},
      {&RunSettings::cmd_test, 1},
      {&RunSettings::update, 1},
      {&RunSettings::cmd_verbose, 1},
      {&RunSettings::cmd_extract, 1}}},
    {"lone switch character", {"-"}, {{&RunSettings::yes_all, 0}}},
    {"slash as switch character",
     {"/y", "/x"},
     {{&RunSettings::yes_all, 1}, {&RunSettings::cmd_extract, 1}}},
};

class Switches : public CmdlineTest {};

TEST_F(Switches, WordsSetFields) {
    for (const FieldCase& c : FIELD_CASES) {
        SCOPED_TRACE(c.name);
        // Without the reset a toggle would start from what the previous row left behind.
        reset_settings();
        apply(c.words);
        for (auto [field, value] : c.expect) EXPECT_EQ(value, run_settings.*field);
        // None of these words may slip through as a file specification, not even the lone dash.
        EXPECT_EQ(0, run_settings.file_spec_count);
    }
}

TEST_F(Switches, SpaceReserveAndStartVolume) {
    struct Case {
        const char* word;
        int16_t check_space;
        uint32_t reserve;
    };
    // K multiplies by 1000, not 1024, and a character that is neither digit nor K ends the number.
    // Digits are first capped at 4294967295 and only then multiplied, modulo 2^32: 4294967296k
    // becomes 4294967295 * 1000, which wraps to 4294966296, and 5000000k wraps to 705032704. A
    // value without leading digits, such as -5, still turns the check on, with a reserve of 0.
    const Case cases[] = {
        {"-d10K", 1, 10000},
        {"-d10k", 1, 10000},
        {"-d10", 1, 10},
        {"-d10x5", 1, 10},
        {"-dK", 1, 0},
        {"-d", 1, 0},
        {"-d-5", 1, 0},
        {"-d 12", 1, 12},
        {"-d4294967295", 1, 4294967295u},
        {"-d99999999999999999999", 1, 4294967295u},
        {"-d4294967296k", 1, uint32_t(4294967295ull * 1000 % 4294967296ull)},
        {"-d5000000k", 1, uint32_t(5000000000ull % 4294967296ull)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        reset_settings();
        apply({c.word});
        EXPECT_EQ(c.check_space, run_settings.check_space);
        EXPECT_EQ(c.reserve, run_settings.space_reserve);
    }
    reset_settings();
    apply({"-d7", "-d"});  // without a value D only toggles
    EXPECT_EQ(0, run_settings.check_space);
    EXPECT_EQ(7u, run_settings.space_reserve);

    // The number keeps its low 16 bits: 65539 is 65536 + 3 and gives 3, while the long row is
    // capped at 32 bits first and so gives 0xFFFF. A k is no multiplier here. With a value the
    // flag stays 0; only a bare -# sets it.
    const std::pair<const char*, uint16_t> volumes[] = {
        {"-#3", 3}, {"-#65539", 3}, {"-#3k", 3}, {"-#x", 0}, {"-#99999999999", 0xFFFF}};
    for (auto [word, volume] : volumes) {
        SCOPED_TRACE(word);
        reset_settings();
        apply({word});
        EXPECT_EQ(volume, run_settings.start_volume);
        EXPECT_EQ(0, run_settings.volume_flag);
    }
}

TEST_F(Switches, ValuesTakeTheRestOfTheWord) {
    // G takes everything after it, so the x inside the password must not switch on extraction. A
    // file name after w has its slashes turned into backslashes; the password has not.
    apply({"-yGSecret+x/y", "-&tsv", "-$c:", "-wout/file.txt"});
    EXPECT_EQ(1, run_settings.yes_all);
    EXPECT_EQ(1, run_settings.garble);
    EXPECT_STREQ("Secret+x/y", run_settings.password);  // case and '/' kept
    EXPECT_EQ(0, run_settings.cmd_extract);
    EXPECT_EQ(1, run_settings.debug_on);
    EXPECT_STREQ("tsv", run_settings.debug_letters);
    EXPECT_TRUE(debug_letter('s'));
    EXPECT_FALSE(debug_letter('b'));
    EXPECT_EQ(1, run_settings.extract_label);
    EXPECT_EQ('C', run_settings.label_drive);
    EXPECT_EQ(1, run_settings.write_one_file);
    EXPECT_STREQ("out\\file.txt", run_settings.one_file_name);

    reset_settings();
    // The colon after the drive letter is optional, and the letter is stored in upper case.
    apply({"-$d"});
    EXPECT_EQ('D', run_settings.label_drive);
}

TEST_F(Switches, ArgumentsAreTargetOrSpecifications) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> words;
        const char* target;
        std::vector<std::string> specs;
    };
    // A word ending in a separator or a colon becomes the target only while there is neither a
    // target nor a specification; later it counts as a specification. The first word that isn't
    // empty fixes the switch character: after -x, /y is a file name with its slash turned round,
    // and after /x, -y is one too. A double dash ends the switches altogether.
    const Case cases[] = {
        {"target first", {"C:\\DEST\\", "*.TXT"}, "C:\\DEST\\", {"*.TXT"}},
        {"target after a pattern", {"*.TXT", "C:\\DEST\\"}, "", {"*.TXT", "C:\\DEST\\"}},
        {"drive only", {"A:", "X"}, "A:", {"X"}},
        {"no trailing separator", {"C:\\SETUP"}, "", {"C:\\SETUP"}},
        {"second directory", {"A:", "B:"}, "A:", {"B:"}},
        {"host separators", {"-x", "/srv/app/", "docs/*.txt"}, "\\srv\\app\\", {"docs\\*.txt"}},
        {"after --", {"--", "-y", "/x"}, "", {"-y", "\\x"}},
        {"after -x a slash word", {"-x", "/y"}, "", {"\\y"}},
        {"after /x a dash word", {"/x", "-y"}, "", {"-y"}},
        {"lone dash fixes the character", {"-", "/x"}, "", {"\\x"}},
        {"empty words ignored", {"", "-y", ""}, "", {}},
        {"list file", {"!list/a.lst"}, "", {"!list\\a.lst"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_settings();
        apply(c.words);
        EXPECT_STREQ(c.target, run_settings.target_dir);
        // Copying the pointers into strings makes the comparison look at the text, not at
        // addresses.
        std::vector<std::string> specs(run_settings.file_specs,
                                       run_settings.file_specs + run_settings.file_spec_count);
        EXPECT_EQ(c.specs, specs);
    }
    reset_settings();
    apply({"/x", "-y"});
    EXPECT_EQ(0, run_settings.yes_all);
    reset_settings();
    apply({"", "-y"});  // the empty word did not fix the switch character
    EXPECT_EQ(1, run_settings.yes_all);
}

TEST_F(Switches, LongTargetIsCut) {
    // The word has 701 characters. Its final backslash makes it a target, and the cut to 511 then
    // removes that same backslash.
    std::string word(700, 'D');
    word += '\\';
    apply({word.c_str()});
    EXPECT_EQ(std::string(511, 'D'), run_settings.target_dir);
}

TEST_F(Switches, CommandLineErrorsEndWithStatus7) {
    struct Case {
        std::initializer_list<const char*> words;
        std::string message;
    };
    // Levels are checked as each word is read, so -&s has to come before the level it allows: -p1
    // followed by -&s still fails, and -&b lifts nothing. Even with s, -i4 is refused. For most
    // letters the message repeats the whole word; for a bad letter after z it shows only what
    // follows the z, so -yzao+q reports ao+q.
    const Case cases[] = {
        {{"-m"}, "Ungültige Option: -m"},          {{"-xq"}, "Ungültige Option: -xq"},
        {{"-i5"}, "Ungültige Option: -i5"},        {{"-i4"}, "Ungültige Option: -i4"},
        {{"-i3"}, "Ungültige Option: -i3"},        {{"-p1"}, "Ungültige Option: -p1"},
        {{"-&b", "-p1"}, "Ungültige Option: -p1"}, {{"-&s", "-i4"}, "Ungültige Option: -i4"},
        {{"-p1", "-&s"}, "Ungültige Option: -p1"}, {{"-$cd"}, "Ungültige Option: -$cd"},
        {{"-$1"}, "Ungültige Option: -$1"},        {{"-$c:x"}, "Ungültige Option: -$c:x"},
        {{"-zq"}, "Ungültige Option: q"},          {{"-zo1"}, "Ungültige Option: o1"},
        {{"-yzao+q"}, "Ungültige Option: ao+q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        reset_settings();
        // The words are applied inside the child, since the parser itself exits on them; the
        // parent's settings stay as they were reset.
        EXPECT_EXIT(
            {
                flush_streams_at_exit();
                apply(c.words);
            },
            testing::ExitedWithCode(7), literal_regex("\n" + c.message + "\n"));
    }
}

TEST_F(Switches, SixtyFifthSpecificationOverflows) {
    std::vector<std::string> names;
    for (int i = 0; i < MAX_FILE_SPECS; ++i) names.push_back("F" + std::to_string(i));
    // apply copies each word into the fixture's deque. Appending to a deque leaves earlier
    // elements in place, so the pointers in file_specs stay good while the table fills up.
    for (const std::string& n : names) apply({n.c_str()});
    EXPECT_EQ(MAX_FILE_SPECS, run_settings.file_spec_count);
    EXPECT_EXIT(
        {
            flush_streams_at_exit();
            apply({"ONE.MORE"});
        },
        testing::ExitedWithCode(7), literal_regex("Argumenttabellen Überlauf\n"));
}

TEST_F(Switches, HasValue) {
    // One sign alone belongs to the switch, but a sign with more behind it is a value. That is why
    // -w+ lacks a file name while -d-5 has a value.
    const std::pair<const char*, bool> cases[] = {{"", false},  {"+", false}, {"-", false},
                                                  {"++", true}, {"-x", true}, {"a", true}};
    for (auto [rest, expected] : cases) {
        SCOPED_TRACE(rest);
        EXPECT_EQ(expected, has_value(rest));
    }
}

TEST_F(Switches, CommentLine) {
    struct Case {
        const char* name;
        std::string comment;
        std::size_t resume;  // where the comment to show begins
        std::vector<std::pair<Field, int>> expect;
        std::vector<std::string> specs;
    };
    const std::string blanks76(76, ' ');
    // Only text that starts with two closing parentheses holds switches. In the first row the line
    // feed is at offset 8, so the text to show begins at 9. At most 80 characters after the marker
    // are read: -y, 76 blanks and -x fill them, so -t is left as text and reading resumes at 82.
    // If a line feed comes right after the 80, it is skipped as well, giving 83. Only blanks
    // separate words; a tab or carriage return stays part of a word.
    const Case cases[] = {
        {"switches",
         "))-y -a1\nHallo\n",
         9,
         {{&RunSettings::yes_all, 1}, {&RunSettings::ansi_comments, 2}},
         {}},
        {"no marker", "Hallo -y\n", 0, {{&RunSettings::yes_all, 0}}, {}},
        {"one parenthesis", ")-y\n", 0, {{&RunSettings::yes_all, 0}}, {}},
        {"marker and a blank", ")) \nRest", 4, {}, {}},
        {"only the marker", "))", 2, {}, {}},
        {"no line feed", "))-y", 4, {{&RunSettings::yes_all, 1}}, {}},
        {"blanks between words",
         "))  -x   *.TXT  \nR",
         17,
         {{&RunSettings::cmd_extract, 1}},
         {"*.TXT"}},
        {"tab and carriage return are characters",
         "))A\tB *.TXT\r\nR",
         13,
         {},
         {"A\tB", "*.TXT\r"}},
        {"80 characters",
         "))-y" + blanks76 + "-x-t\nR",
         82,
         {{&RunSettings::yes_all, 1}, {&RunSettings::cmd_extract, 1}, {&RunSettings::cmd_test, 0}},
         {}},
        {"exactly 80, then the line feed",
         "))-y" + blanks76 + "-x\nR",
         83,
         {{&RunSettings::yes_all, 1}, {&RunSettings::cmd_extract, 1}},
         {}},
        {"target and patterns", "))-x C:\\ZIEL\\ a/*.TXT B.DOC\n", 28, {}, {"a\\*.TXT", "B.DOC"}},
    };
    // The row with the target has to stay last, because target_dir is checked after the loop and
    // each round resets it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_settings();
        const char* resume = parse_comment_line(c.comment.c_str());
        EXPECT_EQ(c.resume, std::size_t(resume - c.comment.c_str()));
        for (auto [field, value] : c.expect) EXPECT_EQ(value, run_settings.*field);
        std::vector<std::string> specs(run_settings.file_specs,
                                       run_settings.file_specs + run_settings.file_spec_count);
        EXPECT_EQ(c.specs, specs);
    }
    // A target directory from the archive stays below the current one.
    EXPECT_STREQ("ZIEL\\", run_settings.target_dir);
}

class Settling : public CmdlineTest {};

TEST_F(Settling, CommandRule) {
    struct Case {
        std::initializer_list<const char*> words;
        char command;
        bool strip_paths;
        bool verbose_list;
    };
    // The letters rank e and x, then l, then t, then v; with none left on, the command is X.
    // Giving -x twice toggles it off and so ends at the same default. Only e strips paths, also
    // beside x. Listing is verbose only when v stands without a stronger letter, so -l -v gives a
    // plain list.
    const Case cases[] = {
        {{}, 'X', false, false},           {{"-x"}, 'X', false, false},
        {{"-x", "-x"}, 'X', false, false}, {{"-e"}, 'X', true, false},
        {{"-e", "-x"}, 'X', true, false},  {{"-x", "-l"}, 'X', false, false},
        {{"-l"}, 'L', false, false},       {{"-l", "-v"}, 'L', false, false},
        {{"-t", "-l"}, 'L', false, false}, {{"-t"}, 'T', false, false},
        {{"-v", "-t"}, 'T', false, false}, {{"-v"}, 'L', false, true},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* w : c.words) trace += std::string(w) + " ";
        SCOPED_TRACE(trace);
        reset_settings();
        apply(c.words);
        settle_settings();
        EXPECT_EQ(c.command, run_settings.command);
        EXPECT_EQ(c.strip_paths, run_settings.strip_paths);
        EXPECT_EQ(c.verbose_list, run_settings.verbose_list);
    }
}

TEST_F(Settling, DefaultsAndDerivedState) {
    settle_settings();
    ASSERT_EQ(1, run_settings.file_spec_count);
    EXPECT_STREQ("*.*", run_settings.file_specs[0]);
    EXPECT_FALSE(run_state.keep_partial_output);

    // The default pattern of the first part would otherwise still be in the table.
    reset_settings();
    apply({"-r", "A.TXT"});
    settle_settings();
    ASSERT_EQ(1, run_settings.file_spec_count);
    EXPECT_STREQ("A.TXT", run_settings.file_specs[0]);
    EXPECT_TRUE(run_state.keep_partial_output);

    struct LabelCase {
        std::initializer_list<const char*> words;
        char drive;
    };
    // A letter given with the switch wins over the target's drive; without one the drive of the
    // target is taken. No target, a target without a drive, or no label switch at all leaves 0.
    const LabelCase labels[] = {
        {{"-$", "D:\\"}, 'D'},   {{"-$c", "D:\\"}, 'C'}, {{"-$"}, 0},
        {{"-$", "\\ZIEL\\"}, 0}, {{"D:\\"}, 0},
    };
    for (const LabelCase& c : labels) {
        SCOPED_TRACE(std::string(*c.words.begin()) + " " + std::to_string(c.words.size()));
        reset_settings();
        apply(c.words);
        settle_settings();
        EXPECT_EQ(c.drive, run_settings.label_drive);
    }
}

// Standard output on the null device, as the redirect switch asks.
bool stdout_is_null_device() {
    // st_rdev identifies a device only for device files, hence the test for a character device
    // first. Looking at descriptor 1 shows where output really goes, whatever the program's own
    // streams hold.
    struct stat out, null;
    return fstat(1, &out) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(out.st_mode) &&
           out.st_rdev == null.st_rdev;
}

// _Exit passes the answer out as the exit status without running exit handlers, and the empty
// pattern accepts whatever is on standard error. The switch was parsed only in the child, so the
// second half starts in the parent with redirection off.
TEST_F(Settling, RedirectFromTheCommentLineSilencesOutput) {
    // In a child process: the redirection would silence this test program.
    EXPECT_EXIT(
        {
            parse_comment_line("))-*\n");
            settle_settings();
            std::_Exit(stdout_is_null_device() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    struct stat before, after;
    ASSERT_EQ(0, fstat(1, &before));
    settle_settings();  // without the switch standard output stays where it is
    ASSERT_EQ(0, fstat(1, &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

TEST_F(Settling, MissingValuesEndWithStatus7) {
    struct Case {
        std::initializer_list<const char*> words;
        std::string message;
    };
    const Case cases[] = {
        {{"-w"}, "Fehlende Dateiangabe für (-jw)"},
        {{"-w+"}, "Fehlende Dateiangabe für (-jw)"},
        {{"-g"}, "Paßwort Option fehlt"},
        {{"-g+"}, "Paßwort Option fehlt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        reset_settings();
        // Here the words are applied in the parent, because a missing value is no error while
        // parsing: a later word may still toggle the switch off. Only settle_settings refuses it,
        // so only that call runs in the child.
        apply(c.words);
        EXPECT_EXIT(
            {
                flush_streams_at_exit();
                settle_settings();
            },
            testing::ExitedWithCode(7), literal_regex("\n" + c.message + "\n"));
    }
    reset_settings();
    apply({"-w", "-w", "-g-", "-gX"});
    settle_settings();  // W toggled off again, G has its password: nothing refused
    EXPECT_EQ(0, run_settings.write_one_file);
    EXPECT_STREQ("X", run_settings.password);
}

TEST_F(Settling, ResetClearsTheRun) {
    apply({"--", "A.TXT"});
    spec_stored[0] = 1;
    run_state.error_count = 3;
    run_state.banner_shown = true;
    run_state.keep_partial_output = true;
    std::strcpy(run_state.out_name, "X");
    break_handled = 0;
    entry_header.entry_garbled = true;
    volume_set.set_processed = 5;
    listing_totals.set_files = 7;
    // The settings alone start over for a second reading of the words.
    reset_settings();
    EXPECT_EQ(0, run_settings.file_spec_count);
    EXPECT_EQ(0, spec_stored[0]);
    EXPECT_EQ(3, run_state.error_count);
    apply({"-y"});  // switches are read again after the reset
    EXPECT_EQ(1, run_settings.yes_all);
    // The whole run starts over as a process does.
    reset_run();
    EXPECT_EQ(0, run_settings.yes_all);
    EXPECT_EQ(0, run_state.error_count);
    EXPECT_FALSE(run_state.banner_shown);
    EXPECT_FALSE(run_state.keep_partial_output);
    EXPECT_STREQ("", run_state.out_name);
    EXPECT_EQ(1, break_handled);
    EXPECT_FALSE(entry_header.entry_garbled);
    EXPECT_EQ(0, volume_set.set_processed);
    EXPECT_EQ(0, listing_totals.set_files);
}

}  // namespace
