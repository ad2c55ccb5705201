#pragma once
// Entries of 3 MiB, each through a different path of the output writer:
// the plain copy, the window decoder, the text conversion; for the faults
// met halfway through an entry (a full disk, a failed write).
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
