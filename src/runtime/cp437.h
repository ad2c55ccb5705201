#pragma once
// Code page 437, the character set of everything inside the program, and
// its crossing to UTF-8 at the edges (terminal output, command-line words,
// typed lines, host file names).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/cp437_text.h"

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

// Upper-cases in place by the case map above: `n` bytes, or a whole name.
void uppercase_bytes(char* buffer, std::size_t n);
void uppercase_name(char* name);
