// Faults of the host put in through the gate's table (fs/host_calls.h) as a
// whole run meets them, started as the program's entry point starts it:
// a full disk, a read error of the archive, calls cut short by a signal,
// without a file system that really runs full.
#include "frame/startup.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/forked_run.h"
#include "fs/host_calls_posix.h"
#include "host/descriptor.h"
#include "run/run_state.h"
#include "support/fixture.h"
#include "support/test_data.h"
#include "support/tree_snapshot.h"
#include "support/writer_paths.h"

namespace {

// What the faked host has let through so far, in the child that runs.
std::size_t written_to_files = 0;
std::size_t reads_of_files = 0;
bool cut_next = false;

// A disk of 1 MB: every file past the standard three shares it.
std::ptrdiff_t write_to_small_disk(int fd, const void* data, std::size_t n) {
    constexpr std::size_t DISK = 1 << 20;
    if (fd <= 2) return descriptor_write(fd, data, n);
    if (written_to_files >= DISK) {
        errno = ENOSPC;
        return -1;
    }
    std::size_t room = DISK - written_to_files;
    std::ptrdiff_t put = descriptor_write(fd, data, n < room ? n : room);
    if (put > 0) written_to_files += std::size_t(put);
    return put;
}

// Every other call is cut short by a signal before it moved a byte.
std::ptrdiff_t read_cut_short(int fd, void* data, std::size_t n) {
    cut_next = !cut_next;
    if (cut_next) {
        errno = EINTR;
        return -1;
    }
    return descriptor_read(fd, data, n);
}
std::ptrdiff_t write_cut_short(int fd, const void* data, std::size_t n) {
    cut_next = !cut_next;
    if (cut_next) {
        errno = EINTR;
        return -1;
    }
    return descriptor_write(fd, data, n);
}

// The archive's medium fails once, in the middle of the big entry's data.
std::ptrdiff_t read_failing_once(int fd, void* data, std::size_t n) {
    if (fd > 2 && run_state.out_file && ++reads_of_files == 3) {
        errno = EIO;
        return -1;
    }
    return descriptor_read(fd, data, n);
}

// Runs the whole program, as its entry point would, on the archive
// SETUP.EXE of `dir` into `dir`/ZIEL, the host's calls swapped by `fake`.
ForkedRun run_with(const std::string& dir, const std::function<void()>& fake,
                   const std::string& typed = "") {
    ForkOptions options;
    options.input = typed.empty() ? Input::Null : Input::File;
    options.data = typed;
    return run_forked(
        [&] {
            if (chdir(dir.c_str()) != 0) std::abort();
            written_to_files = reads_of_files = 0;
            cut_next = false;
            fake();
            char program[] = "viziraz", yes[] = "-y", archive[] = "SETUP.EXE", target[] = "ZIEL/";
            char* argv[] = {program, yes, archive, target, nullptr};
            run_viziraz(4, argv);
        },
        options);
}

TEST(HostFaultsInjected, DiskFullInTheMiddleOfAnEntryDeletesOnlyThatFile) {
    for (const WriterPathCase& c : WRITER_PATH_CASES) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture(
            {.entries = {{.name = "FIRST.TXT", .data = "first"}, c.big, {.name = "LAST.TXT"}}});
        ForkedRun r = run_with(f.dir.path, [] { host_calls.fd_write = write_to_small_disk; });
        expect_ended_at_full_disk(r.status, r.out, c.big.name);
        EXPECT_EQ((std::map<std::string, std::string>{{"FIRST.TXT", "first"}}),
                  files_in(f.dir.file("ZIEL")));
    }
}

TEST(HostFaultsInjected, CallsCutShortBySignalsAreRepeatedAndChangeNothing) {
    struct Case {
        const char* trace;
        std::function<void()> fake;
    };
    const Case cases[] = {
        {"reads", [] { host_calls.fd_read = read_cut_short; }},
        {"writes", [] { host_calls.fd_write = write_cut_short; }},
    };
    std::vector<FixtureEntry> entries = {{.name = "FIRST.TXT", .data = "first"}};
    for (const WriterPathCase& c : WRITER_PATH_CASES) {
        entries.push_back(c.big);
        entries.back().name = std::string(c.name) + ".DAT";
    }
    Fixture f = make_fixture({.entries = entries});
    ForkedRun plain = run_with(f.dir.path, [] {});
    ASSERT_EQ(0, plain.status) << plain.out;
    std::map<std::string, std::string> extracted = files_in(f.dir.file("ZIEL"));
    ASSERT_EQ(entries.size(), extracted.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        std::filesystem::remove_all(f.dir.file("ZIEL"));
        ForkedRun r = run_with(f.dir.path, c.fake);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(plain.out, r.out);
        EXPECT_EQ(extracted, files_in(f.dir.file("ZIEL")));
    }
}

// A read fault of the archive's medium is put to the user: a retry reads
// again and the run goes on as if nothing had happened; an end leaves no
// part of the file that was being written.
TEST(HostFaultsInjected, AReadErrorOfTheArchiveAsksTheUser) {
    const FixtureEntry big = WRITER_PATH_CASES[0].big;
    Fixture f = make_fixture({.entries = {{.name = "FIRST.TXT", .data = "first"}, big}});
    const char QUESTION[] = "\r\nRead fault beim Lesen von Laufwerk C\r\nWiederholen (j/n)? ";
    struct Case {
        const char* typed;
        int status;
        std::map<std::string, std::string> left;
    };
    const Case cases[] = {
        {"j", 0, {{"FIRST.TXT", "first"}, {big.name, big.data}}},
        {"a", 2, {{"FIRST.TXT", "first"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::filesystem::remove_all(f.dir.file("ZIEL"));
        ForkedRun r = run_with(
            f.dir.path, [] { host_calls.fd_read = read_failing_once; }, c.typed);
        EXPECT_EQ(c.status, r.status) << r.out;
        std::size_t at = r.out.find("Entpacke " + big.name);
        ASSERT_NE(std::string::npos, at) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(std::string(QUESTION) + c.typed + "\r\n", at))
            << r.out;
        EXPECT_EQ(c.left, files_in(f.dir.file("ZIEL")));
    }
}

}  // namespace
