#pragma once
// The compressor of methods 1 to 3: LZ77 over the 26,624-byte window and
// Huffman blocks in the format the self-extractor decodes.
#include <cstddef>
#include <cstdint>
#include <vector>

// The packed stream of `data` with method 1 (best), 2 (lazy) or 3 (fast);
// empty for empty data. `size` is below 4 GiB, as an entry's sizes are.
std::vector<uint8_t> compress(int method, const uint8_t* data, std::size_t size);
