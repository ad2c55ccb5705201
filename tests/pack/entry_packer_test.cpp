#include "pack/entry_packer.h"

#include <gtest/gtest.h>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/segment_index.h"
#include "pack/compress.h"
#include "pack/huff_block.h"
#include "support/slow_decoder.h"

static std::string str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(TextToStored, TurnsCrLfIntoLfOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"}, {"a\nb", "a\nb"}, {"a\rb", "a\rb"},  // a CR alone is data
        {"a\r\r\nb", "a\r\nb"},  // only the CR right before the LF goes
        {"end\r", "end\r"},      // a CR at the very end stays
        {"\r\n\r\n", "\n\n"},     {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.out, str(text_to_stored(c.in)));
    }
}

// Cut 4 is the hard one: the first chunk is "one\r", and only the second call, seeing the LF, can
// tell that the CR must go. Cuts 0 and 17 give one call an empty chunk.
TEST(TextToStored, CrLfSplitBetweenChunks) {
    const std::string text = "one\r\ntwo\r\rthree\r\n";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes out(text.size() + 1);
        bool cr = false;
        auto p = reinterpret_cast<const uint8_t*>(text.data());
        std::size_t n = text_to_stored(p, cut, out.data(), &cr);
        n += text_to_stored(p + cut, text.size() - cut, out.data() + n, &cr);
        // The text ends in LF, so no CR may still be pending after the second call, wherever the
        // cut was.
        EXPECT_FALSE(cr);
        out.resize(n);
        EXPECT_EQ("one\ntwo\r\rthree\n", str(out));
    }
}

TEST(Garble, KeysRunOverThePasswordAndUndoThemselves) {
    Bytes data(7, 0);
    std::size_t pos = 0;
    garble(data.data(), data.size(), "abc", 0x10, &pos);
    // Zero bytes show the keys: modifier + password character, cycling.
    EXPECT_EQ((Bytes{0x71, 0x72, 0x73, 0x71, 0x72, 0x73, 0x71}), data);
    // Seven bytes over three characters: the position wraps with the password (7 % 3 = 1) and is
    // no byte count.
    EXPECT_EQ(1u, pos);
    // Garbling is an XOR, so a second pass restores the data only if it starts at the same
    // password character.
    pos = 0;
    garble(data.data(), data.size(), "abc", 0x10, &pos);
    EXPECT_EQ(Bytes(7, 0), data);

    // Key sums wrap at 256.
    Bytes one{0xFF};
    pos = 0;
    // 0xF0 + 0x20 = 0x110, of which the low byte 0x10 is the key.
    garble(one.data(), 1, "\xF0", 0x20, &pos);
    EXPECT_EQ(0xFF ^ 0x10, one[0]);
}

TEST(Garble, PiecesGiveTheSameAsTheWhole) {
    Bytes whole(100), pieces;
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(i * 7);
    pieces = whole;
    std::size_t pos = 0;
    garble(whole.data(), whole.size(), "Geheim", 0x33, &pos);
    pos = 0;
    // Pieces of 1, 2, 3... bytes start at 0, 1, 3, 6, 10, so the password is entered at changing
    // characters; the last piece, at 91, is cut to the 9 bytes left.
    for (std::size_t at = 0, n = 1; at < pieces.size(); at += n, ++n)
        garble(pieces.data() + at, std::min(n, pieces.size() - at), "Geheim", 0x33, &pos);
    EXPECT_EQ(whole, pieces);
}

TEST(PackPart, StoredFieldsSizesAndCrc) {
    EntrySource s;
    s.name = "SUB\\DATA.BIN";
    s.method = 0;
    s.timestamp = 0x12345678;
    s.file_mode = 0x21;
    const std::string data = "payload bytes";
    auto p = reinterpret_cast<const uint8_t*>(data.data());
    PackedEntry e = pack_part(s, p, data.size(), 0, false);
    EXPECT_EQ(0, e.header.method);
    EXPECT_EQ(0, e.header.flags);
    EXPECT_EQ(data.size(), e.header.packed_size);
    EXPECT_EQ(data.size(), e.header.original_size);
    EXPECT_EQ(crc32_of(p, data.size()), e.header.file_crc);
    EXPECT_EQ(data, str(e.data));
    EXPECT_EQ(0x12345678u, e.header.timestamp);
    EXPECT_EQ(0x21, e.header.file_mode);

    // A continuation that goes on: both volume flags and its position.
    e = pack_part(s, p, 4, 9, true);
    // The position 9 brings FLAG_EXTFILE, the final true brings FLAG_VOLUME.
    EXPECT_EQ(FLAG_VOLUME | FLAG_EXTFILE, e.header.flags);
    EXPECT_EQ(9u, e.header.extended_position);
    EXPECT_EQ(crc32_of(p, 4), e.header.file_crc) << "the CRC of this part alone";
}

TEST(PackPart, CompressionOnlyWhereItPays) {
    EntrySource s;
    s.name = "X";
    for (int method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        s.method = method;
        // Random-looking bytes never shrink; they must come out stored.
        Bytes noise(300);
        uint32_t x = 1;
        // A fixed seed gives the same bytes in each run; the top byte is taken because the low
        // bits of such a generator repeat early.
        for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
        PackedEntry e = pack_part(s, noise.data(), noise.size(), 0, false);
        EXPECT_EQ(0, e.header.method);
        EXPECT_EQ(noise, e.data);
        // Repetitive bytes shrink once a compressor is there; either way the
        // sizes and the method agree.
        Bytes same(5000, 'a');
        e = pack_part(s, same.data(), same.size(), 0, false);
        EXPECT_EQ(e.data.size(), e.header.packed_size);
        EXPECT_EQ(5000u, e.header.original_size);
        if (e.header.method == 0)
            EXPECT_EQ(same, e.data);
        else
            EXPECT_LT(e.data.size(), same.size());
    }
}

TEST(PackPart, GarbledDataStartsThePasswordAfresh) {
    EntrySource s;
    s.name = "X";
    s.method = 0;
    s.password = "pw";
    s.garble_modifier = 0x40;
    Bytes zeros(5, 0);
    PackedEntry e = pack_part(s, zeros.data(), zeros.size(), 0, false);
    EXPECT_EQ(FLAG_GARBLED, e.header.flags);
    EXPECT_EQ(0x40, e.header.garble_modifier);
    EXPECT_EQ(crc32_of(zeros.data(), 5), e.header.file_crc) << "the CRC of the plain data";
    // 0x40 + 'p' (0x70) = 0xB0 and 0x40 + 'w' (0x77) = 0xB7, in turn.
    EXPECT_EQ((Bytes{0xB0, 0xB7, 0xB0, 0xB7, 0xB0}), e.data);
    // Position 5 is odd: keys counted from the start of the file would begin with 'w' and give
    // 0xB7.
    e = pack_part(s, zeros.data(), 3, 5, false);
    EXPECT_EQ(0xB0, e.data[0]) << "every part begins with the first character";
}

TEST(PackPart, AdjustSeesTheFinishedPart) {
    EntrySource s;
    s.name = "X";
    s.method = 0;
    // The '!' ends up behind "ab", so the hook runs when the data is already in place, and its
    // changes survive.
    s.adjust = [](PackedEntry& e) {
        e.header.min_version = 6;
        e.data.push_back('!');
    };
    PackedEntry e = pack_part(s, reinterpret_cast<const uint8_t*>("ab"), 2, 0, false);
    EXPECT_EQ(6, e.header.min_version);
    EXPECT_EQ("ab!", str(e.data));
}

TEST(EntriesWithoutData, DirectoryAndLabel) {
    PackedEntry d = directory_entry("A\\B", 0x11112222, 0x10);
    EXPECT_EQ(TYPE_DIRECTORY, d.header.file_type);
    EXPECT_EQ(0x10, d.header.file_mode);
    EXPECT_EQ(0u, d.header.packed_size);
    EXPECT_EQ(0u, d.header.original_size);
    EXPECT_EQ(0u, d.header.file_crc);
    EXPECT_TRUE(d.data.empty());
    PackedEntry l = label_entry("DISK1", 0x11112222);
    EXPECT_EQ(TYPE_LABEL, l.header.file_type);
    EXPECT_EQ(0x08, l.header.file_mode);
    EXPECT_EQ("DISK1", l.header.name);
}

// Parts of 4 GiB and more: the header's 32-bit fields take the low words,
// the record the high ones; a header written before its sizes are known
// keeps its length when they are filled in, since it is patched in place.
TEST(PartHeader, SizesAndPositionsPastFourGigabytesGoToTheRecord) {
    auto record_of = [](const HeaderRecord& h) {
        PosixRecord r;
        EXPECT_EQ(1u, h.extended.size());
        if (!h.extended.empty())
            parse_posix_record(h.extended[0].data.data(), h.extended[0].data.size(), &r);
        return r;
    };
    EntrySource s;
    s.name = "BIG.DAT";
    s.permissions = 0644;
    s.extras.has_high = true;
    HeaderRecord h = part_header(s, (5ull << 32) + 16, true);
    EXPECT_EQ(FLAG_EXTFILE | FLAG_VOLUME, h.flags);
    EXPECT_EQ(16u, h.extended_position);
    EXPECT_EQ(5u, record_of(h).extras.resume_high);
    std::size_t before = encode_header(h).size();
    ASSERT_TRUE(set_part_sizes(h, (1ull << 32) + 3, (2ull << 32) + 4));
    EXPECT_EQ(before, encode_header(h).size());
    EXPECT_EQ(3u, h.original_size);
    EXPECT_EQ(4u, h.packed_size);
    PosixRecord r = record_of(h);
    EXPECT_EQ(1u, r.extras.original_high);
    EXPECT_EQ(2u, r.extras.packed_high);
    EXPECT_EQ(5u, r.extras.resume_high);

    // Without room for the high words, or without a record, only sizes
    // that fit 32 bits can be set.
    EntrySource narrow = s;
    narrow.extras.has_high = false;
    for (int permissions : {0644, -1}) {
        SCOPED_TRACE(permissions);
        narrow.permissions = permissions;
        HeaderRecord n = part_header(narrow, 0, false);
        EXPECT_TRUE(set_part_sizes(n, UINT32_MAX, 7));
        EXPECT_EQ(UINT32_MAX, n.original_size);
        EXPECT_FALSE(set_part_sizes(n, 1ull << 32, 7));
    }
}

// Only the first part of a compressed binary entry without a password, of
// more than 512 KiB, reserves an index; the room reserved is filled only by
// as many segments as it was reserved for.
TEST(SegmentIndexRoom, ReservedForWholeIndependentEntriesAndFilledOnlyWhenItFits) {
    struct Case {
        const char* name;
        int method;
        uint8_t file_type;
        const char* password;
        uint64_t position, size;
        std::size_t segments;
    };
    const uint64_t mib = 1 << 20;
    const Case cases[] = {
        {"just above 512 KiB", 1, TYPE_BINARY, "", 0, mib / 2 + 1, 3},
        {"512 KiB", 1, TYPE_BINARY, "", 0, mib / 2, 0},
        {"past 4 GiB", 3, TYPE_BINARY, "", 0, uint64_t(5) << 30, 5120},
        {"text", 2, TYPE_TEXT, "", 0, 3 * mib, 0},
        {"garbled", 1, TYPE_BINARY, "pw", 0, 3 * mib, 0},
        {"stored", 0, TYPE_BINARY, "", 0, 3 * mib, 0},
        {"a continuation", 1, TYPE_BINARY, "", 5, 3 * mib, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntrySource s;
        s.method = c.method;
        s.file_type = c.file_type;
        s.password = c.password;
        IndexShape shape = index_shape(s, c.position, c.size);
        EXPECT_EQ(c.segments, shape.segments);
        EXPECT_EQ(c.segments != 0, shape.log2 != 0);
    }
    // 5,461 segments take two headers; the room keeps its size when filled.
    const std::size_t n = SEGMENT_INDEX_SPANS_MAX + 1;
    const IndexShape shape{20, n};
    std::vector<SegmentSpan> spans(n);
    for (std::size_t i = 0; i < n; ++i) spans[i] = {i * 1000, 0xABCD};
    HeaderRecord h = part_header(EntrySource{}, 0, false);
    std::size_t before = encode_header(h).size();
    for (ExtendedHeader& x : unfilled_segment_index(shape)) h.extended.push_back(x);
    ASSERT_EQ(2u, h.extended.size());
    std::size_t reserved = encode_header(h).size();
    EXPECT_EQ(before + 2 * (2 + SEGMENT_INDEX_FIXED + 4) + n * SEGMENT_INDEX_SPAN, reserved);
    HeaderRecord fewer = h;
    fill_segment_index(fewer, shape, std::vector<SegmentSpan>(spans.begin(), spans.end() - 1));
    EXPECT_TRUE(encode_header(fewer) == encode_header(h)) << "a file that became shorter";
    fill_segment_index(h, shape, spans);
    EXPECT_EQ(reserved, encode_header(h).size());
    std::vector<SegmentSpan> room(n);
    SegmentIndex index{room.data(), n};
    for (const ExtendedHeader& x : h.extended)
        EXPECT_TRUE(parse_segment_index(x.data.data(), x.data.size(),
                                        crc32_of(x.data.data(), x.data.size()), &index));
    EXPECT_TRUE(segment_index_fits(index, n << 20, n * 1000));
    EXPECT_EQ(spans[n - 1].first_bit, room[n - 1].first_bit);
}

namespace {

// 20,000 random bytes over and over: a segment primed with the window
// before it starts with matches, one that is not with 20,000 literals.
Bytes repeating(std::size_t n) {
    Bytes pattern(20000);
    uint32_t seed = 99;
    for (uint8_t& b : pattern) b = uint8_t((seed = seed * 1103515245 + 12345) >> 23);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = pattern[i % pattern.size()];
    return out;
}

}  // namespace

// An entry's index has segments of 256 KiB up to 4 MiB, of 512 KiB up to
// 8 MiB, of 1 MiB above; none at 512 KiB or less. Only the packing segment
// that begins one of the index's segments is unprimed: the data is the
// packing segments coded with exactly those primed, and each of the
// index's segments decodes alone from its first bit to the next one's,
// with its CRC.
TEST(SegmentIndex, SegmentsOfTheEntrysOwnSizeAndOnlyTheirFirstsUnprimed) {
    const std::size_t kib = 1 << 10, mib = 1 << 20;
    struct Case {
        std::size_t size;
        unsigned log2;  // 0: no index
        std::size_t segments;
    };
    const Case cases[] = {
        {512 * kib, 0, 0},    {512 * kib + 1, 18, 3}, {mib + 1, 18, 5},
        {4 * mib, 18, 16},    {4 * mib + 1, 19, 9},   {8 * mib - 3 * kib, 19, 16},
        {8 * mib + 1, 20, 9}, {40 * mib + 5, 20, 41},
    };
    const Bytes data = repeating(40 * mib + 5);
    EntrySource s;
    s.method = 3;
    s.file_type = TYPE_BINARY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        PackedEntry e = pack_part(s, data.data(), c.size, 0, false);
        ASSERT_EQ(3, e.header.method);
        // The oracle: each packing segment coded on its own, primed unless
        // it begins one of the index's segments (with no index: unless it is
        // the first).
        const std::size_t per_segment = c.log2 ? std::size_t(1) << (c.log2 - 18) : SIZE_MAX;
        Bytes expected;
        BitWriter bits{&expected};
        for (std::size_t at = 0, k = 0; at < c.size; at += 256 * kib, ++k) {
            std::size_t prefix = k % per_segment == 0 ? 0 : std::min<std::size_t>(at, 26624);
            std::size_t n = std::min(256 * kib, c.size - at);
            append_bits(bits, compress_segment(3, data.data() + at - prefix, prefix, n));
        }
        bits.flush();
        EXPECT_TRUE(expected == e.data);
        std::vector<SegmentSpan> room(64);
        SegmentIndex index{room.data(), room.size()};
        for (const ExtendedHeader& x : e.header.extended)
            parse_segment_index(x.data.data(), x.data.size(),
                                crc32_of(x.data.data(), x.data.size()), &index);
        EXPECT_EQ(c.log2 != 0, index.seen);
        EXPECT_EQ(c.log2 != 0, segment_index_fits(index, c.size, e.data.size()));
        if (c.log2 == 0) continue;
        EXPECT_EQ(c.log2, index.log2_size);
        ASSERT_EQ(c.segments, index.count);
        const std::size_t segment_size = std::size_t(1) << c.log2;
        for (std::size_t k = 0; k < index.count; ++k) {
            SCOPED_TRACE(k);
            std::size_t at = k * segment_size, n = std::min(segment_size, c.size - at);
            uint64_t end = k + 1 < index.count ? room[k + 1].first_bit : e.data.size() * 8;
            SlowDecoded alone = slow_decode(bits_between(e.data.data(), room[k].first_bit, end), n);
            EXPECT_EQ("", alone.fault);
            EXPECT_TRUE(alone.data == Bytes(data.begin() + std::ptrdiff_t(at),
                                            data.begin() + std::ptrdiff_t(at + n)));
            if (k + 1 < index.count) {
                EXPECT_EQ(end - room[k].first_bit, alone.bits_used);
            }
            EXPECT_EQ(crc32_of(data.data() + at, n), room[k].crc);
        }
    }
}
