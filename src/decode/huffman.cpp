#include "decode/huffman.h"

#include <time.h>

#include <cstring>

#include "archive/entry_header.h"
#include "console/cp437.h"
#include "frame/run_state.h"
#include "fs/stream.h"

CodeTables code_tables;

void wait_seconds(unsigned seconds) {
    // The report so far is seen before the wait, also in a file or a pipe.
    stream_flush(run_state.msg_stream);
    struct timespec pause = {time_t(seconds), 0};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

Decoded bad_table() {
    if (entry_header.entry_garbled) {
        // A wrong password looks like damage; the pause keeps guessing slow.
        (code_tables.bad_table_pause ? code_tables.bad_table_pause : wait_seconds)(5);
        stream_puts(run_state.msg_stream, "Korrupte Daten oder ungültiges Paßwort, "_cp);
    } else {
        stream_puts(run_state.msg_stream, "Korrupte Daten, ");
    }
    return Decoded::bad_table;
}

unsigned walk_tree(BitInput b, unsigned j, unsigned alphabet, unsigned index_bits) {
    unsigned look = peek16(b);
    for (unsigned mask = 1u << (15 - index_bits); mask != 0; mask >>= 1) {
        j = (look & mask) ? code_tables.right_child[j] : code_tables.left_child[j];
        if (j < alphabet) return j;
    }
    bad_table();
    return BAD_SYMBOL;
}

Decoded build_table(int count, const uint8_t* lengths, int index_bits, uint16_t* table,
                    int table_size) {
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

Decoded read_small_lengths(int count, int field_bits, int zero_run_after) {
    CodeTables& t = code_tables;
    int n = int(get_bits(unsigned(field_bits)));
    if (n == 0) {
        unsigned v = get_bits(unsigned(field_bits));
        // A symbol at or above the alphabet would be taken for a node.
        if (v >= unsigned(count)) return bad_table();
        std::memset(t.small_lengths, 0, std::size_t(count));
        for (int k = 0; k < SMALL_TABLE_SIZE; ++k) t.small_table[k] = uint16_t(v);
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
    return build_table(count, t.small_lengths, SMALL_TABLE_BITS, t.small_table, SMALL_TABLE_SIZE);
}

Decoded read_char_lengths() {
    CodeTables& t = code_tables;
    int n = int(get_bits(9));
    if (n == 0) {
        unsigned v = get_bits(9);
        if (v >= unsigned(CHAR_ALPHABET)) return bad_table();
        std::memset(t.char_lengths, 0, sizeof t.char_lengths);
        for (int k = 0; k < CHAR_TABLE_SIZE; ++k) t.char_table[k] = uint16_t(v);
        return Decoded::ok;
    }
    if (n > CHAR_ALPHABET) return bad_table();
    int i = 0;
    while (i < n) {
        unsigned m = t.small_table[peek16(bit_input) >> (16 - SMALL_TABLE_BITS)];
        if (m >= unsigned(PRE_ALPHABET)) {
            m = walk_tree(bit_input, m, PRE_ALPHABET, SMALL_TABLE_BITS);
            if (m == BAD_SYMBOL) return Decoded::bad_table;
        }
        fill_bits(t.small_lengths[m]);
        if (m <= 2) {
            int run = m == 0 ? 1 : m == 1 ? int(get_bits(4)) + 3 : int(get_bits(9)) + 20;
            if (i + run > CHAR_ALPHABET) return bad_table();
            std::memset(t.char_lengths + i, 0, std::size_t(run));
            i += run;
        } else {
            t.char_lengths[i++] = uint8_t(m - 2);
        }
    }
    if (i < CHAR_ALPHABET) std::memset(t.char_lengths + i, 0, std::size_t(CHAR_ALPHABET - i));
    return build_table(CHAR_ALPHABET, t.char_lengths, CHAR_TABLE_BITS, t.char_table,
                       CHAR_TABLE_SIZE);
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
