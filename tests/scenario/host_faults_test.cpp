// Faults of the host made for real: a disk that fills up in the middle of
// an entry, a target that is read-only, a volume that vanishes or shrinks
// while the program waits for it, and standard input that ends at a
// question. Mounting needs the right to; where it is refused those tests
// skip themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/live_process.h"
#include "support/mounts.h"
#include "support/run_ending.h"
#include "support/run_process.h"
#include "support/test_data.h"
#include "support/tree_snapshot.h"
#include "support/viziraz_text.h"
#include "support/writer_paths.h"

namespace {

namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

TEST(HostFaults, DiskFullInTheMiddleOfAnEntryDeletesOnlyThatFile) {
    for (const WriterPathCase& c : WRITER_PATH_CASES) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture(
            {.entries = {{.name = "FIRST.TXT", .data = "first"}, c.big, {.name = "LAST.TXT"}}});
        TestMount disk(f.dir.file("disk"), "1m");
        if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why;
        ProcessResult r = run_process(f.program, {"-y", disk.path + "/"}, null_stdin());
        EXPECT_EQ("", ending_problem(r));
        expect_ended_at_full_disk(r.status, r.out, c.big.name);
        EXPECT_EQ((std::map<std::string, std::string>{{"FIRST.TXT", "first"}}),
                  files_in(disk.path));
    }
}

// A disk that runs full among many small files, which are closed while the
// next ones are already read: the report ends at the file whose write
// failed, every file before it stays whole and dated, and neither that file
// nor any after it is left.
TEST(HostFaults, DiskFullAmongSmallFilesEndsAtTheFileThatFailed) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        std::vector<FixtureEntry> entries;
        for (int i = 0; i < 40; ++i) {
            entries.push_back({.name = "FILE" + std::to_string(10 + i) + ".BIN",
                               .data = noise(3000, uint32_t(i)),
                               .method = method,
                               .timestamp = (FIXTURE_TIME & ~31u) | uint32_t(i % 30)});
        }
        Fixture f = make_fixture({.entries = entries});
        TestMount disk(f.dir.file("disk"), "64k");
        if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why;
        ProcessResult r = run_process(f.program, {"-y", disk.path + "/"}, null_stdin());
        EXPECT_EQ("", ending_problem(r));
        EXPECT_EQ(5, r.status) << r.out;
        std::size_t last = r.out.rfind("Entpacke ");
        ASSERT_NE(std::string::npos, last) << r.out;
        EXPECT_EQ(r.out.size(), r.out.find(WRITE_FAILED, last) + std::strlen(WRITE_FAILED))
            << r.out;
        std::size_t ok = count(r.out, "OK        \n");
        ASSERT_LT(ok, entries.size()) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("Entpacke " + entries[ok].name, last)) << r.out;
        std::map<std::string, std::string> kept;
        for (std::size_t i = 0; i < ok; ++i) {
            kept[entries[i].name] = entries[i].data;
            struct stat st = {};
            ASSERT_EQ(0, stat((disk.path + "/" + entries[i].name).c_str(), &st));
            EXPECT_EQ(local_time_of(entries[i].timestamp), st.st_mtime) << entries[i].name;
        }
        EXPECT_EQ(kept, files_in(disk.path));
    }
}

// The report on the very disk that runs full: its last flush fails in the
// exit handler too, and still no file of the run is left half there, nor
// one that was set aside empty while a close on the worker was redone.
TEST(HostFaults, DiskFullWithTheReportOnThatDiskLeavesNoPartOfAFile) {
    std::vector<FixtureEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back(
            {.name = "FILE" + std::to_string(10 + i) + ".BIN", .data = noise(3000, uint32_t(i))});
    if (testing_windows_stub()) GTEST_SKIP() << "a full tmpfs refuses Wine's creation of a file";
    Fixture f = make_fixture({.entries = entries});
    std::map<std::string, std::string> data;
    for (const FixtureEntry& e : entries) data[e.name] = e.data;
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        TestMount disk(f.dir.file("disk"), "64k");
        if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why;
        std::string command = "exec";
        for (const std::string& w : command_words(f.program, {"-y", disk.path + "/"}))
            command += " '" + w + "'";
        command += " > '" + disk.path + "/REPORT' < /dev/null";
        ProcessResult r = run_process("/bin/sh", {"-c", command}, null_stdin());
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ(5, r.status) << r.err;
        std::map<std::string, std::string> left = files_in(disk.path);
        left.erase("REPORT");
        for (const auto& [name, bytes] : left)
            EXPECT_TRUE(data[name] == bytes) << name << ": " << bytes.size() << " bytes";
    }
}

const std::string WRITE_PROTECT =
    "\r\nWrite protect error beim Schreiben von Laufwerk C\r\nWiederholen (j/n)? ";

struct ProtectCase {
    const char* name;
    const char* keys;    // the answers to the question, in turn
    const char* ending;  // the end of the output
    int questions;
};

// n fails the open, which the extraction then reports as for any file it
// cannot open; a ends the run at once; j asks again while the disk stays
// read-only; keys outside j, n and a repeat the question.
const ProtectCase PROTECT_CASES[] = {
    {"fail", "n", "\\disk\\A.TXT nicht öffnen\nÜberspringe A.TXT\n", 1},
    {"terminate", "a", "Wiederholen (j/n)? a\r\n", 1},
    {"retry, then fail", "jn", "\\disk\\A.TXT nicht öffnen\nÜberspringe A.TXT\n", 2},
    {"other keys repeat the question", "xgn", "Wiederholen (j/n)? n\r\nKann ", 3},
    {"input ends at the question", "",
     "\nKann Datei nicht lesen oder unerwartetes Ende der Datei\n", 1},
};

TEST(HostFaults, ReadOnlyTargetAsksTheCriticalErrorQuestion) {
    for (const ProtectCase& c : PROTECT_CASES) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture({.entries = {{.name = "A.TXT", .data = "a"}}});
        TestMount disk(f.dir.file("disk"), "64k");
        if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why;
        ASSERT_TRUE(disk.set_read_only(true));
        ProcessResult r = run_process(f.program, {"-y", disk.path + "/"}, with_input(c.keys));
        EXPECT_EQ("", ending_problem(r));
        EXPECT_EQ(std::size_t(c.questions), count(r.out, "Wiederholen (j/n)? ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.ending)) << r.out;
        // Nothing processed: the warning's status comes first.
        EXPECT_EQ(*c.keys == 'n' || std::string(c.keys).ends_with("n") ? 1 : 2, r.status) << r.out;
        EXPECT_TRUE(files_in(disk.path).empty());
    }
}

TEST(HostFaults, RetryAfterTheDiskWasMadeWritableGoesOn) {
    Fixture f =
        make_fixture({.entries = {{.name = "A.TXT", .data = "a"}, {.name = "B.TXT", .data = "b"}}});
    TestMount disk(f.dir.file("disk"), "64k");
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why;
    ASSERT_TRUE(disk.set_read_only(true));
    LiveProcess p(f.program, {"-y", disk.path + "/"});
    ASSERT_TRUE(p.wait_for(WRITE_PROTECT)) << p.output();
    ASSERT_TRUE(disk.set_read_only(false));
    p.send("j");
    ProcessResult r = p.finish();
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(1u, count(r.out, WRITE_PROTECT)) << r.out;
    EXPECT_EQ((std::map<std::string, std::string>{{"A.TXT", "a"}, {"B.TXT", "b"}}),
              files_in(disk.path));
}

// The first volume ends inside SPLIT.BIN; the question for the second gives
// the test its moment to take the volume away.
constexpr std::size_t ROOM = 3000;
const std::string ASK_2 = "Nächstes Volume/Diskette bearbeiten (2)? ";

FixtureArchive split_set(const std::string& data) {
    std::size_t stub = read_file(stub_path()).size();
    return {.entries = {{.name = "FIRST.TXT", .data = "first"},
                        {.name = "SPLIT.BIN", .data = data},
                        {.name = "AFTER.TXT", .data = "after"}},
            .volume_size = stub + ROOM};
}

TEST(HostFaults, VolumeThatVanishesIsAskedForAgain) {
    std::string data = noise(6000);
    Fixture f = make_fixture(split_set(data));
    ASSERT_EQ(2u, f.volumes.size());
    std::string away = f.volumes[1] + ".away";
    LiveProcess p(f.program, {"-zmc", f.dir.path + "/OUT/"});
    ASSERT_TRUE(p.wait_for(ASK_2)) << p.output();
    ASSERT_EQ(0, rename(f.volumes[1].c_str(), away.c_str()));
    p.send("j\n");
    std::size_t first = p.output().find(ASK_2);
    // Not there: said so, and asked for again, as for a diskette not yet in.
    ASSERT_TRUE(p.wait_for(ASK_2, 30, first + 1)) << p.output();
    EXPECT_NE(std::string::npos, p.output().find("SETUP.E01 nicht öffnen\n")) << p.output();
    ASSERT_EQ(0, rename(away.c_str(), f.volumes[1].c_str()));
    p.send("j\n");
    ProcessResult r = p.finish();
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(data == read_file(f.dir.file("OUT/SPLIT.BIN")));
    EXPECT_EQ("after", read_file(f.dir.file("OUT/AFTER.TXT")));
}

TEST(HostFaults, VolumeThatShrankEndsTheRunAndTheSplitFileIsGone) {
    Fixture f = make_fixture(split_set(noise(6000)));
    ASSERT_EQ(2u, f.volumes.size());
    LiveProcess p(f.program, {"-zmc", f.dir.path + "/OUT/"});
    ASSERT_TRUE(p.wait_for(ASK_2)) << p.output();
    ASSERT_EQ(0, truncate(f.volumes[1].c_str(), off_t(read_file(f.volumes[1]).size() / 2)));
    p.send("j\n");
    ProcessResult r = p.finish();
    EXPECT_EQ("", ending_problem(r));
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("\nKann Datei nicht lesen oder unerwartetes Ende der Datei\n"))
        << r.out;
    EXPECT_EQ((std::map<std::string, std::string>{{"FIRST.TXT", "first"}}),
              files_in(f.dir.file("OUT")));
}

struct EndCase {
    const char* name;
    std::vector<std::string> args;  // the target directory follows
    const char* question;
    bool file_exists;  // the one entry's file is there already
};

// Every question of an extraction; input that ends there ends the run.
const EndCase END_CASES[] = {
    {"continue", {"-c"}, "Extraktion fortsetzen? ", false},
    {"overwrite", {"-zm"}, "überschreiben? ", true},
    {"new name", {"-zm"}, "Unter neuem Namen speichern? ", true},
    {"directory", {"-b", "-zm"}, "In Verzeichnis ", false},
    {"next volume", {"-zmc"}, "Nächstes Volume/Diskette bearbeiten (2)? ", false},
};

TEST(HostFaults, InputThatEndsAtAQuestionEndsTheRun) {
    for (const EndCase& c : END_CASES) {
        SCOPED_TRACE(c.name);
        bool volumes = std::string(c.name) == "next volume";
        FixtureArchive archive =
            volumes ? split_set(noise(6000))
                    : FixtureArchive{.entries = {{.name = "F.TXT", .data = "new"}}};
        Fixture f = make_fixture(archive);
        fs::create_directories(f.dir.file("out"));
        if (c.file_exists) write_file(f.dir.file("out/F.TXT"), "old");
        std::vector<std::string> args = c.args;
        args.push_back(f.dir.path + "/out/");
        // An answer for the question before the one asked about, then the end.
        std::string input = std::string(c.name) == "new name" ? "n\n" : "";
        ProcessResult r = run_process(f.program, args, with_input(input));
        EXPECT_EQ("", ending_problem(r));
        EXPECT_EQ(2, r.status) << r.out;
        std::string tail = std::string(c.question);
        std::size_t at = r.out.rfind(tail.substr(0, tail.size() - 1));
        ASSERT_NE(std::string::npos, at) << r.out;
        EXPECT_NE(std::string::npos,
                  r.out.find("\nKann Datei nicht lesen oder unerwartetes Ende der Datei\n", at))
            << r.out;
        if (c.file_exists) {
            EXPECT_EQ("old", read_file(f.dir.file("out/F.TXT")));
        }
    }
}

// Memory that runs out at any point of a run, made for real with a limit on
// the address space: the static stub has no runtime beneath it that could
// abort, so each run either succeeds or ends with its message and status 8.
// (A sanitized or emulated program needs far more address space.)
TEST(HostFaults, MemoryThatRunsOutEndsTheRunWithItsMessage) {
    if (stub_path().find("/lib/viziraz/") == std::string::npos)
        GTEST_SKIP() << "the dynamically linked build is under test";
    if (std::string(VIZIRAZ_HOST_STUB_KIND) != "musl" && !testing_windows_stub())
        GTEST_SKIP() << "the stub is the program itself, built without musl";
    Fixture f =
        make_fixture({.entries = {{.name = "A.TXT", .data = numbered_lines(300000), .method = 1},
                                  {.name = "B.BIN", .data = noise(100000)}}});
    if (command_words(f.program, {}).size() > 1) GTEST_SKIP() << "an emulated stub";
    int ran_out = 0;
    for (int kib = 200; kib <= 1200; kib += 25) {
        SCOPED_TRACE(kib);
        fs::remove_all(f.dir.file("out"));
        fs::create_directories(f.dir.file("out"));
        ProcessOptions o = null_stdin();
        o.cwd = f.dir.file("out");
        auto limited = [&](const char* args) {
            return run_process(
                "/bin/sh",
                {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" " + args, f.program},
                o);
        };
        // Below some limit the host cannot even load the program: the shell
        // that execs it is killed, and the help screen shows that first.
        if (limited("-?").signal != 0) continue;
        ProcessResult r = limited("-y");
        EXPECT_EQ(0, r.signal) << r.out;
        if (r.status == 0) continue;
        EXPECT_EQ(8, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("\nNicht genug Speicher\n")) << r.out;
        ++ran_out;
    }
    EXPECT_GT(ran_out, 0);
}

}  // namespace
