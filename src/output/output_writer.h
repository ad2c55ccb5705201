#pragma once
// The sink of the decoders: every decoded buffer feeds the CRC-32 register
// and, when an output file is open, is written to it.
#include <cstddef>

int write_output(const void* data, std::size_t n);  // always 0; a failed write is fatal
