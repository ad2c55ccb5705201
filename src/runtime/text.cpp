/*
 * Bounded copying and in-place trimming of C strings; both functions move the bytes first and then
 * write the terminator.
 */
#include "runtime/text.h"

#include <cstring>

std::size_t copy_bounded(char* target, const char* source, std::size_t n,
                         std::size_t source_limit) {
    std::size_t length = strnlen(source, source_limit);
    // At n == 0 the n - 1 below would wrap round to the largest size.
    if (n == 0) return length;
    std::size_t take = length < n - 1 ? length : n - 1;
    std::memcpy(target, source, take);
    target[take] = '\0';
    return length;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void trim_blanks(char* text) {
    char* start = text;
    while (is_blank(*start)) ++start;
    std::size_t n = std::strlen(start);
    while (n > 0 && is_blank(start[n - 1])) --n;
    // start may lie inside text, so the ranges can overlap.
    std::memmove(text, start, n);
    text[n] = 0;
}
