// What a DOS path is on every host: its devices, the paths that come from
// the host, the confinement of stored names, and what the run knows of its
// directories and of names that code page 437 cannot spell. The host's own
// lookup is in dos_path_posix.cpp and dos_path_win32.cpp.
#include "fs/dos_path.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fs/name_map.h"
#include "runtime/cp437.h"

// By the DOS path up to the component that they spell.
static NameTable host_spellings;

// The path given to set_linux_names, up to where its Linux names begin.
static struct {
    char prefix[512];
    std::size_t from;
    bool set;
} linux_names;

void set_linux_names(const char* dos_path, std::size_t from) {
    linux_names.set = from < sizeof linux_names.prefix;
    if (!linux_names.set) return;
    std::memcpy(linux_names.prefix, dos_path, from);
    linux_names.prefix[from] = 0;
    linux_names.from = from;
}

void end_linux_names() {
    linux_names.set = false;
}

std::size_t linux_names_from(const char* dos_path) {
    std::size_t n = linux_names.from;
    if (!linux_names.set || std::strncmp(dos_path, linux_names.prefix, n) != 0 || !dos_path[n] ||
        is_path_separator(dos_path[n]) || (n == 0 && has_drive_letter(dos_path)))
        return std::string::npos;
    return n;
}

DosDevice dos_device(const char* dos_path) {
    if (!linux_names_can_be_devices() && linux_names_from(dos_path) != std::string::npos)
        return DosDevice::none;
    const char* last = dos_path;
    for (const char* p = dos_path; *p; ++p)
        if (is_path_separator(*p) || *p == ':') last = p + 1;
    std::size_t len = std::strcspn(last, ".");
    if (len < 3 || len > 4) return DosDevice::none;
    char base[5] = {};
    for (std::size_t i = 0; i < len; ++i) base[i] = char(cp437_upper(uint8_t(last[i])));
    if (std::strcmp(base, "NUL") == 0) return DosDevice::nul;
    if (std::strcmp(base, "CON") == 0) return DosDevice::con;
    static const char* const OTHERS[] = {"AUX",  "PRN",  "COM1", "COM2", "COM3",
                                         "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* name : OTHERS)
        if (std::strcmp(base, name) == 0) return DosDevice::other;
    return DosDevice::none;
}

std::string host_path(const char* dos_path) {
    bool missing;
    return host_path(dos_path, &missing);
}

// Directories known to this run, by DOS path: "R" real, "L" through a link.
// A DOS path of Linux names is found by other rules than the same path of
// DOS names, and may be another directory.
static NameTable known_directories, known_linux_directories;

static NameTable& known_table(const char* dos_path) {
    return linux_names_from(dos_path) == std::string::npos ? known_directories
                                                           : known_linux_directories;
}

// By DOS path only while no host spelling is in effect: one could lead
// the same DOS path elsewhere from one entry to the next.
KnownDirectory known_directory(const char* dos_path) {
    const char* kind = host_spellings.size() == 0 ? known_table(dos_path).find(dos_path) : nullptr;
    if (!kind) return KnownDirectory::unknown;
    return *kind == 'R' ? KnownDirectory::real : KnownDirectory::through_link;
}

void note_directory(const char* dos_path, KnownDirectory kind) {
    if (host_spellings.size() == 0)
        known_table(dos_path).add(dos_path, kind == KnownDirectory::real ? "R" : "L", true);
}

std::string dos_path_from_host(const char* host) {
    std::string dos = utf8_to_cp437(host);
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

void confine_to_current(char* dos_path) {
    const char* in = dos_path;
    if (has_drive_letter(in)) in += 2;
    char* out = dos_path;
    while (*in) {
        while (is_path_separator(*in)) ++in;
        const char* start = in;
        while (*in && !is_path_separator(*in)) ++in;
        std::size_t n = std::size_t(in - start);
        bool climbs = n == 2 && start[0] == '.' && start[1] == '.';
        bool empty = n == 0 || (n == 1 && start[0] == '.');
        if (!climbs && !empty) {
            std::memmove(out, start, n);
            out += n;
            if (*in) *out++ = '\\';
        }
    }
    *out = 0;
}

void set_host_spelling(const char* dos_prefix, const char* host_name) {
    host_spellings.add(dos_prefix, host_name, true);
}

void forget_host_spellings() {
    host_spellings.clear();
}

void spell_as_host_name(char* dos_path, std::size_t from, const char* host_name) {
    char* part = dos_path + from;
    if (host_name[0] == 0 || !host_name_spells(host_name, part)) return;
    std::string host(host_name);
    // Spelt alike, the two have their separators at the same places.
    char* component = host.data();
    for (char* p = part;; ++p) {
        if (*p != '\\' && *p != 0) continue;
        char* slash = std::strchr(component, '/');
        if (slash) *slash = 0;
        if (p > part && p[-1] != '\\') {
            // The path up to p ends with a component; give it its host spelling.
            char kept = *p;
            *p = 0;
            set_host_spelling(dos_path, component);
            *p = kept;
        }
        if (!slash || *p == 0) return;
        component = slash + 1;
    }
}

bool host_name_spells(const char* host_name, const char* dos_name) {
    std::string_view host(host_name);
    const char* dos = dos_name;
    for (std::size_t i = 0; i < host.size();) {
        std::size_t start = i;
        char32_t u = next_code_point(host, &i);
        // An overlong form would pass for a character that its bytes are
        // not ("\xC1\xAF" for 'o'), and another file would be made. A
        // malformed byte reads as U+FFFD, as in every host name the program
        // reads: a character that code page 437 lacks.
        static constexpr char32_t SHORTEST[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (u < SHORTEST[i - start]) return false;
        int c = cp437_from_unicode(u);
        if (*dos == 0 || uint8_t(*dos++) != (c == '/' ? '\\' : c < 0 ? '_' : c)) return false;
    }
    return *dos == 0;
}

bool refused_by_windows(std::string_view component) {
    // "." and ".." are the host's own; each ends in a dot.
    std::size_t size = component.size();
    if (size == 0 || (component[0] == '.' && (size == 1 || (size == 2 && component[1] == '.'))))
        return false;
    for (char c : component)
        if (uint8_t(c) < 0x20 || std::strchr("<>:\"|?*", c)) return true;
    if (component[size - 1] == '.' || component[size - 1] == ' ') return true;
    // The device names: the part before the first dot, without the blanks
    // at its end, in any case.
    char base[8] = {};
    std::size_t n = 0;
    for (char c : component) {
        if (c == '.') break;
        if (n == sizeof base - 1) return false;
        base[n++] = ascii_upper(c);
    }
    while (n > 0 && base[n - 1] == ' ') base[--n] = 0;
    static const char DEVICES[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
    for (const char* d = DEVICES; *d; d += std::strlen(d) + 1)
        if (std::strcmp(base, d) == 0) return true;
    if (std::memcmp(base, "COM", 3) != 0 && std::memcmp(base, "LPT", 3) != 0) return false;
    // A digit, or a superscript one, two or three (U+00B9, U+00B2, U+00B3).
    if (n == 4) return base[3] >= '0' && base[3] <= '9';
    auto second = uint8_t(base[4]);
    return n == 5 && uint8_t(base[3]) == 0xC2 &&
           (second == 0xB9 || second == 0xB2 || second == 0xB3);
}

const char* host_spelling_of(std::string_view dos_prefix) {
    return host_spellings.size() == 0 ? nullptr : host_spellings.find(dos_prefix);
}

bool host_spellings_in_effect() {
    return host_spellings.size() != 0;
}

void forget_known_directories() {
    known_directories.clear();
    known_linux_directories.clear();
}
