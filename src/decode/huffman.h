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

// Sleeps the whole time even when signals interrupt it.
void wait_seconds(unsigned seconds);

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
    // wait_seconds; a harness that decodes many such entries swaps in a
    // no-op. (Null, so that the record stays in zeroed memory, not 4.6 KB of
    // the stub's file.)
    void (*bad_table_pause)(unsigned seconds) = nullptr;
};
extern CodeTables code_tables;

Decoded read_small_lengths(int count, int field_bits, int zero_run_after);  // -1: no zero run
Decoded read_char_lengths();
Decoded build_table(int count, const uint8_t* lengths, int index_bits, uint16_t* table,
                    int table_size);
Decoded read_block_header();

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
