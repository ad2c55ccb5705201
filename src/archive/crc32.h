#pragma once
// The CRC-32 register: the standard reflected CRC-32 (polynomial 0xEDB88320).
// Callers preset it to 0xFFFFFFFF; a stored CRC is compared with its
// complement.
#include <cstddef>
#include <cstdint>

extern uint32_t crc_register;

void build_crc_table();  // once at start-up
void crc32_update(const void* data, std::size_t n);
void crc32_update_string(const char* s);  // without the terminator
// The CRC-32 of a buffer, complemented, independent of the register.
uint32_t crc32_of(const void* data, std::size_t n);
// A register value run on over more bytes, the register itself untouched
// (safe beside the decoder's use of it, and in any thread).
uint32_t crc32_continue(uint32_t state, const void* data, std::size_t n);
// The CRC-32 of two pieces one behind the other, from the CRC-32 of each
// (complemented, as crc32_of gives them) and the second's length: what
// pieces checked apart, on several threads, come to together.
uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_bytes);
