/*
 * Reads the code lengths that head a block and rejects counts, runs or lengths that would overrun
 * the arrays. The small code comes first: its lengths, and the table built from them elsewhere,
 * are what the char lengths are then decoded through. Both small codes share small_lengths and
 * small_table, so the char code must be read before the next small code replaces them.
 */
#include "decode/code_lengths.h"

#include <cstring>

#include "decode/code_trees.h"
#include "decode/decoder.h"

[[gnu::cold]] Decoded read_small_code(Decoder& d, int count, int field_bits, int zero_run_after,
                                      int& fill) {
    CodeTables& t = d.tables;
    fill = -1;
    int n = int(get_bits(d, unsigned(field_bits)));
    if (n == 0) {
        unsigned v = get_bits(d, unsigned(field_bits));
        // A symbol at or above the alphabet would be taken for a node.
        if (v >= unsigned(count)) return bad_table(t);
        // Zero lengths make the one symbol cost no bits when it is decoded.
        std::memset(t.small_lengths, 0, std::size_t(count));
        fill = int(v);
        return Decoded::ok;
    }
    if (n > count) return bad_table(t);
    int i = 0;
    while (i < n) {
        unsigned look = peek16(d.bits);
        unsigned m = look >> 13;
        if (m == 7) {
            // Lengths from 7 up go on in unary: 111 then 10 gives 8, and its 5 bits are the m - 3
            // dropped below.
            for (unsigned mask = 1u << 12; mask != 0 && (look & mask); mask >>= 1) ++m;
            if (m > unsigned(MAX_CODE_LENGTH)) return bad_table(t);
        }
        fill_bits(d, m < 7 ? 3 : m - 3);
        t.small_lengths[i++] = uint8_t(m);
        // The run of 0 to 3 zeros may carry i past n, but not past count.
        if (i == zero_run_after) {
            int run = int(get_bits(d, 2));
            if (i + run > count) return bad_table(t);
            std::memset(t.small_lengths + i, 0, std::size_t(run));
            i += run;
        }
    }
    if (i < count) std::memset(t.small_lengths + i, 0, std::size_t(count - i));
    return Decoded::ok;
}

Decoded read_char_code(Decoder& d, int& fill) {
    CodeTables& t = d.tables;
    fill = -1;
    int n = int(get_bits(d, 9));
    // This path leaves char_census as it was; only the lengths and fill are set.
    if (n == 0) {
        unsigned v = get_bits(d, 9);
        if (v >= unsigned(CHAR_ALPHABET)) return bad_table(t);
        std::memset(t.char_lengths, 0, sizeof t.char_lengths);
        fill = int(v);
        return Decoded::ok;
    }
    if (n > CHAR_ALPHABET) return bad_table(t);
    Census& c = t.char_census;
    unsigned present = 0;
    std::memset(c.tally, 0, sizeof c.tally);
    // On a local copy of the bit input, written back before every return
    // and slow call: a store into the lengths may alias the record.
    BitInput b = d.bits;
    int i = 0;
    while (i < n) {
        // A code of at most 16 bits and a run's field of at most 9 a round.
        refill(d, b);
        unsigned m = t.small_table[peek16(b) >> (16 - SMALL_TABLE_BITS)];
        if (m >= unsigned(PRE_ALPHABET)) {
            m = walk_tree(t, b, m, PRE_ALPHABET, SMALL_TABLE_BITS);
            if (m == BAD_SYMBOL) {
                d.bits = b;
                // walk_tree has already called bad_table.
                return Decoded::bad_table;
            }
        }
        drop_bits(b, t.small_lengths[m]);
        if (m == 0) {
            t.char_lengths[i++] = 0;
        } else if (m <= 2) {
            // Symbol 1 stands for 3 to 18 zeros, symbol 2 for 20 to 531; a 4-bit field of 5 gives
            // 8.
            unsigned field = m == 1 ? 4 : 9;
            int run = int(b.bit_buffer >> (64 - field)) + (m == 1 ? 3 : 20);
            drop_bits(b, field);
            if (i + run > CHAR_ALPHABET) {
                d.bits = b;
                return bad_table(t);
            }
            std::memset(t.char_lengths + i, 0, std::size_t(run));
            i += run;
        } else {
            // Symbols from 3 up are lengths plus 2; present stays in ascending symbol order.
            ++c.tally[m - 2];
            c.present[present++] = uint16_t(i);
            t.char_lengths[i++] = uint8_t(m - 2);
        }
    }
    refill(d, b);
    d.bits = b;
    c.present_count = present;
    if (i < CHAR_ALPHABET) std::memset(t.char_lengths + i, 0, std::size_t(CHAR_ALPHABET - i));
    return Decoded::ok;
}
