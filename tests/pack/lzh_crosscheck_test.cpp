// The packed stream of methods 1 to 3 is the bit stream of the LZH method
// -lh7- with a smaller window, so an independent LZH tool can judge it:
// our streams, wrapped in an LZH header, must extract byte for byte, and
// the tool's own streams must decode with the reference decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pack/compress.h"
#include "support/fixture.h"
#include "support/run_process.h"
#include "support/slow_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// The independent extractor; the Debian package also installs it as `lha`
// where no other tool holds that name.
std::string find_extractor() {
    std::string lhasa = find_program("lhasa");
    return lhasa.empty() ? find_program("lha") : lhasa;
}

uint32_t next_random(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Bytes of an alphabet of 1 to 256, of which a share in 4 (0 to 3) are
// copies of what came a little earlier.
Bytes sample(std::size_t n, uint32_t seed, unsigned alphabet, unsigned copies = 3) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t r = next_random(seed);
        b[i] = i > 64 && r % 4 < copies ? b[i - 1 - (r >> 8) % 64] : uint8_t((r >> 24) % alphabet);
    }
    return b;
}

uint16_t crc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? uint16_t(crc >> 1 ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void put32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s += char(v >> (8 * k));
}

// A one-member LZH archive with a level-0 header.
std::string lzh_archive(const std::string& name, const Bytes& packed, const Bytes& original) {
    std::string h;
    h += "-lh7-";
    put32(h, uint32_t(packed.size()));    // packed size
    put32(h, uint32_t(original.size()));  // original size
    put32(h, 0x5A2C6000);                 // DOS time and date, 2025-01-12 12:00
    h += char(0x20);                      // attribute: archive
    h += char(0);                         // header level
    h += char(name.size());
    h += name;
    uint16_t crc = crc16(original);
    h += char(crc);
    h += char(crc >> 8);
    uint8_t sum = 0;
    for (char c : h) sum = uint8_t(sum + uint8_t(c));
    std::string archive;
    archive += char(h.size());  // header size, from the method on
    archive += char(sum);
    archive += h;
    archive.append(packed.begin(), packed.end());
    archive += char(0);  // end of the archive
    return archive;
}

TEST(LzhCrosscheck, LzhToolExtractsOurStreams) {
    std::string tool = find_extractor();
    if (tool.empty()) GTEST_SKIP() << "lhasa is not installed; the LZH cross-check is skipped";
    struct Case {
        const char* name;
        Bytes data;
        unsigned independent_log2 = 0;  // pieces that a reader may decode apart
    };
    Bytes window_twice = sample(26624, 5, 256);
    window_twice.insert(window_twice.end(), window_twice.begin(), window_twice.end());
    const Case cases[] = {
        {"one byte", {'K'}},
        {"run of one byte", Bytes(70000, 'z')},
        {"text-like", sample(300000, 1, 40)},
        {"binary-like", sample(200000, 2, 256)},
        {"random", sample(70000, 3, 256, 0)},
        {"farthest distance", window_twice},
        {"independent pieces of two segments", sample(SEGMENT_BYTES * 4 + 1000, 4, 40),
         SEGMENT_LOG2 + 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const Bytes& data = c.data;
        for (int method = 1; method <= 3; ++method) {
            SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
            Bytes packed = compress(method, data.data(), data.size(), c.independent_log2);
            std::string path = dir.file("t.lzh");
            write_file(path, lzh_archive("data.bin", packed, data));
            ProcessResult r = run_process(tool, {"pq", path}, null_stdin());
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_EQ(data.size(), r.out.size());
            EXPECT_TRUE(r.out == std::string(data.begin(), data.end()));
        }
    }
}

uint32_t get32(const std::string& s, std::size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(s[at + std::size_t(k)]);
    return v;
}

// Files no longer than our window, so the tool's distances stay in reach.
TEST(LzhCrosscheck, ToolsStreamsDecodeHereAndInTheStub) {
    std::string tool = find_program("jlha");
    if (tool.empty()) GTEST_SKIP() << "jlha is not installed; its streams are not checked";
    TempDir dir;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"text.txt", sample(26624, 6, 40)},
        {"binary.bin", sample(20000, 7, 256)},
        {"run.bin", Bytes(26624, 0)},
    };
    std::vector<std::string> args = {"a0o7q", "out.lzh"};
    for (const auto& f : files) {
        write_file(dir.file(f.first), std::string(f.second.begin(), f.second.end()));
        args.push_back(f.first);
    }
    ProcessOptions options = null_stdin();
    options.cwd = dir.path;
    ProcessResult r = run_process(tool, args, options);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    std::string archive = read_file(dir.file("out.lzh"));

    std::size_t at = 0;
    std::vector<Bytes> streams;
    for (const auto& f : files) {
        SCOPED_TRACE(f.first);
        ASSERT_LT(at + 22, archive.size());
        std::size_t header = uint8_t(archive[at]);
        ASSERT_EQ("-lh7-", archive.substr(at + 2, 5));
        uint32_t packed = get32(archive, at + 7);
        uint32_t original = get32(archive, at + 11);
        ASSERT_EQ(f.second.size(), original);
        std::size_t data = at + 2 + header;
        ASSERT_LE(data + packed, archive.size());
        SlowDecoded out =
            slow_decode(reinterpret_cast<const uint8_t*>(archive.data()) + data, packed, original);
        EXPECT_EQ("", out.fault);
        EXPECT_TRUE(out.data == f.second);
        streams.push_back(
            Bytes(archive.begin() + long(data), archive.begin() + long(data + packed)));
        at = data + packed;
    }

    // The same streams as method 1 entries of a self-extractor, tested by the real stub.
    FixtureArchive kob;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Bytes& original = files[i].second;
        const Bytes& stream = streams[i];
        kob.entries.push_back({.name = "F" + std::to_string(i) + ".DAT",
                               .data = std::string(original.begin(), original.end()),
                               .adjust = [stream](PackedEntry& e) {
                                   e.header.method = 1;
                                   e.header.packed_size = uint32_t(stream.size());
                                   e.data = stream;
                               }});
    }
    Fixture fixture(kob);
    ProcessResult t = run_process(fixture.program, {"-t", "-i"}, null_stdin());
    EXPECT_EQ(0, t.status) << t.out;
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_NE(std::string::npos,
                  t.out.find("Teste F" + std::to_string(i) + ".DAT         OK        \n"))
            << t.out;
}

}  // namespace
