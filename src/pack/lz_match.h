#pragma once
// Match finders over the 26,624-byte window: a hash chain for the greedy
// and lazy parsers, a binary tree that lists every useful match for the
// cost-based parser. Both index positions of one input buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t MATCH_MIN = 3;
constexpr uint32_t MATCH_MAX = 256;
// The decoder reads back at most a whole window: position 26,623 is the
// byte written one window earlier.
constexpr uint32_t DISTANCE_MAX = 26624;

struct Match {
    uint32_t length;
    uint32_t distance;  // 1..DISTANCE_MAX
};

// Length of the common prefix of a and b, up to limit.
inline uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        __builtin_memcpy(&x, a + n, 8);
        __builtin_memcpy(&y, b + n, 8);
        if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);  // little-endian host
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Slots of the window's ring: a power of two above DISTANCE_MAX, so a live
// position never shares its slot.
constexpr uint32_t RING = 32768;
constexpr uint32_t HASH_BITS = 15;

inline uint32_t hash3(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// Positions are stored plus one, so 0 is "none". A finder is kept from one
// segment to the next by the thread that packs them, and its tables with
// it: `reset` starts it on new data, and makes the tables at first use (a
// thread that packs with one method never needs the other finder's).
struct HashChain {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<uint32_t> head;
    std::vector<uint32_t> prev;

    void reset(const uint8_t* d, uint32_t n) {
        data = d, size = n;
        head.assign(1u << HASH_BITS, 0);
        prev.resize(RING);
    }
    void insert(uint32_t pos) {
        if (pos + MATCH_MIN > size) return;
        uint32_t h = hash3(data + pos);
        prev[pos % RING] = head[h];
        head[h] = pos + 1;
    }
    // The longest match at pos against earlier positions, trying at most
    // `chain` of them and stopping at `nice`; length 0 when none.
    Match find(uint32_t pos, unsigned chain, uint32_t nice) const;
};

struct BinaryTree {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<uint32_t> head;
    std::vector<uint32_t> child;

    void reset(const uint8_t* d, uint32_t n) {
        data = d, size = n;
        head.assign(1u << HASH_BITS, 0);
        child.resize(2 * RING);
    }
    // Inserts pos and stores in `out` its matches by rising length, each
    // with the nearest distance that reaches that length; returns their
    // count. `depth` bounds the nodes visited; `nice` ends the search.
    int find_and_insert(uint32_t pos, unsigned depth, uint32_t nice, Match* out);
    void insert(uint32_t pos, unsigned depth, uint32_t nice) {
        find_and_insert(pos, depth, nice, nullptr);
    }
};
