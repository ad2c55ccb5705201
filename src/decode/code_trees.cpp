#include "decode/code_trees.h"

[[gnu::cold]] unsigned walk_tree(const CodeTables& t, BitInput b, unsigned j, unsigned alphabet,
                                 unsigned index_bits) {
    unsigned look = peek16(b);
    for (unsigned mask = 1u << (15 - index_bits); mask != 0; mask >>= 1) {
        j = (look & mask) ? t.right_child[j] : t.left_child[j];
        if (j < alphabet) return j;
    }
    bad_table(t);
    return BAD_SYMBOL;
}

[[gnu::cold]] Decoded build_table(CodeTables& t, int count, const uint8_t* lengths, int index_bits,
                                  uint16_t* table, int table_size) {
    unsigned tally[MAX_CODE_LENGTH + 1] = {};
    for (int x = 0; x < count; ++x) {
        if (lengths[x] > MAX_CODE_LENGTH) return bad_table(t);
        ++tally[lengths[x]];
    }
    // Code starts left-aligned in 16 bits; a complete code sums to 65,536,
    // which wraps to 0.
    unsigned start[MAX_CODE_LENGTH + 2];
    start[1] = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len)
        start[len + 1] = (start[len] + (tally[len] << (16 - len))) & 0xFFFF;
    if (start[MAX_CODE_LENGTH + 1] != 0) return bad_table(t);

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
            if (next > unsigned(table_size)) return bad_table(t);
            for (unsigned i = k; i < next; ++i) table[i] = uint16_t(x);
        } else {
            // Every value stored below is a node number under NODE_COUNT or a
            // symbol under count, so the walk stays inside the child arrays
            // even for an over-full set whose sum wrapped to 0.
            uint16_t* entry = &table[k >> shift];
            for (int step = len - index_bits; step > 0; --step) {
                if (*entry == 0) {
                    if (next_node >= unsigned(NODE_COUNT)) return bad_table(t);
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

[[gnu::cold]] Decoded build_small_tree(CodeTables& t, int count, const uint8_t* lengths, int fill) {
    if (fill >= 0) {
        for (int k = 0; k < SMALL_TABLE_SIZE; ++k) t.small_table[k] = uint16_t(fill);
        return Decoded::ok;
    }
    return build_table(t, count, lengths, SMALL_TABLE_BITS, t.small_table, SMALL_TABLE_SIZE);
}

[[gnu::cold]] Decoded build_char_tree(CodeTables& t, const uint8_t* lengths, int fill) {
    if (fill >= 0) {
        for (int k = 0; k < CHAR_TABLE_SIZE; ++k) t.char_table[k] = uint16_t(fill);
        return Decoded::ok;
    }
    return build_table(t, CHAR_ALPHABET, lengths, CHAR_TABLE_BITS, t.char_table, CHAR_TABLE_SIZE);
}
