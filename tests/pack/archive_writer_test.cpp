/*
 * Writes archives into a temporary directory and parses the finished files again, so the writer is
 * judged by the bytes on disk. The calls keep one order: fill the ArchiveWriter, open_archive,
 * write the entries, close_archive; abandon_archive replaces the closing after a failure.
 * read_back turns the writer's file list into parsed volumes, and gather joins an entry's parts
 * from them. The last tests cover volume names and the computed end of an executable image.
 */
#include "pack/archive_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "pack/sfx_image.h"
#include "support/archive_parse.h"
#include "support/exe_images.h"
#include "support/run_process.h"

static HeaderRecord main_record() {
    HeaderRecord h;
    h.file_type = TYPE_MAIN;
    h.timestamp = 0x5A000000;
    h.packed_size = 0x5A000001;
    h.name = "SETUP.EXE";
    return h;
}

static Bytes pattern(std::size_t n, uint32_t seed) {
    Bytes b(n);
    // The low bits of such a generator repeat after short cycles, so the byte comes from bits 23
    // to 30.
    for (uint8_t& x : b) x = uint8_t((seed = seed * 1103515245 + 12345) >> 23);
    return b;
}

struct ReadBack {
    std::vector<std::string> files;
    std::vector<ParsedArchive> volumes;
};

static ReadBack read_back(const ArchiveWriter& w, std::size_t prefix_size) {
    ReadBack r;
    r.files = w.files;
    for (std::size_t i = 0; i < w.files.size(); ++i)
        r.volumes.push_back(parse_archive(read_file(w.files[i]), i == 0 ? prefix_size : 0));
    return r;
}

// The data of one entry gathered from its parts in every volume, with the
// checks that tie the parts together.
static std::string gather(const ReadBack& r, const std::string& name) {
    std::string data;
    // True while the part read last announced a continuation. The checks here are EXPECT because
    // ASSERT needs a void function.
    bool open = false;
    for (std::size_t v = 0; v < r.volumes.size(); ++v) {
        for (const ParsedHeader& h : r.volumes[v].entries) {
            if (h.name != name) continue;
            SCOPED_TRACE(name + " in volume " + std::to_string(v));
            EXPECT_EQ(open, bool(h.flags & FLAG_EXTFILE)) << "a continuation exactly after a split";
            if (open) {
                // A continuation records how many bytes of the entry came before it.
                EXPECT_EQ(data.size(), h.extended_position);
            }
            EXPECT_EQ(34 * open + 30 * !open, h.first_header_size);
            EXPECT_EQ(crc32_of(h.data.data(), h.data.size()), h.file_crc) << "one CRC per part";
            // Holds because the entries are stored with method 0, so packed and original sizes
            // agree.
            EXPECT_EQ(h.data.size(), h.original_size);
            data += h.data;
            open = h.flags & FLAG_VOLUME;
            if (open) {
                EXPECT_EQ(&h, &r.volumes[v].entries.back()) << "only the last part continues";
            }
        }
    }
    EXPECT_FALSE(open);
    return data;
}

TEST(ArchiveWriter, SplitsEntriesAcrossVolumesWithinTheSize) {
    TempDir dir;
    const Bytes big = pattern(25000, 1), small = pattern(700, 2), empty;
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        ArchiveWriter w;
        w.path = dir.file("SETUP.EXE");
        w.volume_size = 4000;
        w.main = main_record();
        w.prefix = mz_image(1000);
        ASSERT_EQ(0, open_archive(w)) << w.error;
        for (const auto& [name, data] :
             {std::pair{"BIG.BIN", &big}, {"SMALL.BIN", &small}, {"EMPTY", &empty}}) {
            EntrySource s;
            s.name = name;
            s.method = 0;
            struct Cursor {
                const Bytes* data;
                std::size_t at = 0;
            } cursor{data};
            // The lambda captures nothing, so the read position travels through the void pointer.
            // At the end n becomes 0, which tells the writer that the data is over; EMPTY gives 0
            // on its first call.
            ByteSource source{[](void* c, uint8_t* buf, std::size_t n) -> long {
                                  auto* k = static_cast<Cursor*>(c);
                                  n = std::min(n, k->data->size() - k->at);
                                  std::copy_n(k->data->begin() + long(k->at), n, buf);
                                  k->at += n;
                                  return long(n);
                              },
                              &cursor};
            // The stream form is not told the length beforehand, yet its volumes must pass the
            // same checks.
            int r = streamed ? write_stored_stream(w, s, source)
                             : write_entry(w, s, data->data(), data->size());
            ASSERT_EQ(0, r) << w.error;
        }
        ASSERT_EQ(0, close_archive(w)) << w.error;

        ReadBack r = read_back(w, 1000);
        // 25,700 data bytes need at least seven volumes: under 3,000 fit behind the 1,000-byte
        // prefix, and the remaining 22,700 or more take six others of 4,000.
        ASSERT_GE(r.files.size(), 7u);
        for (std::size_t i = 0; i < r.files.size(); ++i) {
            SCOPED_TRACE(r.files[i]);
            const char* expected[] = {"SETUP.EXE", "SETUP.E01", "SETUP.E02"};
            if (i < 3) {
                EXPECT_EQ(dir.file(expected[i]), r.files[i]);
            }
            EXPECT_LE(read_file(r.files[i]).size(), 4000u);
            EXPECT_TRUE(r.volumes[i].ok) << r.volumes[i].error;
            EXPECT_EQ(i + 1 < r.files.size(), bool(r.volumes[i].main.flags & FLAG_VOLUME));
            EXPECT_EQ(read_file(r.files[i]).size(), r.volumes[i].end) << "nothing behind the end";
        }
        // The volumes are filled: a split leaves at most a header's room.
        EXPECT_GE(read_file(r.files[1]).size(), 4000u - 60);
        EXPECT_EQ(std::string(big.begin(), big.end()), gather(r, "BIG.BIN"));
        EXPECT_EQ(std::string(small.begin(), small.end()), gather(r, "SMALL.BIN"));
        EXPECT_EQ("", gather(r, "EMPTY"));
    }
}

TEST(ArchiveWriter, GarbledPartsEachStartWithThePassword) {
    TempDir dir;
    ArchiveWriter w;
    w.path = dir.file("A.KOB");
    w.volume_size = 600;
    w.main = main_record();
    ASSERT_EQ(0, open_archive(w));
    EntrySource s;
    s.name = "Z";
    s.method = 0;
    s.password = "key";
    s.garble_modifier = 7;
    Bytes zeros(1000, 0);
    ASSERT_EQ(0, write_entry(w, s, zeros.data(), zeros.size())) << w.error;
    ASSERT_EQ(0, close_archive(w));
    ReadBack r = read_back(w, 0);
    ASSERT_GE(r.volumes.size(), 2u);
    for (const ParsedArchive& v : r.volumes) {
        ASSERT_EQ(1u, v.entries.size());
        const ParsedHeader& h = v.entries[0];
        EXPECT_EQ(FLAG_GARBLED, h.flags & FLAG_GARBLED);
        // The CRC covers the plain bytes of this part, not the garbled ones.
        EXPECT_EQ(crc32_of(zeros.data(), h.original_size), h.file_crc);
        // Zeros as input leave the password's pattern bare, and its index restarts at 0 in each
        // part. With modifier 7 the bytes run 114, 108, 128 ('k', 'e', 'y' plus 7), then 114
        // again.
        for (std::size_t i = 0; i < h.data.size(); ++i)
            ASSERT_EQ(uint8_t(7 + "key"[i % 3]), uint8_t(h.data[i])) << i;
    }
}

TEST(ArchiveWriter, VolumeTooSmallForOneHeader) {
    TempDir dir;
    struct Case {
        const char* name;
        uint64_t size;
        std::size_t prefix;
    };
    // At 40 the 51-byte main header does not fit; at 90 it leaves 39 bytes, fewer than the 50 of
    // an entry header; at 105 the headers and end marker fill the volume.
    const Case cases[] = {
        {"no room for the main header", 40, 0},
        {"main header, but no entry header", 90, 0},
        // main header 51 bytes, entry header 50, end marker 4
        {"room for a header but not one data byte", 51 + 50 + 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveWriter w;
        w.path = dir.file("T.KOB");
        w.volume_size = c.size;
        w.main = main_record();
        int r = open_archive(w);
        if (r == 0) {
            EntrySource s;
            s.name = "DATA.BIN";
            s.method = 0;
            r = write_entry(w, s, reinterpret_cast<const uint8_t*>("xyz"), 3);
        }
        EXPECT_EQ(-1, r);
        EXPECT_NE(std::string::npos, w.error.find("too small")) << w.error;
        // Follows a failed open as well as a failed write.
        abandon_archive(w);
        struct stat st;
        EXPECT_NE(0, stat(dir.file("T.KOB").c_str(), &st)) << "no file left behind";
    }
}

// 110 bytes: the first volume holds 5 data bytes behind a 50-byte header;
// each later one 1 byte, as a continuation's header is 4 bytes longer.
TEST(ArchiveWriter, ContinuationsCountTheirLongerHeader) {
    TempDir dir;
    ArchiveWriter w;
    w.path = dir.file("T.KOB");
    // Main header, continuation header, one data byte, end marker. Reckoning later volumes with
    // the 50-byte header would put 5 bytes there and reach 51 + 54 + 5 + 4 = 114.
    w.volume_size = 51 + 54 + 1 + 4;
    w.main = main_record();
    ASSERT_EQ(0, open_archive(w));
    EntrySource s;
    s.name = "DATA.BIN";
    s.method = 0;
    ASSERT_EQ(0, write_entry(w, s, reinterpret_cast<const uint8_t*>("abcdefgh"), 8)) << w.error;
    ASSERT_EQ(0, close_archive(w));
    ReadBack r = read_back(w, 0);
    ASSERT_EQ(4u, r.volumes.size());
    EXPECT_EQ(5u, r.volumes[0].entries[0].data.size());
    for (const std::string& f : r.files) EXPECT_LE(read_file(f).size(), 110u);
    EXPECT_EQ("abcdefgh", gather(r, "DATA.BIN"));
}

TEST(ArchiveWriter, SelfExtractorEndsAndRawBytes) {
    TempDir dir;
    ArchiveWriter w;
    w.path = dir.file("SETUP.EXE");
    w.main = main_record();
    w.prefix = Bytes{'S', 'T', 'U', 'B'};
    w.executable = true;
    ASSERT_EQ(0, open_archive(w));
    EntrySource s;
    s.name = "F";
    s.method = 0;
    ASSERT_EQ(0, write_entry(w, s, reinterpret_cast<const uint8_t*>("abc"), 3));
    ASSERT_EQ(0, write_raw(w, Bytes{1, 2}));
    // The end marker is left out and one byte is cut from the end, so of the raw bytes 1 and 2
    // only the 1 stays.
    ASSERT_EQ(0, close_archive(w, false, 1));
    std::string file = read_file(w.path);
    EXPECT_EQ("STUB", file.substr(0, 4));
    EXPECT_EQ(4, find_main(file));
    EXPECT_EQ(std::string("abc\x01", 4), file.substr(file.size() - 4))
        << "no end marker, one byte cut";
    struct stat st;
    ASSERT_EQ(0, stat(w.path.c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 0777);
}

// The number takes two digits, so 1 becomes 01, and a directory in front stays as it is.
TEST(VolumeName, ReplacesTheLastTwoCharacters) {
    EXPECT_EQ("SETUP.E01", volume_name("SETUP.EXE", 1));
    EXPECT_EQ("dir/ARC.K12", volume_name("dir/ARC.KOB", 12));
}

TEST(MzImage, PageCountsGiveTheSize) {
    // The MZ header counts 512-byte pages and the bytes used in the last one, with 0 for a full
    // page: 511 is 1 page with 511, 512 is 1 with 0, 513 is 2 with 1.
    for (std::size_t size : {32u, 511u, 512u, 513u, 1024u, 70000u}) {
        SCOPED_TRACE(size);
        Bytes b = mz_image(size);
        EXPECT_EQ(size, b.size());
        EXPECT_EQ(size, image_end(b.data(), b.size()));
        EXPECT_EQ('M', b[0]);
        EXPECT_EQ('Z', b[1]);
    }
}

TEST(ImageEnd, WindowsImagesEndBehindTheirSections) {
    // The MZ header of a Windows image counts only its DOS program (128 bytes).
    std::string pe = pe_image({{0x400, 0x200}, {0x600, 0x100}});
    // Bytes behind the last section must not count: it starts at 0x600 and holds 0x100, so the
    // image ends at 0x700, not 0x900.
    pe.resize(0x900, 'x');
    EXPECT_EQ(0x700u, image_end(reinterpret_cast<const uint8_t*>(pe.data()), pe.size()));
    std::string headers_only = pe_image({}, 0x400);
    EXPECT_EQ(0x400u, image_end(reinterpret_cast<const uint8_t*>(headers_only.data()),
                                headers_only.size()));
    // A PE offset beyond the file: the page counts.
    std::string cut = pe.substr(0, 0x60);
    // The result can exceed the size passed in: here 128 for a buffer of 96 bytes.
    EXPECT_EQ(128u, image_end(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
}
