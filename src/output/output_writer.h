#pragma once
// The sink of the decoders: every decoded buffer feeds the CRC-32 register
// and, when an output file is open, is written to it.
#include <cstddef>

#include <cstdint>

struct Stream;

int write_output(const void* data, std::size_t n);  // always 0; a failed write is fatal
// The same without the fatal end: the bytes that the output took, n or,
// when a write failed, fewer; output_failed then ends the run.
std::size_t put_output(const void* data, std::size_t n);
[[noreturn]] void output_failed();

// One buffer of OUTPUT_BUFFER_SIZE bytes for the whole run, made at its
// first use: the stored copy reads into it, and the output file of the
// other methods gathers its windows in it. Bigger than 256 KiB, since the
// host takes large writes much faster (a 1 GiB file: 1 MiB writes took
// 0.46 times as long as 24 KiB ones); kept, since the C library maps and
// unmaps a block this large on every allocation.
// Its tail holds the last bytes of the small files still being closed on
// the worker (fs/late_close.h): a use that may reach that far, `reach`
// bytes from the start, waits for those closes first.
inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 4096 + 11 * 24576;
uint8_t* output_buffer(uint64_t reach);
// The windows of 26,624 bytes that methods 1 to 3 decode go to `s` through
// the shared buffer: each write then holds ten of them.
void gather_output(Stream* s);
// `s` takes a small buffer of its own again, pending output written first
// (the stored copy needs the shared buffer, or the file goes on in the
// next volume). False when that write failed.
bool release_output(Stream* s);
