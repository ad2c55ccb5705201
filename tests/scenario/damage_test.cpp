// Damaged archives: the archive part of a small self-extractor cut short
// at every offset and spoiled at every byte, each run with -t and with -y
// extraction. Every run must end by itself with one of the program's
// statuses and messages, write nothing outside its target, and leave no
// file of an entry that failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/parallel_runs.h"
#include "support/run_ending.h"
#include "support/run_process.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;

const char PASSWORD[] = "geheim";

std::string noise(std::size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 23);
    }
    return s;
}

std::string prose() {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "Die Installation kopiert Datei " + std::to_string(i) + ". ";
    return s;
}

const std::string TEXT = "Zeile eins\r\nZeile zwei\r\n\r\nEnde\r\n";

// A stored, a compressed, a garbled stored and a text entry; and the files
// they make below the target.
FixtureArchive small_archive() {
    return {.entries = {
                {.name = "STORED.BIN", .data = noise(96, 7)},
                {.name = "PACKED.BIN", .data = prose(), .method = 1},
                {.name = "SECRET.BIN", .data = noise(48, 11), .password = PASSWORD},
                {.name = "NOTES.TXT", .data = TEXT, .file_type = TYPE_TEXT},
            }};
}
const std::map<std::string, std::string> EXTRACTED = {
    {"STORED.BIN", noise(96, 7)},
    {"PACKED.BIN", prose()},
    {"SECRET.BIN", noise(48, 11)},
    {"NOTES.TXT", TEXT},
};

struct Original {
    std::string stub;     // the program image in front of the archive
    std::string archive;  // the archive part
};

const Original& original() {
    static const Original o = [] {
        Fixture f = make_fixture(small_archive());
        std::string whole = read_file(f.program);
        std::size_t stub = read_file(stub_path()).size();
        return Original{whole.substr(0, stub), whole.substr(stub)};
    }();
    return o;
}

// Written close-on-exec: a run that another thread starts meanwhile must not
// inherit the descriptor, or the host refuses to run this file while that
// run lasts.
void write_program(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
}

enum class Command { test, extract };

// One run on `archive` behind the stub, in a directory of its own; what is
// wrong with it, or empty.
std::string run_damaged(const std::string& archive, Command command) {
    TempDir dir;
    write_program(dir.file("SETUP.EXE"), original().stub + archive);
    fs::create_directory(dir.file("out"));
    bool extracting = command == Command::extract;
    TreeSnapshot before = snapshot_tree(dir.path, extracting ? "out" : "");
    std::vector<std::string> args = {extracting ? "-y" : "-t", std::string("-g") + PASSWORD};
    if (extracting) args.push_back("out/");
    ProcessOptions options = null_stdin();
    options.cwd = dir.path;
    options.timeout_seconds = 60;
    ProcessResult r = run_process(dir.file("SETUP.EXE"), args, options);

    std::string problem = ending_problem(r);
    std::string changed = tree_difference(before, snapshot_tree(dir.path, extracting ? "out" : ""));
    if (!changed.empty()) problem += " wrote outside the target:\n" + changed;
    if (extracting) {
        // Only whole, good files remain: a failed entry's file is gone.
        for (const auto& [name, content] : files_in(dir.file("out"))) {
            auto it = EXTRACTED.find(name);
            if (it == EXTRACTED.end())
                problem += " left an unknown file " + name;
            else if (content != it->second)
                problem += " left a damaged " + name;
        }
    }
    if (problem.empty()) return "";
    return problem + "\n--- output:\n" +
           r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
}

struct Damage {
    const char* name;
    std::string (*make)(const std::string& archive, std::size_t at);
};

std::string cut_at(const std::string& archive, std::size_t at) {
    return archive.substr(0, at);
}
std::string flip_at(const std::string& archive, std::size_t at) {
    std::string spoiled = archive;
    spoiled[at] = char(~spoiled[at]);
    return spoiled;
}

const Damage CUT = {"cut at", cut_at};
const Damage FLIP = {"byte flipped at", flip_at};

// Runs a damage at every offset of the archive part; under the sanitizers,
// whose runs take many times longer, at every third one.
void run_matrix(const Damage& damage, Command command) {
    const std::string& archive = original().archive;
    ASSERT_GT(archive.size(), 400u);
#ifdef __SANITIZE_ADDRESS__
    const std::size_t step = 3;
#else
    const std::size_t step = 1;
#endif
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < archive.size(); at += step) offsets.push_back(at);
    std::mutex lock;
    std::map<std::size_t, std::string> failures;
    run_in_parallel(offsets.size(), [&](std::size_t i) {
        std::size_t at = offsets[i];
        std::string problem = run_damaged(damage.make(archive, at), command);
        if (problem.empty()) return;
        std::lock_guard<std::mutex> guard(lock);
        failures[at] = problem;
    });
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << offsets.size()
                                  << " runs failed; the first, " << damage.name << " "
                                  << failures.begin()->first << ": " << failures.begin()->second;
}

TEST(DamageMatrix, TheSoundArchiveExtractsWhole) {
    EXPECT_EQ("", run_damaged(original().archive, Command::test));
    EXPECT_EQ("", run_damaged(original().archive, Command::extract));
}

TEST(DamageMatrix, CutAtEveryOffsetTested) {
    run_matrix(CUT, Command::test);
}
TEST(DamageMatrix, CutAtEveryOffsetExtracted) {
    run_matrix(CUT, Command::extract);
}
TEST(DamageMatrix, EveryByteFlippedTested) {
    run_matrix(FLIP, Command::test);
}
TEST(DamageMatrix, EveryByteFlippedExtracted) {
    run_matrix(FLIP, Command::extract);
}

// A few packed bytes that claim 4 GiB - 1: once the decoder has used the
// bits beyond the packed data, what it would make of the zeros behind is no
// data of the entry. The verdict is the one it would reach after 4 GiB.
TEST(DecompressionBomb, EndsWhereThePackedDataEnds) {
    auto bomb = [](PackedEntry& e) { e.header.original_size = 0xFFFFFFFF; };
    Fixture f = make_fixture(
        {.entries = {
             {.name = "BOMB.BIN", .data = std::string(5000, 'a'), .method = 1, .adjust = bomb},
             {.name = "AFTER.TXT", .data = "after"}}});
    ProcessResult r = run_process(f.program, {"-t"}, null_stdin());
    EXPECT_EQ(3, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("BOMB.BIN")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("CRC Fehler!\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Teste AFTER.TXT")) << r.out;
    for (bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "repair" : "extract");
        std::string out = f.dir.file(repair ? "repaired" : "out");
        fs::create_directories(out);
        std::vector<std::string> args = {"-y", out + "/"};
        if (repair) args.insert(args.begin(), "-r");
        r = run_process(f.program, args, null_stdin());
        EXPECT_EQ(3, r.status) << r.out;
        EXPECT_EQ("after", read_file(out + "/AFTER.TXT"));
        struct stat st;
        bool kept = stat((out + "/BOMB.BIN").c_str(), &st) == 0;
        EXPECT_EQ(repair, kept);
        // What came before the end of the packed data, and not a window more.
        if (kept) {
            EXPECT_LE(st.st_size, 2 * 26624);
        }
    }
}

// A packed size whose high word (in the POSIX record) says 4 GiB more than
// the archive holds: the run ends with the message of a short archive, by
// itself, without a file of the entry and without memory of that size. The
// stored copy meets the end within the data (status 2); the decoder of
// method 1 makes the whole entry from fewer packed bytes than claimed, which
// fails its test first (status 3), and the skip of the rest meets the end.
TEST(DamagedSizes, APackedSizePastTheArchivesEndEndsWithTheReadMessage) {
    for (int method : {0, 1}) {
        for (bool extract : {false, true}) {
            SCOPED_TRACE(testing::Message() << "method " << method << (extract ? " -x" : " -t"));
            Fixture f({.entries = {{.name = "HUGE.BIN",
                                    .data = prose(),
                                    .method = method,
                                    .permissions = 0644,
                                    .extras = {.packed_high = 1}}}});
            std::string out = f.dir.file("out");
            fs::create_directories(out);
            std::vector<std::string> args = {"-t"};
            if (extract) args = {"-y", out + "/"};
            ProcessResult r = run_process(f.program, args, null_stdin());
            EXPECT_EQ("", ending_problem(r)) << r.out;
            EXPECT_EQ(method == 0 ? 2 : 3, r.status) << r.out;
            EXPECT_NE(std::string::npos,
                      r.out.find("Kann Datei nicht lesen oder unerwartetes Ende der Datei"))
                << r.out;
            EXPECT_EQ(method != 0, r.out.find("CRC Fehler!") != std::string::npos) << r.out;
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

}  // namespace
