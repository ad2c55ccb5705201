#include "runtime/cp437.h"

#include <cstring>

int cp437_byte_to_utf8(uint8_t b, char* out) {
    char32_t c = b < 0x80 ? char32_t(b) : CP437_HIGH[b - 0x80];
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | c >> 6);
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | c >> 12);
    out[1] = char(0x80 | (c >> 6 & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
}

std::string cp437_to_utf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    char seq[3];
    for (char ch : cp437) out.append(seq, std::size_t(cp437_byte_to_utf8(uint8_t(ch), seq)));
    return out;
}

std::string utf8_to_cp437(std::string_view utf8, char missing) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        int b = cp437_from_unicode(next_code_point(utf8, &i));
        out.push_back(b < 0 ? missing : char(b));
    }
    return out;
}

void uppercase_bytes(char* buffer, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buffer[i] = char(cp437_upper(uint8_t(buffer[i])));
}

void uppercase_name(char* name) {
    uppercase_bytes(name, std::strlen(name));
}
