// Entries of 3 GiB, past every signed 32-bit count, and of 4 GiB and more,
// past every 32-bit one: listed with their true size, tested, and extracted
// whole. Long tests (the LongTest prefix), run by CI all the same. The
// archives hold the zeros as a hole or as a few hundred bytes of method 1
// blocks; kobpack packs a sparse file of 5 GiB from its data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_parse.h"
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

// A stored entry of 4 GiB and a page: its high size words in the record.
TEST(LongTestEntries, StoredPastFourGibListsTestsAndGoesToTheNullDevice) {
    constexpr uint64_t BIG = (4ull << 30) + 4096;
    Fixture f({.entries = {{.raw = zero_entry("ZEROS.BIN", 0, BIG)}}, .with_end_marker = false});
    ASSERT_TRUE(end_behind_hole(f.program, BIG));
    ProcessResult list = run_process(f.program, {"-v"}, null_stdin());
    EXPECT_EQ(0, list.status) << list.out;
    EXPECT_NE(std::string::npos, list.out.find(" 4294971392 4294971392 1.000")) << list.out;
    EXPECT_NE(std::string::npos, list.out.find("    1 Dateien4294971392 4294971392 1.000 \n"))
        << list.out;

    expect_ok(run_process(f.program, {"-t"}, null_stdin()));

    ProcessOptions here = null_stdin();
    here.cwd = f.dir.path;
    expect_ok(run_process(f.program, {"-y", "-wNUL"}, here));
}

namespace fs = std::filesystem;

constexpr uint64_t FIVE_GIB = 5ull << 30;
// Bytes of the sparse input where a misplaced part or a cut 32-bit
// position would show: its start, across 4 GiB, its end.
const std::pair<uint64_t, std::string> MARKS[] = {
    {0, "Anfang"}, {(4ull << 30) - 3, "4 GiB"}, {FIVE_GIB - 4, "Ende"}};

bool has_marks(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool all = true;
    for (const auto& [at, text] : MARKS) {
        std::string got(text.size(), '?');
        all = all && pread(fd, got.data(), got.size(), off_t(at)) == ssize_t(got.size()) &&
              got == text;
    }
    char zero = 1;
    all = all && pread(fd, &zero, 1, off_t(FIVE_GIB / 2)) == 1 && zero == 0;
    close(fd);
    return all;
}

// The packing of 5 GiB takes a while, longer under the sanitizers on a busy
// machine: the guard against a hang is wider than the harness's own.
ProcessResult run_long(const std::string& dir, const std::string& program,
                       const std::vector<std::string>& args) {
    ProcessOptions o = null_stdin();
    o.cwd = dir;
    o.timeout_seconds = 1800;
    return run_process(program, args, o);
}

// A run over a volume set ends with the bell behind the last count, which
// ending_problem does not take for a closing line.
void expect_set_ok(const ProcessResult& r) {
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("OK        \n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Fehler")) << r.out;
}

// The extracted file below `dir`/out, as the input was.
void expect_same_file(const std::string& dir, const struct stat& original) {
    std::string copy = dir + "/out/in/big.bin";
    struct stat st;
    ASSERT_EQ(0, stat(copy.c_str(), &st));
    EXPECT_EQ(off_t(FIVE_GIB), st.st_size);
    EXPECT_EQ(original.st_mode & 0777, st.st_mode & 0777);
    EXPECT_EQ(original.st_mtim.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(original.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    // The extractor's own CRC check ("OK") covers every byte; the marks say
    // that each landed where it belongs.
    EXPECT_TRUE(has_marks(copy));
}

// Extracted into a fresh `dir`/out, which it leaves there.
void expect_exact_copy(const std::string& dir, const std::string& program,
                       const struct stat& original, bool set) {
    fs::remove_all(dir + "/out");
    // Without the progress: a count every 26,624 bytes is 2 MB of output.
    ProcessResult r = run_long(dir, program, {"-y", "-i", "out/"});
    if (set)
        expect_set_ok(r);
    else
        expect_ok(r);
    expect_same_file(dir, original);
}

#ifdef KOBPACK_BINARY
// The high words of a part's record: bits 32 to 63 of its original size
// and of where it resumes.
std::pair<uint32_t, uint32_t> high_words(const ParsedHeader& h) {
    PosixRecord record;
    for (const std::string& e : h.extended)
        parse_posix_record(reinterpret_cast<const uint8_t*>(e.data()), e.size(), &record);
    return {record.extras.original_high, record.extras.resume_high};
}

ParsedArchive parse_volume(const std::string& path) {
    std::string bytes = read_file(path);
    int64_t at = find_main(bytes);
    if (at < 0) return {};
    return parse_archive(bytes, uint64_t(at));
}

// A sparse file of 5 GiB packs from its data and comes back exact: whole,
// with one warning from kobpack, and split over two volumes so that the
// second part resumes past 4 GiB (its high word in the record) and the
// first holds more than 4 GiB itself. Method 3: the same blocks as method
// 1 for the decoder, made on a sixteenth of the processor time (7.6 s and
// 9 s of it for the 5 GiB here, against 11.8 s and 167 s).
TEST(LongTestEntries, FiveGibSparseFileComesBackExactWholeAndOverVolumes) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    std::string big = dir.file("in/big.bin");
    {
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ftruncate(fd, off_t(FIVE_GIB)));
        for (const auto& [at, text] : MARKS)
            ASSERT_EQ(ssize_t(text.size()), pwrite(fd, text.data(), text.size(), off_t(at)));
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
        ASSERT_EQ(0, futimens(fd, times));
        close(fd);
    }
    chmod(big.c_str(), 0640);
    struct stat original;
    ASSERT_EQ(0, stat(big.c_str(), &original));

    ProcessResult r =
        run_long(dir.path, KOBPACK_BINARY, {"-s", "--stub", stub_path(), "-m", "3", "X.EXE", "in"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(
        "kobpack: warning: in/big.bin is 4 GiB or larger: a reader without the POSIX "
        "extension record stops at its entry\n",
        r.err);
    r = run_long(dir.path, dir.file("X.EXE"), {"-l"});
    EXPECT_NE(std::string::npos, r.out.find("big.bin      5368709120 ")) << r.out;
    expect_exact_copy(dir.path, dir.file("X.EXE"), original, false);
    fs::remove_all(dir.file("out"));

    // A first volume with room for nine tenths of the packed data.
    ParsedArchive whole = parse_volume(dir.file("X.EXE"));
    ASSERT_TRUE(whole.ok) << whole.error;
    uint64_t packed = 0;
    for (const ParsedHeader& h : whole.entries) packed += h.packed_size;
    uint64_t volume = fs::file_size(stub_path()) + 2000 + packed * 9 / 10;
    r = run_long(dir.path, KOBPACK_BINARY,
                 {"-q", "-s", "--stub", stub_path(), "-m", "3", "-V", std::to_string(volume),
                  "V.EXE", "in"});
    ASSERT_EQ(0, r.status) << r.err;
    ParsedArchive first = parse_volume(dir.file("V.EXE"));
    ParsedArchive second = parse_volume(dir.file("V.E01"));
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    ASSERT_FALSE(first.entries.empty());
    ASSERT_FALSE(second.entries.empty());
    // The directory's entry comes first; the split part ends the volume.
    EXPECT_TRUE(first.entries.back().flags & FLAG_VOLUME);
    EXPECT_EQ(1u, high_words(first.entries.back()).first);
    EXPECT_TRUE(second.entries[0].flags & FLAG_EXTFILE);
    EXPECT_EQ(1u, high_words(second.entries[0]).second);
    expect_set_ok(run_long(dir.path, dir.file("V.EXE"), {"-y", "-i", "-t"}));
    expect_exact_copy(dir.path, dir.file("V.EXE"), original, true);

    // A run that starts at the second volume finds the first part on disk,
    // cut where the second resumes and dated as before, and appends to it
    // there, past 4 GiB.
    uint64_t resume =
        second.entries[0].extended_position | uint64_t(high_words(second.entries[0]).second) << 32;
    std::string copy = dir.file("out/in/big.bin");
    ASSERT_EQ(0, truncate(copy.c_str(), off_t(resume)));
    const struct timespec times[2] = {{0, UTIME_OMIT}, original.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, copy.c_str(), times, 0));
    r = run_long(dir.path, dir.file("V.EXE"), {"-y", "-i", "-#1", "out/"});
    expect_set_ok(r);
    EXPECT_NE(std::string::npos, r.out.find(" ab Position " + std::to_string(resume))) << r.out;
    expect_same_file(dir.path, original);
    fs::remove_all(dir.file("out"));
}

// Stored by kobpack: a packed size past 32 bits as well, in the record
// written before the data and patched behind it.
TEST(LongTestEntries, StoredFileOfFourGibAndMorePacksListsAndTests) {
    constexpr uint64_t BIG = (4ull << 30) + 4096;
    TempDir dir;
    std::string big = dir.file("big.bin");
    {
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ftruncate(fd, off_t(BIG)));
        ASSERT_EQ(4, pwrite(fd, "Ende", 4, off_t(BIG - 4)));
        close(fd);
    }
    ProcessResult r = run_long(dir.path, KOBPACK_BINARY,
                               {"-q", "-s", "--stub", stub_path(), "-m", "0", "X.EXE", "big.bin"});
    ASSERT_EQ(0, r.status) << r.err;
    unlink(big.c_str());
    r = run_long(dir.path, dir.file("X.EXE"), {"-l"});
    EXPECT_NE(std::string::npos, r.out.find("big.bin      4294971392 4294971392 1.000")) << r.out;
    expect_ok(run_long(dir.path, dir.file("X.EXE"), {"-i", "-t"}));
}
#endif

}  // namespace
