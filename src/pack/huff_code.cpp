#include "pack/huff_code.h"

#include <algorithm>
#include <cstring>

namespace {

// Code lengths of an unlimited Huffman code over the symbols `order`
// (sorted by rising frequency): the two-queue merge, where merged nodes
// come out in rising weight by construction, so no heap is needed.
void tree_depths(const uint32_t* freq, const int* order, int used, int* depth) {
    int parent[2 * CHAR_SYMBOLS];
    uint64_t weight[2 * CHAR_SYMBOLS];
    for (int i = 0; i < used; ++i) weight[i] = freq[order[i]];
    int leaf = 0, node = used, next_node = used;
    auto take = [&]() {
        if (leaf < used && (node >= next_node || weight[leaf] <= weight[node])) return leaf++;
        return node++;
    };
    while (next_node < 2 * used - 1) {
        int a = take();
        int b = take();
        weight[next_node] = weight[a] + weight[b];
        parent[a] = parent[b] = next_node;
        ++next_node;
    }
    int root = 2 * used - 2;
    int node_depth[2 * CHAR_SYMBOLS];
    node_depth[root] = 0;
    for (int i = root - 1; i >= 0; --i) node_depth[i] = node_depth[parent[i]] + 1;
    for (int i = 0; i < used; ++i) depth[i] = node_depth[i];
}

}  // namespace

void build_code(HuffCode& code, const uint32_t* freq, int count, int max_length) {
    code.count = count;
    code.single = -1;
    std::memset(code.length, 0, sizeof code.length);
    std::memset(code.code, 0, sizeof code.code);

    int order[CHAR_SYMBOLS];
    int used = 0;
    for (int s = 0; s < count; ++s) {
        if (freq[s] != 0) order[used++] = s;
    }
    if (used <= 1) {
        code.single = used == 1 ? order[0] : 0;
        return;
    }
    std::stable_sort(order, order + used, [&](int a, int b) { return freq[a] < freq[b]; });

    int depth[CHAR_SYMBOLS];
    tree_depths(freq, order, used, depth);
    int tally[2 * CHAR_SYMBOLS] = {};
    int deepest = 0;
    for (int i = 0; i < used; ++i) {
        ++tally[depth[i]];
        deepest = std::max(deepest, depth[i]);
    }
    // Too deep: move pairs of the deepest leaves up, each pair taking the
    // place of one leaf that becomes their parent's sibling. Every step keeps
    // the code complete.
    for (int d = deepest; d > max_length; --d) {
        while (tally[d] > 0) {
            int j = d - 2;
            while (tally[j] == 0) --j;
            tally[d] -= 2;
            tally[d - 1] += 1;
            tally[j + 1] += 2;
            tally[j] -= 1;
        }
    }
    // The most frequent symbols take the shortest lengths.
    int i = used - 1;
    for (int len = 1; len <= max_length; ++len) {
        for (int k = 0; k < tally[len]; ++k) code.length[order[i--]] = uint8_t(len);
    }

    // Codes by length, then by symbol, as the decoder's tables expect.
    int next[MAX_CODE_LENGTH + 2] = {};
    int per_length[MAX_CODE_LENGTH + 1] = {};
    for (int s = 0; s < count; ++s) ++per_length[code.length[s]];
    per_length[0] = 0;
    for (int len = 1; len <= max_length; ++len) next[len + 1] = (next[len] + per_length[len]) << 1;
    for (int s = 0; s < count; ++s) {
        if (code.length[s] != 0) code.code[s] = uint16_t(next[code.length[s]]++);
    }
}
