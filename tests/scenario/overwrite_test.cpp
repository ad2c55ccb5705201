// What becomes of a file that is already there: the switches N, U, F, C,
// the preset answers, the overwrite question answered from standard input,
// and a new name typed after a declined overwrite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

// Any failure of stat counts as missing, not only a path that isn't there.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The time of the file on disk is FIXTURE_TIME - 1 for OLDER, FIXTURE_TIME for SAME and
// FIXTURE_TIME + 1 for NEWER. For MISSING no file is written.
enum Disk { MISSING, OLDER, SAME, NEWER };  // the file on disk against the entry

// One row is one run in a fixture of its own. `more` has a default, so a row that expects no
// further file can leave it out.
struct Case {
    const char* name;
    Disk disk;
    std::vector<std::string> switches;
    // The answers, one per line, used up question by question. An empty string means that the run
    // gets null_stdin() and so no answer at all.
    const char* input;
    // nullptr demands that the file does not exist, while "" would demand an empty one.
    const char* content;  // F.TXT afterwards; none: missing
    // Status 1 also turns off the check of OTHER.TXT at the end of the test.
    int status;
    // Looked up as one unbroken piece. A row that joins a question to the text after it therefore
    // also checks that nothing else is printed between them.
    std::string shown;                             // a piece of the output
    std::map<std::string, std::string> more = {};  // other files the run leaves
};

// The blanks after the name belong to the match. Q has to stand before CASES: both are built at
// run time in the order of definition, and the rows copy it.
const std::string Q = "F.TXT         existiert, überschreiben? ";

// In the row with "n\nj\nneu.txt\n", n declines the overwrite, j accepts the offer of another name
// and the third line gives it: F.TXT stays "old" and neu.txt gets "new". Rows that join -u or -f
// with -y and still expect "old" show that the file is skipped by its time, since a question would
// have been answered with yes.
const Case CASES[] = {
    {"yes", OLDER, {}, "j\n", "new", 0, Q},
    {"no, no other name",
     OLDER,
     {},
     "n\nn\n",
     "old",
     2,
     Q + "Unter neuem Namen speichern? Überspringe F.TXT\n"},
    {"no, under -zn no offer and no error",
     OLDER,
     {"-zn"},
     "n\n",
     "old",
     0,
     Q + "Überspringe F.TXT\n"},
    {"no, then a new name",
     OLDER,
     {},
     "n\nj\nneu.txt\n",
     "old",
     0,
     "eingeben (RETURN überspringt): Entpacke F.TXT         nach neu.txt",
     {{"neu.txt", "new"}}},
    {"no, then an empty name",
     OLDER,
     {},
     "nein\nj\n\n",
     "old",
     2,
     "eingeben (RETURN überspringt): Überspringe F.TXT\n"},
    {"abbruch", OLDER, {}, "a\n", "old", 1, Q},
    {"? then yes",
     OLDER,
     {},
     "?\nj\n",
     "new",
     0,
     Q + "Ja, Nein, Abbruch, Immer, Überspringen, Global, Kommando? "},
    {"empty line then yes", OLDER, {}, "\nj\n", "new", 0, Q + "\aJa, Nein, oder Abbruch? "},
    {"-y", NEWER, {"-y"}, "", "new", 0, "Entpacke F.TXT"},
    {"-zo", NEWER, {"-zo"}, "", "new", 0, "Entpacke F.TXT"},
    {"-n, existing", OLDER, {"-n"}, "", "old", 0, "F.TXT         existiert, Überspringe F.TXT\n"},
    {"-n, missing", MISSING, {"-n"}, "", "new", 0, "Entpacke F.TXT"},
    {"-u, older on disk", OLDER, {"-u", "-y"}, "", "new", 0, "Entpacke F.TXT"},
    {"-u, same time",
     SAME,
     {"-u", "-y"},
     "",
     "old",
     0,
     "F.TXT         ist gleich oder neuer, Überspringe F.TXT\n"},
    {"-u, newer on disk", NEWER, {"-u", "-y"}, "", "old", 0, "ist gleich oder neuer, Überspringe"},
    {"-u, missing", MISSING, {"-u"}, "", "new", 0, "Entpacke F.TXT"},
    {"-f, missing",
     MISSING,
     {"-f", "-y"},
     "",
     nullptr,
     0,
     "F.TXT         existiert nicht, Überspringe F.TXT\n"},
    {"-f, older on disk", OLDER, {"-f", "-y"}, "", "new", 0, "Entpacke F.TXT"},
    {"-f, newer on disk", NEWER, {"-f", "-y"}, "", "old", 0, "ist gleich oder neuer, Überspringe"},
    {"-u -c, newer on disk, asked",
     NEWER,
     {"-u", "-c"},
     "j\n",
     "new",
     0,
     "F.TXT         ist gleich oder neuer, überschreiben? "},
};

TEST(Overwrite, SwitchesAndAnswersDecideWhatIsWritten) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // OTHER.TXT comes second, so it shows whether the run went on after the decision about
        // F.TXT.
        Fixture f = make_fixture({.entries = {{.name = "F.TXT", .data = "new"},
                                              {.name = "OTHER.TXT", .data = "other"}}});
        std::string target = f.dir.file("F.TXT");
        // The time is set after writing, because writing would set it to the present. A failed
        // ASSERT_EQ in here leaves only the lambda, and the test goes on.
        auto place = [](const std::string& path, uint32_t time) {
            write_file(path, "old");
            struct utimbuf times = {local_time_of(time), local_time_of(time)};
            ASSERT_EQ(0, utime(path.c_str(), &times));
        };
        if (c.disk != MISSING)
            place(target, FIXTURE_TIME + (c.disk == OLDER ? -1 : c.disk == NEWER ? 1 : 0));
        // Freshen writes only what is there: an old OTHER.TXT keeps the run
        // from ending without any file extracted.
        bool freshen = std::find(c.switches.begin(), c.switches.end(), "-f") != c.switches.end();
        // Being one step older than its entry, OTHER.TXT is replaced under -f, so the last check
        // finds "other" and not "old".
        if (freshen) place(f.dir.file("OTHER.TXT"), FIXTURE_TIME - 1);
        // -zm: no question before the first entry. Extracted in the working
        // directory, so that the reasons show the plain name.
        std::vector<std::string> args = {"-zm"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        // Tests the first character: an empty input is the terminating zero and selects
        // null_stdin().
        ProcessOptions o = *c.input ? with_input(c.input) : null_stdin();
        o.cwd = f.dir.path;
        ProcessResult r = run_process(f.program, args, o);
        EXPECT_EQ(c.status, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
        if (c.content) {
            EXPECT_EQ(c.content, read_file(target));
        } else {
            EXPECT_FALSE(exists(target));
        }
        for (const auto& [name, content] : c.more) EXPECT_EQ(content, read_file(f.dir.file(name)));
        // After the answer "a" the run stops at F.TXT, so OTHER.TXT is not expected.
        if (c.status != 1) {
            EXPECT_EQ("other", read_file(f.dir.file("OTHER.TXT")));
        }
    }
}

// A.TXT and B.TXT exist and SUB does not, so without the global answer there would be two
// overwrites and a directory to ask about.
TEST(Overwrite, GlobalAnswersEveryLaterQuestion) {
    Fixture f = make_fixture({.entries = {{.name = "A.TXT", .data = "new a"},
                                          {.name = "B.TXT", .data = "new b"},
                                          {.name = "SUB\\C.TXT", .data = "new c"}}});
    write_file(f.dir.file("A.TXT"), "old a");
    write_file(f.dir.file("B.TXT"), "old b");
    // The input holds a single answer. A second question would find the end of the input.
    ProcessResult r = run_process(f.program, {"-zm", f.dir.path + "/"}, with_input("g\n"));
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("new a", read_file(f.dir.file("A.TXT")));
    EXPECT_EQ("new b", read_file(f.dir.file("B.TXT")));
    // Not even the directory is asked for.
    EXPECT_EQ("new c", read_file(f.dir.file("SUB/C.TXT")));
    std::size_t first = r.out.find("überschreiben? ");
    // Must be an ASSERT: with npos, first + 1 would wrap to 0 and the next search would start from
    // the beginning.
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, r.out.find("überschreiben? ", first + 1));
    EXPECT_EQ(std::string::npos, r.out.find("anlegen? "));
}

// A file that another program makes after the run has read its directory
// is found when the exclusive open meets it, and goes to the overwrite
// question like any existing file: declined, it stays as it is.
TEST(Overwrite, AFileMadeByAnotherProgramDuringTheRunIsAskedAbout) {
    Fixture f = make_fixture(
        {.entries = {{.name = "A.TXT", .data = "new a"}, {.name = "B.TXT", .data = "new b"}}});
    std::string out = f.dir.file("out");
    mkdir(out.c_str(), 0755);
    write_file(out + "/A.TXT", "old a");
    LiveProcess p(f.program, {"-zm", "out/"}, f.dir.path);
    ASSERT_TRUE(p.wait_for("überschreiben? ")) << p.output();
    std::size_t asked = p.output().size();
    write_file(out + "/B.TXT", "theirs");
    p.send("j\n");
    ASSERT_TRUE(p.wait_for("überschreiben? ", 30, asked)) << p.output();
    p.send("n\nn\n");
    p.close_input();
    ProcessResult r = p.finish();
    EXPECT_EQ(0, r.signal) << r.out;
    EXPECT_EQ("new a", read_file(out + "/A.TXT"));
    EXPECT_EQ("theirs", read_file(out + "/B.TXT"));
    EXPECT_NE(std::string::npos, r.out.find("Überspringe B.TXT")) << r.out;
}

}  // namespace
