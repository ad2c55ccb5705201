// The listing commands l and v run on archives behind the real stub, and
// what the archive processing prints around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

// Replaces @ARC@ by the archive's name as printed.
std::string expand(std::string text, const std::string& arc) {
    // The search restarts at the front after each replacement, so arc must not contain the
    // placeholder itself, or the loop would never end. The 5 is the length of "@ARC@".
    for (std::size_t at; (at = text.find("@ARC@")) != std::string::npos;) text.replace(at, 5, arc);
    return text;
}

// Both times are the ones the fixture archives carry by default. An archive from an older archiver
// gets no second time, so that test spells out its own line.
const char* const ARCHIVE_REPORT =
    "Bearbeite Archiv: @ARC@\n"
    "Archive erzeugt: 2025-03-11 15:36:26, modifiziert: 2025-03-11 15:36:26\n";

// The columns of the l command. The dashes fix the widths the entry lines below are aligned to: 12
// for the name, then 10 and 10 for the sizes.
const char* const SHORT_HEADER =
    "Dateiname      Original    Gepackt Ratio letzte Änderung   CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";

// The v command puts number, path and comment on lines of their own, so the column that holds the
// name in the short form holds revision and host here.
const char* const VERBOSE_HEADER =
    "Sequenz/Pfadname/Kommentar\n"
    "Rev Rechner    Original    Gepackt Ratio letzte Änderung   CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";

// Ends after the ratio, as the totals have no time, checksum or attributes. It is printed even
// when no entry was listed and no column header came before it.
const char* const TOTALS_RULE = "------------ ---------- ---------- -----\n";

// Two stored entries: a binary one at the top and a text one with a path,
// a comment and a name one character too long for the short line.
FixtureArchive two_entries() {
    FixtureArchive a;
    // The text data is 18 bytes long here, but the listings show 16: the two CR LF pairs count as
    // one character each. With the 11 bytes of README.TXT this gives the total of 27.
    a.entries = {
        {.name = "README.TXT", .data = "Hallo Welt\n"},
        {.name = "DOCS\\ANLEITUNG.TXT",
         .data = "Zeile 1\r\nZeile 2\r\n",
         .file_type = TYPE_TEXT,
         .comment = "Die Anleitung\n"},
    };
    return a;
}

// Size and checksum follow from the entry's data in two_entries(), so a change there needs new
// numbers here, in the verbose lines and in the totals.
const char* const README_LINE =
    "README.TXT           11         11 1.000+25-03-11 15:36:26 12E8AB34 A--W B 0   \n";
// ANLEITUNG.TXT has 13 characters for a column of 12, so the name takes a line of its own and the
// numbers follow beneath, still in their usual columns.
const char* const ANLEITUNG_LINE =
    "ANLEITUNG.TXT \n"
    "                     16         16 1.000+25-03-11 15:36:26 641992C2 A--W T+0   \n";

// The expected text keeps the placeholder because the archive's path is known only once the loop
// has written the fixture.
struct Case {
    const char* trace;
    FixtureArchive archive;
    std::vector<std::string> args;
    std::string expected;  // standard output after the banner; @ARC@ as above
};

TEST(ListingScenario, PrintsTheArchiveItsEntriesAndTotals) {
    FixtureArchive commented = two_entries();
    // The first line, "))-v", acts as a command line only when the program gets no arguments: it
    // then selects the verbose listing and is left out of the shown comment. The last two cases
    // check both sides of this.
    commented.comment = "))-v\nWillkommen\n";
    FixtureArchive empty;
    // Each expected text starts from a std::string, since two plain character pointers cannot be
    // joined with +.
    const Case cases[] = {
        {"l",
         two_entries(),
         {"-l"},
         std::string(ARCHIVE_REPORT) + SHORT_HEADER + README_LINE + ANLEITUNG_LINE + TOTALS_RULE +
             "    2 Dateien        27         27 1.000 \n"},
        {"v with an entry comment",
         two_entries(),
         {"-v"},
         std::string(ARCHIVE_REPORT) + VERBOSE_HEADER + "001) README.TXT\n" +
             " 6  MS-DOS           11         11 1.000+25-03-11 15:36:26 12E8AB34 A--W B 0   \n" +
             "002) DOCS\\ANLEITUNG.TXT\nDie Anleitung\n" +
             " 6  MS-DOS           16         16 1.000+25-03-11 15:36:26 641992C2 A--W T+0   \n" +
             TOTALS_RULE + "    2 Dateien        27         27 1.000 \n"},
        {"a file pattern selects",
         two_entries(),
         {"-l", "readme.*"},
         std::string(ARCHIVE_REPORT) + SHORT_HEADER + README_LINE + TOTALS_RULE +
             "    1 Dateien        11         11 1.000 \n"},
        {"the comment's command line applies without arguments",
         commented,
         {},
         std::string(ARCHIVE_REPORT) + "Willkommen\n" + VERBOSE_HEADER + "001) README.TXT\n" +
             " 6  MS-DOS           11         11 1.000+25-03-11 15:36:26 12E8AB34 A--W B 0   \n" +
             "002) DOCS\\ANLEITUNG.TXT\nDie Anleitung\n" +
             " 6  MS-DOS           16         16 1.000+25-03-11 15:36:26 641992C2 A--W T+0   \n" +
             TOTALS_RULE + "    2 Dateien        27         27 1.000 \n"},
        {"with arguments the comment is shown whole",
         commented,
         {"-l"},
         std::string(ARCHIVE_REPORT) + "))-v\nWillkommen\n" + SHORT_HEADER + README_LINE +
             ANLEITUNG_LINE + TOTALS_RULE + "    2 Dateien        27         27 1.000 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Fixture f = make_fixture(c.archive);
        ProcessResult r = run_process(f.program, c.args, null_stdin());
        // The whole output is compared, so an additional line or an unexpected question fails the
        // case as surely as a wrong number does.
        EXPECT_EQ(banner_text("SETUP.EXE") + expand(c.expected, shown_name(f.program)), r.out);
        EXPECT_EQ(0, r.status);
    }
}

// An empty result is no silent success: it counts as one error and ends with status 1, whether the
// archive was empty or the pattern matched nothing.
TEST(ListingScenario, NothingListedEndsWithAWarning) {
    // An archive without entries, and one whose entries are all unselected.
    struct Run {
        FixtureArchive archive;
        std::vector<std::string> args;
    };
    const Run runs[] = {{FixtureArchive{}, {"-l"}}, {two_entries(), {"-l", "NICHTS.*"}}};
    for (const Run& run : runs) {
        Fixture f = make_fixture(run.archive);
        ProcessResult r = run_process(f.program, run.args, null_stdin());
        // No column header is expected, only the rule and the totals. The ratio of nothing to
        // nothing is shown as 0.000.
        EXPECT_EQ(banner_text("SETUP.EXE") + expand(ARCHIVE_REPORT, shown_name(f.program)) +
                      TOTALS_RULE + "    0 Dateien         0          0 0.000 \n" +
                      "\n    1 Fehler gefunden!\n",
                  r.out);
        EXPECT_EQ(1, r.status);
    }
}

TEST(ListingScenario, OlderArchiverHasNoModificationTime) {
    FixtureArchive a = two_entries();
    // Changes only the main header, so the entries are listed as usual and the status stays 0.
    a.adjust_main = [](HeaderRecord& h) { h.archiver_version = 5; };
    Fixture f = make_fixture(a);
    ProcessResult r = run_process(f.program, {"-l"}, null_stdin());
    // The piece runs from the line break before the creation time to the first word of the column
    // header, so a modification time or any other text in between would break the match.
    EXPECT_NE(std::string::npos, r.out.find("\nArchive erzeugt: 2025-03-11 15:36:26\nDateiname"))
        << r.out;
    EXPECT_EQ(0, r.status);
}

// Both runs must end alike: the file is reported, the next volume is offered, and declining it
// ends with status 9.
TEST(ListingScenario, FileWithoutArchiveIsReported) {
    // The stub followed by bytes without a header; and an archive whose main
    // header lies beyond the scan range behind the image.
    struct Run {
        const char* trace;
        std::string bytes_after_stub;
        FixtureArchive archive;
    };
    FixtureArchive far_away = two_entries();
    // 100001 bytes of filler push a complete, valid archive out of reach, which shows that the
    // search is bounded and does not read on to the end of the file.
    far_away.before_main = std::string(100001, 'x');
    const Run runs[] = {
        {"no header at all", std::string(5000, '\0'), {}},
        {"main header beyond the scan range", "", far_away},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.trace);
        TempDir dir;
        std::string program = dir.file("SETUP.EXE");
        // An empty before_main marks the run that has no archive at all: its file is put together
        // by hand from the stub and the filler bytes. The other run lets the fixture writer build
        // the file.
        if (run.archive.before_main.empty()) {
            write_file(program, read_file(stub_path()) + run.bytes_after_stub, true);
        } else {
            std::vector<std::string> files = write_fixture(run.archive, dir.path);
            // Stops the test before files[0] would be read from an empty list.
            ASSERT_FALSE(files.empty());
            program = files[0];
        }
        // The set goes on with the next number: declined here.
        ProcessResult r = run_process(program, {"-l"}, with_input("n\n"));
        // The typed answer is not echoed into the captured output, so the line break that starts
        // the error count follows the question directly.
        EXPECT_EQ(banner_text("SETUP.EXE") + shown_name(program) + " ist kein KOB Archiv\n" +
                      "\aNächstes Volume/Diskette bearbeiten (2)? " + "\n    2 Fehler gefunden!\n",
                  r.out);
        EXPECT_EQ(9, r.status);
    }
}

// The local Case hides the one above, as these runs also need typed input, an expected status and
// a choice between an empty and a filled archive.
TEST(ArchiveScenario, QuestionsBeforeTheFirstEntry) {
    struct Case {
        const char* trace;
        bool with_entries;
        std::vector<std::string> args;
        std::string input;
        std::string after_report;
        int status;
    };
    // Without a listing command an empty archive ends with this short count, without rule or
    // sizes, and still counts one error. The cases using it therefore expect status 1 though the
    // question was confirmed or skipped.
    const std::string none_processed = "    0 Dateien\n\n    1 Fehler gefunden!\n";
    const std::string ask_dir =
        "\nBitte das Installationsverzeichnis eingeben (leer = aktuelles): ";
    // With -n an entry whose file exists in the target is left out. README.TXT lies in sub, so
    // only the 16 bytes of the other entry remain once sub is the target.
    const std::string only_anleitung = std::string(SHORT_HEADER) + ANLEITUNG_LINE + TOTALS_RULE +
                                       "    1 Dateien        16         16 1.000 \n";
    // Expected when the target is the current directory or nowhere, neither of which holds a
    // README.TXT.
    const std::string both = std::string(SHORT_HEADER) + README_LINE + ANLEITUNG_LINE +
                             TOTALS_RULE + "    2 Dateien        27         27 1.000 \n";
    // Declining and confirming both give status 1, so only the text tells them apart: after a
    // refusal nothing follows the question, not even a count.
    const Case cases[] = {
        {"extraction declined", true, {}, "n\n", "Hallo\nExtraktion fortsetzen? ", 1},
        {"extraction confirmed",
         false,
         {},
         "j\n",
         "Hallo\nExtraktion fortsetzen? " + none_processed,
         1},
        {"-y asks nothing", false, {"-y"}, "", "Hallo\n" + none_processed, 1},
        {"-a1: neither comment nor question", false, {"-a1"}, "", none_processed, 1},
        // The new-only listing shows which directory became the target: the
        // typed one holds README.TXT.
        {"typed directory: trimmed, '/' and a backslash, upper case",
         true,
         {"-l", "-b", "-n"},
         " ./sub \n",
         "Hallo\n" + ask_dir + only_anleitung,
         0},
        {"given directory declined, another typed",
         true,
         {"-l", "-b", "-n", "nowhere/"},
         "n\n./sub\n",
         "Hallo\n\nIn Verzeichnis nowhere\\ installieren? " + ask_dir + only_anleitung,
         0},
        {"given directory kept",
         true,
         {"-l", "-b", "-n", "nowhere/"},
         "j\n",
         "Hallo\n\nIn Verzeichnis nowhere\\ installieren? " + both,
         0},
        {"empty answer: the current directory",
         true,
         {"-l", "-b", "-n"},
         "\n",
         "Hallo\n" + ask_dir + both,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        FixtureArchive a = c.with_entries ? two_entries() : FixtureArchive{};
        a.comment = "Hallo\n";
        Fixture f = make_fixture(a);
        std::filesystem::create_directory(f.dir.file("sub"));
        // Only the presence of this file matters to the listing. Without it the typed directory
        // would give the same output as the current one, and the cases could not tell them apart.
        write_file(f.dir.file("sub/README.TXT"), "alt");
        ProcessOptions options = with_input(c.input);
        // The typed "./sub" and the empty answer are both relative to this directory, so it must
        // be the one sub was created in.
        options.cwd = f.dir.path;
        ProcessResult r = run_process(f.program, c.args, options);
        EXPECT_EQ(banner_text("SETUP.EXE") + expand(ARCHIVE_REPORT, shown_name(f.program)) +
                      c.after_report,
                  r.out);
        EXPECT_EQ(c.status, r.status);
    }
}

}  // namespace

namespace {

// Control characters of stored names reach no terminal: an escape sequence,
// the title-setting sequence, a bell or a carriage return are shown in a
// visible form wherever a name is printed.
TEST(ControlCharacters, InStoredNamesAreShownVisibly) {
    // A hexadecimal escape takes in every hexadecimal digit that follows. The characters after
    // these escapes, such as ']' and '[', are none, so each escape ends where it should.
    const std::string title = "T\x1B]0;pwned\aX.TXT";
    const std::string clear = "C\x1B[2JD.TXT";
    const std::string back = "E\rF.TXT";
    Fixture f = make_fixture({.entries = {{.name = title, .data = "1"},
                                          {.name = clear, .data = "2"},
                                          {.name = back, .data = "3"},
                                          {.name = "G\x7FH.TXT", .data = "4"}}});
    std::filesystem::create_directories(f.dir.file("out"));
    // The first list spells out its type so that the type of the whole range can be deduced from
    // it; the shorter ones follow it. Together they cover listing, testing and both ways of
    // extracting.
    for (std::vector<std::string> args : {std::vector<std::string>{"-l"},
                                          {"-v"},
                                          {"-t"},
                                          {"-y", f.dir.file("out") + "/"},
                                          {"-e", "-y", f.dir.file("out") + "/"}}) {
        SCOPED_TRACE(args[0]);
        ProcessResult r = run_process(f.program, args, null_stdin());
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find('\x1B')) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find('\a')) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find('\x7F')) << r.out;
        // The visible form is a caret and the character whose code differs in bit 0x40: 0x1B
        // becomes ^[, 0x07 ^G, 0x0D ^M and 0x7F ^?. These checks are needed beside the ones above,
        // which would also pass if the name were not printed at all.
        EXPECT_NE(std::string::npos, r.out.find("T^[]0;pwned^GX.TXT")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("C^[[2JD.TXT")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("E^MF.TXT")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("G^?H.TXT")) << r.out;
    }
}

}  // namespace
