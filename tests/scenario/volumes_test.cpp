// A set of three volumes on a fixed disk, SETUP.EXE, SETUP.E01 and
// SETUP.E02, listed with the volume questions answered in every way.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "support/fixture.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

// One whole entry per volume, each volume but the last saying that
// another one follows.
FixtureArchive volume(const char* file_name, const char* entry, const char* data, bool last) {
    // Only SETUP.EXE gets the stub and can be run; the other files are bare archives that it
    // opens. The flag goes into the main header here, because the entries themselves are whole and
    // not continued.
    FixtureArchive a;
    a.file_name = file_name;
    a.with_stub = std::string(file_name) == "SETUP.EXE";
    a.entries = {{.name = entry, .data = data}};
    if (!last) a.adjust_main = [](HeaderRecord& h) { h.flags |= FLAG_VOLUME; };
    return a;
}

// The member initializer creates the directory and the first volume before the constructor body
// runs, which then puts the other two beside it. The names must continue SETUP.EXE for the program
// to find them.
struct VolumeSetFiles {
    Fixture first{volume("SETUP.EXE", "EINS.TXT", "Erstes Volume\n", false)};
    VolumeSetFiles() {
        write_fixture(volume("SETUP.E01", "ZWEI.TXT", "Zweites Volume\n", false), first.dir.path);
        write_fixture(volume("SETUP.E02", "DREI.TXT", "Drittes\n", true), first.dir.path);
    }
};

// These strings are built at start-up in the order they are written, so HEADER and RULE have to
// stay in front of the listings made from them.
const std::string HEADER =
    "Dateiname      Original    Gepackt Ratio letzte Änderung   CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";
const std::string RULE = "------------ ---------- ---------- -----\n";
const std::string EINS =
    HEADER + "EINS.TXT             14         14 1.000+25-03-11 15:36:26 D5648CFC A--W B 0   \n" +
    RULE + "    1 Dateien        14         14 1.000 \n";
// From the second volume on, a further line sums up all volumes listed so far: 14 + 15 = 29 here,
// and 29 + 8 = 37 in DREI.
const std::string ZWEI =
    HEADER + "ZWEI.TXT             15         15 1.000+25-03-11 15:36:26 5F794AFE A--W B 0   \n" +
    RULE + "    1 Dateien        15         15 1.000 \n" +
    "    2 Dateien        29         29 1.000 \n";
const std::string DREI =
    HEADER + "DREI.TXT              8          8 1.000+25-03-11 15:36:26 DE2D37CA A--W B 0   \n" +
    RULE + "    1 Dateien         8          8 1.000 \n" +
    "    3 Dateien        37         37 1.000 \n";
// The questions count from 1, so number 2 asks for SETUP.E01 and number 3 for SETUP.E02.
const std::string ASK_2 = "Nächstes Volume/Diskette bearbeiten (2)? ";
const std::string ASK_3 = "Nächstes Volume/Diskette bearbeiten (3)? ";

TEST(VolumeScenario, EachNextVolumeIsAskedForUnlessPreset) {
    struct Case {
        const char* trace;
        std::vector<std::string> args;
        std::string input;
        std::string after_report;  // standard output behind the archive report
        int status;
    };
    // Each BEL is part of the expected text. Declining the third volume still gives one at the
    // end, declining the second does not. With start volume 2 the sum over all volumes is missing,
    // as only one of them listed anything.
    const Case cases[] = {
        {"-y on a fixed disk: no questions, a BEL before each volume and at the end",
         {"-l", "-y"},
         "",
         EINS + "\a" + ZWEI + "\a" + DREI + "\a",
         0},
        {"-zv: no questions", {"-l", "-zv"}, "", EINS + "\a" + ZWEI + "\a" + DREI + "\a", 0},
        {"both answered yes",
         {"-l"},
         "j\nj\n",
         EINS + "\a" + ASK_2 + ZWEI + "\a" + ASK_3 + DREI + "\a",
         0},
        {"the third declined",
         {"-l"},
         "j\nn\n",
         EINS + "\a" + ASK_2 + ZWEI + "\a" + ASK_3 + "\a" + "\n    1 Fehler gefunden!\n",
         1},
        {"the second declined: no BEL at the end",
         {"-l"},
         "n\n",
         EINS + "\a" + ASK_2 + "\n    1 Fehler gefunden!\n",
         1},
        {"start volume: the first volume lists nothing, then the third",
         {"-l", "-y", "-#2"},
         "",
         RULE + "    0 Dateien         0          0 0.000 \n" + "\a" + HEADER +
             "DREI.TXT              8          8 1.000+25-03-11 15:36:26 DE2D37CA A--W B 0   \n" +
             RULE + "    1 Dateien         8          8 1.000 \n" + "\a",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // A new set for each case, so no run sees files that another has left.
        VolumeSetFiles set;
        ProcessResult r = run_process(set.first.program, c.args, with_input(c.input));
        std::string report = "Bearbeite Archiv: " + shown_name(set.first.program) +
                             "\nArchive erzeugt: 2025-03-11 15:36:26, modifiziert: "
                             "2025-03-11 15:36:26\n";
        // The whole output is compared, so an extra question or BEL fails the case too.
        EXPECT_EQ(banner_text("SETUP.EXE") + report + c.after_report, r.out);
        EXPECT_EQ(c.status, r.status);
    }
}

TEST(VolumeScenario, MissingVolumeIsAskedForAgainOrFatalWhenPreset) {
    struct Case {
        const char* trace;
        std::vector<std::string> args;
        std::string input;
        // The name depends on the temporary directory and is known only once the set exists.
        std::string after_first;  // @E01@ stands for the missing volume's name
        int status;
    };
    // Without a preset the failure leads back to the same question, which the second answer
    // declines. With -y nobody could answer, so the run ends at once with status 6.
    const Case cases[] = {
        {"asked again under the same name",
         {"-l"},
         "j\nn\n",
         "\a" + ASK_2 + "Kann @E01@ nicht öffnen\n\a" + ASK_2 + "\n    1 Fehler gefunden!\n",
         1},
        {"-y: fatal", {"-l", "-y"}, "", "\a\nKann @E01@ nicht öffnen\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        VolumeSetFiles set;
        std::string e01 = set.first.dir.file("SETUP.E01");
        ASSERT_EQ(0, std::remove(e01.c_str()));
        ProcessResult r = run_process(set.first.program, c.args, with_input(c.input));
        std::string name = shown_name(set.first.program);
        // Drops the last two letters of the extension and appends the number: SETUP.EXE becomes
        // SETUP.E and then SETUP.E01.
        std::string missing = name.substr(0, name.size() - 2) + "01";
        std::string expected = c.after_first;
        // The placeholder is 5 characters long and must occur in each case; otherwise find gives
        // npos and replace throws.
        expected.replace(expected.find("@E01@"), 5, missing);
        if (std::size_t at = expected.find("@E01@"); at != std::string::npos)
            expected.replace(at, 5, missing);
        std::string report = "Bearbeite Archiv: " + name +
                             "\nArchive erzeugt: 2025-03-11 15:36:26, modifiziert: "
                             "2025-03-11 15:36:26\n";
        EXPECT_EQ(banner_text("SETUP.EXE") + report + EINS + expected, r.out);
        EXPECT_EQ(c.status, r.status);
    }
}

// Volume numbers wrap from 99 to 0: a set whose every volume says another
// follows would come round for ever. Back at a file it read, the run ends.
TEST(VolumeScenario, ASetThatComesRoundEndsAtTheFirstFileReadTwice) {
    // No file of this set is marked as the last one, so nothing in the archives themselves ends
    // the run.
    Fixture f(volume("SETUP.EXE", "A0.TXT", "a", false));
    // Includes 0, because the number after 99 leads to SETUP.E00. Entry names run one ahead of the
    // file numbers, from A1.TXT in SETUP.E00 to A100.TXT in SETUP.E99.
    for (int n = 0; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "SETUP.E%02d", n);
        std::string entry = "A" + std::to_string(n + 1) + ".TXT";
        write_fixture(volume(name, entry.c_str(), "a", false), f.dir.path);
    }
    ProcessOptions o = null_stdin();
    o.cwd = f.dir.path;
    // A backstop only: a run that never ends is killed, and the signal check below reports it.
    o.timeout_seconds = 60;
    ProcessResult r = run_process(f.program, {"-y", "-l"}, o);
    EXPECT_EQ(0, r.signal) << "the set went round for ever";
    EXPECT_EQ(2, r.status);
    // The order is SETUP.EXE, E01 to E99, then E00, so E01 is the first file to come up twice. On
    // failure only the last 600 bytes are shown.
    EXPECT_TRUE(r.out.ends_with("SETUP.E01 wurde in diesem Lauf schon bearbeitet\n"))
        << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
}

}  // namespace
