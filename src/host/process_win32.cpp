/*
 * Asks Win32 for the module path, turned from UTF-16 into UTF-8, and writes through the standard
 * handles without a stream.
 */
#include "host/process.h"

#include <windows.h>

#include <iterator>

std::string own_executable() {
    wchar_t wide[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, wide, DWORD(std::size(wide)));
    // A path that fills all 1040 units may have been cut short, so it counts as unknown.
    if (n == 0 || n >= std::size(wide)) return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, int(n), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string utf8(std::size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, int(n), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

void write_to_standard_error(const char* text, std::size_t n) {
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(n), &written, nullptr);
}

void write_to_standard_output(const char* text, std::size_t n) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (n > 0) {
        DWORD put = 0;
        // A write that succeeds but takes nothing ends the loop too, which would otherwise never
        // finish.
        if (!WriteFile(out, text, DWORD(n), &put, nullptr) || put == 0) return;
        text += put;
        n -= put;
    }
}
