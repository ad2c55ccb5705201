// What the independent segments of kobpack cost in size: every file of two
// or more segments below the paths named is packed segment by segment with
// method 1, each later segment once primed with the window before it (as
// it was packed before the segments became independent) and once without;
// prints the bytes that the windows not primed and the segment index add.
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

#include "archive/segment_index.h"
#include "pack/compress.h"
#include "pack/lz_match.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        for (const auto& e : fs::recursive_directory_iterator(argv[i]))
            if (e.is_regular_file() && !e.is_symlink() && e.file_size() > SEGMENT_BYTES)
                files.push_back(e.path());
    }
    uint64_t bytes = 0, segments = 0, index = 0, primed_bits = 0, unprimed_bits = 0;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        std::size_t n = (data.size() + SEGMENT_BYTES - 1) / SEGMENT_BYTES;
        bytes += data.size();
        segments += n;
        // Each header: its size word, the fixed fields, its CRC.
        index += n * SEGMENT_INDEX_SPAN + (n + SEGMENT_INDEX_SPANS_MAX - 1) /
                                              SEGMENT_INDEX_SPANS_MAX *
                                              (2 + SEGMENT_INDEX_FIXED + 4);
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
        for (std::size_t k = 0; k < n; ++k) primed_bits += with[k], unprimed_bits += without[k];
    }
    uint64_t windows = (unprimed_bits - primed_bits) / 8, primed = primed_bits / 8;
    std::printf("files of two segments or more: %zu, %llu bytes in %llu segments\n", files.size(),
                (unsigned long long)bytes, (unsigned long long)segments);
    std::printf("method 1 primed: %llu bytes; windows not primed: +%llu, index: +%llu\n",
                (unsigned long long)primed, (unsigned long long)windows, (unsigned long long)index);
    double later = double(segments - files.size());
    std::printf("cost: %.3f %% of their packed size, %.0f bytes per later segment of 1 MiB\n",
                primed ? 100.0 * double(windows + index) / double(primed) : 0.0,
                later > 0 ? double(windows + index) / later : 0.0);
}
