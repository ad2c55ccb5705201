// What the independent segments of kobpack cost in size: every file below
// the paths named that gets an index is packed segment by segment with
// method 1, each later packing segment once primed with the window before
// it and once without; prints the bytes that the windows not primed and
// the index add, for the index that kobpack gives each entry (its
// segments of 256 KiB to 1 MiB, by the entry's size) and, beside it, for
// segments of 1 MiB and of 256 KiB in every entry.
//
//   index_cost PATH...
//
// Built and run by bench/extract.sh; by hand, from the repository's top:
//   c++ -std=c++20 -O2 -Isrc bench/index_cost.cpp build/src/libkobpack_lib.a
//       build/src/libviziraz_core.a -pthread -o index_cost
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "archive/entry_header.h"
#include "archive/segment_index.h"
#include "pack/compress.h"
#include "pack/entry_packer.h"
#include "pack/lz_match.h"

namespace fs = std::filesystem;

namespace {

// One way of choosing the independent segments, and what it came to.
struct Rule {
    const char* name;
    unsigned fixed_log2;  // 0: the entry's own, as kobpack chooses it
    uint64_t segments = 0, later = 0, index = 0;
    int64_t windows = 0;  // a window unprimed can cost less than nothing, by a few bits
};

}  // namespace

int main(int argc, char** argv) {
    EntrySource source;
    source.method = 1;
    source.file_type = TYPE_BINARY;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        for (const auto& e : fs::recursive_directory_iterator(argv[i]))
            if (e.is_regular_file() && !e.is_symlink() &&
                index_shape(source, 0, e.file_size()).segments != 0)
                files.push_back(e.path());
    }
    Rule rules[] = {
        {"kobpack's, by size", 0}, {"1 MiB everywhere", 20}, {"256 KiB everywhere", 18}};
    uint64_t bytes = 0, units = 0, primed_bits = 0, by_log2[32] = {};
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        std::size_t n = (data.size() + SEGMENT_BYTES - 1) / SEGMENT_BYTES;
        unsigned own = index_shape(source, 0, data.size()).log2;
        bytes += data.size();
        units += n;
        ++by_log2[own];
        std::atomic<std::size_t> next{0};
        std::vector<uint64_t> with(n), without(n);
        auto work = [&] {
            for (std::size_t k; (k = next++) < n;) {
                std::size_t at = k * SEGMENT_BYTES, len = std::min(SEGMENT_BYTES, data.size() - at);
                std::size_t prefix = std::min<std::size_t>(at, DISTANCE_MAX);
                with[k] = compress_segment(1, data.data() + at - prefix, prefix, len).bit_count;
                without[k] =
                    prefix ? compress_segment(1, data.data() + at, 0, len).bit_count : with[k];
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
            pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
        for (std::size_t k = 0; k < n; ++k) primed_bits += with[k];
        for (Rule& r : rules) {
            unsigned log2 = r.fixed_log2 ? r.fixed_log2 : own;
            uint64_t segments = (data.size() + (uint64_t(1) << log2) - 1) >> log2;
            int64_t unprimed_bits = 0;
            for (std::size_t k = 1; k < n; ++k)
                if (!segment_primed(log2, k)) unprimed_bits += int64_t(without[k] - with[k]);
            r.segments += segments;
            r.later += segments - 1;
            r.windows += unprimed_bits / 8;
            // Each header: its size word, the fixed fields, its CRC.
            r.index += segments * SEGMENT_INDEX_SPAN + (segments + SEGMENT_INDEX_SPANS_MAX - 1) /
                                                           SEGMENT_INDEX_SPANS_MAX *
                                                           (2 + SEGMENT_INDEX_FIXED + 4);
        }
    }
    uint64_t primed = primed_bits / 8;
    std::printf("files with an index: %zu, %llu bytes in %llu packing segments of %zu KiB\n",
                files.size(), (unsigned long long)bytes, (unsigned long long)units,
                SEGMENT_BYTES >> 10);
    std::printf(
        "their index segments by kobpack: of 256 KiB in %llu files, 512 KiB in %llu, "
        "1 MiB in %llu\n",
        (unsigned long long)by_log2[18], (unsigned long long)by_log2[19],
        (unsigned long long)by_log2[20]);
    std::printf("method 1 primed: %llu bytes\n", (unsigned long long)primed);
    for (const Rule& r : rules) {
        int64_t cost = r.windows + int64_t(r.index);
        std::printf(
            "%-20s %6llu segments: windows not primed %+lld, index +%llu; cost %.3f %% of "
            "the packed size, %.0f bytes per later segment\n",
            r.name, (unsigned long long)r.segments, (long long)r.windows,
            (unsigned long long)r.index, primed ? 100.0 * double(cost) / double(primed) : 0.0,
            r.later ? double(cost) / double(r.later) : 0.0);
    }
}
