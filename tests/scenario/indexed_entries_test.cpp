// Entries packed in independent segments, with their segment index, through
// the real self-extractor, which passes the index over as any extended
// header it does not take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/segment_index.h"
#include "pack/entry_packer.h"
#include "support/fixture.h"
#include "support/live_process.h"
#include "support/run_ending.h"
#include "support/run_process.h"
#include "support/test_data.h"
#include "support/tree_snapshot.h"

namespace {

// Records of a table: compressible, matches at every distance.
std::string records(std::size_t n) {
    std::string s;
    for (uint32_t i = 0; s.size() < n; ++i)
        s += "id=" + std::to_string(i * 2654435761u % 100003) + ";state=" + "ABCDEFG"[i % 7] + '\n';
    s.resize(n);
    return s;
}

bool is_index(const ExtendedHeader& x) {
    return x.data.size() >= 4 && std::equal(x.data.begin(), x.data.begin() + 4, SEGMENT_INDEX_TAG);
}

// The index made a header that no reader knows, of the same size: the
// volumes then end where they end with the index, whatever the program's
// size.
void disguise_index(PackedEntry& e) {
    for (ExtendedHeader& x : e.header.extended)
        if (is_index(x)) {
            x.data[3] = 'Y';
            x.crc.reset();
        }
}

void spoil_index(PackedEntry& e) {
    for (ExtendedHeader& x : e.header.extended)
        if (is_index(x)) x.crc = 0;
}

// Volumes of 200,000 bytes behind the program, whatever its size.
uint64_t volume_size() {
    struct stat st;
    return (stat(stub_path().c_str(), &st) == 0 ? uint64_t(st.st_size) : 0) + 200000;
}

}  // namespace

// The output, status and files of listing and extracting.
struct Runs {
    std::vector<ProcessResult> results;
    std::vector<std::string> files;
    std::size_t volumes = 0;
};
Runs run_all(const FixtureArchive& archive, const std::vector<std::string>& names) {
    Fixture f = make_fixture(archive);
    Runs r;
    r.volumes = f.volumes.size();
    ProcessOptions o = null_stdin();
    o.cwd = f.dir.path;
    // The fixtures' folders differ by name only.
    std::string dos_dir = f.dir.path;
    std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-v", "-y"}, {"-y", "out/"}}) {
        r.results.push_back(run_process(f.program, args, o));
        for (std::string* text : {&r.results.back().out, &r.results.back().err})
            for (std::size_t at; (at = text->find(dos_dir)) != std::string::npos;)
                text->replace(at, dos_dir.size(), "DIR");
    }
    for (const std::string& name : names) r.files.push_back(read_file(f.dir.file("out/" + name)));
    return r;
}

// Listed and extracted, whole and split over volumes, an entry with
// its index (or a damaged one) gives exactly what the same entry without it
// gives: the same output and status, the same file.
TEST(IndexedEntries, ReadAsTheSameEntriesWithoutTheirIndex) {
    const std::vector<std::string> names = {"BIG2.BIN", "BIG3.BIN", "SMALL.BIN"};
    // Just above the 1 MiB that the index takes: five segments of 256 KiB.
    const std::string big = records(INDEXED_ABOVE + 4567);
    const std::vector<std::string> data = {big, big, records(5000)};
    auto archive = [&](uint64_t volume_size, const std::function<void(PackedEntry&)>& adjust) {
        FixtureArchive a;
        a.volume_size = volume_size;
        for (std::size_t i = 0; i < names.size(); ++i)
            a.entries.push_back(
                {.name = names[i], .data = data[i], .method = i == 1 ? 3 : 2, .adjust = adjust});
        return a;
    };
    struct Case {
        const char* name;
        uint64_t volume_size;
        std::function<void(PackedEntry&)> adjust;
    };
    const Case cases[] = {
        {"with the index", 0, {}},
        {"with a damaged index", 0, spoil_index},
        {"split, the room of the index unfilled", volume_size(), {}},
    };
    Runs expected[2] = {run_all(archive(0, disguise_index), names),
                        run_all(archive(volume_size(), disguise_index), names)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs got = run_all(archive(c.volume_size, c.adjust), names);
        const Runs& without = expected[c.volume_size ? 1 : 0];
        if (c.volume_size)
            EXPECT_LT(1u, got.volumes) << "the first entry split";
        else
            EXPECT_EQ(1u, got.volumes);
        for (std::size_t i = 0; i < got.results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(0, got.results[i].status) << got.results[i].out;
            EXPECT_EQ(without.results[i].status, got.results[i].status);
            EXPECT_EQ(without.results[i].out, got.results[i].out);
            EXPECT_EQ(without.results[i].err, got.results[i].err);
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_TRUE(data[i] == got.files[i]);
            EXPECT_TRUE(data[i] == without.files[i]);
        }
    }
}

namespace {

// The bytes of segment `i`'s first bit in the entry's first index header.
std::size_t first_bit_at(std::size_t i) {
    return SEGMENT_INDEX_FIXED + i * SEGMENT_INDEX_SPAN;
}

// Runs `program` on this thread's first usable core alone, so that it
// finds one core and decodes as one decoder, or on all of them.
ProcessResult run_on(bool one_core, const std::string& program,
                     const std::vector<std::string>& args, const ProcessOptions& o) {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) ADD_FAILURE() << "no affinity";
    if (!one_core) return run_process(program, args, o);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
    ProcessResult r = run_process(program, args, o);
    sched_setaffinity(0, sizeof all, &all);
    return r;
}

// Why a run on one core and a run on all of them would be the same run, or
// nullptr when they differ.
const char* one_run_on_every_core() {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) {
        ADD_FAILURE() << "no affinity";
        return "no affinity";
    }
    if (CPU_COUNT(&all) < 2) return "one core: the runs are the same run";
    if (testing_windows_stub()) return "the Windows stub decodes on one core";
    return nullptr;
}

}  // namespace

// The segments of a large entry decoded on every core give what one core
// gives, the percentages with their backspaces included, whatever is
// wrong with the entry: every fault takes the decoding as a whole, which
// says what it says.
TEST(IndexedEntries, EveryCoreGivesWhatOneCoreGives) {
    if (const char* why = one_run_on_every_core()) GTEST_SKIP() << why;
    // Ten segments of 512 KiB (each two packing segments, the second
    // primed) and a part, so that segments end inside windows and every
    // segment but the first starts inside one.
    const std::string big = records(5 * INDEXED_ABOVE + 12345);
    const std::string small = records(3000);
    auto index_of = [](PackedEntry& e) -> Bytes& {
        for (ExtendedHeader& x : e.header.extended)
            if (is_index(x)) return x.data;
        ADD_FAILURE() << "no index";
        return e.header.extended.front().data;
    };
    struct Case {
        const char* name;
        std::function<void(PackedEntry&)> adjust;
        bool damaged;
    };
    const Case cases[] = {
        {"whole", {}, false},
        {"bits flipped in the middle of the third segment",
         [&](PackedEntry& e) {
             const Bytes& x = index_of(e);
             uint64_t at = 0, next = 0;
             for (int k = 0; k < 8; ++k) {
                 at |= uint64_t(x[first_bit_at(2) + k]) << 8 * k;
                 next |= uint64_t(x[first_bit_at(3) + k]) << 8 * k;
             }
             e.data[std::size_t((at + next) / 16)] ^= 0x5A;
         },
         true},
        {"a segment's first bit one off",
         [&](PackedEntry& e) {
             Bytes& x = index_of(e);
             ++x[first_bit_at(3)];
             for (ExtendedHeader& h : e.header.extended)
                 if (is_index(h)) h.crc.reset();
         },
         false},
        {"a segment's CRC wrong in the index",
         [&](PackedEntry& e) {
             index_of(e)[first_bit_at(4) + 8] ^= 1;
             for (ExtendedHeader& h : e.header.extended)
                 if (is_index(h)) h.crc.reset();
         },
         false},
        {"the packed data three bytes longer",
         [](PackedEntry& e) {
             e.data.insert(e.data.end(), {0, 0, 0});
             e.header.packed_size += 3;
         },
         true},
        {"the packed data cut short",
         [](PackedEntry& e) {
             e.data.resize(e.data.size() - 40);
             e.header.packed_size -= 40;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture(
            {.entries = {{.name = "BIG.BIN", .data = big, .method = 1, .adjust = c.adjust},
                         {.name = "SMALL.BIN", .data = small, .method = 1}}});
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"-y", "out/"}, {"-t"}}) {
            SCOPED_TRACE(args[0]);
            std::vector<ProcessResult> r;
            std::vector<std::string> files;
            for (bool one_core : {true, false}) {
                std::filesystem::remove_all(f.dir.file("out"));
                ProcessOptions o = null_stdin();
                o.cwd = f.dir.path;
                r.push_back(run_on(one_core, f.program, args, o));
                files.push_back(read_file(f.dir.file("out/BIG.BIN")));
            }
            EXPECT_EQ(r[0].out, r[1].out);
            EXPECT_EQ(r[0].err, r[1].err);
            EXPECT_EQ(r[0].status, r[1].status);
            EXPECT_EQ(r[0].signal, r[1].signal);
            EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " " << files[1].size();
            if (c.damaged) {
                EXPECT_NE(std::string::npos, r[1].out.find("CRC Fehler")) << r[1].out;
            } else {
                EXPECT_EQ(0, r[1].status) << r[1].out;
                if (args[0] == "-y") {
                    EXPECT_TRUE(big == files[1]);
                }
            }
        }
    }
}

// A break while the segments are on the workers ends the run as a break
// ends it anywhere in an entry: the workers stop, the message, status 2,
// and the file that was being written is gone.
TEST(IndexedEntries, ABreakAmongTheSegmentsRemovesOnlyThatFile) {
    if (testing_windows_stub()) GTEST_SKIP() << "the Windows stub decodes on one core";
    Fixture f = make_fixture(
        {.entries = {{.name = "FIRST.TXT", .data = "first"},
                     {.name = "BIG.BIN", .data = records(32 * INDEXED_ABOVE), .method = 3},
                     {.name = "LAST.TXT", .data = "last"}}});
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        std::string work = f.dir.file("try" + std::to_string(attempt));
        std::filesystem::create_directories(work);
        LiveProcess p(f.program, {"-y", work + "/"});
        struct stat st = {};
        for (int i = 0; i < 2000000; ++i)
            if (stat((work + "/BIG.BIN").c_str(), &st) == 0) break;
        p.signal(SIGSTOP);
        p.signal(SIGINT);
        p.signal(SIGCONT);
        ProcessResult r = p.finish();
        std::size_t at = r.out.find("Entpacke BIG.BIN");
        caught = at != std::string::npos && r.out.find("OK", at) == std::string::npos;
        if (!caught) continue;
        EXPECT_EQ("", ending_problem(r));
        EXPECT_EQ(2, r.status) << r.out;
        EXPECT_TRUE(r.out.ends_with("\nAbbruch signalisiert!\n")) << r.out;
        EXPECT_EQ((std::map<std::string, std::string>{{"FIRST.TXT", "first"}}), files_in(work));
    }
    if (!caught) ADD_FAILURE() << "the entry was always written before the break came";
}

// Small entries decoded ahead on the workers while the files before them
// are written give what one core gives: with questions answered, entries
// passed over, a damaged entry among them, and the test.
TEST(IndexedEntries, SmallEntriesDecodedAheadGiveWhatOneCoreGives) {
    if (const char* why = one_run_on_every_core()) GTEST_SKIP() << why;
    FixtureArchive a;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        std::string name = "F" + std::to_string(10 + i) + ".BIN";
        names.push_back(name);
        FixtureEntry e{.name = name, .data = records(std::size_t(1000 + i * 4000)), .method = 1};
        if (i == 23) e.adjust = [](PackedEntry& p) { p.data[p.data.size() / 2] ^= 0x21; };
        a.entries.push_back(e);
    }
    Fixture f = make_fixture(a);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool files_there;  // some of the files are there before
        bool damaged_one;  // the damaged entry is among those taken
    };
    const Case cases[] = {
        {"all", {"-y", "out/"}, "", false, true},
        // Go on; then overwrite, or decline both the overwrite and a new
        // name, in turn.
        {"questions answered", {"out/"}, "j\nj\nn\nn\nj\nn\nn\nj\nn\nn\nj\n", true, true},
        {"some selected", {"-y", "out/", "F1*", "F4*"}, "", false, false},
        {"the test", {"-t"}, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProcessResult> r;
        std::vector<std::vector<std::string>> files(2);
        for (int one_core = 1; one_core >= 0; --one_core) {
            std::filesystem::remove_all(f.dir.file("out"));
            std::filesystem::create_directories(f.dir.file("out"));
            // Of one time for both runs, newer than the entries: the
            // question shows it.
            if (c.files_there)
                for (std::size_t i = 0; i < names.size(); i += 7) {
                    std::string old = f.dir.file("out/" + names[i]);
                    write_file(old, "old");
                    const struct timespec times[2] = {{1767225600, 0}, {1767225600, 0}};
                    ASSERT_EQ(0, utimensat(AT_FDCWD, old.c_str(), times, 0));
                }
            ProcessOptions o = c.input.empty() ? null_stdin() : with_input(c.input);
            o.cwd = f.dir.path;
            r.push_back(run_on(one_core == 1, f.program, c.args, o));
            for (const std::string& name : names) {
                std::string path = f.dir.file("out/" + name);
                files[r.size() - 1].push_back(std::filesystem::exists(path) ? read_file(path)
                                                                            : "(none)");
            }
        }
        EXPECT_EQ(r[0].out, r[1].out);
        EXPECT_EQ(r[0].status, r[1].status);
        EXPECT_TRUE(files[0] == files[1]);
        EXPECT_EQ(c.damaged_one, r[1].out.find("CRC Fehler") != std::string::npos) << r[1].out;
    }
}
