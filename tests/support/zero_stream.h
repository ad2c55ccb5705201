#pragma once
// Entries of gigabytes of zeros without gigabytes of work: the packed
// stream of method 1 built directly, and the CRC-32 of any number of zeros.
#include <cstdint>
#include <string>
#include <vector>

// The method 1 stream of `size` zero bytes: a literal 0, then matches of 256
// bytes at distance 1, in blocks whose codes have a single symbol each and so
// take no bits at all; a few bytes per 16 MiB.
std::vector<uint8_t> pack_zeros(uint64_t size);

// The stored CRC (complemented) of `size` zero bytes, in time logarithmic
// in the size.
uint32_t crc32_of_zeros(uint64_t size);

// An entry of `size` zeros as raw archive bytes (FixtureEntry::raw): its
// header and, with method 1, the packed stream. A stored entry's data is
// not among them: the archive is written without an end marker, and
// `end_behind_hole` then puts it behind a hole of the data's size, so that
// the file takes no space for the zeros. From 4 GiB up the entry carries
// the POSIX record with the high size words.
std::string zero_entry(const std::string& name, int method, uint64_t size);
bool end_behind_hole(const std::string& file, uint64_t size);
