// The host path of a DOS path on Windows: the DOS path itself, with its
// drive and its separators, each component in UTF-8 (or in the spelling an
// extension record gave it). The host finds names without regard to case
// itself, and keeps the spelling a new name is given.
#include <cstring>
#include <string_view>

#include "fs/dos_path.h"
#include "runtime/cp437.h"

std::string host_path(const char* dos_path, bool* missing) {
    // The host is asked each time: nothing is known to be missing.
    *missing = false;
    switch (dos_device(dos_path)) {
        case DosDevice::nul:
            return "NUL";
        case DosDevice::con:
            return "CON";
        case DosDevice::other:
            return "";
        case DosDevice::none:
            break;
    }
    std::string out;
    const char* p = dos_path;
    // The host's prefix of long paths, which only the user types.
    if (std::strncmp(p, "\\\\?\\", 4) == 0) {
        out.append(p, 4);
        p += 4;
    }
    if (has_drive_letter(p)) {
        out.append(p, 2);
        p += 2;
    }
    while (*p) {
        if (is_path_separator(*p)) {
            out += '\\';
            ++p;
            continue;
        }
        const char* start = p;
        while (*p && !is_path_separator(*p)) ++p;
        const char* spelled =
            host_spelling_of(std::string_view(dos_path, std::size_t(p - dos_path)));
        std::string name = spelled ? std::string(spelled)
                                   : cp437_to_utf8(std::string_view(start, std::size_t(p - start)));
        // Such a name would reach a device, a stream or another drive, or
        // the file of another name: it names nothing that can be opened.
        if (refused_by_windows(name)) return "";
        out += name;
    }
    return out;
}

std::string host_path_of_new(const char* dos_path, bool* missing) {
    return host_path(dos_path, missing);
}

void forget_directory_cache() {
    forget_known_directories();
}

void note_host_created(const std::string&) {}
void note_host_removed(const std::string&) {}

bool linux_names_can_be_devices() {
    return true;
}
