/*
 * Checks how the segment index of an entry is put together from one or more extended headers and
 * when it may be used. Each header's data goes through parse_segment_index in turn, and all of
 * them add to one SegmentIndex, so their order matters. A fault in one of them marks the whole
 * index as broken. segment_index_fits then compares the finished index with the entry's original
 * and packed sizes.
 */
#include "archive/segment_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/crc32.h"

using namespace std::string_literals;

namespace {

// Headers' data as read from an entry, each with its stored CRC.
struct Header {
    // Data and CRC are kept apart so that a test can pair sound data with a CRC that does not
    // belong to it.
    std::string data;
    uint32_t crc;
};
Header header(const std::string& data) {
    return {data, crc32_of(data.data(), data.size())};
}

struct Gathered {
    // index.spans points into this vector's storage. Returning a Gathered from gather keeps that
    // storage, but a copy's index would still point into the original's vector.
    std::vector<SegmentSpan> room;
    SegmentIndex index;
    // True says only that the header carries the index tag; a broken index header is answered with
    // true as well.
    std::vector<bool> ours;  // per header: parse_segment_index's answer
};
Gathered gather(const std::vector<Header>& headers, std::size_t room = 16) {
    Gathered g;
    // The vector must have its final size before its address is taken, since a later resize could
    // move the storage.
    g.room.resize(room);
    g.index.spans = g.room.data();
    g.index.room = room;
    for (const Header& h : headers)
        g.ours.push_back(parse_segment_index(reinterpret_cast<const uint8_t*>(h.data.data()),
                                             h.data.size(), h.crc, &g.index));
    return g;
}

// Makes n rising positions that start at bit 0. From the fourth on, 2^33 is added, so element 3 is
// at 18,000,000 + 8,589,934,592 and a position cut to 32 bits would be noticed. The CRCs differ in
// their low digits, which shows up swapped spans.
std::vector<SegmentSpan> spans(std::size_t n) {
    std::vector<SegmentSpan> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = {i * 6000000 + (i > 2 ? uint64_t(1) << 33 : 0), uint32_t(0xC0DE0000 + i)};
    return s;
}

}  // namespace

// The bytes of version 1, field by field, as another writer would write them.
TEST(SegmentIndex, ReadsEachFieldAtItsOffset) {
    // The fixed part takes ten bytes: tag, version at offset 4, segment size at 5, and first
    // segment number at 6. Each span then takes 8 + 4 bytes, so this header has 34.
    std::string data = "VZIX"s + "\x01"s +                    // version
                       "\x14"s +                              // 2^20 bytes a segment
                       "\x00\x00\x00\x00"s +                  // from segment 0
                       "\x00\x00\x00\x00\x00\x00\x00\x00"s    // first bit 0
                       + "\x78\x56\x34\x12"s                  // CRC 0x12345678
                       + "\x01\x02\x03\x04\x05\x00\x00\x00"s  // bit 0x0504030201
                       + "\xEF\xBE\xAD\xDE"s;                 // CRC 0xDEADBEEF
    Gathered g = gather({header(data)});
    ASSERT_TRUE(g.ours[0]);
    EXPECT_TRUE(g.index.seen);
    EXPECT_FALSE(g.index.broken);
    EXPECT_EQ(20u, g.index.log2_size);
    ASSERT_EQ(2u, g.index.count);
    EXPECT_EQ(0u, g.index.spans[0].first_bit);
    EXPECT_EQ(0x12345678u, g.index.spans[0].crc);
    EXPECT_EQ(0x0504030201u, g.index.spans[1].first_bit);
    EXPECT_EQ(0xDEADBEEFu, g.index.spans[1].crc);
    EXPECT_EQ(data, encode_segment_index(20, 0, g.index.spans, 2));
}

// An entry's index over several headers, as the writer splits it, and
// whether it fits the entry's sizes.
TEST(SegmentIndex, HeadersInOrderMakeOneIndexThatFitsItsEntry) {
    std::vector<SegmentSpan> all = spans(7);
    // The second index header says it starts at segment 4, exactly the number of spans gathered so
    // far. The foreign record in front is passed over without harm to the index.
    Gathered g = gather({header("VZPX\x01\xA4\x01"s),  // a POSIX record: not ours
                         header(encode_segment_index(20, 0, all.data(), 4)),
                         header(encode_segment_index(20, 4, all.data() + 4, 3))});
    EXPECT_EQ((std::vector<bool>{false, true, true}), g.ours);
    ASSERT_FALSE(g.index.broken);
    ASSERT_EQ(7u, g.index.count);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(all[i].first_bit, g.index.spans[i].first_bit);
        EXPECT_EQ(all[i].crc, g.index.spans[i].crc);
    }
    // The last segment starts at bit 8,625,934,592, which is byte 1,078,241,824. One byte more is
    // the smallest packed size that still contains its start.
    const uint64_t mib = 1 << 20, packed = all[6].first_bit / 8 + 1;
    struct Case {
        const char* name;
        uint64_t original, packed;
        bool fits;
    };
    // The number of segments is the original size divided by 1 MiB, rounded up: 6 MiB + 1 byte
    // needs seven, 7 MiB + 1 byte needs eight, and 6 MiB needs only six. The index has seven
    // spans.
    const Case cases[] = {
        {"the last segment one byte", 6 * mib + 1, packed, true},
        {"the last segment whole", 7 * mib, packed, true},
        {"a segment more than the index", 7 * mib + 1, packed, false},
        {"a segment less", 6 * mib, packed, false},
        {"the last segment begins behind the data", 7 * mib, packed - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fits, segment_index_fits(g.index, c.original, c.packed));
    }
    // One segment is no index: such an entry decodes as it always did.
    Gathered one = gather({header(encode_segment_index(20, 0, all.data(), 1))});
    EXPECT_FALSE(one.index.broken);
    EXPECT_FALSE(segment_index_fits(one.index, mib, packed));
    EXPECT_FALSE(segment_index_fits(gather({}).index, 2 * mib, packed));
}

// Anything wrong in any of its headers leaves the entry without an index.
TEST(SegmentIndex, AnyFaultMeansNoIndex) {
    std::vector<SegmentSpan> s = spans(4);
    std::string good = encode_segment_index(20, 0, s.data(), 4);
    // Changes a copy of the good data and computes the CRC afterwards, so the header is refused
    // for the changed field and not for its CRC.
    auto spoiled = [&](std::function<void(std::string&)> change) {
        std::string d = good;
        change(d);
        return header(d);
    };
    auto falling = s;
    // Gives 5,999,999 after 6,000,000. Positions must rise strictly, so the equal pair below is
    // refused too.
    falling[2].first_bit = falling[1].first_bit - 1;
    auto equal = s;
    equal[2].first_bit = equal[1].first_bit;
    auto late_start = s;
    // Eight bits is one whole byte, yet the first segment must start at bit 0 exactly.
    late_start[0].first_bit = 8;
    struct Case {
        const char* name;
        std::vector<Header> headers;
        std::size_t room;
    };
    // A following header must start where the last one ended: after two spans only segment 2 is
    // accepted, while 3 leaves a gap and 1 repeats a span. The last case shows that broken stays
    // set even when a sound header comes afterwards.
    const Case cases[] = {
        {"a CRC that does not match", {{good, crc32_of(good.data(), good.size()) ^ 1}}, 16},
        {"version 0: room reserved and not filled",
         {header(encode_segment_index(20, 0, nullptr, 4))},
         16},
        {"a later version", {spoiled([](std::string& d) { d[4] = 2; })}, 16},
        {"a span cut short", {spoiled([](std::string& d) { d.pop_back(); })}, 16},
        {"no spans", {header(good.substr(0, SEGMENT_INDEX_FIXED))}, 16},
        {"only the tag", {header("VZIX")}, 16},
        {"segments of 2^0 bytes", {spoiled([](std::string& d) { d[5] = 0; })}, 16},
        {"segments of 2^32 bytes", {spoiled([](std::string& d) { d[5] = 32; })}, 16},
        {"the first header not from segment 0", {spoiled([](std::string& d) { d[6] = 1; })}, 16},
        {"positions that fall", {header(encode_segment_index(20, 0, falling.data(), 4))}, 16},
        {"two segments at one position",
         {header(encode_segment_index(20, 0, equal.data(), 4))},
         16},
        {"the first segment not at bit 0",
         {header(encode_segment_index(20, 0, late_start.data(), 4))},
         16},
        {"more spans than the room", {header(good)}, 3},
        {"a second header that skips a segment",
         {header(encode_segment_index(20, 0, s.data(), 2)),
          header(encode_segment_index(20, 3, s.data() + 2, 2))},
         16},
        {"a second header that repeats one",
         {header(encode_segment_index(20, 0, s.data(), 2)),
          header(encode_segment_index(20, 1, s.data() + 1, 3))},
         16},
        {"a second header of another segment size",
         {header(encode_segment_index(20, 0, s.data(), 2)),
          header(encode_segment_index(21, 2, s.data() + 2, 2))},
         16},
        {"a good header behind a broken one",
         {header(encode_segment_index(20, 0, nullptr, 2)),
          header(encode_segment_index(20, 2, s.data() + 2, 2))},
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gathered g = gather(c.headers, c.room);
        // Even a broken header is claimed by its tag, so the fault is reported through
        // index.broken and not through the return value.
        for (bool ours : g.ours) EXPECT_TRUE(ours);
        EXPECT_TRUE(g.index.broken);
        // These sizes suit four segments of 1 MiB, with far more packed data than the positions
        // need, so a refusal here is due to the broken index alone.
        EXPECT_FALSE(segment_index_fits(g.index, 4 << 20, uint64_t(1) << 40));
    }
    // The unspoiled form is sound, so each case above shows its own fault.
    Gathered g = gather({header(good)});
    EXPECT_FALSE(g.index.broken);
    EXPECT_TRUE(segment_index_fits(g.index, 4 << 20, uint64_t(1) << 40));
}

// A full header holds as many spans as the size word allows.
TEST(SegmentIndex, AFullHeaderFitsTheSizeWord) {
    std::vector<SegmentSpan> s(SEGMENT_INDEX_SPANS_MAX);
    // Positions 9000 bits apart keep the order strict from bit 0 on, as the parser demands.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = {uint64_t(i) * 9000, uint32_t(i)};
    std::string data = encode_segment_index(20, 0, s.data(), s.size());
    EXPECT_LE(data.size(), EXTENDED_DATA_MAX);
    // Together with the line above, this pins the constant from both sides: the full header fits,
    // and one more span would not.
    EXPECT_GT(data.size() + SEGMENT_INDEX_SPAN, EXTENDED_DATA_MAX);
    // The room is exactly the number of spans, which must be enough; only a span beyond it breaks
    // the index.
    Gathered g = gather({header(data)}, s.size());
    EXPECT_FALSE(g.index.broken);
    EXPECT_EQ(s.size(), g.index.count);
}
