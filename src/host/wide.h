#pragma once
// The Win32 face's edge: the host's calls take UTF-16, the program's host
// paths and names are UTF-8. Only the _win32 files use these.
#include <string>

std::wstring wide_of(const char* utf8);
std::string utf8_of(const wchar_t* wide, int length = -1);  // length -1: up to the terminator
