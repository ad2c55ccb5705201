#pragma once
// Raw archive bytes for the reader's tests: a basic header with any field
// value, framed with its signature, size word, CRC (right or spoiled) and
// extended headers, and a stream over a file that holds them.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "support/run_process.h"

inline void put8(std::string& s, unsigned v) {
    s.push_back(char(v & 0xFF));
}
inline void put16(std::string& s, unsigned v) {
    put8(s, v);
    put8(s, v >> 8);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Field values of a basic header; the defaults make a plain MS-DOS entry.
struct Fields {
    unsigned first_header_size = 30;
    unsigned archiver_version = 11;
    unsigned min_version = 1;
    unsigned host_os = 0;
    unsigned flags = 0;
    unsigned method = 1;
    unsigned file_type = 0;
    unsigned garble_modifier = 0;
    uint32_t timestamp = 0x5A6B7C8D;
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint32_t file_crc = 0;
    unsigned name_start = 0;
    unsigned file_mode = 0x20;
    unsigned host_data = 0;
    uint32_t extended_position = 0;  // written only with FLAG_EXTFILE
    std::string name = "FILE.TXT";
    std::string comment = "";
    bool name_terminated = true;
    bool comment_terminated = true;
};

inline std::string basic_header(const Fields& f) {
    std::string b;
    put8(b, f.first_header_size);  // size of the fixed part
    put8(b, f.archiver_version);
    put8(b, f.min_version);
    put8(b, f.host_os);
    put8(b, f.flags);
    put8(b, f.method);
    put8(b, f.file_type);
    put8(b, f.garble_modifier);
    put32(b, f.timestamp);
    put32(b, f.packed_size);
    put32(b, f.original_size);
    put32(b, f.file_crc);
    put16(b, f.name_start);
    put16(b, f.file_mode);
    put16(b, f.host_data);
    if (f.flags & FLAG_EXTFILE) put32(b, f.extended_position);
    b.resize(f.first_header_size < b.size() ? b.size() : f.first_header_size, '\0');
    b += f.name;
    if (f.name_terminated) b.push_back('\0');
    b += f.comment;
    if (f.comment_terminated) b.push_back('\0');
    return b;
}

// Signature, size word, basic header, its CRC plus crc_delta (0 keeps it
// right), then the extended headers as given (by default only the 0 word).
inline std::string framed(const std::string& basic, uint32_t crc_delta = 0,
                          const std::string& extended = std::string(2, '\0')) {
    std::string h = "\x60\xEA";
    put16(h, unsigned(basic.size()));
    h += basic;
    put32(h, crc32_of(basic.data(), basic.size()) + crc_delta);
    return h + extended;
}

inline std::string entry(const Fields& f) {
    return framed(basic_header(f));
}
inline const std::string END_MARKER("\x60\xEA\0\0", 4);

// A file with the bytes, opened for reading at position 0.
struct ArchiveFile {
    TempDir dir;
    std::string path;
    Stream* s = nullptr;
    explicit ArchiveFile(const std::string& bytes) : path(dir.file("arc.exe")) {
        write_file(path, bytes);
        s = stream_adopt(open(path.c_str(), O_RDONLY), STREAM_READ, "X");
    }
    ~ArchiveFile() { stream_close(s); }
    std::string rest() {
        std::string out;
        for (int c; (c = stream_getc(s)) >= 0;) out.push_back(char(c));
        return out;
    }
};

// The reader's records as a fresh run leaves them.
class ReaderTest : public testing::Test {
protected:
    void SetUp() override {
        run_settings = {};
        entry_header = {};
        scan_state = {};
    }
};

// Runs a reader call that must end the run: the fatal message goes to
// standard error, where the death test reads it.
template <class Call>
[[noreturn]] void expect_fatal_run(Call call) {
    init_std_streams();
    run_state.msg_stream = std_err;
    std::atexit(+[] { stream_flush(std_err); });
    call();
    std::exit(100);  // the call returned
}
