/*
 * Unpacks a bit stream block by block: a 16-bit count, three codes, then that many literals or
 * matches. The first code serves only to read the lengths of the character code, so the reading
 * order is fixed. The blocks share one bit position and one growing output, which doubles as the
 * window that matches copy from. Helpers report a broken rule by throwing BadStream, which
 * slow_decode turns into a fault text while keeping the bytes produced so far.
 */
#include "support/slow_decoder.h"

namespace {

constexpr int CHAR_SYMBOLS = 510;
constexpr int PRE_SYMBOLS = 19;
constexpr int POS_SYMBOLS = 17;
constexpr int MAX_LENGTH = 16;
constexpr std::size_t WINDOW = 26624;

struct BadStream {
    std::string why;
};

struct Bits {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;  // in bits

    // Takes the highest bit of each byte first. The position also advances past the end, so bits
    // read there still count towards the limit.
    unsigned bit() {
        std::size_t byte = pos / 8;
        unsigned b = byte < size ? (data[byte] >> (7 - pos % 8)) & 1u : 0u;
        ++pos;
        return b;
    }
    unsigned get(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bit();
        return v;
    }
};

// A canonical code: codes are numbered in order of length, then symbol.
struct Code {
    int single = -1;  // the one symbol of a code of no bits, or -1
    std::vector<int> lengths;
    int count[MAX_LENGTH + 1] = {};  // symbols of each length
    std::vector<int> sorted;         // symbols in code order
};

// A code of length l takes 2^(16-l) of 65536 places, and the sum must fill them exactly: lengths
// 1, 2, 2 give 32768 + 16384 + 16384. Fills the counts and the order that decode needs.
void finish_code(Code& code, const char* what) {
    long sum = 0;
    for (int l : code.lengths) {
        if (l > MAX_LENGTH) throw BadStream{std::string(what) + ": length above 16"};
        if (l > 0) sum += 1L << (MAX_LENGTH - l);
    }
    if (sum != 1L << MAX_LENGTH) throw BadStream{std::string(what) + ": not a complete code"};
    for (int len = 1; len <= MAX_LENGTH; ++len) {
        for (std::size_t s = 0; s < code.lengths.size(); ++s) {
            if (code.lengths[s] == len) {
                ++code.count[len];
                code.sorted.push_back(int(s));
            }
        }
    }
}

// With lengths 1, 2, 2 for symbols 0, 1, 2, the bits 10 fail at length 1 (1 - 0 is not below 1);
// then first is 2 and index 1, so value 2 gives sorted[1], symbol 1.
int decode(Bits& in, const Code& code) {
    if (code.single >= 0) return code.single;
    int value = 0;
    int first = 0;  // the first code of the current length
    int index = 0;  // its place in code order
    for (int len = 1; len <= MAX_LENGTH; ++len) {
        value = value << 1 | int(in.bit());
        if (value - first < code.count[len]) return code.sorted[index + value - first];
        index += code.count[len];
        first = (first + code.count[len]) << 1;
    }
    throw BadStream{"code not found"};
}

Code read_small(Bits& in, int count, int zero_run_after, const char* what) {
    Code code;
    int n = int(in.get(5));
    if (n == 0) {
        code.single = int(in.get(5));
        if (code.single >= count) throw BadStream{std::string(what) + ": single symbol too big"};
        return code;
    }
    if (n > count) throw BadStream{std::string(what) + ": too many lengths"};
    code.lengths.assign(count, 0);
    int i = 0;
    while (i < n) {
        int m = int(in.get(3));
        // From 7 up the length goes on in unary: 111 then 110 is 9.
        if (m == 7) {
            while (in.bit() == 1) {
                if (++m > MAX_LENGTH) throw BadStream{std::string(what) + ": length above 16"};
            }
        }
        code.lengths[i++] = m;
        // The run may carry i beyond n, so it is checked against count. A zero_run_after of -1
        // never matches, as i is at least 1 here.
        if (i == zero_run_after) {
            int r = int(in.get(2));
            if (i + r > count) throw BadStream{std::string(what) + ": zero run too long"};
            i += r;  // the entries are zero already
        }
    }
    finish_code(code, what);
    return code;
}

Code read_chars(Bits& in, const Code& pre) {
    Code code;
    int n = int(in.get(9));
    if (n == 0) {
        code.single = int(in.get(9));
        if (code.single >= CHAR_SYMBOLS) throw BadStream{"characters: single symbol too big"};
        return code;
    }
    if (n > CHAR_SYMBOLS) throw BadStream{"characters: too many lengths"};
    code.lengths.assign(CHAR_SYMBOLS, 0);
    int i = 0;
    while (i < n) {
        int m = decode(in, pre);
        // Symbols 0, 1 and 2 stand for 1, 3 to 18 and 20 to 531 zero lengths; a higher symbol m is
        // the length m - 2.
        int zeros = m == 0 ? 1 : m == 1 ? int(in.get(4)) + 3 : m == 2 ? int(in.get(9)) + 20 : 0;
        if (m <= 2) {
            if (i + zeros > CHAR_SYMBOLS) throw BadStream{"characters: zero run too long"};
            i += zeros;
        } else {
            code.lengths[i++] = m - 2;
        }
    }
    finish_code(code, "characters");
    return code;
}

}  // namespace

SlowDecoded slow_decode(const uint8_t* packed, std::size_t packed_size, std::size_t original_size,
                        std::size_t bit_limit) {
    SlowDecoded out;
    Bits in{packed, packed_size};
    Code chars, positions;
    unsigned codes_left = 0;
    struct UsedUp {
        bool at_full_window;  // the window just filled is dropped too
    };
    // Must run after every single byte, since a match can cross a window boundary.
    auto window_full = [&] {
        if (out.data.size() % WINDOW == 0 && in.pos > bit_limit) throw UsedUp{true};
    };
    try {
        while (out.data.size() < original_size) {
            if (codes_left == 0) {
                codes_left = in.get(16);
                out.block_fields.push_back(codes_left);
                // A field of 0 means 65536 codes; block_fields keeps the raw 0.
                if (codes_left == 0) codes_left = 65536;
                Code pre = read_small(in, PRE_SYMBOLS, 3, "pre-tree");
                chars = read_chars(in, pre);
                positions = read_small(in, POS_SYMBOLS, -1, "positions");
            }
            --codes_left;
            int c = decode(in, chars);
            if (c < 256) {
                out.data.push_back(uint8_t(c));
                window_full();
                continue;
            }
            // Symbols 256 to 509 give lengths 3 to 256.
            std::size_t length = std::size_t(c) - 253;
            int j = decode(in, positions);
            // j = 5 gives 16 plus four more bits, 16 to 31; p = 0 is the byte just before.
            std::size_t p = j == 0 ? 0 : (std::size_t(1) << (j - 1)) + in.get(j - 1);
            if (p >= WINDOW) throw BadStream{"position beyond the window"};
            if (p + 1 > out.data.size()) throw BadStream{"position before the first byte"};
            for (std::size_t k = 0; k < length; ++k) {
                // Copying singly lets a match overlap its own output: p = 0 repeats the last byte.
                out.data.push_back(out.data[out.data.size() - p - 1]);
                window_full();
            }
        }
        if (in.pos > bit_limit) throw UsedUp{false};
    } catch (const BadStream& bad) {
        out.fault = bad.why;
    } catch (const UsedUp& stop) {
        out.used_up = true;
        // At the end, 60000 bytes shrink to 53248, two whole windows.
        out.data.resize(stop.at_full_window ? out.data.size() - WINDOW
                                            : out.data.size() / WINDOW * WINDOW);
    }
    out.bits_used = in.pos;
    return out;
}

// Bit `first` becomes the top bit of the first byte. The caller keeps first <= end and end within
// the packed data.
std::vector<uint8_t> bits_between(const uint8_t* packed, uint64_t first, uint64_t end) {
    std::vector<uint8_t> out(std::size_t((end - first + 7) / 8), 0);
    for (uint64_t b = first; b < end; ++b)
        if (packed[b / 8] >> (7 - b % 8) & 1)
            out[(b - first) / 8] |= uint8_t(0x80 >> (b - first) % 8);
    return out;
}
