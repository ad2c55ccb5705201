#include "pack/compress.h"

#include <algorithm>
#include <cstring>

#include "pack/huff_block.h"
#include "pack/lz_match.h"

namespace {

// A 3-byte match from further back costs more bits than its three literals.
constexpr uint32_t TOO_FAR = 4096;

// A match of the optimal parser's list, in half the room of a Match.
struct ShortMatch {
    uint16_t length;
    uint16_t distance;
};

// What a thread keeps from one segment to the next: the match finders and
// the parsers' arrays, allocated once, so that a segment costs no
// allocation beyond its output and the memory of a worker stays what one
// segment needs.
struct Workspace {
    HashChain chain;
    BinaryTree tree;
    std::vector<ShortMatch> matches;  // of all positions of a chunk, in order
    std::vector<uint32_t> first;      // per position: its first entry in `matches`
    std::vector<uint32_t> cost;       // cheapest bits to reach each position
    std::vector<Token> step;          // the last code on that cheapest path
    std::vector<Token> tokens, best;
    std::vector<Token> block;   // the greedy and lazy parsers' block
    std::vector<Token> joined;  // the optimal parser's block, of chunks joined
};

Workspace& workspace() {
    static thread_local Workspace w;
    return w;
}

struct Packer {
    std::vector<uint8_t> bytes;
    BitWriter bits{&bytes};
    std::vector<Token>& tokens;
    std::size_t block_codes;  // tokens per block of the greedy and lazy parsers

    // `n`: the bytes to code. The output is reserved once: a few bytes more
    // than the input even when nothing packs, pages untouched where it packs.
    Packer(std::size_t codes, std::size_t n) : tokens(workspace().block), block_codes(codes) {
        tokens.clear();
        bytes.reserve(n + n / 16 + 1024);
    }
    void flush_block() {
        if (tokens.empty()) return;
        write_block(bits, tokens.data(), tokens.size());
        tokens.clear();
    }
    void literal(uint8_t b) {
        tokens.push_back({b, 0});
        if (tokens.size() == block_codes) flush_block();
    }
    void match(uint32_t length, uint32_t distance) {
        tokens.push_back({uint16_t(length + 253), uint16_t(distance - 1)});
        if (tokens.size() == block_codes) flush_block();
    }
    std::vector<uint8_t> finish() {
        flush_block();
        bits.flush();
        return std::move(bytes);
    }
    PackedBits finish_bits() {
        flush_block();
        uint64_t count = uint64_t(bytes.size()) * 8 + bits.count;
        bits.flush();
        return {std::move(bytes), count};
    }
};

bool worth_it(const Match& m) {
    return m.length >= MATCH_MIN && (m.length > 3 || m.distance <= TOO_FAR);
}

// Each parser codes data[start..size); the bytes before `start` only prime
// the match finder, as the window that the decoder holds by then.
void parse_greedy(const uint8_t* data, uint32_t size, uint32_t start, Packer& out) {
    HashChain& chain = workspace().chain;
    chain.reset(data, size);
    for (uint32_t pos = 0; pos < start; ++pos) chain.insert(pos);
    for (uint32_t pos = start; pos < size;) {
        Match m = chain.find(pos, 8, 32);
        if (!worth_it(m)) {
            chain.insert(pos);
            out.literal(data[pos++]);
            continue;
        }
        out.match(m.length, m.distance);
        for (uint32_t end = pos + m.length; pos < end; ++pos) chain.insert(pos);
    }
}

// A match is taken only when the match one byte later is no longer.
void parse_lazy(const uint8_t* data, uint32_t size, uint32_t start, Packer& out) {
    constexpr unsigned CHAIN = 128;
    constexpr uint32_t NICE = 128;
    constexpr uint32_t GOOD = 32;  // past this, the next search may be shorter
    HashChain& chain = workspace().chain;
    chain.reset(data, size);
    for (uint32_t p = 0; p < start; ++p) chain.insert(p);
    Match prev{0, 0};
    bool pending = false;  // a code starts at pos − 1, with prev as its match
    uint32_t pos = start;
    while (pos < size) {
        Match cur{0, 0};
        if (prev.length < NICE)
            cur = chain.find(pos, prev.length >= GOOD ? CHAIN / 4 : CHAIN, NICE);
        if (!worth_it(cur)) cur.length = 0;
        chain.insert(pos);
        if (pending && prev.length >= MATCH_MIN && cur.length <= prev.length) {
            out.match(prev.length, prev.distance);
            uint32_t end = pos - 1 + prev.length;
            while (++pos < end) chain.insert(pos);
            pending = false;
            prev = {0, 0};
            continue;
        }
        if (pending) out.literal(data[pos - 1]);
        pending = true;
        prev = cur;
        ++pos;
    }
    if (pending) {
        if (prev.length >= MATCH_MIN) {
            out.match(prev.length, prev.distance);
        } else {
            out.literal(data[pos - 1]);
        }
    }
}

// Cost-based parsing: the cheapest path through every literal and match of
// a chunk, priced with the code lengths of the previous pass over it.
struct Optimal {
    // The arrays below grow with the chunk, and every worker has them: small
    // chunks, joined into large blocks, pack as tight as chunks of 64 KiB.
    static constexpr uint32_t CHUNK = 16384;
    static constexpr unsigned DEPTH = 64;
    static constexpr uint32_t NICE = MATCH_MAX;
    // Three passes, a fourth when a chunk joins a block: four plain passes
    // packed 0.04 % tighter in 15 % more time.
    static constexpr int PASSES = 3;

    const uint8_t* data;
    uint32_t size;
    Workspace& ws = workspace();
    BinaryTree& tree = ws.tree;
    std::vector<ShortMatch>& matches = ws.matches;
    std::vector<uint32_t>& first = ws.first;
    std::vector<uint32_t>& cost = ws.cost;
    std::vector<Token>& step = ws.step;
    std::vector<Token>& tokens = ws.tokens;
    std::vector<Token>& best = ws.best;
    uint32_t char_cost[CHAR_SYMBOLS];
    uint32_t class_cost[POS_SYMBOLS];
    bool have_costs = false;

    Optimal(const uint8_t* d, uint32_t n) : data(d), size(n) {
        tree.reset(d, n);
        first.resize(CHUNK + 1);
        cost.resize(CHUNK + 1);
        step.resize(CHUNK + 1);
    }

    void find_matches(uint32_t start, uint32_t n) {
        matches.clear();
        Match found[MATCH_MAX];
        uint32_t skip = 0;
        for (uint32_t i = 0; i < n; ++i) {
            first[i] = uint32_t(matches.size());
            if (skip > 0) {
                --skip;
                tree.insert(start + i, DEPTH, NICE);
                continue;
            }
            int k = tree.find_and_insert(start + i, DEPTH, NICE, found);
            uint32_t room = n - i;  // a block's matches end in the block
            for (int m = 0; m < k; ++m) {
                if (found[m].length >= room) {
                    if (room >= MATCH_MIN)
                        matches.push_back({uint16_t(room), uint16_t(found[m].distance)});
                    break;
                }
                matches.push_back({uint16_t(found[m].length), uint16_t(found[m].distance)});
            }
            // A match as long as we look is taken whole: searching inside
            // it would only find the same bytes again, slowly.
            if (k > 0 && found[k - 1].length >= NICE) skip = found[k - 1].length - 1;
        }
        first[n] = uint32_t(matches.size());
    }

    void set_costs(const BlockCodes& codes) {
        auto price = [](const HuffCode& c, int s, uint32_t unused) -> uint32_t {
            if (c.single >= 0) return c.single == s ? 0 : unused;
            return c.length[s] != 0 ? c.length[s] : unused;
        };
        for (int s = 0; s < CHAR_SYMBOLS; ++s) char_cost[s] = price(codes.chars, s, 14);
        for (int j = 0; j < POS_SYMBOLS; ++j) {
            class_cost[j] = price(codes.positions, j, 8) + (j > 1 ? uint32_t(j - 1) : 0);
        }
        have_costs = true;
    }

    // Before any pass: literals priced by their frequency in the chunk,
    // matches by a rough guess that grows with length and distance.
    void guess_costs(uint32_t start, uint32_t n) {
        uint32_t freq[CHAR_SYMBOLS] = {};
        for (uint32_t i = 0; i < n; ++i) ++freq[data[start + i]];
        HuffCode lit;
        build_code(lit, freq, 256);
        for (int s = 0; s < 256; ++s) char_cost[s] = lit.length[s] != 0 ? lit.length[s] : 8;
        for (int s = 256; s < CHAR_SYMBOLS; ++s) char_cost[s] = 6 + uint32_t(s - 256) / 32;
        for (int j = 0; j < POS_SYMBOLS; ++j) class_cost[j] = 4 + (j > 1 ? uint32_t(j - 1) : 0);
    }

    void cheapest_path(uint32_t start, uint32_t n) {
        std::fill(cost.begin() + 1, cost.begin() + n + 1, UINT32_MAX);
        cost[0] = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t base = cost[i];
            uint8_t b = data[start + i];
            if (base + char_cost[b] < cost[i + 1]) {
                cost[i + 1] = base + char_cost[b];
                step[i + 1] = {b, 0};
            }
            uint32_t len = MATCH_MIN;
            for (uint32_t m = first[i]; m < first[i + 1]; ++m) {
                const ShortMatch mt = matches[m];
                uint16_t p = uint16_t(mt.distance - 1);
                uint32_t with_pos = base + class_cost[position_class(p)];
                for (; len <= mt.length; ++len) {
                    uint32_t c = with_pos + char_cost[len + 253];
                    if (c < cost[i + len]) {
                        cost[i + len] = c;
                        step[i + len] = {uint16_t(len + 253), p};
                    }
                }
            }
        }
        tokens.clear();
        for (uint32_t i = n; i > 0;) {
            Token t = step[i];
            tokens.push_back(t);
            i -= t.symbol < 256 ? 1 : t.symbol - 253u;
        }
        std::reverse(tokens.begin(), tokens.end());
    }

    // The cheapest codes of a chunk into `best`, with their statistics and
    // their size as a block of their own.
    std::size_t chunk(uint32_t start, uint32_t n, BlockStats* best_stats) {
        find_matches(start, n);
        if (!have_costs) guess_costs(start, n);
        std::size_t best_bits = SIZE_MAX;
        BlockCodes codes;
        for (int pass = 0; pass < PASSES; ++pass) {
            cheapest_path(start, n);
            BlockStats stats;
            count_tokens(stats, tokens.data(), tokens.size());
            build_block_codes(codes, stats);
            std::size_t bits = block_bits(codes, stats);
            if (bits < best_bits) {
                best_bits = bits;
                best.swap(tokens);
                *best_stats = stats;
            }
            set_costs(codes);
        }
        return best_bits;
    }
};

// Chunks join the block before them while one block of both is smaller than
// two, each priced again with the codes of the block it joins. Against one
// block per chunk of 64 KiB and four passes, measured on the packed streams
// of the benchmark corpus: text 4,783,355 -> 4,777,712 bytes, binaries
// 7,274,632 -> 7,224,952, a 10 MB text 1,659,507 -> 1,653,792; 0.92 x the
// time on one core.
void parse_optimal(const uint8_t* data, uint32_t size, uint32_t start, Packer& out) {
    Optimal opt(data, size);
    for (uint32_t p = 0; p < start; ++p) opt.tree.insert(p, Optimal::DEPTH, Optimal::NICE);
    std::vector<Token>& block = opt.ws.joined;
    block.clear();
    BlockStats block_stats, stats, joined;
    std::size_t block_size = 0;
    BlockCodes codes;
    for (uint32_t at = start; at < size;) {
        uint32_t n = std::min(Optimal::CHUNK, size - at);
        std::size_t bits = opt.chunk(at, n, &stats);
        at += n;
        if (!block.empty() && block.size() + opt.best.size() <= BLOCK_CODES_MAX) {
            joined = block_stats;
            for (int c = 0; c < CHAR_SYMBOLS; ++c) joined.chars[c] += stats.chars[c];
            for (int j = 0; j < POS_SYMBOLS; ++j) joined.positions[j] += stats.positions[j];
            build_block_codes(codes, joined);
            std::size_t joined_size = block_bits(codes, joined);
            if (joined_size < block_size + bits) {
                // Priced with the codes of the block it joins, the chunk may
                // find a cheaper path.
                opt.set_costs(codes);
                opt.cheapest_path(at - n, n);
                BlockStats again = block_stats;
                count_tokens(again, opt.tokens.data(), opt.tokens.size());
                BlockCodes again_codes;
                build_block_codes(again_codes, again);
                std::size_t again_size = block_bits(again_codes, again);
                if (again_size < joined_size &&
                    block.size() + opt.tokens.size() <= BLOCK_CODES_MAX) {
                    opt.best.swap(opt.tokens);
                    joined = again;
                    joined_size = again_size;
                    codes = again_codes;
                }
                block.insert(block.end(), opt.best.begin(), opt.best.end());
                block_stats = joined;
                block_size = joined_size;
                opt.set_costs(codes);
                continue;
            }
        }
        if (!block.empty()) write_block(out.bits, block.data(), block.size());
        block.assign(opt.best.begin(), opt.best.end());
        block_stats = stats;
        block_size = bits;
    }
    if (!block.empty()) write_block(out.bits, block.data(), block.size());
}

}  // namespace

PackedBits compress_segment(int method, const uint8_t* data, std::size_t prefix, std::size_t n) {
    if (n == 0) return {};
    uint32_t size = uint32_t(prefix + n), start = uint32_t(prefix);
    Packer out(method == 3 ? 16384 : 32768, n);
    switch (method) {
        case 1:
            parse_optimal(data, size, start, out);
            break;
        case 2:
            parse_lazy(data, size, start, out);
            break;
        default:
            parse_greedy(data, size, start, out);
            break;
    }
    return out.finish_bits();
}

void append_bits(BitWriter& out, const PackedBits& part) {
    uint64_t whole_bytes = part.bit_count / 8;
    std::size_t i = 0;
    for (; i + 4 <= whole_bytes; i += 4)
        out.put(uint32_t(part.bytes[i]) << 24 | uint32_t(part.bytes[i + 1]) << 16 |
                    uint32_t(part.bytes[i + 2]) << 8 | part.bytes[i + 3],
                32);
    for (; i < whole_bytes; ++i) out.put(part.bytes[i], 8);
    unsigned rest = unsigned(part.bit_count % 8);
    if (rest) out.put(part.bytes[i] >> (8 - rest), rest);
}

std::vector<uint8_t> compress(int method, const uint8_t* data, std::size_t size,
                              unsigned independent_log2, std::vector<uint64_t>* segment_bits) {
    if (segment_bits) segment_bits->clear();
    if (size == 0) return {};
    std::vector<uint8_t> bytes;
    BitWriter out{&bytes};
    for (std::size_t at = 0, k = 0; at < size; at += SEGMENT_BYTES, ++k) {
        std::size_t prefix = !segment_primed(independent_log2, k) ? 0
                             : at < DISTANCE_MAX                  ? at
                                                                  : DISTANCE_MAX;
        std::size_t n = std::min<std::size_t>(SEGMENT_BYTES, size - at);
        if (segment_bits) segment_bits->push_back(uint64_t(bytes.size()) * 8 + out.count);
        append_bits(out, compress_segment(method, data + at - prefix, prefix, n));
    }
    out.flush();
    return bytes;
}
