#include "report/shown_name.h"

#include <cstring>
#include <string_view>

#include "archive/entry_header.h"
#include "runtime/cp437.h"
#include "fs/dos_path.h"

// The host name of the current entry's record from the character of
// entry_name that `name` points at, when name lies in it and the host name
// spells it (one character for each); else empty.
static std::string_view entry_spelling(const char* name) {
    const EntryHeader& h = entry_header;
    std::size_t at = std::size_t(name - h.entry_name);
    if (name < h.entry_name || at >= sizeof h.entry_name || !h.posix.present ||
        !h.posix.host_name[0] || !host_name_spells(h.posix.host_name, h.entry_name))
        return {};
    std::string_view host(h.posix.host_name);
    std::size_t i = 0;
    for (std::size_t k = 0; k < at && i < host.size(); ++k) next_code_point(host, &i);
    return host.substr(i);
}

// Each control character in a visible form; where the name spells a Linux
// name (the entry's own, or a target whose components have host
// spellings), a character that code page 437 lacks, shown as '_' in the
// name, as itself. `columns`: what the terminal shows of it.
static std::size_t make_visible(const char* name, char* out, std::size_t* columns = nullptr) {
    std::string_view host = entry_spelling(name);
    bool whole = !host.empty();
    bool by_component = !whole && host_spellings_in_effect();
    std::size_t i = 0, n = 0, wide = 0;
    for (const char* p = name; *p; ++p) {
        if (by_component && (p == name || p[-1] == '\\')) {
            const char* spelled = host_spelling_of(
                std::string_view(name, std::size_t(p - name) + std::strcspn(p, "\\")));
            host = spelled ? std::string_view(spelled) : std::string_view();
            i = 0;
        }
        auto b = uint8_t(*p);
        char32_t u = i < host.size() ? next_code_point(host, &i) : 0;
        if (b == '_' && u >= 0x80 && carried_as_utf8(u)) {
            std::size_t k = put_character(u, out + n);
            n += k;
            wide += k - 1;
        } else if (b < 0x20 || b == 0x7F) {
            out[n++] = '^';
            out[n++] = char(b ^ 0x40);
        } else {
            out[n++] = char(b);
        }
    }
    out[n] = 0;
    if (columns) *columns = n - wide;
    return n;
}

const char* visible_name(const char* name) {
    // Room for the escapes and for the UTF-8 of every character.
    static char shown[5 * sizeof entry_header.entry_name + 2];
    make_visible(name, shown);
    return shown;
}

std::size_t shown_columns(const char* shown) {
    std::size_t columns = 0;
    for (auto* p = reinterpret_cast<const uint8_t*>(shown); *p; ++p, ++columns)
        p += marked_length(p, std::strlen(reinterpret_cast<const char*>(p)));
    return columns;
}

const char* display_name(const char* name) {
    // Five times a target's length for the escapes and characters, and room
    // for the padding.
    static char padded[5 * 1024 + 32];
    std::size_t length = std::strlen(name);
    if (length >= 1024) return name;  // no name of the program is this long
    int levels = 1;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' && p != name) ++levels;
    std::size_t width = std::size_t(levels < 2 ? 13 : 26);
    std::size_t columns;
    length = make_visible(name, padded, &columns);
    if (columns >= width) return padded;
    std::memset(padded + length, ' ', width - columns);
    padded[length + width - columns] = 0;
    return padded;
}
