#pragma once
// Packed streams built by hand for the decoder's tests: a bit writer, the
// canonical codes of a length set, and block headers written field by field.
#include <cstdint>
#include <utility>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t pending = 0;
    int pending_bits = 0;

    void put(uint32_t value, int bits) {  // most significant bit first
        for (int i = bits - 1; i >= 0; --i) {
            pending = pending << 1 | (value >> i & 1);
            if (++pending_bits == 8) {
                bytes.push_back(uint8_t(pending));
                pending = 0;
                pending_bits = 0;
            }
        }
    }
    std::vector<uint8_t> finish() {
        std::vector<uint8_t> out = bytes;
        if (pending_bits) out.push_back(uint8_t(pending << (8 - pending_bits)));
        return out;
    }
};

struct Code {
    uint32_t bits = 0;
    int length = 0;
};

// The codes the decoder assigns: per length, in symbol order.
inline std::vector<Code> canonical_codes(const std::vector<int>& lengths) {
    unsigned tally[17] = {}, start[18] = {};
    for (int l : lengths) tally[l]++;
    tally[0] = 0;
    for (int l = 1; l <= 16; ++l) start[l + 1] = start[l] + (tally[l] << (16 - l));
    std::vector<Code> codes(lengths.size());
    for (std::size_t x = 0; x < lengths.size(); ++x) {
        int l = lengths[x];
        if (l == 0) continue;
        codes[x] = {start[l] >> (16 - l), l};
        start[l] += 1u << (16 - l);
    }
    return codes;
}

// Lengths that make a complete code over the symbols marked used (two or
// more): the first ones one bit shorter, as many as the slots allow.
inline std::vector<int> complete_lengths(const std::vector<bool>& used) {
    int k = 0;
    for (bool u : used) k += u;
    int depth = 0;
    while ((1 << depth) < k) ++depth;
    int shorter = (1 << depth) - k;
    std::vector<int> lengths(used.size(), 0);
    for (std::size_t x = 0; x < used.size(); ++x) {
        if (!used[x]) continue;
        lengths[x] = shorter-- > 0 ? depth - 1 : depth;
    }
    return lengths;
}

// One length of a small code: 0..6 in three bits, 7 and up as 111, a 1 per
// step above 7, and a closing 0.
inline void put_small_length(BitWriter& w, int length) {
    if (length < 7) {
        w.put(unsigned(length), 3);
        return;
    }
    w.put(7, 3);
    for (int i = 7; i < length; ++i) w.put(1, 1);
    w.put(0, 1);
}

// A small code's header: the count, the lengths, and after the third the
// 2-bit zero run (pre-tree only; `zero_run` is written as given).
inline void put_small_code(BitWriter& w, const std::vector<int>& lengths, int zero_run_after,
                           int zero_run = 0) {
    int n = int(lengths.size());
    while (n > 0 && lengths[std::size_t(n - 1)] == 0) --n;
    w.put(unsigned(n), 5);
    for (int i = 0; i < n; ++i) {
        put_small_length(w, lengths[std::size_t(i)]);
        if (i + 1 == zero_run_after) {
            w.put(unsigned(zero_run), 2);
            i += zero_run;
        }
    }
}

inline void put_code(BitWriter& w, const Code& c) {
    w.put(c.bits, c.length);
}

// One token of a block: a literal byte or a match.
struct Token {
    int length = 0;      // 0: literal
    unsigned value = 0;  // the byte, or the position of the match
};
inline Token literal(uint8_t b) {
    return {0, b};
}
inline Token match(int length, unsigned position) {
    return {length, position};
}

inline int position_symbol(unsigned p) {
    int j = 0;
    while ((p >> j) != 0) ++j;
    return j;  // 0 for 0, 1 for 1, 2 for 2..3, ...
}

// A block with complete codes over exactly the symbols it uses (a single
// symbol as a fill); the lengths can be preset to test particular codes.
struct BlockSpec {
    std::vector<Token> tokens;
    std::vector<int> char_lengths;  // empty: made from the tokens
    std::vector<int> pos_lengths;   // empty: made from the tokens
    int block_size_field = -1;      // -1: the token count

    BlockSpec(std::vector<Token> t = {}, std::vector<int> c = {}, std::vector<int> p = {},
              int field = -1)
        : tokens(std::move(t)),
          char_lengths(std::move(c)),
          pos_lengths(std::move(p)),
          block_size_field(field) {}
};

inline void put_block(BitWriter& w, const BlockSpec& b) {
    std::vector<bool> chars_used(510), pos_used(17);
    for (const Token& t : b.tokens) {
        if (t.length == 0) {
            chars_used[t.value] = true;
        } else {
            chars_used[std::size_t(t.length + 253)] = true;
            pos_used[std::size_t(position_symbol(t.value))] = true;
        }
    }
    auto count = [](const std::vector<bool>& u) {
        int k = 0;
        for (bool x : u) k += x;
        return k;
    };
    std::vector<int> char_len = b.char_lengths;
    if (char_len.empty() && count(chars_used) >= 2) char_len = complete_lengths(chars_used);
    std::vector<int> pos_len = b.pos_lengths;
    if (pos_len.empty() && count(pos_used) >= 2) pos_len = complete_lengths(pos_used);

    w.put(
        b.block_size_field >= 0 ? unsigned(b.block_size_field) : unsigned(b.tokens.size()) & 0xFFFF,
        16);
    // Character lengths through the pre-tree: lengths as symbols 3..18,
    // zero runs as 0 (one), 1 (3..18) and 2 (20..531).
    std::vector<std::pair<int, int>> pre_tokens;  // symbol, extra value
    int single_char = -1;
    if (char_len.empty()) {
        for (int x = 0; x < 510; ++x)
            if (chars_used[std::size_t(x)]) single_char = x;
    } else {
        int n = 510;
        while (n > 0 && char_len[std::size_t(n - 1)] == 0) --n;
        for (int i = 0; i < n;) {
            if (char_len[std::size_t(i)] != 0) {
                pre_tokens.push_back({char_len[std::size_t(i)] + 2, 0});
                ++i;
                continue;
            }
            int run = 0;
            while (i + run < n && char_len[std::size_t(i + run)] == 0) ++run;
            if (run >= 20) {
                run = run > 531 ? 531 : run;
                pre_tokens.push_back({2, run - 20});
            } else if (run >= 3) {
                run = run > 18 ? 18 : run;
                pre_tokens.push_back({1, run - 3});
            } else {
                run = 1;
                pre_tokens.push_back({0, 0});
            }
            i += run;
        }
    }
    std::vector<bool> pre_used(19);
    for (auto& t : pre_tokens) pre_used[std::size_t(t.first)] = true;
    std::vector<Code> pre_codes;
    if (count(pre_used) >= 2) {
        std::vector<int> pre_len = complete_lengths(pre_used);
        put_small_code(w, pre_len, 3);
        pre_codes = canonical_codes(pre_len);
    } else {
        int v = 0;
        for (int x = 0; x < 19; ++x)
            if (pre_used[std::size_t(x)]) v = x;
        w.put(0, 5);
        w.put(unsigned(v), 5);
        pre_codes.assign(19, Code{});
    }
    if (char_len.empty()) {
        w.put(0, 9);
        w.put(unsigned(single_char < 0 ? 0 : single_char), 9);
    } else {
        int n = 510;
        while (n > 0 && char_len[std::size_t(n - 1)] == 0) --n;
        w.put(unsigned(n), 9);
        for (auto& t : pre_tokens) {
            put_code(w, pre_codes[std::size_t(t.first)]);
            if (t.first == 1) w.put(unsigned(t.second), 4);
            if (t.first == 2) w.put(unsigned(t.second), 9);
        }
    }
    std::vector<Code> char_codes(510);
    if (!char_len.empty()) char_codes = canonical_codes(char_len);
    std::vector<Code> pos_codes(17);
    if (pos_len.empty()) {
        int v = 0;
        for (int x = 0; x < 17; ++x)
            if (pos_used[std::size_t(x)]) v = x;
        w.put(0, 5);
        w.put(unsigned(v), 5);
    } else {
        put_small_code(w, pos_len, -1);
        pos_codes = canonical_codes(pos_len);
    }
    for (const Token& t : b.tokens) {
        if (t.length == 0) {
            put_code(w, char_codes[t.value]);
            continue;
        }
        put_code(w, char_codes[std::size_t(t.length + 253)]);
        int j = position_symbol(t.value);
        put_code(w, pos_codes[std::size_t(j)]);
        if (j >= 2) w.put(t.value - (1u << (j - 1)), j - 1);
    }
}

inline std::vector<uint8_t> build_stream(const std::vector<BlockSpec>& blocks) {
    BitWriter w;
    for (const BlockSpec& b : blocks) put_block(w, b);
    return w.finish();
}

// Tokens of `data` as literals only.
inline std::vector<Token> literals_of(const std::vector<uint8_t>& data) {
    std::vector<Token> t;
    for (uint8_t b : data) t.push_back(literal(b));
    return t;
}
