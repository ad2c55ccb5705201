#include "decode/huffman.h"

#include <cstring>

#include "archive/entry_header.h"
#include "console/cp437.h"
#include "frame/run_state.h"
#include "fs/stream.h"
#include "host/clock.h"

CodeTables code_tables;

void pause_before_message(unsigned seconds) {
    // The report so far is seen before the wait, also in a file or a pipe.
    stream_flush(run_state.msg_stream);
    wait_seconds(seconds);
}

[[gnu::cold]] Decoded bad_table() {
    if (entry_header.entry_garbled) {
        // A wrong password looks like damage; the pause keeps guessing slow.
        (code_tables.bad_table_pause ? code_tables.bad_table_pause : pause_before_message)(5);
        stream_puts(run_state.msg_stream, "Korrupte Daten oder ungültiges Paßwort, "_cp);
    } else {
        stream_puts(run_state.msg_stream, "Korrupte Daten, ");
    }
    return Decoded::bad_table;
}

[[gnu::cold]] unsigned walk_tree(BitInput b, unsigned j, unsigned alphabet, unsigned index_bits) {
    unsigned look = peek16(b);
    for (unsigned mask = 1u << (15 - index_bits); mask != 0; mask >>= 1) {
        j = (look & mask) ? code_tables.right_child[j] : code_tables.left_child[j];
        if (j < alphabet) return j;
    }
    bad_table();
    return BAD_SYMBOL;
}

[[gnu::cold]] Decoded build_table(int count, const uint8_t* lengths, int index_bits,
                                  uint16_t* table, int table_size) {
    CodeTables& t = code_tables;
    unsigned tally[MAX_CODE_LENGTH + 1] = {};
    for (int x = 0; x < count; ++x) {
        if (lengths[x] > MAX_CODE_LENGTH) return bad_table();
        ++tally[lengths[x]];
    }
    // Code starts left-aligned in 16 bits; a complete code sums to 65,536,
    // which wraps to 0.
    unsigned start[MAX_CODE_LENGTH + 2];
    start[1] = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len)
        start[len + 1] = (start[len] + (tally[len] << (16 - len))) & 0xFFFF;
    if (start[MAX_CODE_LENGTH + 1] != 0) return bad_table();

    unsigned shift = unsigned(16 - index_bits);
    unsigned weight[MAX_CODE_LENGTH + 1];
    for (int len = 1; len <= index_bits; ++len) {
        start[len] >>= shift;
        weight[len] = 1u << (index_bits - len);
    }
    for (int len = index_bits + 1; len <= MAX_CODE_LENGTH; ++len) weight[len] = 1u << (16 - len);

    // Entries from the first long code on are the roots of overflow trees.
    // With no short code at all nothing is cleared: a set of only long codes
    // walks on from what the table held.
    unsigned first_long = start[index_bits + 1] >> shift;
    if (first_long != 0)
        for (int k = int(first_long); k < table_size; ++k) table[k] = 0;

    unsigned next_node = unsigned(count);
    unsigned branch_bit = 1u << (15 - index_bits);
    for (int x = 0; x < count; ++x) {
        int len = lengths[x];
        if (len == 0) continue;
        unsigned k = start[len];
        unsigned next = k + weight[len];
        if (len <= index_bits) {
            if (next > unsigned(table_size)) return bad_table();
            for (unsigned i = k; i < next; ++i) table[i] = uint16_t(x);
        } else {
            // Every value stored below is a node number under NODE_COUNT or a
            // symbol under count, so the walk stays inside the child arrays
            // even for an over-full set whose sum wrapped to 0.
            uint16_t* entry = &table[k >> shift];
            for (int step = len - index_bits; step > 0; --step) {
                if (*entry == 0) {
                    if (next_node >= unsigned(NODE_COUNT)) return bad_table();
                    t.left_child[next_node] = t.right_child[next_node] = 0;
                    *entry = uint16_t(next_node++);
                }
                entry = (k & branch_bit) ? &t.right_child[*entry] : &t.left_child[*entry];
                k = (k << 1) & 0xFFFF;
            }
            *entry = uint16_t(x);
            next &= 0xFFFF;
        }
        start[len] = next;
    }
    return Decoded::ok;
}

namespace {
// The symbols of a set that have a code, in symbol order, and how many codes
// each length has.
struct Census {
    uint16_t present[CHAR_ALPHABET];
    unsigned present_count;
    unsigned tally[MAX_CODE_LENGTH + 1];
};

// The census of the character set read last, taken as it is read: most
// symbols have no code in a small file's one block, and the runs that say
// so pass over them at once.
Census char_census;

// The lengths of a small code into small_lengths; `fill` the one symbol of a
// code of no bits, or -1.
[[gnu::cold]] Decoded read_small_code(int count, int field_bits, int zero_run_after, int& fill) {
    CodeTables& t = code_tables;
    fill = -1;
    int n = int(get_bits(unsigned(field_bits)));
    if (n == 0) {
        unsigned v = get_bits(unsigned(field_bits));
        // A symbol at or above the alphabet would be taken for a node.
        if (v >= unsigned(count)) return bad_table();
        std::memset(t.small_lengths, 0, std::size_t(count));
        fill = int(v);
        return Decoded::ok;
    }
    if (n > count) return bad_table();
    int i = 0;
    while (i < n) {
        unsigned look = peek16(bit_input);
        unsigned m = look >> 13;
        if (m == 7) {
            for (unsigned mask = 1u << 12; mask != 0 && (look & mask); mask >>= 1) ++m;
            if (m > unsigned(MAX_CODE_LENGTH)) return bad_table();
        }
        fill_bits(m < 7 ? 3 : m - 3);
        t.small_lengths[i++] = uint8_t(m);
        if (i == zero_run_after) {
            int run = int(get_bits(2));
            if (i + run > count) return bad_table();
            std::memset(t.small_lengths + i, 0, std::size_t(run));
            i += run;
        }
    }
    if (i < count) std::memset(t.small_lengths + i, 0, std::size_t(count - i));
    return Decoded::ok;
}

Decoded read_char_code(int& fill) {
    CodeTables& t = code_tables;
    fill = -1;
    int n = int(get_bits(9));
    if (n == 0) {
        unsigned v = get_bits(9);
        if (v >= unsigned(CHAR_ALPHABET)) return bad_table();
        std::memset(t.char_lengths, 0, sizeof t.char_lengths);
        fill = int(v);
        return Decoded::ok;
    }
    if (n > CHAR_ALPHABET) return bad_table();
    Census& c = char_census;
    unsigned present = 0;
    std::memset(c.tally, 0, sizeof c.tally);
    // On a local copy of the bit input, written back before every return
    // and slow call: a store into the lengths may alias the record.
    BitInput b = bit_input;
    int i = 0;
    while (i < n) {
        // A code of at most 16 bits and a run's field of at most 9 a round.
        refill(b);
        unsigned m = t.small_table[peek16(b) >> (16 - SMALL_TABLE_BITS)];
        if (m >= unsigned(PRE_ALPHABET)) {
            m = walk_tree(b, m, PRE_ALPHABET, SMALL_TABLE_BITS);
            if (m == BAD_SYMBOL) {
                bit_input = b;
                return Decoded::bad_table;
            }
        }
        drop_bits(b, t.small_lengths[m]);
        if (m == 0) {
            t.char_lengths[i++] = 0;
        } else if (m <= 2) {
            unsigned field = m == 1 ? 4 : 9;
            int run = int(b.bit_buffer >> (64 - field)) + (m == 1 ? 3 : 20);
            drop_bits(b, field);
            if (i + run > CHAR_ALPHABET) {
                bit_input = b;
                return bad_table();
            }
            std::memset(t.char_lengths + i, 0, std::size_t(run));
            i += run;
        } else {
            ++c.tally[m - 2];
            c.present[present++] = uint16_t(i);
            t.char_lengths[i++] = uint8_t(m - 2);
        }
    }
    refill(b);
    bit_input = b;
    c.present_count = present;
    if (i < CHAR_ALPHABET) std::memset(t.char_lengths + i, 0, std::size_t(CHAR_ALPHABET - i));
    return Decoded::ok;
}

[[gnu::cold]] Decoded build_small_tree(int count, const uint8_t* lengths, int fill) {
    CodeTables& t = code_tables;
    if (fill >= 0) {
        for (int k = 0; k < SMALL_TABLE_SIZE; ++k) t.small_table[k] = uint16_t(fill);
        return Decoded::ok;
    }
    return build_table(count, lengths, SMALL_TABLE_BITS, t.small_table, SMALL_TABLE_SIZE);
}

[[gnu::cold]] Decoded build_char_tree(const uint8_t* lengths, int fill) {
    CodeTables& t = code_tables;
    if (fill >= 0) {
        for (int k = 0; k < CHAR_TABLE_SIZE; ++k) t.char_table[k] = uint16_t(fill);
        return Decoded::ok;
    }
    return build_table(CHAR_ALPHABET, lengths, CHAR_TABLE_BITS, t.char_table, CHAR_TABLE_SIZE);
}
}  // namespace

Decoded read_small_lengths(int count, int field_bits, int zero_run_after) {
    int fill;
    if (read_small_code(count, field_bits, zero_run_after, fill) != Decoded::ok)
        return Decoded::bad_table;
    return build_small_tree(count, code_tables.small_lengths, fill);
}

Decoded read_char_lengths() {
    int fill;
    if (read_char_code(fill) != Decoded::ok) return Decoded::bad_table;
    return build_char_tree(code_tables.char_lengths, fill);
}

Decoded read_block_header() {
    // A field of N gives N characters, this one included; 0 gives 65,536.
    code_tables.block_codes_left = uint16_t(get_bits(16) - 1);
    if (read_small_lengths(PRE_ALPHABET, 5, 3) != Decoded::ok) return Decoded::bad_table;
    if (read_char_lengths() != Decoded::ok) return Decoded::bad_table;
    return read_small_lengths(POS_ALPHABET, 5, -1);
}

int decode_char() {
    if (code_tables.block_codes_left == 0) {
        if (read_block_header() != Decoded::ok) return -1;
    } else {
        --code_tables.block_codes_left;
    }
    unsigned j = decode_char_bits(bit_input);
    if (j == BAD_SYMBOL) return -1;
    refill(bit_input);
    return int(j);
}

int decode_position() {
    unsigned p = decode_position_bits(bit_input);
    if (p == BAD_SYMBOL) return -1;
    refill(bit_input);
    return int(p);
}

// The fast tables.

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
    if (x < 256) return length | x << 8 | FAST_LITERAL;
    return length | (x - 253) << 20;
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
        uint32_t first = (length + extra) | base << 16;
        unsigned i = 0;
        do {
            Splat v = first + (((Splat{0, 1, 2, 3} + i) >> shift) << 16);
            std::memcpy(table + k + i, &v, sizeof v);
            i += 4;
        } while (i < n);
        return;
    }
    fill_run(table + k, (length + extra) | extra << 8 | base << 16, n);
}

uint32_t long_position(unsigned j, unsigned length) {
    unsigned extra = j <= 1 ? 0 : j - 1;
    unsigned base = (j <= 1 ? j : 1u << extra) + 1;
    return (length + extra) | extra << 8 | base << 16;
}

// Canonical codes: per length, in symbol order, left-aligned in 16 bits.
// Codes up to the table's bits fill their run of entries; the longer ones go
// to the table's long codes, and their entries are marked. Every small file
// is a block of its own, so this runs once per few KB: the symbols that have
// a code are gathered first, for most of the 510 have none there, and the
// runs are filled in order in wide stores. Measured on 20,000 files of 1 to
// 8 KB: the tally and sort over every symbol and the filling entry by entry
// took 18 % of the test, this way 6 %. `census` is taken of `lengths`.
[[gnu::cold]] void build_fast(int count, const uint8_t* lengths, const Census& census,
                              uint32_t* table) {
    FastTables& f = code_tables.fast;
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
void build_fast_chars(const uint8_t* lengths, int fill, const Census& census) {
    uint32_t* table = code_tables.fast.chars;
    if (fill >= 0) {
        for (int k = 0; k < FAST_CHAR_SIZE; ++k) table[k] = char_entry(unsigned(fill), 0);
        return;
    }
    build_fast(CHAR_ALPHABET, lengths, census, table);
}

void build_fast_positions(const uint8_t* lengths, int fill, const Census& census) {
    if (fill >= 0)
        put_position(code_tables.fast.positions, 0, unsigned(fill), 0);
    else
        build_fast(POS_ALPHABET, lengths, census, code_tables.fast.positions);
}

// The trees as the sets read so far would have left them; from here on they
// decode the entry.
[[gnu::cold]] void build_trees() {
    FastTables& f = code_tables.fast;
    if (f.char_pending) build_char_tree(f.pending_char_lengths, f.pending_char_fill);
    if (f.pos_pending) build_small_tree(POS_ALPHABET, f.pending_pos_lengths, f.pending_pos_fill);
    f.char_pending = f.pos_pending = false;
    f.trees = true;
}

// The set just read, for the tables it will be decoded through.
Decoded settle_code(int count, const uint8_t* lengths, int fill) {
    FastTables& f = code_tables.fast;
    Census small_census;
    const Census& census = count == CHAR_ALPHABET ? char_census : small_census;
    if (!f.trees && fill < 0) {
        if (count != CHAR_ALPHABET) take_census(count, lengths, small_census);
        CodeKind kind = code_kind(census);
        if (kind == CodeKind::bad) return bad_table();
        if (kind == CodeKind::wraps) build_trees();
    }
    if (count == PRE_ALPHABET) {
        // The pre-tree is read through the small tree. Complete, it leaves
        // nothing of the position tree that a later walk could reach.
        f.pos_pending = false;
        return build_small_tree(count, lengths, fill);
    }
    bool chars = count == CHAR_ALPHABET;
    if (f.trees)
        return chars ? build_char_tree(lengths, fill) : build_small_tree(count, lengths, fill);
    if (chars) {
        build_fast_chars(lengths, fill, census);
        std::memcpy(f.pending_char_lengths, lengths, CHAR_ALPHABET);
        f.pending_char_fill = int16_t(fill);
        f.char_pending = true;
    } else {
        build_fast_positions(lengths, fill, census);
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

void start_fast_tables() {
    FastTables& f = code_tables.fast;
    f.char_pending = f.pos_pending = f.trees = false;
}

Decoded read_fast_block_header() {
    CodeTables& t = code_tables;
    t.block_codes_left = uint16_t(get_bits(16) - 1);
    int fill;
    if (read_small_code(PRE_ALPHABET, 5, 3, fill) != Decoded::ok ||
        settle_code(PRE_ALPHABET, t.small_lengths, fill) != Decoded::ok)
        return Decoded::bad_table;
    if (read_char_code(fill) != Decoded::ok ||
        settle_code(CHAR_ALPHABET, t.char_lengths, fill) != Decoded::ok)
        return Decoded::bad_table;
    if (read_small_code(POS_ALPHABET, 5, -1, fill) != Decoded::ok ||
        settle_code(POS_ALPHABET, t.small_lengths, fill) != Decoded::ok)
        return Decoded::bad_table;
    return Decoded::ok;
}
