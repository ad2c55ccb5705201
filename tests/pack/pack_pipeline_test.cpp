#include "pack/pack_pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/segment_index.h"
#include "pack/compress.h"
#include "pack/huff_block.h"
#include "support/archive_parse.h"
#include "support/run_process.h"
#include "support/slow_decoder.h"
#include "support/test_data.h"

namespace {

// The flag text selects the entry type and, for packing from memory, the conversion to the stored
// form.
struct File {
    const char* name;
    std::string data;  // as on the disk
    bool text;
};

// A volume_size of 0 stands for one archive without splitting, and an empty password for none.
struct Case {
    const char* name;
    int method;
    uint64_t volume_size;
    const char* password;
    std::vector<File> files;
};

// Lines that compress about 2.5 to 1, CR LF ends, a CR alone now and then.
std::string lines(std::size_t n, uint32_t seed) {
    // The generator wraps at 32 bits and gives the same rows for a seed on each run. The final
    // resize cuts to exactly n bytes, so the text may end in the middle of a row or between CR and
    // LF.
    std::string s;
    for (int i = 0; s.size() < n; ++i) {
        seed = seed * 1103515245 + 12345;
        s += "row " + std::to_string(seed >> 17) + (i % 97 == 0 ? "\r" : "") + " of " +
             std::to_string(seed % 31) + "\r\n";
    }
    s.resize(n);
    return s;
}

HeaderRecord main_record() {
    HeaderRecord h;
    h.file_type = TYPE_MAIN;
    h.timestamp = h.packed_size = 0x5A000000;
    h.name = "SET.KOB";
    return h;
}

// Used for both ways of packing, so that the headers agree in each field set here.
EntrySource source_of(const File& f, const Case& c) {
    EntrySource s;
    s.name = f.name;
    s.file_type = f.text ? TYPE_TEXT : TYPE_BINARY;
    s.method = c.method;
    s.timestamp = 0x5A000000;
    s.password = c.password;
    s.garble_modifier = 0x5C;
    s.permissions = 0644;
    return s;
}

// Every file of the set, in order.
std::vector<std::string> contents(const ArchiveWriter& w) {
    std::vector<std::string> out;
    for (const std::string& f : w.files) out.push_back(read_file(f));
    return out;
}

// The set as data held in memory gives it: each file read whole.
std::vector<std::string> in_memory(const Case& c, const TempDir& dir) {
    // The reference result: text is converted as a whole before packing, binary data goes in
    // unchanged.
    ArchiveWriter w;
    w.path = dir.file("mem/SET.KOB");
    w.volume_size = c.volume_size;
    w.main = main_record();
    EXPECT_EQ(0, open_archive(w)) << w.error;
    EXPECT_EQ(0, write_packed(w, directory_entry("dir", 0x5A000000, 0x10))) << w.error;
    for (const File& f : c.files) {
        Bytes data = f.text ? text_to_stored(f.data) : Bytes(f.data.begin(), f.data.end());
        EXPECT_EQ(0, write_entry(w, source_of(f, c), data.data(), data.size())) << w.error;
    }
    EXPECT_EQ(0, close_archive(w)) << w.error;
    return contents(w);
}

// The directory item carries an entry that is already packed, in ready. The file items carry only
// a host path, so their data has to be read from the disk by the pipeline.
std::vector<std::string> pipelined(const Case& c, const TempDir& dir, unsigned threads) {
    ArchiveWriter w;
    w.path = dir.file("j" + std::to_string(threads) + "/SET.KOB");
    w.volume_size = c.volume_size;
    w.main = main_record();
    std::vector<PipelineItem> items;
    PipelineItem directory;
    directory.source.name = "dir";
    directory.ready = std::make_shared<PackedEntry>(directory_entry("dir", 0x5A000000, 0x10));
    items.push_back(directory);
    for (const File& f : c.files) {
        PipelineItem it;
        it.source = source_of(f, c);
        it.host_path = dir.file(f.name);
        items.push_back(it);
    }
    EXPECT_EQ(0, open_archive(w)) << w.error;
    EXPECT_EQ(0, pack_items(w, items, threads, [](std::size_t) {})) << w.error;
    EXPECT_EQ(0, close_archive(w)) << w.error;
    return contents(w);
}

}  // namespace

// Packed as they are read, segment by segment, files split across volumes
// give the bytes that packing each file whole in memory gives: parts cut at
// the same places, in segments and out of them, text whose stored form is
// shorter than the file, a password that starts again in every part.
TEST(PackPipeline, VolumesHoldWhatDataInMemoryGives) {
    const std::size_t mib = 1 << 20;
    const std::string big_text = lines(mib * 3 + 77777, 7);
    const std::string mixed = noise(300000, 9) + lines(mib + 5000, 3);
    const Case cases[] = {
        {"text over several segments, parts cut inside later segments",
         3,
         450000,
         "Geheim",
         {{"a.txt", big_text, true}, {"b", "tiny", false}}},
        {"a CR at a segment's end, CRs alone, an empty file",
         2,
         30000,
         "",
         {{"cr.txt", std::string(SEGMENT_BYTES - 1, 'x') + "\r\r\n" + lines(200000, 5) + "\r",
           true},
          {"empty", "", false}}},
        {"incompressible first: stored parts, then packed ones",
         3,
         120000,
         "pw",
         {{"mixed", mixed, false}}},
        {"the best method on small parts", 1, 20000, "", {{"m1.txt", lines(300000, 11), true}}},
        {"no volume size",
         1,
         0,
         "x",
         {{"one", lines(200000, 13), false}, {"n", noise(5000), false}}},
        // Pieces of two segments, the first part cut inside the first
        // segment of a piece (at about 1.19 MB): its last segment packed
        // again unprimed, as the whole packed it.
        {"independent pieces, parts cut inside them and the index's room left unfilled",
         2,
         300000,
         "",
         {{"seg.bin", lines(mib * 4 + 300000, 17), false}}},
        {"independent pieces in one part: the index; 1 MiB: none",
         3,
         0,
         "",
         {{"seg.bin", lines(mib * 5 + 5, 19), false}, {"whole.bin", lines(mib, 23), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* sub : {"mem", "j1", "j3"})
            ASSERT_EQ(0, mkdir(dir.file(sub).c_str(), 0755));
        for (const File& f : c.files) write_file(dir.file(f.name), f.data);
        std::vector<std::string> expected = in_memory(c, dir);
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            std::vector<std::string> got = pipelined(c, dir, threads);
            ASSERT_EQ(expected.size(), got.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(expected[i] == got[i]) << "volume " << i << " differs";
        }
        if (c.volume_size) {
            EXPECT_GT(expected.size(), 2u) << "split more than once";
        }
    }
}

namespace {

// The index of a parsed entry; `versions` gets the version of each index
// header.
SegmentIndex index_of(const ParsedHeader& h, std::vector<SegmentSpan>& room,
                      std::vector<int>* versions) {
    SegmentIndex index;
    room.resize(64);
    index.spans = room.data();
    index.room = room.size();
    for (const std::string& x : h.extended) {
        const uint8_t* d = reinterpret_cast<const uint8_t*>(x.data());
        if (parse_segment_index(d, x.size(), crc32_of(d, x.size()), &index))
            versions->push_back(d[4]);
    }
    return index;
}

}  // namespace

// A file of several segments, binary and without a password, gets an index
// whose every segment decodes alone to its bytes and their CRC; a file of
// one segment, a text or a garbled file, and the parts of a split file get
// none that a reader takes (a first part keeps its reserved room unfilled).
TEST(PackPipeline, WholeEntriesOfIndependentSegmentsCarryTheirIndex) {
    const std::size_t mib = 1 << 20;
    // Of 512 KiB, each two packing segments: nine of them.
    const std::string seg = lines(mib * 4 + 4321, 29);
    const struct {
        const char* name;
        const char* password;
        uint64_t volume_size;
        bool text;
        std::vector<int> versions;  // of the index headers in each part
    } cases[] = {
        {"whole", "", 0, false, {1}},
        {"split", "", 300000, false, {0}},  // then continuations without
        {"text", "", 0, true, {}},
        {"garbled", "pw", 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(0, mkdir(dir.file("j2").c_str(), 0755));
        write_file(dir.file("seg"), seg);
        write_file(dir.file("one"), seg.substr(0, mib / 2));
        Case setup{c.name, 3, c.volume_size, c.password, {{"seg", "", c.text}, {"one", "", false}}};
        std::vector<ParsedHeader> parts;
        for (const std::string& v : pipelined(setup, dir, 2)) {
            ParsedArchive a = parse_archive(v);
            ASSERT_TRUE(a.ok) << a.error;
            for (const ParsedHeader& h : a.entries)
                if (h.name != "dir") parts.push_back(h);
        }
        std::size_t seg_parts = 0;
        for (const ParsedHeader& part : parts) {
            SCOPED_TRACE(part.name + " from " + std::to_string(part.extended_position));
            std::vector<SegmentSpan> room;
            std::vector<int> versions;
            SegmentIndex index = index_of(part, room, &versions);
            bool first_of_seg = part.name == "seg" && seg_parts++ == 0;
            EXPECT_EQ(first_of_seg ? c.versions : std::vector<int>{}, versions);
            bool usable = segment_index_fits(index, part.original_size, part.packed_size);
            EXPECT_EQ(first_of_seg && c.versions == std::vector<int>{1}, usable);
            if (!usable) continue;
            EXPECT_EQ(19u, index.log2_size);
            ASSERT_EQ(9u, index.count);
            for (std::size_t k = 0; k < index.count; ++k) {
                SCOPED_TRACE(k);
                std::size_t size = std::size_t(1) << index.log2_size;
                std::size_t at = k * size, n = std::min(size, seg.size() - at);
                uint64_t end = k + 1 < index.count ? index.spans[k + 1].first_bit
                                                   : uint64_t(part.data.size()) * 8;
                SlowDecoded alone =
                    slow_decode(bits_between(reinterpret_cast<const uint8_t*>(part.data.data()),
                                             index.spans[k].first_bit, end),
                                n);
                EXPECT_EQ("", alone.fault);
                EXPECT_TRUE(std::string(alone.data.begin(), alone.data.end()) == seg.substr(at, n));
                EXPECT_EQ(crc32_of(seg.data() + at, n), index.spans[k].crc);
            }
        }
        EXPECT_EQ(c.volume_size ? 5u : 1u, seg_parts);
    }
}
