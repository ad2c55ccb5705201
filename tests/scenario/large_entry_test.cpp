// Entries of 3 GiB, past every signed 32-bit count: listed with their true
// size, tested, and extracted whole. Long tests (the LongTest prefix), run
// by CI all the same. The archives hold the zeros as a hole or as a few
// hundred bytes of method 1 blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fixture.h"
#include "support/run_ending.h"
#include "support/run_process.h"
#include "support/zero_stream.h"

namespace {

constexpr uint32_t SIZE = 3u << 30;
const std::string SIZE_TEXT = "3221225472";

// Zeros where the extracted file must hold them: its first, a middle and
// its last bytes (reading all of it would take longer than the run).
bool zeros_at_samples(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool zeros = true;
    for (off_t at : {off_t(0), off_t(SIZE / 2 - 4096), off_t(SIZE) - 4096}) {
        char block[4096];
        zeros = zeros && pread(fd, block, sizeof block, at) == ssize_t(sizeof block);
        for (char c : block) zeros = zeros && c == 0;
    }
    close(fd);
    return zeros;
}

void expect_ok(const ProcessResult& r) {
    EXPECT_EQ("", ending_problem(r));
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("OK        \n")) << r.out;
}

TEST(LongTestEntries, CompressedThreeGibListsTestsAndExtractsWhole) {
    Fixture f({.entries = {{.raw = zero_entry("ZEROS.BIN", 1, SIZE)}}});
    ProcessResult list = run_process(f.program, {"-v"}, null_stdin());
    EXPECT_EQ(0, list.status) << list.out;
    EXPECT_NE(std::string::npos, list.out.find(SIZE_TEXT)) << list.out;

    expect_ok(run_process(f.program, {"-t"}, null_stdin()));

    expect_ok(run_process(f.program, {"-y", f.dir.path + "/"}, null_stdin()));
    struct stat st;
    ASSERT_EQ(0, stat(f.dir.file("ZEROS.BIN").c_str(), &st));
    EXPECT_EQ(off_t(SIZE), st.st_size);
    EXPECT_TRUE(zeros_at_samples(f.dir.file("ZEROS.BIN")));
    unlink(f.dir.file("ZEROS.BIN").c_str());
}

TEST(LongTestEntries, StoredThreeGibListsTestsAndGoesToTheNullDevice) {
    Fixture f({.entries = {{.raw = zero_entry("ZEROS.BIN", 0, SIZE)}}, .with_end_marker = false});
    ASSERT_TRUE(end_behind_hole(f.program, SIZE));
    ProcessResult list = run_process(f.program, {"-v"}, null_stdin());
    EXPECT_EQ(0, list.status) << list.out;
    EXPECT_NE(std::string::npos, list.out.find(SIZE_TEXT + " " + SIZE_TEXT)) << list.out;

    expect_ok(run_process(f.program, {"-t"}, null_stdin()));

    ProcessOptions here = null_stdin();
    here.cwd = f.dir.path;
    expect_ok(run_process(f.program, {"-y", "-wNUL"}, here));
}

}  // namespace
