#include "decode/window.h"

#include <gtest/gtest.h>

#include <random>

#include "archive/crc32.h"
#include "decode/bit_input.h"
#include "decode/decode_fixture.h"
#include "decode/stream_builder.h"
#include "host/clock.h"
#include "host/run_end.h"
#include "pack/compress.h"
#include "report/progress.h"
#include "runtime/cp437.h"

using WindowTest = EntryFixture;

namespace {
// The bytes a token list stands for, expanded the plain way.
std::vector<uint8_t> expand(const std::vector<BlockSpec>& blocks) {
    std::vector<uint8_t> out;
    for (const BlockSpec& b : blocks)
        for (const StreamToken& t : b.tokens) {
            if (t.length == 0) {
                out.push_back(uint8_t(t.value));
                continue;
            }
            for (int i = 0; i < t.length; ++i) {
                std::size_t from = out.size() - t.value - 1;
                out.push_back(from < out.size() ? out[from] : 0);
            }
        }
    return out;
}

std::vector<uint8_t> text(const char* s) {
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

std::vector<StreamToken> pattern_literals(std::size_t n) {
    std::vector<StreamToken> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(literal(uint8_t(i * 7 + i / 251)));
    return t;
}

std::vector<StreamToken> concat(std::vector<StreamToken> a, const std::vector<StreamToken>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A char code with lengths 1..16 (and 16 again) on the symbols given,
// every other symbol absent.
std::vector<int> chain_lengths(const std::vector<int>& symbols) {
    std::vector<int> lengths(510, 0);
    for (std::size_t i = 0; i < symbols.size(); ++i)
        lengths[std::size_t(symbols[i])] = i + 1 < symbols.size() ? int(i) + 1 : int(i);
    return lengths;
}

// Random data with matches near and far, as tokens of several blocks.
std::vector<BlockSpec> random_blocks(std::mt19937& rng, std::size_t size) {
    std::vector<BlockSpec> blocks(1);
    std::size_t made = 0;
    while (made < size) {
        if (blocks.back().tokens.size() > 20000 && rng() % 2) blocks.emplace_back();
        auto& t = blocks.back().tokens;
        unsigned kind = rng() % 8;
        if (made < 300 || kind < 3) {
            t.push_back(literal(uint8_t("abcdefgh\n "[rng() % 10])));
            ++made;
        } else {
            int length = 3 + int(rng() % (kind == 7 ? 254 : 20));
            unsigned far = unsigned(made < 26623 ? made : 26623);
            unsigned p = kind == 4 ? rng() % 4 : rng() % far;
            t.push_back(match(length, p));
            made += std::size_t(length);
        }
    }
    return blocks;
}

// The counts that the progress figures showed, apart from the zeros: each
// figure is overwritten by backspaces before the next.
std::string shown_counts(const std::string& shown) {
    std::string counts;
    for (std::size_t at = 0; at < shown.size();) {
        std::size_t bs = shown.find('\b', at);
        std::string field = shown.substr(at, bs - at);
        field.erase(0, field.find_first_not_of(' '));
        if (!field.empty() && field != "0") counts += (counts.empty() ? "" : " ") + field;
        at = shown.find_first_not_of('\b', bs);
    }
    return counts;
}

}  // namespace

TEST_F(WindowTest, HandMadeStreamsDecodeToTheirBytes) {
    std::vector<StreamToken> overflow_tokens;
    std::vector<int> chain = {'e', 't', 'a', 'o', 'i', 'n', 's', 'h', 'r',
                              'd', 'l', 'u', 'c', 'm', 'w', 'f', 'g'};
    for (int s : chain) overflow_tokens.push_back(literal(uint8_t(s)));
    for (int s : {'g', 'f', 'w', 'm', 'g'}) overflow_tokens.push_back(literal(uint8_t(s)));

    std::vector<StreamToken> zero_runs;  // gaps of 1, 2, 4, 19, 24 and 400 absent symbols
    for (int s : {0x20, 0x22, 0x25, 0x2A, 0x3E, 0x57, 0x1E8 - 253 + 253})
        zero_runs.push_back(literal(uint8_t(s & 0xFF)));
    zero_runs.push_back(match(200, 3));

    struct Case {
        const char* name;
        std::vector<BlockSpec> blocks;
    };
    const Case cases[] = {
        {"literals", {{literals_of(text("hello, world\n"))}}},
        {"a single literal symbol: no bits per character",
         {{literals_of(std::vector<uint8_t>(3000, 'x'))}}},
        {"one position symbol", {{{literal('a'), literal('b'), match(10, 1), match(5, 1)}}}},
        {"position 0, length 256", {{{literal('Q'), match(256, 0), literal('R')}}}},
        {"a block size of 0 is 65,536",
         {{pattern_literals(65536), {}, {}, 0}, {literals_of(text("tail"))}}},
        {"zero runs of every kind", {{zero_runs}}},
        {"16-bit character codes", {{overflow_tokens, chain_lengths(chain)}}},
        {"a match across the window's end",
         {{concat(pattern_literals(26620), {match(10, 100), match(30, 20), literal('z')})}}},
        {"position 26,623: the byte one window back",
         {{concat(pattern_literals(26624), {match(40, 26623), literal('y'), match(3, 2)})}}},
        {"a literal fills the window at the end", {{pattern_literals(26624)}}},
        {"two blocks", {{literals_of(text("first ")), {}, {}, -1}, {{literal('s'), match(20, 6)}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expect = expand(c.blocks);
        ReferenceInput in = input_of(build_stream(c.blocks), uint32_t(expect.size()));
        ReferenceResult fast = run_window(in);
        EXPECT_TRUE(expect == fast.output) << fast.output.size() << " of " << expect.size();
        EXPECT_FALSE(fast.bad_table);
        ReferenceResult slow = ReferenceDecoder(in).run();
        expect_same(fast, slow);
    }
}

TEST_F(WindowTest, SizeZeroWritesNothingButTakesTwoBytes) {
    ReferenceInput in = input_of({1, 2, 3, 4}, 0);
    ReferenceResult fast = run_window(in);
    EXPECT_TRUE(fast.output.empty());
    EXPECT_EQ(2u, fast.packed_left);
    EXPECT_EQ(2u, fast.file_bytes_read);
}

TEST_F(WindowTest, BadTableInTheSecondBlockDropsTheUnfinishedWindow) {
    BitWriter w;
    put_block(w, {pattern_literals(30000)});
    w.put(100, 16);
    put_small_code(w, {1, 1, 1}, 3);  // over-full pre-tree
    ReferenceInput in = input_of(w.finish(), 40000);
    ReferenceResult fast = run_window(in);
    EXPECT_TRUE(fast.bad_table);
    EXPECT_EQ(std::size_t(WINDOW_SIZE), fast.output.size());
    EXPECT_EQ("Korrupte Daten, ", messages());
    expect_same(fast, ReferenceDecoder(in).run());
}

// Damaged and garbled streams: valid streams with bits flipped, cut short,
// or read with a wrong password. Every observable result equals the slow
// decoder's: bytes, bad tables, bytes taken, archive position, password.
TEST_F(WindowTest, DamagedStreamsDecodeAsTheSlowDecoderDoes) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        std::size_t size = 200 + rng() % (round % 10 == 0 ? 120000 : 9000);
        std::vector<BlockSpec> blocks = random_blocks(rng, size);
        std::vector<uint8_t> expect = expand(blocks);
        ReferenceInput in = input_of(build_stream(blocks), uint32_t(expect.size()));
        in.file.resize(in.file.size() + 3);  // bytes of the next header
        int kind = round % 4;
        if (kind == 1 || kind == 3)
            for (int flips = 1 + int(rng() % 3); flips > 0; --flips)
                in.file[rng() % in.file.size()] ^= uint8_t(1 << (rng() % 8));
        if (kind == 2 || kind == 3) {
            in.garbled = true;
            in.modifier = uint8_t(rng());
            in.password = "geheim";
            if (kind == 2) {  // garbled with the right password: decodes whole
                ungarble(in.file.data(), in.file.size(), in.password.c_str(), in.modifier, 0);
            } else {
                in.password = "falsch";
            }
        }
        bool truncated = round % 7 == 5;
        if (truncated) in.file.resize(in.file.size() / 2);
        if (kind == 3 && !truncated) in.file.resize(in.file.size() - 1);
        in.packed_size = uint32_t(truncated ? in.file.size() * 2 : in.file.size());
        ReferenceResult slow = ReferenceDecoder(in).run();
        if (slow.bad_table && in.garbled) continue;  // the pause: covered once below
        ReferenceResult fast = run_window(in, truncated);
        expect_same(fast, slow);
        if ((kind == 0 || kind == 2) && !truncated) {
            EXPECT_TRUE(expect == fast.output);
        }
    }
}

TEST_F(WindowTest, GarbledBadTablePausesAndBlamesThePassword) {
    BitWriter w;
    w.put(100, 16);
    put_small_code(w, {1, 1, 1}, 3);
    ReferenceInput in = input_of(w.finish(), 500);
    in.garbled = true;
    in.password = "x";
    ungarble(in.file.data(), in.file.size(), "x", in.modifier, 0);
    int32_t t0 = tick_clock();
    ReferenceResult fast = run_window(in);
    int32_t elapsed = tick_clock() - t0;
    EXPECT_TRUE(fast.bad_table);
    EXPECT_GE(elapsed < 0 ? elapsed + 8640000 : elapsed, 490);
    EXPECT_EQ(std::string("Korrupte Daten oder ungültiges Paßwort, "_cp), messages());
    expect_same(fast, ReferenceDecoder(in).run());
}

// With progress_total negative the display shows each count as a number:
// the count after every piece read.
TEST_F(WindowTest, StoredCopyReadsAnAlignedFirstPieceThenWholeChunks) {
    struct Case {
        const char* name;
        std::size_t prefix;
        uint32_t size;
        const char* counts;
    };
    const Case cases[] = {
        {"start at a multiple of 4,096", 4096, 30000, "4096 28672 30000"},
        {"one byte before a multiple", 4095, 30000, "1 24577 30000"},
        {"smaller than the first piece", 10, 100, "100"},
        {"empty", 10, 0, ""},
    };
    run_settings.progress_mode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(c.size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 8));
        open_archive(data, c.prefix);
        open_output();
        ReferenceInput in = input_of(data, 0x80000000u);
        set_entry(in, 0);
        progress_total = -1;
        std::size_t seen = messages().size();
        copy_stored(dec, io);
        std::string shown = messages().substr(seen);
        std::string counts = shown_counts(shown);
        EXPECT_EQ(c.counts, counts);
        EXPECT_EQ(std::string(data.begin(), data.end()), output());
        EXPECT_EQ(0u, io.packed_size);
        EXPECT_EQ(int64_t(c.prefix + c.size), stream_tell(run_state.arc_file));
        close_stream_var(run_state.arc_file);
        close_stream_var(run_state.out_file);
    }
}

TEST_F(WindowTest, StoredCopyUngarblesAcrossChunks) {
    std::vector<uint8_t> plain(60000);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 13);
    std::vector<uint8_t> packed = plain;
    ungarble(packed.data(), packed.size(), "abcdefg", 0x55, 0);
    open_archive(packed, 100);
    open_output();
    ReferenceInput in = input_of(packed, 60000);
    in.garbled = true;
    in.modifier = 0x55;
    in.password = "abcdefg";
    set_entry(in, 0);
    copy_stored(dec, io);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), output());
    EXPECT_EQ(60000u % 7, io.key_pos);
}

// Read and written in large pieces, a long entry still shows its count at
// the end of every chunk and is ungarbled as one stream.
TEST_F(WindowTest, StoredCopyInLargePiecesCountsEveryChunk) {
    std::vector<uint8_t> plain(700001);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7 ^ i >> 9);
    std::vector<uint8_t> packed = plain;
    ungarble(packed.data(), packed.size(), "abcdefg", 0x33, 0);
    run_settings.progress_mode = 0;
    open_archive(packed, 100);
    open_output();
    ReferenceInput in = input_of(packed, 0x80000000u);
    in.garbled = true;
    in.modifier = 0x33;
    in.password = "abcdefg";
    set_entry(in, 0);
    progress_total = -1;
    std::size_t seen = messages().size();
    copy_stored(dec, io);
    std::string expected;
    for (uint32_t done = 4096 - 100; done < plain.size(); done += 24576)
        expected += std::to_string(done) + " ";
    expected += std::to_string(plain.size());
    std::string shown = messages().substr(seen);
    std::string counts = shown_counts(shown);
    EXPECT_EQ(expected, counts);
    EXPECT_TRUE(std::string(plain.begin(), plain.end()) == output());
    EXPECT_EQ(plain.size() % 7, io.key_pos);
    EXPECT_EQ(int64_t(100 + plain.size()), stream_tell(run_state.arc_file));
}

// Where a write fails, the counts end with the chunk that it failed in, as
// when each chunk was written on its own: the full device takes nothing.
TEST_F(WindowTest, StoredCopyThatCannotWriteShowsNoCountPastTheFailure) {
    std::vector<uint8_t> data(100000, 9);
    run_settings.progress_mode = 0;
    open_archive(data, 100);
    run_state.out_file = stream_adopt(open("/dev/full", O_WRONLY), STREAM_WRITE, "FULL");
    ReferenceInput in = input_of(data, 0x80000000u);
    set_entry(in, 0);
    progress_total = -1;
    EXPECT_EQ(Decoded::write_failed, copy_stored(dec, io));
    std::string shown = messages();
    EXPECT_NE(std::string::npos, shown.find("      3996\b")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("28572")) << shown;
    stream_forget(run_state.out_file);
    run_state.out_file = nullptr;
}

// An archive that ends inside the second piece: what the file holds then is
// every whole chunk before the short one, as chunk by chunk.
TEST_F(WindowTest, StoredCopyOfAnArchiveThatEndsLeavesTheWholeChunksBeforeTheEnd) {
    open_truncated(std::vector<uint8_t>(300000, 5));
    open_output();
    ReferenceInput in = input_of({}, 600000);
    in.packed_size = 600000;
    set_entry(in, 0);
    EXPECT_EQ(Decoded::read_failed, copy_stored(dec, io));
    EXPECT_EQ(std::string(4096 + 12 * 24576, 5), output());
}

TEST_F(WindowTest, StoredCopyOfATruncatedArchiveFailsItsRead) {
    open_truncated(std::vector<uint8_t>(5000, 1));
    ReferenceInput in = input_of({}, 9000);
    in.packed_size = 9000;
    set_entry(in, 0);
    EXPECT_EQ(Decoded::read_failed, copy_stored(dec, io));
    EXPECT_EQ("", messages());
}

// The writer's streams, all three methods, over text, noise and runs.
TEST_F(WindowTest, DecodesTheCompressorsStreams) {
    std::mt19937 rng(99);
    std::vector<uint8_t> data;
    const char* words[] = {"Archiv ", "Datei ", "entpacken ", "\r\n", "0123456789 "};
    while (data.size() < 150000) {
        unsigned kind = rng() % 10;
        if (kind < 6) {
            const char* w = words[rng() % 5];
            data.insert(data.end(), w, w + std::strlen(w));
        } else if (kind < 8) {
            for (int i = 0; i < 300; ++i) data.push_back(uint8_t(rng()));
        } else {
            data.insert(data.end(), 1000, uint8_t(rng()));
        }
    }
    for (int method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        std::vector<uint8_t> packed = compress(method, data.data(), data.size());
        ReferenceInput in = input_of(packed, uint32_t(data.size()));
        ReferenceResult fast = run_window(in);
        EXPECT_TRUE(data == fast.output);
        expect_same(fast, ReferenceDecoder(in).run());
    }
}

// Length sets whose sum only wraps to 0 (over-full, or empty) decode through
// what the earlier blocks left in the tables: the decoder builds those
// tables only when such a set comes, from the complete sets before it. Each
// case has such a block after complete ones of every kind (overflow trees,
// single-symbol fills), near the end of the first window so that what it
// decodes to is written; whatever that is, the slow decoder makes the same.
TEST_F(WindowTest, WrappingSetsDecodeThroughWhatTheBlocksBeforeLeft) {
    std::vector<int> chain = {'e', 't', 'a', 'o', 'i', 'n', 's', 'h', 'r',
                              'd', 'l', 'u', 'c', 'm', 'w', 'f', 'g'};
    std::vector<StreamToken> deep;  // every symbol of a 16-deep char code
    for (int s : chain) deep.push_back(literal(uint8_t(s)));
    const BlockSpec lead{pattern_literals(26350)};
    const BlockSpec complete{concat(pattern_literals(50), {match(7, 3), match(40, 1000)})};
    const BlockSpec overflow{deep, chain_lengths(chain)};
    const BlockSpec fill{literals_of(std::vector<uint8_t>(100, 'x'))};
    const std::vector<StreamToken> few = {literal('a'), literal('b'), literal('c'),
                                          literal('d'), match(5, 2),  literal('a')};
    // Sums of 131,072: the third code wraps round to the first's.
    std::vector<int> over_chars(510, 0);
    over_chars['a'] = over_chars['b'] = 1;
    over_chars['c'] = over_chars['d'] = over_chars[5 + 253] = over_chars['z'] = 2;
    const BlockSpec over_char_block{few, over_chars};
    const BlockSpec over_pos_block{few, {}, {1, 1, 2, 2, 2, 2}};

    // A block whose char set is three zero lengths: no code at all.
    auto empty_chars = [](BitWriter& w) {
        w.put(400, 16);
        put_small_code(w, {1, 1}, 3);  // pre-tree: 0 a zero, 1 a run
        w.put(3, 9);
        w.put(0, 3);
        put_small_code(w, {1, 1}, -1);
    };
    auto over_pre = [](BitWriter& w) {
        w.put(400, 16);
        put_small_code(w, {1, 1, 2, 2, 2, 2}, 3);
    };
    // Nineteen zero lengths: no pre-tree, the char lengths read through
    // whatever the small table held.
    auto empty_pre = [](BitWriter& w) {
        w.put(400, 16);
        w.put(19, 5);
        for (int i = 0; i < 19; ++i) w.put(0, i == 3 ? 5 : 3);  // the zero run of 0 after the third
        w.put(20, 9);
        put_small_code(w, {1, 1}, -1);
    };
    // Chars 'a' and 303 (a match of 50) of one bit each; no position code.
    auto empty_positions = [](BitWriter& w) {
        w.put(400, 16);
        put_small_code(w, {0, 0, 1, 1}, 3);  // 2: a run of 20 and more ('0'), 3: length 1 ('1')
        w.put(304, 9);
        w.put(0, 1), w.put('a' - 20, 9), w.put(1, 1);
        w.put(0, 1), w.put(303 - 'a' - 1 - 20, 9), w.put(1, 1);
        w.put(17, 5);
        for (int i = 0; i < 17; ++i) w.put(0, 3);
    };
    struct Case {
        const char* name;
        std::vector<BlockSpec> blocks;
        void (*header)(BitWriter&);  // a hand-made header after them, or none
    };
    const Case cases[] = {
        {"empty char set after an overflow tree", {lead, complete, overflow}, empty_chars},
        {"empty char set after a fill", {lead, overflow, fill}, empty_chars},
        {"empty char set second", {lead}, empty_chars},
        {"over-full chars", {lead, complete, overflow, over_char_block, complete}, nullptr},
        {"over-full positions",
         {lead, overflow, complete, over_pos_block, fill, complete},
         nullptr},
        {"over-full pre-tree", {lead, complete, overflow}, over_pre},
        {"over-full pre-tree after a fill", {lead, complete, fill}, over_pre},
        {"empty pre-tree", {lead, overflow, complete}, empty_pre},
        {"empty position set", {lead, overflow, complete}, empty_positions},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        for (const BlockSpec& b : c.blocks) put_block(w, b);
        if (c.header) c.header(w);
        for (int i = 0; i < 4000; ++i) w.put(rng() & 0xFF, 8);
        ReferenceInput in = input_of(w.finish(), 60000);
        ReferenceResult slow = ReferenceDecoder(in).run();
        ReferenceResult fast = run_window(in);
        expect_same(fast, slow);
    }
}
