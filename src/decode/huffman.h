#pragma once
// Canonical Huffman codes of one block: lookup tables with overflow trees
// built from code lengths, block headers read, and characters and match
// positions found from the leading bits of the stream.
#include <cstdint>

#include "decode/bit_input.h"

inline constexpr int CHAR_ALPHABET = 510;  // 0..255 bytes, 256..509 match lengths 3..256
inline constexpr int PRE_ALPHABET = 19;
inline constexpr int POS_ALPHABET = 17;
inline constexpr int MAX_CODE_LENGTH = 16;
inline constexpr int CHAR_TABLE_BITS = 12;
inline constexpr int SMALL_TABLE_BITS = 8;
inline constexpr int CHAR_TABLE_SIZE = 1 << CHAR_TABLE_BITS;
inline constexpr int SMALL_TABLE_SIZE = 1 << SMALL_TABLE_BITS;
inline constexpr int NODE_COUNT = 1019;

// A length set that forms no code, or a walk beyond the tree: the entry ends.
// The verdict travels up the decoder's own return path to the window loop,
// which stops there; the stub is built without exceptions.
enum class Decoded { ok, bad_table, used_up };  // used_up: the packed data ran out
inline constexpr unsigned BAD_SYMBOL = ~0u;     // what a decoder returns for a bad table
// Writes the message of a bad table (after the pause of a garbled entry).
Decoded bad_table();

// The pause of a garbled entry before its bad-table message: the report so
// far flushed, then the wait.
void pause_before_message(unsigned seconds);

// The window decoder's tables of the current block, for codes that are
// complete: an entry holds what the code stands for and how many bits it
// takes, so that no second load depends on the first. The trees below stay
// the definition of what a damaged stream decodes to: an over-full or empty
// length set (whose sum still wraps to 0) decodes through stale entries of
// the blocks before it. Such a set switches the entry to those tables for
// good; until then they are built only when needed, by replaying the last
// complete sets, which alone decide everything a later walk can reach.
inline constexpr int FAST_CHAR_BITS = 11;
inline constexpr int FAST_POS_BITS = 8;
// Char entries: bits 0-7 the bits of the code, 8-15 a literal's byte, bit
// 16 a literal, bit 17 a code longer than the table, 20-28 a match's length.
// Measured on executables: 11 index bits took 2 % less time than 10, and 12
// took 2 % more (13 % more on small text files, for the larger table to
// fill). Entries of two literals, where both codes fit in the index, were
// measured and dropped: executables' literal codes rarely fit two in 10 or
// 11 bits, and the loop's handling of the count cost more than it saved,
// 4 % of the time on executables, 9 % on small text files with the pairing
// of the table.
inline constexpr uint32_t FAST_LITERAL = 1u << 16;
inline constexpr uint32_t FAST_LONG = 1u << 17;
// Position entries: bits 0-7 the bits of the code and its extra bits, 8-12
// the extra bits the table does not hold (where they fit, each entry holds
// the whole distance), bit 13 a code longer than the table, 16-31 the
// distance less those extra bits.
inline constexpr uint32_t FAST_POS_LONG = 1u << 13;

// Canonical decoding of the codes longer than a table: the lengths past the
// table's bits, each with the left-aligned end of its codes.
template <int ALPHABET>
struct LongCodes {
    uint32_t end[MAX_CODE_LENGTH + 1];  // 16-bit look-ahead below this: this length or less
    int32_t base[MAX_CODE_LENGTH + 1];  // index into entries, less the code's value
    uint32_t entries[ALPHABET];         // in code order
};

struct FastTables {
    // Three entries of slack each, for the wide stores of the last run.
    uint32_t chars[(1 << FAST_CHAR_BITS) + 3];
    uint32_t positions[(1 << FAST_POS_BITS) + 3];
    LongCodes<CHAR_ALPHABET> long_chars;
    LongCodes<POS_ALPHABET> long_positions;
    // The last complete sets, not yet built into the trees; a fill value of
    // -1 means the lengths stand.
    uint8_t pending_char_lengths[CHAR_ALPHABET];
    uint8_t pending_pos_lengths[POS_ALPHABET];
    int16_t pending_char_fill;
    int16_t pending_pos_fill;
    bool char_pending;
    bool pos_pending;
    bool trees;  // the trees decode the rest of the entry
};

// The tables of the current block. Entries below the alphabet size are
// symbols, the others node numbers into the child arrays.
struct CodeTables {
    uint8_t char_lengths[CHAR_ALPHABET] = {};
    uint8_t small_lengths[PRE_ALPHABET] = {};  // the pre-tree's, then the position code's
    uint16_t left_child[NODE_COUNT] = {};
    uint16_t right_child[NODE_COUNT] = {};
    uint16_t* char_table = nullptr;   // CHAR_TABLE_SIZE entries, per entry
    uint16_t* small_table = nullptr;  // SMALL_TABLE_SIZE entries, per entry
    uint16_t block_codes_left = 0;
    // The pause before a bad table's message in a garbled entry, null for
    // pause_before_message; a harness that decodes many such entries swaps in a
    // no-op. (Null, so that the record stays in zeroed memory, not 4.6 KB of
    // the stub's file.)
    void (*bad_table_pause)(unsigned seconds) = nullptr;
    FastTables fast = {};
};
extern CodeTables code_tables;

Decoded read_small_lengths(int count, int field_bits, int zero_run_after);  // -1: no zero run
Decoded read_char_lengths();
Decoded build_table(int count, const uint8_t* lengths, int index_bits, uint16_t* table,
                    int table_size);
Decoded read_block_header();
// The window decoder's block header: the fast tables while the codes are
// complete, the trees from the first set that is not.
void start_fast_tables();  // per entry
Decoded read_fast_block_header();

int decode_char();      // 0..509, -1 for a bad table; reads the next block header when due
int decode_position();  // 0..65535, -1 for a bad table

// The tree walk below a table entry, with the bits after the index bits of
// the 16-bit look-ahead. A complete code of at most 16 bits never needs more;
// a walk that does (stale tables of a damaged stream) is a bad table:
// BAD_SYMBOL, with `b` unchanged so that the bits used so far count. `b` by
// value for the reason of refill_slow.
unsigned walk_tree(BitInput b, unsigned j, unsigned alphabet, unsigned index_bits);

// The decoders on a local copy of the bit input; the caller has refilled it
// to at least 48 bits and keeps block_codes_left itself. BAD_SYMBOL comes
// only out of the tree walk, so the table hit pays no test for it.
inline unsigned decode_char_bits(BitInput& b) {
    unsigned j = code_tables.char_table[peek16(b) >> (16 - CHAR_TABLE_BITS)];
    if (j >= unsigned(CHAR_ALPHABET)) [[unlikely]] {
        j = walk_tree(b, j, CHAR_ALPHABET, CHAR_TABLE_BITS);
        if (j == BAD_SYMBOL) return j;
    }
    drop_bits(b, code_tables.char_lengths[j]);
    return j;
}

inline unsigned decode_position_bits(BitInput& b) {
    unsigned j = code_tables.small_table[peek16(b) >> (16 - SMALL_TABLE_BITS)];
    if (j >= unsigned(POS_ALPHABET)) [[unlikely]] {
        j = walk_tree(b, j, POS_ALPHABET, SMALL_TABLE_BITS);
        if (j == BAD_SYMBOL) return j;
    }
    drop_bits(b, code_tables.small_lengths[j]);
    if (j <= 1) return j;
    unsigned extra = j - 1;
    unsigned low = unsigned(b.bit_buffer >> (64 - extra));
    drop_bits(b, extra);
    return (1u << extra) + low;
}

// The fast tables' decoders on a local copy of the bit input, refilled to at
// least 48 bits. A code longer than the table finds its entry by its length.
uint32_t long_entry(const uint32_t* end, const int32_t* base, const uint32_t* entries,
                    unsigned look, int table_bits);
template <int ALPHABET>
inline uint32_t long_entry(const LongCodes<ALPHABET>& c, unsigned look, int table_bits) {
    return long_entry(c.end, c.base, c.entries, look, table_bits);
}

inline uint32_t fast_char_entry(const BitInput& b) {
    uint32_t e = code_tables.fast.chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
    if (e & FAST_LONG) [[unlikely]]
        e = long_entry(code_tables.fast.long_chars, peek16(b), FAST_CHAR_BITS);
    return e;
}

// The distance back, 1..65,536 (the position plus one), from the position
// table's entry for the leading bits.
inline unsigned fast_distance(BitInput& b, uint32_t e) {
    if (e & FAST_POS_LONG) [[unlikely]]
        e = long_entry(code_tables.fast.long_positions, peek16(b), FAST_POS_BITS);
    unsigned extra = (e >> 8) & 0x1F;
    // Two shifts, so that no extra bits shift by 64; the bits go in one
    // shift, off the path of the extra bits.
    unsigned low = unsigned(((b.bit_buffer << ((e & 0xFF) - extra)) >> 1) >> (63 - extra));
    drop_bits(b, e & 0xFF);
    return (e >> 16) + low;
}
inline unsigned fast_distance(BitInput& b) {
    return fast_distance(b, code_tables.fast.positions[b.bit_buffer >> (64 - FAST_POS_BITS)]);
}
