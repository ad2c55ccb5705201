#pragma once
// Code page 437 at compile time: the code points of its bytes, and the
// literal suffix _cp that turns a UTF-8 text of the program into code page
// 437 bytes, so that its German texts can be written readably anywhere,
// down to the host layer. The crossings at run time are in runtime/cp437.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Unicode code points of the bytes 0x80..0xFF. Bytes below 0x80 are ASCII.
inline constexpr char32_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The code page 437 byte of a code point, or -1 when it has none.
constexpr int cp437_from_unicode(char32_t c) {
    if (c < 0x80) return int(c);
    for (int i = 0; i < 128; ++i)
        if (CP437_HIGH[i] == c) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s[*i] (advancing *i); a malformed byte
// comes back as itself, so that no input is lost.
constexpr char32_t next_code_point(std::string_view s, std::size_t* i) {
    auto b = uint8_t(s[*i]);
    ++*i;
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || *i + std::size_t(extra) > s.size()) return 0xFFFD;
    char32_t c = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        auto t = uint8_t(s[*i + std::size_t(k)]);
        if ((t & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (t & 0x3F);
    }
    *i += std::size_t(extra);
    return c;
}

// A UTF-8 literal turned into code page 437 at compile time, so that the
// program's German texts can be written readably: "Überspringe %s\n"_cp.
template <std::size_t N>
struct Utf8Literal {
    char bytes[N] = {};
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

template <std::size_t N>
struct Cp437Text {
    char bytes[N] = {};
};

// Not constexpr: reaching it in a literal is a compile-time error.
void character_without_a_code_page_437_form();

template <std::size_t N>
consteval Cp437Text<N> to_cp437_text(const Utf8Literal<N>& in) {
    Cp437Text<N> out;
    std::string_view s(in.bytes, N - 1);
    std::size_t i = 0, o = 0;
    while (i < s.size()) {
        int b = cp437_from_unicode(next_code_point(s, &i));
        if (b < 0) character_without_a_code_page_437_form();
        out.bytes[o++] = char(b);
    }
    out.bytes[o] = 0;
    return out;
}

template <Utf8Literal S>
inline constexpr Cp437Text<sizeof(S.bytes)> cp437_text_v = to_cp437_text(S);

template <Utf8Literal S>
consteval const char* operator""_cp() {
    return cp437_text_v<S>.bytes;
}
