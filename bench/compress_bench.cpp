// Packs every file named on the command line (directories: their plain
// files) with methods 1 to 3 and prints sizes and speeds per method, so
// that they can be set beside another compressor on the same files.
// Every stream is checked by decoding it with the reference decoder.
//
//   compress_bench [-m METHODS] [-n] PATH...   (-n: skip the check)
//
// Not part of the build; from the repository's top:
//   g++ -std=c++20 -O2 -DNDEBUG -Isrc -Itests bench/compress_bench.cpp \
//       tests/support/slow_decoder.cpp src/pack/{compress,huff_code,huff_block,lz_match}.cpp \
//       -o compress_bench
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/compress.h"
#include "support/slow_decoder.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::string methods = "123";
    bool check = true;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            methods = argv[++i];
        } else if (std::strcmp(argv[i], "-n") == 0) {
            check = false;
        } else if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::recursive_directory_iterator(argv[i])) {
                if (e.is_regular_file()) files.push_back(e.path());
            }
        } else {
            files.push_back(argv[i]);
        }
    }
    std::vector<std::vector<uint8_t>> data;
    std::size_t total = 0;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        data.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        total += data.back().size();
    }
    std::printf("%zu files, %zu bytes\n", files.size(), total);
    for (char m : methods) {
        int method = m - '0';
        std::size_t packed = 0;
        double seconds = 0;
        int bad = 0;
        for (const auto& d : data) {
            auto t0 = std::chrono::steady_clock::now();
            std::vector<uint8_t> p = compress(method, d.data(), d.size());
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            packed += p.size();
            if (check && !d.empty() && slow_decode(p, d.size()).data != d) ++bad;
        }
        std::printf("method %d: %zu bytes (%.2f%%), %.2f s, %.1f MB/s%s\n", method, packed,
                    100.0 * double(packed) / double(total), seconds, double(total) / 1e6 / seconds,
                    bad ? " -- STREAMS THAT DO NOT DECODE" : "");
    }
}
