#pragma once
// What the host says of the running program itself, and its last way to
// speak.
#include <cstddef>
#include <string>

// The host path of the program's own executable file; empty when the host
// cannot say.
std::string own_executable();
// Straight to standard error, unbuffered: for when no stream is made yet.
void write_to_standard_error(const char* text, std::size_t n);
// Straight to standard output, all of it unless it fails.
void write_to_standard_output(const char* text, std::size_t n);
