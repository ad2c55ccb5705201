#pragma once
// Formatted text into a buffer, as snprintf makes it, for the conversions the
// program's messages use: d i u x X o c s %, the flags '-' '0' '+' ' ', a
// width and a precision (digits or '*'), and the length letters h l ll z j t.
// No floating point: the C library's formatter carries it, with its locale
// and wide-character code, and came to 14 KB of the 85 KB static stub.
#include <cstdarg>
#include <cstddef>

// Writes at most size - 1 characters and a terminating zero (nothing when
// size is 0); returns the length of the whole text, as snprintf does.
int format_text(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int format_text_v(char* out, std::size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
