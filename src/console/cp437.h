#pragma once
// Code page 437, the character set of everything inside the program, and
// its crossing to UTF-8 at the edges (terminal output, command-line words,
// typed lines, host file names).
#include <cstddef>
#include <cstdint>
#include <string>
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

// The case map of code page 437, the one the program upper-cases names,
// answers and paths with: ASCII letters, and from 0x80 up each lower-case
// letter to its capital, or to the unaccented ASCII capital where code page
// 437 has none.
inline constexpr uint8_t CP437_UPPER_HIGH[128] = {
    0x80, 0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// ASCII letters only: switch letters and the wildcard match leave bytes
// from 0x80 up as they are.
constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// One byte under the case map.
constexpr uint8_t cp437_upper(uint8_t b) {
    if (b >= 'a' && b <= 'z') return uint8_t(ascii_upper(char(b)));
    return b >= 0x80 ? CP437_UPPER_HIGH[b - 0x80] : b;
}

// UTF-8 to code page 437; a character without a code page 437 form becomes
// `missing` ('?' for words and lines).
std::string utf8_to_cp437(std::string_view utf8, char missing = '?');
// The same, but each character that code page 437 lacks and the program's
// text may carry (put_character) behind the mark.
std::string utf8_to_marked(std::string_view utf8);
// Code page 437 to UTF-8 (bytes below 0x80 unchanged).
std::string cp437_to_utf8(std::string_view cp437);
// Appends the UTF-8 form of one code page 437 byte to out; returns its length.
int cp437_byte_to_utf8(uint8_t b, char* out);

// Text inside the program may still carry a character that code page 437
// lacks, where a Linux name is shown or a typed pattern kept: this byte,
// then the character's UTF-8 form. The standard streams write it as that
// character. Only a printable one is carried; a control of the C1 range or
// one that reorders or hides text would drive the terminal as an escape
// does.
inline constexpr uint8_t UTF8_MARK = 0x1F;
// Whether `u` is carried so (a printable character that code page 437 lacks).
bool carried_as_utf8(char32_t u);
// The length of the UTF-8 form behind a UTF8_MARK at p[0] (n bytes from p
// on): a carried character in its shortest form; else 0.
std::size_t marked_length(const uint8_t* p, std::size_t n);
// Writes `u` as the program's text: its code page 437 byte, the mark and
// its UTF-8 form, or `missing` when it is no carried character. Returns
// the bytes written, at most 5.
std::size_t put_character(char32_t u, char* out, char missing = '_');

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

// Upper-cases in place by the case map above: `n` bytes, or a whole name.
void uppercase_bytes(char* buffer, std::size_t n);
void uppercase_name(char* name);
