#pragma once
// Archives for the scenario tests: a list of entries (name, data, method,
// any header override) written behind the real self-extractor as SETUP.EXE,
// with SETUP.E01, SETUP.E02, ... when a volume size splits it, in a TempDir
// of the fixture's own, ready for run_process.
//
//     Fixture f = make_fixture({.entries = {{.name = "README.TXT", .data = "Hallo\n"}}});
//     ProcessResult r = run_process(f.program, {"-t"}, null_stdin());
//
// Names and comments are code page 437 bytes, as the archive stores them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "pack/entry_packer.h"
#include "support/run_process.h"

inline constexpr uint32_t FIXTURE_TIME = 0x5A6B7C8D;  // 2025-03-11 15:36:26

struct FixtureEntry {
    std::string name{};
    std::string data{};               // the original bytes (for text: with CR LF or LF)
    int method = 0;                   // 1..3 fall back to stored while no compressor is built
    uint8_t file_type = TYPE_BINARY;  // TYPE_TEXT: CR LF stored as LF
    uint32_t timestamp = FIXTURE_TIME;
    uint16_t file_mode = 0x20;
    std::string comment{};
    std::string password{};  // not empty: garbled with it
    uint8_t garble_modifier = 0x5A;
    // The POSIX extension record: permission bits (-1: none), host name,
    // exact time, link, high size words.
    int permissions = -1;
    std::string host_name{};
    PosixExtras extras{};
    // Set any header field or change the packed bytes of each part, e.g.
    //   .adjust = [](PackedEntry& e) { e.header.file_crc ^= 1; }
    std::function<void(PackedEntry&)> adjust{};
    // Not empty: these bytes stand here instead of an entry.
    std::string raw{};
};

// Directory and volume-label entries.
FixtureEntry directory(const std::string& name, uint32_t timestamp = FIXTURE_TIME);
FixtureEntry label(const std::string& text, uint32_t timestamp = FIXTURE_TIME);

struct FixtureArchive {
    std::vector<FixtureEntry> entries{};
    std::string comment{};  // the archive comment; may begin with a "))" line
    std::string file_name = "SETUP.EXE";
    uint64_t volume_size = 0;   // 0: one file
    std::string before_main{};  // bytes between the stub and the main header
    bool with_stub = true;      // false: the archive alone (no image)
    bool with_end_marker = true;
    std::size_t cut_bytes = 0;  // bytes cut from the end of the last file
    uint32_t created = FIXTURE_TIME;
    uint32_t modified = FIXTURE_TIME;
    std::function<void(HeaderRecord&)> adjust_main{};  // any main header field
};

// The archive built into a fresh TempDir; the test fails (ADD_FAILURE)
// when the writer reports an error.
struct Fixture {
    TempDir dir;
    std::string program{};             // SETUP.EXE: the stub with the first volume
    std::vector<std::string> volumes;  // every file of the set, program first
    explicit Fixture(const FixtureArchive& archive);
};
inline Fixture make_fixture(const FixtureArchive& archive) {
    return Fixture(archive);
}
// The same archive written into an existing directory; returns the paths.
std::vector<std::string> write_fixture(const FixtureArchive& archive, const std::string& dir);
// The archive bytes of a single-volume archive without a stub.
std::string archive_bytes(const FixtureArchive& archive);
