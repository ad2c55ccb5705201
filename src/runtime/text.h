#pragma once
// Bounded copies of C strings into fixed buffers, and trimming.
#include <cstddef>
#include <cstdint>

// Copies at most n - 1 characters and always terminates the target. The
// source ends at its terminator or after source_limit bytes, whichever
// comes first. Returns the length of the source (not of the copy).
std::size_t copy_bounded(char* target, const char* source, std::size_t n,
                         std::size_t source_limit = SIZE_MAX);

// Removes the blanks and tabs at both ends, in place.
void trim_blanks(char* text);
