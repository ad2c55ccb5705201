// Device nodes at the names the program writes: it may write into a device
// but never deletes, truncates, dates or changes the mode of one, whatever
// the archive and the switches ask. The nodes are the test's own, made with
// mknod (as root, as in CI) as twins of /dev/full and /dev/null, so that a
// fault harms nothing of the machine's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"
#include "support/test_data.h"

namespace {

struct Node {
    std::string path;
    struct stat before;
};

TEST(Devices, AreNeverDeletedTruncatedDatedOrChanged) {
    const FixtureEntry read_only_full = {
        .name = "FULL.TXT", .data = noise(200000), .file_mode = 0x21};
    const FixtureEntry null_entry = {.name = "NULL.TXT", .data = "nichts", .method = 1};
    Fixture f = make_fixture({.entries = {read_only_full, null_entry}});
    std::filesystem::create_directories(f.dir.file("out"));
    const struct {
        const char* name;
        unsigned minor;  // of major 1: 7 full, 3 null
    } nodes[] = {{"out/FULL.TXT", 7}, {"out/NULL.TXT", 3}, {"W.DEV", 7}};
    for (const auto& n : nodes) {
        if (mknod(f.dir.file(n.name).c_str(), S_IFCHR | 0640, makedev(1, n.minor)) != 0)
            GTEST_SKIP() << "no device nodes can be made here: " << std::strerror(errno);
    }
    const std::vector<std::string> runs[] = {
        {"-y", "out/"},
        {"-y", "-j", "out/"},                // read-only entries, and read-only attributes cleared
        {"-y", "-c", "-r", "out/"},          // repair mode keeps what it wrote
        {"-y", "-w" + f.dir.file("W.DEV")},  // the W switch names a device that fills up
        {"-y", "-e", "-wout/NULL.TXT"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[1]);
        std::vector<Node> before;
        for (const auto& n : nodes) {
            Node node{f.dir.file(n.name), {}};
            ASSERT_EQ(0, lstat(node.path.c_str(), &node.before));
            before.push_back(node);
        }
        ProcessOptions o = null_stdin();
        o.cwd = f.dir.path;
        ProcessResult r = run_process(f.program, args, o);
        EXPECT_EQ(0, r.signal) << r.out;
        // A device that refuses the bytes (full) is a write error, not "OK".
        if (args[1] == "-w" + f.dir.file("W.DEV")) {
            EXPECT_EQ(5, r.status) << r.out;
            EXPECT_NE(std::string::npos,
                      r.out.find("\nKann Datei nicht schreiben. Evtl. Datenträger voll?\n"))
                << r.out;
        }
        for (const Node& node : before) {
            SCOPED_TRACE(node.path);
            struct stat now;
            ASSERT_EQ(0, lstat(node.path.c_str(), &now)) << "the node is gone\n" << r.out;
            EXPECT_TRUE(S_ISCHR(now.st_mode));
            EXPECT_EQ(node.before.st_rdev, now.st_rdev);
            EXPECT_EQ(node.before.st_mode, now.st_mode);
            EXPECT_EQ(node.before.st_mtim.tv_sec, now.st_mtim.tv_sec);
            EXPECT_EQ(node.before.st_mtim.tv_nsec, now.st_mtim.tv_nsec);
        }
    }
}

// A report that goes to a full device cannot be written: the run ends as a
// failed write does, never with status 0.
TEST(Devices, AReportToAFullDeviceEndsTheRunAsAFailedWrite) {
    Fixture f = make_fixture({.entries = {{.name = "A.TXT", .data = "a"}}});
    std::string full = f.dir.file("FULL.DEV");
    if (mknod(full.c_str(), S_IFCHR | 0640, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device nodes can be made here: " << std::strerror(errno);
    std::vector<std::string> args = {"-c", "\"$@\" >\"$0\"; echo \"status $?\"", full};
    for (const std::string& w : command_words(f.program, {"-t"})) args.push_back(w);
    ProcessResult r = run_process("/bin/sh", args, null_stdin());
    EXPECT_EQ("status 5\n", r.out) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Kann Datei nicht schreiben")) << r.err;
}

}  // namespace
