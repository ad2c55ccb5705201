/*
 * Converts in two calls each way, the first only to measure; text that cannot be converted gives
 * an empty string.
 */
#include "host/wide.h"

#include <windows.h>

std::wstring wide_of(const char* utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    // A length of -1 counts the terminator: "ab" measures 3 and is cut to 2.
    wide.resize(std::size_t(n - 1));
    return wide;
}

std::string utf8_of(const wchar_t* wide, int length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), n, nullptr, nullptr);
    if (length < 0) utf8.resize(std::size_t(n - 1));
    return utf8;
}
