#pragma once
// Data for fixtures: bytes without a pattern, which no method compresses,
// and numbered lines, which every method does.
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

inline std::string numbered_lines(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "Zeile " + std::to_string(i % 1000) + "\n";
    return s;
}
