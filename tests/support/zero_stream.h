#pragma once
// Entries of gigabytes of zeros without gigabytes of work: the packed
// stream of method 1 built directly, and the CRC-32 of any number of zeros.
#include <cstdint>
#include <vector>

// The method 1 stream of `size` zero bytes: a literal 0, then matches of 256
// bytes at distance 1, in blocks whose codes have a single symbol each and so
// take no bits at all; a few bytes per 16 MiB.
std::vector<uint8_t> pack_zeros(uint64_t size);

// The stored CRC (complemented) of `size` zero bytes, in time logarithmic
// in the size.
uint32_t crc32_of_zeros(uint64_t size);
