#include "decode/code_trees.h"

#include <gtest/gtest.h>

#include "decode/decode_fixture.h"
#include "decode/stream_builder.h"
#include "decode/tree_reads.h"

class CodeTreesTest : public EntryFixture {
protected:
    void SetUp() override {
        EntryFixture::SetUp();
        alloc_code_tables(dec.tables);
        dec.tables.report = msg;  // where the window decoder points it
    }
    void TearDown() override {
        free_code_tables(dec.tables);
        EntryFixture::TearDown();
    }
    bool builds(const std::vector<uint8_t>& lengths) {
        return build_table(dec.tables, int(lengths.size()), lengths.data(), SMALL_TABLE_BITS,
                           dec.tables.small_table, SMALL_TABLE_SIZE) == Decoded::ok;
    }
    // Starts bit input on `w`'s bits followed by the 16-bit marker 0xC3A5.
    void start_bits(BitWriter w) {
        w.put(0xC3A5, 16);
        ReferenceInput in = input_of(w.finish(), 0);
        open_archive(in.file);
        set_entry(in);
        init_bit_input(dec, io);
    }
};

TEST_F(CodeTreesTest, BuildsTheWorkedExampleAndRefusesIncompleteSets) {
    ASSERT_TRUE(builds({1, 2, 2}));
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(k < 128 ? 0 : k < 192 ? 1 : 2, dec.tables.small_table[k]) << k;

    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
        bool good;
    };
    const Case cases[] = {
        {"over-full", {1, 1, 1}, false},
        {"under-full", {1, 2}, false},
        {"complete with 9-bit codes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, true},
        {"over-full wrapping to zero, past the table", {1, 1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.good, builds(c.lengths));
    }
    EXPECT_EQ("Korrupte Daten, Korrupte Daten, Korrupte Daten, ", messages());
}

TEST_F(CodeTreesTest, AllZeroLengthsLeaveTheTableAsItWas) {
    for (int k = 0; k < 256; ++k) dec.tables.small_table[k] = 7;
    EXPECT_TRUE(builds(std::vector<uint8_t>(19, 0)));
    for (int k = 0; k < 256; ++k) ASSERT_EQ(7, dec.tables.small_table[k]);
}

// Lengths 1..16: the codes of 9 and more bits go through the overflow tree,
// bits 7 down to 0 of the look-ahead choosing the child.
TEST_F(CodeTreesTest, LongPositionCodesWalkTheOverflowTree) {
    std::vector<int> lengths;
    for (int l = 1; l <= 16; ++l) lengths.push_back(l);
    lengths.push_back(16);
    std::vector<Code> codes = canonical_codes(lengths);
    BitWriter w;
    put_small_code(w, lengths, -1);
    const unsigned positions[] = {0, 1, 2, 3, 255, 256, 300, 32767, 32768, 65535, 40000};
    for (unsigned p : positions) {
        int j = position_symbol(p);
        put_code(w, codes[std::size_t(j)]);
        if (j >= 2) w.put(p - (1u << (j - 1)), j - 1);
    }
    start_bits(w);
    EXPECT_EQ(Decoded::ok, read_small_lengths(dec, POS_ALPHABET, 5, -1));
    for (int j = 0; j < 17; ++j) EXPECT_EQ(lengths[std::size_t(j)], dec.tables.small_lengths[j]);
    for (unsigned p : positions) EXPECT_EQ(int(p), decode_position(dec));
    EXPECT_EQ(0xC3A5u, get_bits(dec, 16));
}

// The small-code header: lengths of 7 and more in unary steps, the 2-bit
// zero run after the third length (read with three or more lengths only),
// and the single-symbol fill.
TEST_F(CodeTreesTest, SmallLengthHeaders) {
    struct Case {
        const char* name;
        std::vector<int> lengths;  // written as they stand, the zero run included
        int zero_run;
        std::vector<int> expect;  // the 19 lengths read
    };
    const std::vector<int> seven_eight_nine = {2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    const Case cases[] = {
        {"n=5 with a run of 2", {1, 2, 3, 0, 0, 3}, 2, {1, 2, 3, 0, 0, 3}},
        {"n=3 reads the run too", {1, 2, 2}, 0, {1, 2, 2}},
        {"n=2 reads no run", {1, 1}, 0, {1, 1}},
        {"lengths of 7, 8 and 9", seven_eight_nine, 0, seven_eight_nine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        put_small_code(w, c.lengths, 3, c.zero_run);
        start_bits(w);
        EXPECT_EQ(Decoded::ok, read_small_lengths(dec, PRE_ALPHABET, 5, 3));
        std::vector<int> got(dec.tables.small_lengths, dec.tables.small_lengths + 19);
        std::vector<int> expect = c.expect;
        expect.resize(19);
        EXPECT_EQ(expect, got);
        EXPECT_EQ(0xC3A5u, get_bits(dec, 16));
        close_stream_var(run_state.arc_file);
    }
    BitWriter w;
    w.put(0, 5);
    w.put(9, 5);
    start_bits(w);
    EXPECT_EQ(Decoded::ok, read_small_lengths(dec, POS_ALPHABET, 5, -1));
    for (int k = 0; k < 256; ++k) ASSERT_EQ(9, dec.tables.small_table[k]);
    EXPECT_EQ(0xC3A5u >> 8 | 0x100u, unsigned(decode_position(dec)));  // no bits for the code
}

// Headers that would reach outside the arrays stop the entry as a bad table.
TEST_F(CodeTreesTest, HeadersBeyondTheArraysAreBadTables) {
    struct Case {
        const char* name;
        void (*write)(BitWriter&);
        bool chars;  // read_char_lengths after a pre-tree of 1, 1 for symbols 0 and 1
    };
    const Case cases[] = {
        {"count above the alphabet", [](BitWriter& w) { w.put(18, 5); }, false},
        {"fill at the alphabet", [](BitWriter& w) { w.put(0, 5), w.put(17, 5); }, false},
        {"length 17", [](BitWriter& w) { w.put(1, 5), w.put(0x1FFE, 13), w.put(0, 7); }, false},
        {"char count above the alphabet", [](BitWriter& w) { w.put(511, 9); }, true},
        {"char fill at the alphabet", [](BitWriter& w) { w.put(0, 9), w.put(510, 9); }, true},
        // Symbol 1 (a run of 3 + 4 bits) eight times: 8 x 18 = 144 zeros,
        // three times more would pass the 510th length.
        {"zero run past the last symbol",
         [](BitWriter& w) {
             w.put(510, 9);
             for (int i = 0; i < 29; ++i) w.put(1, 1), w.put(15, 4);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        if (c.chars) put_small_code(w, {1, 1}, 3);
        c.write(w);
        start_bits(w);
        bool bad = read_small_lengths(dec, c.chars ? PRE_ALPHABET : POS_ALPHABET, 5,
                                      c.chars ? 3 : -1) != Decoded::ok;
        if (!bad && c.chars) bad = read_char_lengths(dec) != Decoded::ok;
        EXPECT_TRUE(bad);
        close_stream_var(run_state.arc_file);
    }
}
