#pragma once
// The code tables of one block of the window decoder: the alphabets, the
// verdict of a bad table, the layout of the fast tables' entries, and the
// record that holds the tables of the data being decoded. How they are
// read and built: code_lengths.h (the length sets of a block header),
// code_trees.h (the trees kept for damaged streams), fast_tables.h (the
// tables of complete codes).
#include <cstdint>

#include "decode/bit_input.h"

inline constexpr int CHAR_ALPHABET = 510;  // 0..255 bytes, 256..509 match lengths 3..256
inline constexpr int PRE_ALPHABET = 19;
inline constexpr int POS_ALPHABET = 17;
inline constexpr int MAX_CODE_LENGTH = 16;
// A position symbol j >= 2 is followed by j - 1 extra bits.
inline constexpr int MAX_EXTRA_BITS = POS_ALPHABET - 2;
inline constexpr int MIN_MATCH = 3;
// The char symbol of a match of length n is n + MATCH_SYMBOL_BASE.
inline constexpr unsigned MATCH_SYMBOL_BASE = 256 - MIN_MATCH;
inline constexpr int CHAR_TABLE_BITS = 12;
inline constexpr int SMALL_TABLE_BITS = 8;
inline constexpr int CHAR_TABLE_SIZE = 1 << CHAR_TABLE_BITS;
inline constexpr int SMALL_TABLE_SIZE = 1 << SMALL_TABLE_BITS;
inline constexpr int NODE_COUNT = 1019;

// One refill serves a code pair: a char code, a position code and its
// extra bits.
static_assert(2 * MAX_CODE_LENGTH + MAX_EXTRA_BITS <= int(REFILL_MIN_BITS),
              "one refill covers a code pair");

// A length set that forms no code, or a walk beyond the tree: the entry ends.
// The verdict travels up the decoder's own return path to the window loop,
// which stops there; the stub is built without exceptions.
// used_up: the packed data ran out; read_failed, write_failed: the archive
// or the sink failed (decode_entry.h); bad_end: a segment's codes do not end
// with its bytes and its bits (decode_segment.h).
enum class Decoded { ok, bad_table, used_up, read_failed, write_failed, bad_end };
inline constexpr unsigned BAD_SYMBOL = ~0u;  // what a decoder returns for a bad table

struct Stream;
struct CodeTables;
// Writes the message of a bad table (after the pause of a garbled entry)
// where `t` reports; nothing where it reports nowhere.
Decoded bad_table(const CodeTables& t);
// The pause of a garbled entry before its bad-table message, null for the
// report flushed and five seconds' wait; a harness that decodes many such
// entries swaps in a no-op. Set before any decoding starts.
extern void (*bad_table_pause)(unsigned seconds);

// The window decoder's tables of the current block, for codes that are
// complete: an entry holds what the code stands for and how many bits it
// takes, so that no second load depends on the first. The trees of
// code_trees.h stay the definition of what a damaged stream decodes to: an
// over-full or empty length set (whose sum still wraps to 0) decodes through
// stale entries of the blocks before it. Such a set switches the entry to
// those tables for good; until then they are built only when needed, by
// replaying the last complete sets, which alone decide everything a later
// walk can reach.
inline constexpr int FAST_CHAR_BITS = 11;
inline constexpr int FAST_POS_BITS = 8;
// Measured on executables: 11 index bits took 2 % less time than 10, and 12
// took 2 % more (13 % more on small text files, for the larger table to
// fill). Entries of two literals, where both codes fit in the index, were
// measured and dropped: executables' literal codes rarely fit two in 10 or
// 11 bits, and the loop's handling of the count cost more than it saved,
// 4 % of the time on executables, 9 % on small text files with the pairing
// of the table.

// A char entry: the bits of the code (bits 0-7), and a literal's byte (8-15)
// with its flag (16), or a match's length (20-28); or the flag of a code
// longer than the table (17), whose entry long_entry finds.
inline constexpr uint32_t FAST_LITERAL = 1u << 16;
inline constexpr uint32_t FAST_LONG = 1u << 17;
inline constexpr unsigned MATCH_LENGTH_SHIFT = 20;
constexpr uint32_t literal_entry(unsigned byte, unsigned bits) {
    return bits | byte << 8 | FAST_LITERAL;
}
constexpr uint32_t match_entry(unsigned length, unsigned bits) {
    return bits | length << MATCH_LENGTH_SHIFT;
}
constexpr unsigned entry_bits(uint32_t e) {
    return e & 0xFF;
}
constexpr bool entry_is_literal(uint32_t e) {
    return e & FAST_LITERAL;
}
constexpr bool entry_is_long(uint32_t e) {
    return e & FAST_LONG;
}
constexpr uint8_t entry_literal(uint32_t e) {
    return uint8_t(e >> 8);
}
constexpr unsigned entry_match_length(uint32_t e) {
    return e >> MATCH_LENGTH_SHIFT;
}

// A position entry: the bits of the code and of its extra bits that the
// table holds (bits 0-7, read with entry_bits), the extra bits it does not
// hold (8-12; where they fit, each entry holds the whole distance), the flag
// of a code longer than the table (13), and the distance less those extra
// bits (16-31).
inline constexpr uint32_t FAST_POS_LONG = 1u << 13;
inline constexpr unsigned POSITION_BASE_SHIFT = 16;
constexpr uint32_t position_entry(unsigned bits, unsigned missing_extra, unsigned base) {
    return bits | missing_extra << 8 | base << POSITION_BASE_SHIFT;
}
constexpr bool position_is_long(uint32_t e) {
    return e & FAST_POS_LONG;
}
constexpr unsigned position_missing_extra(uint32_t e) {
    return (e >> 8) & 0x1F;
}
constexpr unsigned position_base(uint32_t e) {
    return e >> POSITION_BASE_SHIFT;
}
static_assert(entry_match_length(match_entry(CHAR_ALPHABET - MATCH_SYMBOL_BASE - 1, 16)) ==
                  CHAR_ALPHABET - MATCH_SYMBOL_BASE - 1,
              "the longest match fits its field");
static_assert(position_base(position_entry(16, 15, 1u << 15 | 1)) == (1u << 15 | 1),
              "the largest base fits its field");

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

// The symbols of a set that have a code, in symbol order, and how many codes
// each length has.
struct Census {
    uint16_t present[CHAR_ALPHABET];
    unsigned present_count;
    unsigned tally[MAX_CODE_LENGTH + 1];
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
    // Of the entry being decoded: where the bad table's message goes (null:
    // nowhere, the caller tells of it), and whether it is garbled (which a
    // wrong password makes look damaged).
    Stream* report = nullptr;
    bool garbled = false;
    // The census of the character set read last, taken as it is read: most
    // symbols have no code in a small file's one block, and the runs that
    // say so pass over them at once.
    Census char_census = {};
    FastTables fast = {};
};
