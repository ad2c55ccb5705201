/*
 * Formats text in one pass over the format string, copying plain characters and handling each %
 * directive as it comes. format_text gathers its arguments and passes them to format_text_v, which
 * reads flags, width, precision and length letters in that order, then fetches the value.
 * Arguments can only be taken in sequence, so a * must be fetched before the value it applies to.
 * All text goes through Output, whose count becomes the return value.
 */
#include "runtime/format.h"

#include <cstdint>
#include <cstring>

namespace {

// Counts each character but stores it only while a byte remains for the terminator. With size 4,
// "abcde" stores abc, the terminator goes to index 3 and the length is 5; with size 0 nothing is
// stored.
struct Output {
    char* out;
    std::size_t size;
    std::size_t length = 0;
    void put(char c) {
        if (length + 1 < size) out[length] = c;
        ++length;
    }
    void put(char c, int count) {
        for (; count > 0; --count) put(c);
    }
    void put(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(text[i]);
    }
};

// Takes the list by pointer so that a fetched * argument also advances the caller's position.
// Without digits it returns 0, so a lone dot means precision 0.
int read_number(const char** f, va_list* args) {
    if (**f == '*') {
        ++*f;
        return va_arg(*args, int);
    }
    int n = 0;
    while (**f >= '0' && **f <= '9') n = n * 10 + (*(*f)++ - '0');
    return n;
}

}  // namespace

int format_text_v(char* out, std::size_t size, const char* f, va_list ap) {
    Output o{out, size};
    va_list args;
    // Where va_list is an array type, the parameter ap has decayed to a pointer and its address
    // would not fit read_number; the local copy is a real va_list.
    va_copy(args, ap);
    while (*f) {
        if (*f != '%') {
            o.put(*f++);
            continue;
        }
        ++f;
        bool left = false, zero = false;
        char sign = 0;
        // Flags may come in any order and repeat. A plus wins over a blank, # is accepted without
        // effect, and a leading 0 is a flag, so %05d has width 5.
        for (;; ++f) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else if (*f == '+')
                sign = '+';
            else if (*f == ' ')
                sign = sign ? sign : ' ';
            else if (*f != '#')
                break;
        }
        int width = read_number(&f, &args);
        // Only a * can deliver a negative width; it means left-justified in the positive width.
        if (width < 0) left = true, width = -width;
        int precision = -1;
        if (*f == '.') {
            ++f;
            precision = read_number(&f, &args);
            if (precision < 0) precision = -1;
        }
        // The letters z, j and t count like one l and so fetch a long.
        int longs = 0, shorts = 0;
        for (;; ++f) {
            if (*f == 'l' || *f == 'z' || *f == 'j' || *f == 't')
                ++longs;
            else if (*f == 'h')
                ++shorts;
            else
                break;
        }
        // The terminator is not stepped over, so a format that ends inside a directive prints its
        // % and the loop stops.
        char conversion = *f ? *f++ : '\0';
        char digits[24];
        const char* text = digits;
        std::size_t length = 0;
        char prefix = 0;
        // Only c and s break out to the shared padding below; the other cases write their own
        // output and continue the outer loop.
        switch (conversion) {
            case '%':
                o.put('%');
                continue;
            case 'c':
                digits[0] = char(va_arg(args, int));
                length = 1;
                zero = false;
                break;
            case 's':
                text = va_arg(args, const char*);
                if (!text) text = "(null)";
                // With a precision the text needs no terminator, as no more than that many bytes
                // are looked at.
                length = precision >= 0 ? strnlen(text, std::size_t(precision)) : std::strlen(text);
                zero = false;
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                uint64_t value;
                if (conversion == 'd' || conversion == 'i') {
                    int64_t v = longs > 1 ? va_arg(args, long long)
                                : longs   ? va_arg(args, long)
                                          : va_arg(args, int);
                    // Short arguments arrive promoted to int and are cut back here: %hhd of 300
                    // prints 44.
                    if (shorts) v = shorts > 1 ? int64_t(int8_t(v)) : int64_t(int16_t(v));
                    if (v < 0) sign = '-';
                    // Negating as unsigned also works for the lowest 64-bit number, which has no
                    // positive counterpart.
                    value = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
                    prefix = sign;
                } else {
                    value = longs > 1 ? va_arg(args, unsigned long long)
                            : longs   ? va_arg(args, unsigned long)
                                      : va_arg(args, unsigned);
                    if (shorts) value = shorts > 1 ? uint8_t(value) : uint16_t(value);
                }
                unsigned base = conversion == 'o'                        ? 8
                                : conversion == 'x' || conversion == 'X' ? 16
                                                                         : 10;
                const char* symbols = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                char* end = digits + sizeof digits;
                char* p = end;
                // Digits are written backwards from the buffer's end; 64 bits need at most 22 in
                // octal. Zero produces none here: its single 0 comes from pad_digits, and with
                // precision 0 nothing is printed.
                for (; value != 0; value /= base) *--p = symbols[value % base];
                // A precision is the least number of digits; the '0' flag then
                // gives way to it.
                int least = precision >= 0 ? precision : 1;
                if (precision >= 0) zero = false;
                // %6.3d of 42 has two digits, so pad_digits is 1, used 3 and fill 3, giving three
                // blanks and 042.
                int pad_digits = least > int(end - p) ? least - int(end - p) : 0;
                int used = pad_digits + int(end - p) + (prefix != 0);
                int fill = width > used ? width - used : 0;
                if (!left && !zero) o.put(' ', fill);
                if (prefix) o.put(prefix);
                // Zero fill follows the sign, while blanks precede it: %05d of -42 gives -0042.
                if (!left && zero) o.put('0', fill);
                o.put('0', pad_digits);
                o.put(p, std::size_t(end - p));
                if (left) o.put(' ', fill);
                continue;
            }
            default:  // not a conversion: kept as written
                o.put('%');
                if (conversion) o.put(conversion);
                continue;
        }
        int fill = width > int(length) ? width - int(length) : 0;
        if (!left) o.put(' ', fill);
        o.put(text, length);
        if (left) o.put(' ', fill);
    }
    va_end(args);
    if (size > 0) out[o.length < size ? o.length : size - 1] = '\0';
    return int(o.length);
}

int format_text(char* out, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = format_text_v(out, size, format, args);
    va_end(args);
    return n;
}
