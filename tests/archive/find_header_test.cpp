#include "archive/header_reader.h"

#include "archive/archive_fixture.h"

using testing::ExitedWithCode;
using namespace std::string_literals;

namespace {
std::string main_header() {
    Fields f;
    f.file_type = TYPE_MAIN;
    f.name = "ARC.KOB";
    return entry(f);
}

// Filler that holds no signature.
std::string junk(size_t n) {
    return std::string(n, 'j');
}
}  // namespace

TEST_F(ReaderTest, ScanFindsTheFirstValidHeader) {
    std::string too_big = "\x60\xEA";
    put16(too_big, HEADER_SIZE_MAX + 1);
    std::string spoiled = framed(basic_header(Fields{}), 1);
    const std::string end_marker = END_MARKER + std::string(4, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        int64_t found;
    };
    const Case cases[] = {
        {"at the start", main_header(), 0},
        {"behind junk", junk(37) + main_header(), 37},
        {"the second of two 0x60", "ab\x60" + main_header(), 3},
        {"behind a lone 0x60 0xEA", "\x60\xEA\x01\x00"s + main_header(), 4},
        {"behind a spoiled CRC", spoiled + main_header(), int64_t(spoiled.size())},
        // Read, the oversized body would run past the end of the file.
        {"behind an oversized size word", too_big + main_header(), int64_t(too_big.size())},
        {"an end marker with its zero CRC", "jj" + end_marker, 2},
        {"none", junk(500), -1},
        {"a marker whose CRC is not zero", "jj" + END_MARKER + "\x01\0\0\0"s + junk(9), -1},
        {"an empty file", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scan_state = {};
        ArchiveFile a(c.bytes);
        EXPECT_EQ(c.found, find_header(false, a.s));
        if (c.found >= 0) {
            EXPECT_EQ(c.found, stream_tell(a.s));
        }
    }
}

// The scan bound is counted from the start of the archive part, and only
// the whole-file scan passes it.
TEST_F(ReaderTest, ScanStopsAtTheLimitBehindTheOrigin) {
    struct Case {
        const char* what;
        int64_t origin, at;
        bool whole_file;
        int64_t scan_end;  // -1: measured by the scan
        bool found;
    };
    const Case cases[] = {
        {"last position inside the limit", 0, SCAN_LIMIT - 1, false, -1, true},
        {"first position past the limit", 0, SCAN_LIMIT, false, -1, false},
        {"the whole file", 0, SCAN_LIMIT, true, -1, true},
        {"limit behind an image", 70000, 70000 + SCAN_LIMIT - 1, false, -1, true},
        {"past the limit behind an image", 70000, 70000 + SCAN_LIMIT, false, -1, false},
        {"a measured end is kept", 0, 5000, true, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scan_state = {};
        scan_state.scan_origin = c.origin;
        scan_state.scan_end = c.scan_end;
        ArchiveFile a(junk(size_t(c.at)) + main_header() + junk(100));
        stream_seek(a.s, c.origin, 0);
        EXPECT_EQ(c.found ? c.at : -1, find_header(c.whole_file, a.s));
    }
}

TEST_F(ReaderTest, ScanStartsAtTheCurrentPosition) {
    ArchiveFile a(main_header() + junk(10) + main_header());
    int64_t second = int64_t(main_header().size()) + 10;
    stream_seek(a.s, 1, 0);
    EXPECT_EQ(second, find_header(false, a.s));
}

// A candidate near the end whose body or CRC would lie past the end of the
// file: the read fails, and that ends the run.
TEST_F(ReaderTest, ScanReadingPastTheEndIsFatal) {
    const std::string cases[] = {
        junk(20) + "\x60\xEA\x10\x00"s + junk(6),  // body runs past the end
        junk(20) + "\x60\xEA\x00\x00\x00"s,        // CRC cut short
        junk(20) + "\x60\xEA\x05",                 // size word cut short
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EXIT(expect_fatal_run([&] {
                        ArchiveFile a(bytes);
                        find_header(true, a.s);
                    }),
                    ExitedWithCode(2), "Kann Datei nicht lesen oder unerwartetes Ende der Datei");
    }
}
