#pragma once
// Entries of 3 MiB, each through a different path of the output writer:
// the plain copy, the window decoder, the text conversion; for the faults
// met halfway through an entry (a full disk, a failed write).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fixture.h"
#include "support/test_data.h"

struct WriterPathCase {
    const char* name;
    FixtureEntry big;
};
inline const WriterPathCase WRITER_PATH_CASES[] = {
    {"stored", {.name = "BIG.BIN", .data = noise(3 << 20)}},
    {"compressed", {.name = "BIG.BIN", .data = numbered_lines(3 << 20), .method = 1}},
    {"text", {.name = "BIG.TXT", .data = numbered_lines(3 << 20), .file_type = TYPE_TEXT}},
};

inline const char WRITE_FAILED[] = "\nKann Datei nicht schreiben. Evtl. Datenträger voll?\n";

// How a run ends that met the full disk within the entry `name`: status 5,
// the entry begun, the failed write the last words, no "OK" after it.
inline void expect_ended_at_full_disk(int status, const std::string& out, const std::string& name) {
    EXPECT_EQ(5, status) << out;
    std::size_t at = out.find("Entpacke " + name);
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ(out.size(), out.find(WRITE_FAILED, at) + std::strlen(WRITE_FAILED)) << out;
    EXPECT_EQ(std::string::npos, out.find("OK", at)) << out;
}
