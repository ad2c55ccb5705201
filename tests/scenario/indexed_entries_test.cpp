// Entries packed in independent segments, with their segment index, through
// the real self-extractor, which passes the index over as any extended
// header it does not take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "archive/segment_index.h"
#include "pack/compress.h"
#include "support/fixture.h"
#include "support/run_process.h"
#include "support/test_data.h"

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

void drop_index(PackedEntry& e) {
    std::erase_if(e.header.extended, is_index);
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
    const std::string big = records(SEGMENT_BYTES + 4567);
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
    Runs expected[2] = {run_all(archive(0, drop_index), names),
                        run_all(archive(volume_size(), drop_index), names)};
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
