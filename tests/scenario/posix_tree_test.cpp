// What the extension record brings beyond names and modes: exact times,
// directories dated once everything below them is written, and symbolic
// links made as links at the end of the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

PosixExtras at(int64_t seconds, uint32_t nanoseconds) {
    return {.has_time = true, .seconds = seconds, .nanoseconds = nanoseconds};
}

// The record's time, not the header's DOS time, whatever the zone; small
// files (closed on the worker) and large ones alike, and times that no DOS
// time holds.
TEST(ExactTimes, TheRecordsTimeComesBackToTheNanosecond) {
    struct Case {
        const char* name;
        std::string data;
        int64_t seconds;
        uint32_t nanoseconds;
    };
    const Case cases[] = {
        {"SMALL.TXT", "klein\n", 1700000000, 123456789},
        {"LARGE.DAT", std::string(300000, 'x'), 1700000001, 987654321},
        {"BEFORE.TXT", "1969\n", -1000000, 999999999},
        {"AFTER.TXT", "2128\n", 5000000000, 1},
    };
    FixtureArchive a;
    for (const Case& c : cases)
        a.entries.push_back({.name = c.name,
                             .data = c.data,
                             .permissions = 0644,
                             .extras = at(c.seconds, c.nanoseconds)});
    // Without the time in the record the DOS time stands, as before.
    a.entries.push_back({.name = "DOS.TXT", .data = "dos\n", .permissions = 0644});
    Fixture f = make_fixture(a);
    ProcessOptions o = null_stdin();
    o.cwd = f.dir.path;
    ProcessResult r = run_process(f.program, {"-y", "out/"}, o);
    ASSERT_EQ(0, r.status) << r.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st;
        ASSERT_EQ(0, stat(f.dir.file(std::string("out/") + c.name).c_str(), &st));
        EXPECT_EQ(c.seconds, int64_t(st.st_mtim.tv_sec));
        // Windows keeps steps of 100 ns.
        uint32_t step = testing_windows_stub() ? 100 : 1;
        EXPECT_EQ(c.nanoseconds / step * step, uint32_t(st.st_mtim.tv_nsec));
    }
    struct stat st;
    ASSERT_EQ(0, stat(f.dir.file("out/DOS.TXT").c_str(), &st));
    EXPECT_EQ(local_time_of(FIXTURE_TIME), st.st_mtime);
}

// A run by a user whom the mode bits bind (root is bound by none): the
// program under setpriv as nobody, in a directory of nobody's.
ProcessResult run_as_user(const Fixture& f, const std::string& work,
                          const std::vector<std::string>& args) {
    ProcessOptions o = null_stdin();
    o.cwd = work;
    if (geteuid() != 0) return run_process(f.program, args, o);
    chmod(f.dir.path.c_str(), 0755);
    chmod(f.program.c_str(), 0755);
    if (chown(work.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << work;
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const std::string& w : command_words(f.program, args)) all.push_back(w);
    return run_process("/usr/bin/setpriv", all, o);
}

struct DirectoryCase {
    const char* path;  // below out/
    unsigned mode;
    int64_t seconds;
    uint32_t nanoseconds;
};

void expect_directories(const std::string& root, const std::vector<DirectoryCase>& cases) {
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st;
        ASSERT_EQ(0, stat((root + "/" + c.path).c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 07777) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(c.seconds, int64_t(st.st_mtim.tv_sec));
        EXPECT_EQ(c.nanoseconds, uint32_t(st.st_mtim.tv_nsec));
    }
}

// Read-only and private directories are filled all the same, and keep
// their modes and times to the nanosecond; so do those the run made before
// it ended early.
TEST(DirectoryEntries, TakeTheirModesAndTimesOnceEverythingBelowIsWritten) {
    if (testing_windows_stub()) GTEST_SKIP() << "no POSIX modes on Windows";
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "root, and no setpriv";
    const std::vector<DirectoryCase> dirs = {
        {"RO", 0555, 1600000000, 111111111},
        {"RO/SUB", 0555, 1600000001, 222222222},
        {"PRIVAT", 0700, -5, 333333333},
    };
    auto dir_entry = [](const char* name, const DirectoryCase& c) {
        FixtureEntry e = directory(name);
        e.permissions = int(c.mode);
        e.extras = at(c.seconds, c.nanoseconds);
        return e;
    };
    FixtureArchive a{.entries = {
                         dir_entry("RO", dirs[0]),
                         dir_entry("RO\\SUB", dirs[1]),
                         {.name = "RO\\SUB\\A.TXT", .data = "a\n", .permissions = 0444},
                         {.name = "RO\\B.TXT", .data = "b\n", .permissions = 0644},
                         dir_entry("PRIVAT", dirs[2]),
                         {.name = "PRIVAT\\C.TXT", .data = "c\n", .permissions = 0600},
                     }};
    {
        Fixture f = make_fixture(a);
        std::string work = f.dir.file("work");
        mkdir(work.c_str(), 0755);
        ProcessResult r = run_as_user(f, work, {"-y", "out/"});
        ASSERT_EQ(0, r.status) << r.out;
        expect_directories(work + "/out", dirs);
        for (const char* file : {"RO/SUB/A.TXT", "RO/B.TXT", "PRIVAT/C.TXT"})
            EXPECT_TRUE(std::filesystem::exists(work + "/out/" + file)) << file;
    }
    // A damaged header ends the run after the first directory and its file:
    // that directory is dated all the same.
    a.entries[3].adjust = [](PackedEntry& e) { e.header.header_crc = 0; };
    {
        Fixture f = make_fixture(a);
        std::string work = f.dir.file("work");
        mkdir(work.c_str(), 0755);
        ProcessResult r = run_as_user(f, work, {"-y", "out/"});
        EXPECT_NE(0, r.status) << r.out;
        EXPECT_TRUE(std::filesystem::exists(work + "/out/RO/SUB/A.TXT")) << r.out;
        expect_directories(work + "/out", {dirs[0], dirs[1]});
    }
}

PosixExtras link_record() {
    return {.has_time = true, .seconds = 1600000000, .nanoseconds = 5, .is_link = true};
}

std::string link_text(const std::string& path) {
    char text[4096];
    ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? "(no link)" : std::string(text, std::size_t(n));
}

// Relative, absolute, dangling and to a directory: each comes back as a
// link with its text as stored, one in place of an old file after the
// overwrite question; nothing is written through any of them.
TEST(SymbolicLinks, ComeBackAsLinksWithTheirTextAndNothingGoesThroughThem) {
    // Wine makes links of its own kind, which the host cannot read back.
    if (testing_windows_stub()) GTEST_SKIP() << "the links that Wine makes are its own";
    struct Case {
        const char* name;
        const char* text;
    };
    const Case links[] = {
        {"DOC/L_REL", "README"},
        {"L_DIR", "DOC"},
        {"L_ABS", "/nonexistent/viziraz/hostname"},
        {"L_DANGLING", "nowhere/at all"},
        {"OLD", "DOC/README"},
    };
    FixtureArchive a;
    a.entries.push_back({.name = "DOC\\README", .data = "lies mich\n", .permissions = 0644});
    for (const Case& c : links) {
        std::string name = c.name;
        for (char& ch : name)
            if (ch == '/') ch = '\\';
        a.entries.push_back(
            {.name = name, .data = c.text, .permissions = 0777, .extras = link_record()});
    }
    // A link, then a file below its name: the file makes a real directory,
    // and the link cannot take its place. What the link names stays empty.
    a.entries.push_back(
        {.name = "ESCAPE", .data = "../outside", .permissions = 0777, .extras = link_record()});
    a.entries.push_back({.name = "ESCAPE\\X.TXT", .data = "x\n", .permissions = 0644});
    Fixture f = make_fixture(a);
    mkdir(f.dir.file("out").c_str(), 0755);
    mkdir(f.dir.file("outside").c_str(), 0755);
    write_file(f.dir.file("out/OLD"), "the old file");
    ProcessOptions o = null_stdin();
    o.cwd = f.dir.path;
    ProcessResult r = run_process(f.program, {"-y", "out/"}, o);
    EXPECT_NE(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Kann Link out\\ESCAPE nicht anlegen")) << r.out;
    for (const Case& c : links) {
        SCOPED_TRACE(c.name);
        std::string path = f.dir.file(std::string("out/") + c.name);
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(c.text, link_text(path));
    }
    EXPECT_EQ("x\n", read_file(f.dir.file("out/ESCAPE/X.TXT")));
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("outside/X.TXT")));
    // The DOS view: a small file holding the text, listed as any file, and
    // what the W switch's one file takes.
    r = run_process(f.program, {"-l"}, o);
    EXPECT_NE(std::string::npos, r.out.find("L_DANGLING")) << r.out;
    r = run_process(f.program, {"-y", "-wone.txt", "L_DANGLING"}, o);
    EXPECT_EQ(0, r.status) << r.out;
    struct stat st;
    ASSERT_EQ(0, lstat(f.dir.file("one.txt").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("nowhere/at all", read_file(f.dir.file("one.txt")));
}

}  // namespace
