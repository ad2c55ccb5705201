#include "pack/lz_match.h"

#include <algorithm>

Match HashChain::find(uint32_t pos, unsigned chain, uint32_t nice) const {
    Match best{0, 0};
    uint32_t limit = std::min(MATCH_MAX, size - pos);
    if (limit < MATCH_MIN) return best;
    nice = std::min(nice, limit);
    const uint8_t* here = data + pos;
    uint32_t best_len = MATCH_MIN - 1;
    for (uint32_t cand = head[hash3(here)]; cand != 0 && chain-- > 0;) {
        uint32_t c = cand - 1;
        uint32_t distance = pos - c;
        if (distance > DISTANCE_MAX) break;
        const uint8_t* there = data + c;
        // Only a candidate that beats the best so far in its next byte can win.
        if (there[best_len] == here[best_len] && there[0] == here[0]) {
            uint32_t len = common_length(there, here, limit);
            if (len > best_len) {
                best_len = len;
                best = {len, distance};
                if (len >= nice) break;
            }
        }
        cand = prev[c % RING];
    }
    return best;
}

int BinaryTree::find_and_insert(uint32_t pos, unsigned depth, uint32_t nice, Match* out) {
    uint32_t limit = std::min(MATCH_MAX, size - pos);
    if (limit < MATCH_MIN) return 0;
    nice = std::min(nice, limit);
    const uint8_t* here = data + pos;
    uint32_t h = hash3(here);
    uint32_t cand = head[h];
    head[h] = pos + 1;

    // The tree of one hash holds its positions ordered by the strings that
    // start there; the new position becomes the root, and the walk splits
    // the old tree into the parts below and above it.
    uint32_t* smaller = &child[2 * (pos % RING)];
    uint32_t* larger = smaller + 1;
    uint32_t smaller_len = 0, larger_len = 0;
    uint32_t best_len = MATCH_MIN - 1;
    int found = 0;
    for (;;) {
        if (cand == 0 || pos - (cand - 1) > DISTANCE_MAX || depth-- == 0) {
            *smaller = *larger = 0;
            return found;
        }
        uint32_t c = cand - 1;
        const uint8_t* there = data + c;
        uint32_t len = std::min(smaller_len, larger_len);
        len += common_length(there + len, here + len, limit - len);
        uint32_t* node = &child[2 * (c % RING)];
        if (len > best_len) {
            best_len = len;
            if (out) out[found++] = {len, pos - c};
            if (len >= nice) {
                // Equal as far as we look: c's subtrees become ours.
                *smaller = node[0];
                *larger = node[1];
                return found;
            }
        }
        if (there[len] < here[len]) {
            *smaller = cand;
            smaller = &node[1];
            cand = *smaller;
            smaller_len = len;
        } else {
            *larger = cand;
            larger = &node[0];
            cand = *larger;
            larger_len = len;
        }
    }
}
