/*
 * Converts between code page 437 bytes, UTF-8 and marked text, in which UTF8_MARK precedes a
 * character the code page lacks. put_character writes the marked form and marked_length recognises
 * it; both ask carried_as_utf8, so they agree on what may be carried. Callers supply the buffers:
 * 3 bytes for cp437_byte_to_utf8, 5 for put_character, neither of which adds a terminator.
 */
#include "runtime/cp437.h"

#include <cstring>

int cp437_byte_to_utf8(uint8_t b, char* out) {
    char32_t c = b < 0x80 ? char32_t(b) : CP437_HIGH[b - 0x80];
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    // Byte 0x81 is U+00FC: 0xC0 | 3 gives C3, and 0x80 | 0x3C gives BC.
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

bool carried_as_utf8(char32_t u) {
    // Below 0xA0 are the controls; the others reorder or hide what follows.
    bool unseen = (u >= 0x200B && u <= 0x200F) || (u >= 0x2028 && u <= 0x202E) ||
                  (u >= 0x2060 && u <= 0x206F) || u == 0xFEFF || (u >= 0xFFF9 && u <= 0xFFFB);
    return u >= 0xA0 && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF) && !unseen &&
           cp437_from_unicode(u) < 0;
}

std::size_t marked_length(const uint8_t* p, std::size_t n) {
    if (n < 3 || p[0] != UTF8_MARK) return 0;
    // The cut to four bytes, the longest UTF-8 form, also keeps i within SHORTEST.
    std::string_view s(reinterpret_cast<const char*>(p + 1), n - 1 < 4 ? n - 1 : 4);
    std::size_t i = 0;
    char32_t u = next_code_point(s, &i);
    static constexpr char32_t SHORTEST[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Two bytes must yield at least 0x80 and three at least 0x800, so an overlong spelling counts
    // as unmarked.
    return i >= 2 && u >= SHORTEST[i] && carried_as_utf8(u) ? i : 0;
}

std::size_t put_character(char32_t u, char* out, char missing) {
    int b = cp437_from_unicode(u);
    if (b >= 0) {
        out[0] = char(b);
        return 1;
    }
    if (!carried_as_utf8(u)) {
        out[0] = missing;
        return 1;
    }
    out[0] = char(UTF8_MARK);
    std::size_t k = u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    static constexpr uint8_t LEAD[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills from the last byte back, six bits at a time, until the rest of u fits the lead byte.
    // U+20AC becomes the mark, E2, 82, AC, and 4 is returned.
    for (std::size_t j = k; j > 1; --j) {
        out[j] = char(0x80 | (u & 0x3F));
        u >>= 6;
    }
    out[1] = char(LEAD[k] | u);
    return k + 1;
}

std::string utf8_to_marked(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    char put[5];
    while (i < utf8.size()) out.append(put, put_character(next_code_point(utf8, &i), put, '?'));
    return out;
}
