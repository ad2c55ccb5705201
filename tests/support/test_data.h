#pragma once
// Data for fixtures: bytes without a pattern, which no method compresses.
#include <cstddef>
#include <cstdint>
#include <string>

inline std::string noise(std::size_t n, uint32_t seed = 12345) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (char& c : s) {
        x = x * 1103515245 + 12345;
        c = char(x >> 23);
    }
    return s;
}
