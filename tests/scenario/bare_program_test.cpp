// The bare program, whose own file holds no archive, takes the first word of
// its command line that names an archive or a self-extractor as its archive:
// a plain archive, a self-extractor made for DOS, a volume set beside it;
// the other words mean what they mean behind a self-extractor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

// A DOS program's image in front of the archive: an EXE header that says
// the image is one page of 512 bytes.
std::string dos_image() {
    std::string mz(512, '\0');
    mz[0] = 'M', mz[1] = 'Z';
    mz[2] = 0, mz[3] = 0;  // bytes in the last page: a whole page
    mz[4] = 1, mz[5] = 0;  // pages
    return mz;
}

TEST(BareProgram, ListsTestsAndExtractsANamedArchive) {
    TempDir dir;
    FixtureArchive plain{.entries = {{.name = "LIESMICH.TXT", .data = "Hallo\n"},
                                     {.name = "DATEN\\A.BIN", .data = "abc", .method = 1}},
                         .with_stub = false};
    write_file(dir.file("setup.kob"), archive_bytes(plain));
    write_file(dir.file("OLDSETUP.EXE"), dos_image() + archive_bytes(plain), true);
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    for (const char* archive : {"setup.kob", "OLDSETUP.EXE"}) {
        SCOPED_TRACE(archive);
        ProcessResult r = run_process(stub_path(), {"-l", archive}, o);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("LIESMICH.TXT")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("    2 Dateien")) << r.out;
        r = run_process(stub_path(), {"-t", archive}, o);
        EXPECT_EQ(0, r.status) << r.out;
        std::filesystem::remove_all(dir.file("ziel"));
        // The target directory behind the archive's name, and a pattern.
        r = run_process(stub_path(), {"-x", "-y", archive, "ziel/", "DATEN\\*.*"}, o);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ("abc", read_file(dir.file("ziel/DATEN/A.BIN")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("ziel/LIESMICH.TXT")));
    }
}

// No word names an archive: the message is about the first word the user
// gave, not about the program; with no such word, the help.
TEST(BareProgram, NamesTheFileWhenNoWordNamesAnArchive) {
    TempDir dir;
    write_file(dir.file("notes.txt"), "no archive here\n");
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* shown;
    };
    const Case cases[] = {
        {{"-l", "nothing.kob"}, 6, "\nKann nothing.kob nicht öffnen\n"},
        {{"-t", "notes.txt", "more.kob"}, 6, "\nKann notes.txt nicht öffnen\n"},
        {{"-y", "ziel/"}, 6, "\nKann ziel\\ nicht öffnen\n"},
        {{}, 9, "Aufruf: "},
        {{"-l"}, 9, "Aufruf: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no words" : c.args.back());
        ProcessResult r = run_process(stub_path(), c.args, o);
        EXPECT_EQ(c.status, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("ist kein KOB Archiv")) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("Nächstes Volume")) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("ziel")));
}

// A self-extractor whose archive is damaged past finding still says so.
TEST(BareProgram, ADamagedSelfExtractorIsNoArchive) {
    TempDir dir;
    write_file(dir.file("SETUP.EXE"), read_file(stub_path()) + std::string(300, 'x'), true);
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    ProcessResult r = run_process(dir.file("SETUP.EXE"), {"-l", "nothing.kob"}, o);
    EXPECT_EQ(9, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("SETUP.EXE ist kein KOB Archiv")) << r.out;
}

#ifdef KOBPACK_BINARY
// A self-extractor made for DOS, its archive put behind the stub under test
// (the Windows one: a DOS program turned into one for today's Windows),
// runs as a self-extractor of its own.
TEST(ConvertedSelfExtractor, ADosOneRunsBehindTheStub) {
    TempDir dir;
    FixtureArchive plain{.entries = {{.name = "LIESMICH.TXT", .data = "Hallo\n"},
                                     {.name = "DATEN\\A.BIN", .data = "abc", .method = 1}},
                         .with_stub = false};
    write_file(dir.file("OLDSETUP.EXE"), dos_image() + archive_bytes(plain), true);
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    ProcessResult r = run_process(
        KOBPACK_BINARY, {"-q", "--stub", stub_path(), "--attach", "OLDSETUP.EXE", "SETUP.EXE"}, o);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    std::string program = dir.file("SETUP.EXE");
    r = run_process(program, {"-l"}, o);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Bearbeite Archiv: " + shown_name(program))) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("    2 Dateien")) << r.out;
    r = run_process(program, {"-t"}, o);
    EXPECT_EQ(0, r.status) << r.out;
    r = run_process(program, {"-y", "ziel/"}, o);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("Hallo\n", read_file(dir.file("ziel/LIESMICH.TXT")));
    EXPECT_EQ("abc", read_file(dir.file("ziel/DATEN/A.BIN")));
}
#endif

TEST(BareProgram, FindsTheVolumesBesideTheNamedArchive) {
    TempDir dir;
    FixtureArchive set{.entries = {{.name = "EINS.BIN", .data = std::string(3000, 'e')},
                                   {.name = "ZWEI.BIN", .data = std::string(3000, 'z')}},
                       .file_name = "SET.KOB",
                       .volume_size = 2500,
                       .with_stub = false};
    std::vector<std::string> files = write_fixture(set, dir.path);
    ASSERT_GT(files.size(), 1u);
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    ProcessResult r = run_process(stub_path(), {"-y", "SET.KOB", "out/"}, o);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(std::string(3000, 'e'), read_file(dir.file("out/EINS.BIN")));
    EXPECT_EQ(std::string(3000, 'z'), read_file(dir.file("out/ZWEI.BIN")));
}

}  // namespace
