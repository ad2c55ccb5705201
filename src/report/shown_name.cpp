/*
 * Turns control characters in names into caret pairs and pads names for messages; each public
 * function reuses its static buffer, so its next call overwrites the earlier result.
 */
#include "report/shown_name.h"

#include <cstring>

#include "archive/entry_header.h"

static std::size_t make_visible(const char* name, char* out) {
    std::size_t n = 0;
    for (const char* p = name; *p; ++p) {
        auto b = uint8_t(*p);
        if (b < 0x20 || b == 0x7F) {
            out[n++] = '^';
            // Flipping bit 6 gives the caret letter: 0x1B becomes [ and 0x7F becomes ?.
            out[n++] = char(b ^ 0x40);
        } else {
            out[n++] = char(b);
        }
    }
    out[n] = 0;
    return n;
}

const char* visible_name(const char* name) {
    static char shown[2 * sizeof entry_header.entry_name + 2];
    make_visible(name, shown);
    return shown;
}

const char* display_name(const char* name) {
    // Twice a target's length for the escapes, and room for the padding.
    static char padded[2 * 1024 + 32];
    std::size_t length = std::strlen(name);
    if (length >= 1024) return name;  // no name of the program is this long
    int levels = 1;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' && p != name) ++levels;
    // A backslash behind the first character selects the wider column, 26 instead of 13; a leading
    // one does not count.
    std::size_t width = std::size_t(levels < 2 ? 13 : 26);
    length = make_visible(name, padded);
    if (length >= width) return padded;
    std::memset(padded + length, ' ', width - length);
    padded[width] = 0;
    return padded;
}
