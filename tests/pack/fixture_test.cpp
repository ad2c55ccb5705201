// The scenario fixture: what it writes must be the archive it was asked for.
#include "support/fixture.h"

#include <gtest/gtest.h>

#include "archive/crc32.h"
#include "support/archive_parse.h"

TEST(Fixture, StubArchiveOverridesAndVolumes) {
    std::string stub = read_file(stub_path());
    // BAD.BIN is sized from the stub so that the set has three volumes: the first has about 2000
    // bytes left beside the stub, the second about stub.size() + 2000, and the rest goes into the
    // third.
    Fixture f({
        .entries =
            {
                {.name = "LIES.TXT", .data = "a\r\nb\r\n", .file_type = TYPE_TEXT},
                directory("LEER"),
                {.name = "BAD.BIN",
                 .data = std::string(2 * stub.size(), 'x'),
                 .adjust = [](PackedEntry& e) { e.header.file_crc ^= 1; }},
                {.raw = "JUNK"},
            },
        .comment = "))-y\nHallo",
        .volume_size = stub.size() + 2000,  // every file: the later ones hold more
        .before_main = "zwischen",
        .with_end_marker = false,
        .adjust_main = [](HeaderRecord& h) { h.host_data = 0x4242; },
    });
    ASSERT_EQ(3u, f.volumes.size());
    EXPECT_EQ(f.dir.file("SETUP.EXE"), f.program);
    EXPECT_EQ(f.dir.file("SETUP.E01"), f.volumes[1]);
    std::string first = read_file(f.program);
    EXPECT_EQ(stub + "zwischen", first.substr(0, stub.size() + 8));

    // The archive begins behind the stub and the 8 bytes of "zwischen".
    ParsedArchive a = parse_archive(first, stub.size() + 8);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ("))-y\nHallo", a.main.comment);
    EXPECT_EQ(0x4242, a.main.host_data);
    // LIES.TXT, LEER and the first part of BAD.BIN; the raw bytes come only in the last volume.
    ASSERT_EQ(3u, a.entries.size());
    EXPECT_EQ("a\nb\n", a.entries[0].data);
    EXPECT_EQ(TYPE_DIRECTORY, a.entries[1].file_type);
    // Only a part of the file, so the expected CRC is computed from the bytes found here, with the
    // lowest bit flipped.
    const ParsedHeader& bad = a.entries[2];
    EXPECT_EQ(crc32_of(bad.data.data(), bad.data.size()) ^ 1, bad.file_crc) << "adjusted per part";

    std::string last = read_file(f.volumes[2]);
    EXPECT_EQ("JUNK", last.substr(last.size() - 4)) << "raw bytes, no end marker";
}
