#include "pack/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "archive/crc32.h"
#include "pack/huff_block.h"
#include "pack/huff_code.h"
#include "support/slow_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t next_random(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

Bytes random_bytes(std::size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(next_random(seed) >> 24);
    return b;
}

// Words of a small vocabulary: matches of every length at every distance.
Bytes text(std::size_t n, uint32_t seed) {
    static const char* const words[] = {
        "der",   "die",   "das",     "Archiv",  "Datei",    "entpacken", "Fehler",   "Verzeichnis",
        "und",   "nicht", "wird",    "Eintrag", "Laufwerk", "Diskette",  "Kennwort", "\n",
        "Paket", "Daten", "gepackt", "Methode", "Fenster",  "Block",     "Code",     ",",
    };
    std::string s;
    while (s.size() < n) {
        s += words[next_random(seed) % std::size(words)];
        s += ' ';
    }
    return Bytes(s.begin(), s.begin() + std::ptrdiff_t(n));
}

// Records of counters, flags and padding, as in an executable's tables.
Bytes binary(std::size_t n) {
    Bytes b;
    uint32_t seed = 7;
    for (uint32_t i = 0; b.size() < n; ++i) {
        uint8_t rec[16] = {
            uint8_t(i), uint8_t(i >> 8), 0, 0, 0x48, 0x8B, uint8_t(next_random(seed) & 7)};
        std::memcpy(rec + 8, "\xE8\0\0\0\xC3\x90\x90\x90", 8);
        b.insert(b.end(), rec, rec + 16);
    }
    b.resize(n);
    return b;
}

Bytes repeat(const Bytes& part, int times) {
    Bytes b;
    for (int i = 0; i < times; ++i) b.insert(b.end(), part.begin(), part.end());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Byte k occurs fib(k) times, shuffled: its best code is deeper than 16 bits.
Bytes skewed(int symbols) {
    Bytes b;
    uint32_t f0 = 1, f1 = 1;
    for (int k = 0; k < symbols; ++k) {
        b.insert(b.end(), f0, uint8_t(k * 7));
        uint32_t f2 = f0 + f1;
        f0 = f1;
        f1 = f2;
    }
    uint32_t seed = 99;
    for (std::size_t i = b.size(); i > 1; --i) std::swap(b[i - 1], b[next_random(seed) % i]);
    return b;
}

struct Input {
    const char* name;
    Bytes data;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"four equal bytes", {7, 7, 7, 7}},
        {"run of one byte", Bytes(100000, 0)},
        {"text", text(200000, 1)},
        {"binary", binary(200000)},
        {"random", random_bytes(100000, 2)},
        {"skewed literals", skewed(24)},
        {"1 MB mixed", concat({text(300000, 3), binary(200000), random_bytes(100000, 4),
                               Bytes(50000, 0xFF), text(398576, 5)})},
        // A copy at exactly the farthest distance the decoder reaches, then
        // one just beyond it.
        {"window minus one, twice", repeat(random_bytes(26623, 6), 2)},
        {"window, twice", repeat(random_bytes(26624, 7), 2)},
        {"window plus one, twice", repeat(random_bytes(26625, 8), 2)},
        // Incompressible input is one literal per byte: these straddle the
        // largest block.
        {"65535 codes", random_bytes(65535, 9)},
        {"65536 codes", random_bytes(65536, 10)},
        {"200000 codes", random_bytes(200000, 11)},
    };
    return all;
}

TEST(Compress, EveryMethodRoundTripsThroughTheReferenceDecoder) {
    for (const Input& in : inputs()) {
        for (int method = 1; method <= 3; ++method) {
            SCOPED_TRACE(std::string(in.name) + ", method " + std::to_string(method));
            Bytes packed = compress(method, in.data.data(), in.data.size());
            if (in.data.empty()) {
                EXPECT_TRUE(packed.empty());
                continue;
            }
            SlowDecoded out = slow_decode(packed, in.data.size());
            EXPECT_EQ("", out.fault);
            EXPECT_EQ(in.data.size(), out.data.size());
            EXPECT_TRUE(out.data == in.data);
            EXPECT_EQ(crc32_of(in.data.data(), in.data.size()),
                      crc32_of(out.data.data(), out.data.size()));
            // A field of 0 would mean 65,536 codes to the decoder.
            for (unsigned field : out.block_fields) {
                EXPECT_NE(0u, field);
            }
            // The stream ends with the byte that holds the last code.
            EXPECT_EQ((out.bits_used + 7) / 8, packed.size());
        }
    }
}

// A parser that never matched would still round-trip; these sizes show the
// matches being found, as far back as the window reaches.
TEST(Compress, FindsMatchesAcrossTheWholeWindow) {
    struct Case {
        const char* name;
        Bytes data;
        std::size_t most;  // packed bytes, for every method
    };
    const Case cases[] = {
        {"run of one byte", Bytes(100000, 0x20), 200},
        {"random block at the farthest distance", repeat(random_bytes(26624, 12), 2),
         26624 + 26624 / 50},
        {"random block within the window", repeat(random_bytes(10000, 13), 5), 10000 + 1000},
        {"random", random_bytes(100000, 14), 100000 + 100000 / 64 + 64},
    };
    for (const Case& c : cases) {
        for (int method = 1; method <= 3; ++method) {
            SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
            EXPECT_LE(compress(method, c.data.data(), c.data.size()).size(), c.most);
        }
    }
}

// Past a megabyte the data is coded in segments, each primed with the
// window before it: the stream still decodes whole, matches reach back
// across every segment's start, and segments coded apart and joined give
// the very same bytes.
TEST(Compress, SegmentsPrimedWithTheWindowBeforeThem) {
    Bytes data = repeat(random_bytes(20000, 21), 170);  // 3.4 MB, matches everywhere
    for (int method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        Bytes packed = compress(method, data.data(), data.size());
        SlowDecoded out = slow_decode(packed, data.size());
        EXPECT_EQ("", out.fault);
        EXPECT_TRUE(out.data == data);
        // The first 20,000 bytes as literals, then a match of 256 bytes at a
        // time (under 3 bytes each); unprimed, each of the four segments
        // would start with 20,000 literals again: above 100,000 bytes.
        EXPECT_LT(packed.size(), 20000u + data.size() / 256 * 3);
        Bytes joined;
        BitWriter bits{&joined};
        for (std::size_t at = 0; at < data.size(); at += SEGMENT_BYTES) {
            std::size_t prefix = std::min<std::size_t>(at, 26624);
            std::size_t n = std::min(SEGMENT_BYTES, data.size() - at);
            append_bits(bits, compress_segment(method, data.data() + at - prefix, prefix, n));
        }
        bits.flush();
        EXPECT_TRUE(joined == packed);
    }
}

// Pieces of two segments: the stream still decodes whole, and each piece
// decodes alone from the bit where it begins, with nothing before it, up
// to the bit where the next begins; the segments inside a piece, and
// those of the stream primed throughout, do not. Data of one piece gives
// the same bytes either way.
TEST(Compress, IndependentPiecesDecodeApartFromTheirFirstBits) {
    Bytes data = concat({repeat(random_bytes(20000, 22), 60), text(900000, 23), binary(345678)});
    const unsigned log2 = SEGMENT_LOG2 + 1;
    const std::size_t piece = std::size_t(1) << log2;
    for (int method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        std::vector<uint64_t> starts;
        Bytes packed = compress(method, data.data(), data.size(), log2, &starts);
        SlowDecoded whole = slow_decode(packed, data.size());
        EXPECT_EQ("", whole.fault);
        EXPECT_TRUE(whole.data == data);
        ASSERT_EQ((data.size() + SEGMENT_BYTES - 1) / SEGMENT_BYTES, starts.size());
        EXPECT_EQ(0u, starts[0]);
        std::vector<uint64_t> primed_starts;
        Bytes primed = compress(method, data.data(), data.size(), 0, &primed_starts);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            SCOPED_TRACE(i);
            std::size_t at = i * SEGMENT_BYTES;
            if (i % 2 == 1) {
                uint64_t end = i + 1 < starts.size() ? starts[i + 1] : whole.bits_used;
                std::size_t n = std::min(SEGMENT_BYTES, data.size() - at);
                EXPECT_NE("", slow_decode(bits_between(packed.data(), starts[i], end), n).fault);
                continue;
            }
            std::size_t n = std::min(piece, data.size() - at);
            uint64_t end = i + 2 < starts.size() ? starts[i + 2] : whole.bits_used;
            SlowDecoded alone = slow_decode(bits_between(packed.data(), starts[i], end), n);
            EXPECT_EQ("", alone.fault);
            EXPECT_TRUE(alone.data == Bytes(data.begin() + std::ptrdiff_t(at),
                                            data.begin() + std::ptrdiff_t(at + n)));
            EXPECT_EQ(end - starts[i], alone.bits_used);
            if (i == 0) continue;
            uint64_t primed_end =
                i + 2 < primed_starts.size() ? primed_starts[i + 2] : primed.size() * 8;
            EXPECT_NE(
                "",
                slow_decode(bits_between(primed.data(), primed_starts[i], primed_end), n).fault);
        }
        // Its cost: the window not primed at each later piece, at most the
        // 20,000 random bytes that a primed segment finds in its window.
        EXPECT_GT(packed.size(), primed.size());
        EXPECT_LT(packed.size(), primed.size() + 3 * 20000);
        Bytes one(data.begin(), data.begin() + std::ptrdiff_t(piece));
        EXPECT_TRUE(compress(method, one.data(), one.size(), log2) ==
                    compress(method, one.data(), one.size()));
    }
}

TEST(Compress, BetterMethodsPackTighter) {
    Bytes data = concat({text(150000, 15), binary(100000)});
    std::size_t best = compress(1, data.data(), data.size()).size();
    std::size_t lazy = compress(2, data.data(), data.size()).size();
    std::size_t fast = compress(3, data.data(), data.size()).size();
    EXPECT_LT(best, lazy);
    EXPECT_LT(lazy, fast);
    EXPECT_LT(fast, data.size() / 3);
}

// Frequencies whose plain Huffman code would be too deep, too flat, or has
// too few symbols for a code of bits.
TEST(BuildCode, GivesCompleteLimitedCanonicalCodes) {
    struct Case {
        const char* name;
        std::vector<uint32_t> freq;
        int single;  // -1: a code of bits
    };
    std::vector<uint32_t> fib(40);
    fib[0] = fib[1] = 1;
    for (std::size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
    std::vector<uint32_t> flat(CHAR_SYMBOLS, 3);
    std::vector<uint32_t> gaps(CHAR_SYMBOLS, 0);
    gaps[5] = 1000;
    gaps[300] = 1;
    gaps[509] = 1;
    std::vector<uint32_t> one(POS_SYMBOLS, 0);
    one[9] = 42;
    const Case cases[] = {
        {"fibonacci, 40 symbols", fib, -1},
        {"510 equal", flat, -1},
        {"three in a wide alphabet", gaps, -1},
        {"two", {0, 5, 1}, -1},
        {"one", one, 9},
        {"none", std::vector<uint32_t>(PRE_SYMBOLS, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HuffCode code;
        int count = int(c.freq.size());
        build_code(code, c.freq.data(), count);
        EXPECT_EQ(c.single, code.single);
        if (c.single >= 0) continue;
        uint32_t kraft = 0;
        std::vector<int> order;
        for (int s = 0; s < count; ++s) {
            EXPECT_EQ(c.freq[s] != 0, code.length[s] != 0) << "symbol " << s;
            EXPECT_LE(code.length[s], 16) << "symbol " << s;
            if (code.length[s] != 0) {
                kraft += 1u << (16 - code.length[s]);
                order.push_back(s);
            }
            for (int t = 0; t < count; ++t) {
                if (c.freq[s] > c.freq[t] && c.freq[t] != 0) {
                    EXPECT_LE(code.length[s], code.length[t]);
                }
            }
        }
        EXPECT_EQ(1u << 16, kraft);
        // Codes count up in order of length, then symbol.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return code.length[a] < code.length[b]; });
        EXPECT_EQ(0, code.code[order[0]]);
        for (std::size_t i = 1; i < order.size(); ++i) {
            int a = order[i - 1], b = order[i];
            EXPECT_EQ((code.code[a] + 1u) << (code.length[b] - code.length[a]), code.code[b])
                << "symbols " << a << ", " << b;
        }
    }
}

// What a run of tokens stands for, copied the obvious way.
Bytes replay(const std::vector<Token>& tokens) {
    Bytes b;
    for (Token t : tokens) {
        if (t.symbol < 256) {
            b.push_back(uint8_t(t.symbol));
            continue;
        }
        for (int k = 0; k < t.symbol - 253; ++k) b.push_back(b[b.size() - t.position - 1]);
    }
    return b;
}

Token lit(int b) {
    return {uint16_t(b), 0};
}
Token copy(int length, int distance) {
    return {uint16_t(length + 253), uint16_t(distance - 1)};
}

// Blocks whose headers need the rarer forms: codes of no bits, zero runs
// of every kind between the character lengths, codes of 13 to 16 bits,
// every position class.
TEST(WriteBlock, HeadersOfEveryFormDecode) {
    struct Case {
        const char* name;
        std::vector<Token> tokens;
    };
    std::vector<Token> runs;
    // Gaps of 1, 2, 3, 18, 19, 20 and 300 unused symbols between the used.
    for (int s : {0, 2, 5, 9, 28, 48, 69, 370, 371}) {
        Token t = s < 256 ? lit(s) : copy(s - 253, 1);
        for (int k = 0; k < 3; ++k) runs.push_back(t);
    }
    std::vector<Token> deep;
    uint32_t f0 = 1, f1 = 1;
    for (int s = 0; s < 22; ++s) {
        deep.insert(deep.end(), f0, lit(s));
        std::swap(f0, f1);
        f1 += f0;
    }
    std::vector<Token> classes;
    for (uint8_t b : random_bytes(26624, 16)) classes.push_back(lit(b));
    for (int d : {1, 2, 3, 4, 7, 8, 100, 1000, 4096, 5000, 16384, 16385, 26623, 26624}) {
        classes.push_back(copy(3, d));
        classes.push_back(copy(256, d));
    }
    std::vector<Token> pair_lits;  // the pre-tree then has one symbol
    for (int k = 0; k < 10; ++k) pair_lits.push_back(lit(k % 2 ? 'a' : 'b'));
    const Case cases[] = {
        {"one literal", {lit('A')}},
        {"one literal and one match length", {lit('x'), copy(256, 1), copy(256, 1)}},
        {"one position class", {lit('x'), lit('y'), copy(5, 2), copy(3, 1)}},
        {"two literals", pair_lits},
        {"zero runs", runs},
        {"deep codes", deep},
        {"every position class", classes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed;
        BitWriter bits{&packed};
        write_block(bits, c.tokens.data(), c.tokens.size());
        write_block(bits, c.tokens.data(), 1);  // the next block starts mid-byte
        bits.flush();
        std::vector<Token> both = c.tokens;
        both.push_back(c.tokens[0]);
        Bytes expected = replay(both);
        SlowDecoded out = slow_decode(packed, expected.size());
        EXPECT_EQ("", out.fault);
        EXPECT_TRUE(out.data == expected);
        EXPECT_EQ(2u, out.block_fields.size());
    }
}

}  // namespace
