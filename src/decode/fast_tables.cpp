#include "decode/fast_tables.h"

#include <cstring>

#include "decode/code_lengths.h"
#include "decode/code_trees.h"
#include "decode/decoder.h"

namespace {
constexpr int FAST_CHAR_SIZE = 1 << FAST_CHAR_BITS;

enum class CodeKind { complete, wraps, bad };

void take_census(int count, const uint8_t* lengths, Census& c) {
    unsigned n = 0;
    for (int x = 0; x < count; ++x) {
        c.present[n] = uint16_t(x);
        n += lengths[x] != 0;
    }
    c.present_count = n;
    // Two tallies, so that runs of one length do not wait on each other.
    unsigned tally[2][MAX_CODE_LENGTH + 1] = {};
    for (unsigned i = 0; i < n; ++i) ++tally[i & 1][lengths[c.present[i]]];
    for (int len = 0; len <= MAX_CODE_LENGTH; ++len) c.tally[len] = tally[0][len] + tally[1][len];
}

// A set that sums to 65,536 decodes the same through either table; one whose
// sum only wraps to 0 (over-full, or empty) decodes through the trees'
// stale entries; any other is a bad table.
CodeKind code_kind(const Census& c) {
    uint32_t sum = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len) sum += c.tally[len] << (16 - len);
    if (sum == 0x10000u) return CodeKind::complete;
    return (sum & 0xFFFF) == 0 ? CodeKind::wraps : CodeKind::bad;
}

uint32_t char_entry(unsigned x, unsigned length) {
    return x < 256 ? literal_entry(x, length) : match_entry(x - MATCH_SYMBOL_BASE, length);
}

// Four equal entries in one store.
using Splat = uint32_t __attribute__((vector_size(16)));

// The `n` entries from `at` on, all `e`, in stores of four: a run shorter
// than four spills into the entries after it, which the runs that follow in
// table order (or the table's slack) take over.
inline void fill_run(uint32_t* at, uint32_t e, unsigned n) {
    Splat v = {e, e, e, e};
    unsigned i = 0;
    do {
        std::memcpy(at + i, &v, sizeof v);
        i += 4;
    } while (i < n);
}

// The entries of position symbol j with a code of `length` bits, from table
// entry k on, in the stores of fill_run: where the code and its extra bits
// fit the table, each entry holds the whole distance.
void put_position(uint32_t* table, unsigned k, unsigned j, unsigned length) {
    unsigned extra = j <= 1 ? 0 : j - 1;
    unsigned base = (j <= 1 ? j : 1u << extra) + 1;
    unsigned n = 1u << (FAST_POS_BITS - length);
    if (length + extra <= unsigned(FAST_POS_BITS)) {
        unsigned shift = FAST_POS_BITS - length - extra;
        uint32_t first = position_entry(length + extra, 0, base);
        unsigned i = 0;
        do {
            Splat v = first + (((Splat{0, 1, 2, 3} + i) >> shift) << POSITION_BASE_SHIFT);
            std::memcpy(table + k + i, &v, sizeof v);
            i += 4;
        } while (i < n);
        return;
    }
    fill_run(table + k, position_entry(length + extra, extra, base), n);
}

uint32_t long_position(unsigned j, unsigned length) {
    unsigned extra = j <= 1 ? 0 : j - 1;
    unsigned base = (j <= 1 ? j : 1u << extra) + 1;
    return position_entry(length + extra, extra, base);
}

// Canonical codes: per length, in symbol order, left-aligned in 16 bits.
// Codes up to the table's bits fill their run of entries; the longer ones go
// to the table's long codes, and their entries are marked. Every small file
// is a block of its own, so this runs once per few KB: the symbols that have
// a code are gathered first, for most of the 510 have none there, and the
// runs are filled in order in wide stores. Measured on 20,000 files of 1 to
// 8 KB: the tally and sort over every symbol and the filling entry by entry
// took 18 % of the test, this way 6 %. `census` is taken of `lengths`.
[[gnu::cold]] void build_fast(FastTables& f, int count, const uint8_t* lengths,
                              const Census& census, uint32_t* table) {
    bool chars = count == CHAR_ALPHABET;
    int table_bits = chars ? FAST_CHAR_BITS : FAST_POS_BITS;
    uint32_t* end = chars ? f.long_chars.end : f.long_positions.end;
    int32_t* base = chars ? f.long_chars.base : f.long_positions.base;
    uint32_t* entries = chars ? f.long_chars.entries : f.long_positions.entries;
    const unsigned* tally = census.tally;
    unsigned offset[MAX_CODE_LENGTH + 2];
    offset[1] = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len) offset[len + 1] = offset[len] + tally[len];
    uint16_t sorted[CHAR_ALPHABET];
    {
        unsigned at[MAX_CODE_LENGTH + 1];
        for (int len = 1; len <= MAX_CODE_LENGTH; ++len) at[len] = offset[len];
        for (unsigned i = 0; i < census.present_count; ++i) {
            unsigned x = census.present[i];
            sorted[at[lengths[x]]++] = uint16_t(x);
        }
    }
    uint32_t code = 0;  // left-aligned in 16 bits
    int shift = 16 - table_bits;
    for (int len = 1; len <= table_bits; ++len) {
        unsigned n = 1u << (table_bits - len);
        for (unsigned i = offset[len]; i < offset[len + 1]; ++i) {
            unsigned k = code >> shift;
            if (chars)
                fill_run(table + k, char_entry(sorted[i], unsigned(len)), n);
            else
                put_position(table, k, sorted[i], unsigned(len));
            code += 0x10000u >> len;
        }
    }
    uint32_t long_flag = chars ? FAST_LONG : FAST_POS_LONG;
    unsigned first_flag = code >> shift;
    if (first_flag < (1u << table_bits))
        fill_run(table + first_flag, long_flag, (1u << table_bits) - first_flag);
    unsigned first_long = offset[table_bits + 1];
    for (int len = table_bits + 1; len <= MAX_CODE_LENGTH; ++len) {
        base[len] = int32_t(offset[len] - first_long) - int32_t(code >> (16 - len));
        for (unsigned i = offset[len]; i < offset[len + 1]; ++i)
            entries[i - first_long] = chars ? char_entry(sorted[i], unsigned(len))
                                            : long_position(sorted[i], unsigned(len));
        code += tally[len] << (16 - len);
        end[len] = code;
    }
}

// `census` taken of `lengths` unless `fill` is a symbol.
void build_fast_chars(FastTables& f, const uint8_t* lengths, int fill, const Census& census) {
    uint32_t* table = f.chars;
    if (fill >= 0) {
        for (int k = 0; k < FAST_CHAR_SIZE; ++k) table[k] = char_entry(unsigned(fill), 0);
        return;
    }
    build_fast(f, CHAR_ALPHABET, lengths, census, table);
}

void build_fast_positions(FastTables& f, const uint8_t* lengths, int fill, const Census& census) {
    if (fill >= 0)
        put_position(f.positions, 0, unsigned(fill), 0);
    else
        build_fast(f, POS_ALPHABET, lengths, census, f.positions);
}

// The trees as the sets read so far would have left them; from here on they
// decode the entry.
[[gnu::cold]] void build_trees(CodeTables& t) {
    FastTables& f = t.fast;
    if (f.char_pending) build_char_tree(t, f.pending_char_lengths, f.pending_char_fill);
    if (f.pos_pending) build_small_tree(t, POS_ALPHABET, f.pending_pos_lengths, f.pending_pos_fill);
    f.char_pending = f.pos_pending = false;
    f.trees = true;
}

// The set just read, for the tables it will be decoded through.
Decoded settle_code(CodeTables& t, int count, const uint8_t* lengths, int fill) {
    FastTables& f = t.fast;
    Census small_census;
    const Census& census = count == CHAR_ALPHABET ? t.char_census : small_census;
    if (!f.trees && fill < 0) {
        if (count != CHAR_ALPHABET) take_census(count, lengths, small_census);
        CodeKind kind = code_kind(census);
        if (kind == CodeKind::bad) return bad_table(t);
        if (kind == CodeKind::wraps) build_trees(t);
    }
    if (count == PRE_ALPHABET) {
        // The pre-tree is read through the small tree. Complete, it leaves
        // nothing of the position tree that a later walk could reach.
        f.pos_pending = false;
        return build_small_tree(t, count, lengths, fill);
    }
    bool chars = count == CHAR_ALPHABET;
    if (f.trees)
        return chars ? build_char_tree(t, lengths, fill)
                     : build_small_tree(t, count, lengths, fill);
    if (chars) {
        build_fast_chars(f, lengths, fill, census);
        std::memcpy(f.pending_char_lengths, lengths, CHAR_ALPHABET);
        f.pending_char_fill = int16_t(fill);
        f.char_pending = true;
    } else {
        build_fast_positions(f, lengths, fill, census);
        std::memcpy(f.pending_pos_lengths, lengths, POS_ALPHABET);
        f.pending_pos_fill = int16_t(fill);
        f.pos_pending = true;
    }
    return Decoded::ok;
}
}  // namespace

uint32_t long_entry(const uint32_t* end, const int32_t* base, const uint32_t* entries,
                    unsigned look, int table_bits) {
    int len = table_bits + 1;
    while (len < MAX_CODE_LENGTH && look >= end[len]) ++len;
    return entries[base[len] + int32_t(look >> (16 - len))];
}

void start_fast_tables(FastTables& f) {
    f.char_pending = f.pos_pending = f.trees = false;
}

Decoded read_fast_block_header(Decoder& d) {
    CodeTables& t = d.tables;
    t.block_codes_left = uint16_t(get_bits(d, 16) - 1);
    int fill;
    if (read_small_code(d, PRE_ALPHABET, 5, 3, fill) != Decoded::ok ||
        settle_code(t, PRE_ALPHABET, t.small_lengths, fill) != Decoded::ok)
        return Decoded::bad_table;
    if (read_char_code(d, fill) != Decoded::ok ||
        settle_code(t, CHAR_ALPHABET, t.char_lengths, fill) != Decoded::ok)
        return Decoded::bad_table;
    if (read_small_code(d, POS_ALPHABET, 5, -1, fill) != Decoded::ok ||
        settle_code(t, POS_ALPHABET, t.small_lengths, fill) != Decoded::ok)
        return Decoded::bad_table;
    return Decoded::ok;
}
