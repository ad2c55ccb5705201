// The file services that are the same on every host: the confined path,
// the DOS path's parts, and what is built of the host's answers. The host's
// own calls are in file_services_posix.cpp and file_services_win32.cpp.
#include "fs/file_services.h"

#include <cstring>
#include <string>

#include "fs/critical.h"
#include "fs/dos_path.h"
#include "fs/file_services_faces.h"
#include "fs/file_settings.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "runtime/cp437.h"

constinit FileSettings file_settings{};

constinit Confinement confinement{};

// The first directory of a confined path, from the confined part on and
// up to the one that ends at `end` (a separator or the path's end), that
// is a symbolic link; false when none is. `all_real`, when given, tells
// whether every one of them was found to be a real directory.
bool linked_component(const char* path, std::size_t end, std::string* component, bool* all_real) {
    if (all_real) *all_real = false;
    if (!confined(path)) return false;
    bool real = end > confinement.from;
    std::string prefix;
    // `end` is at most the path's length, so path[i] is its zero at most.
    for (std::size_t i = confinement.from; i <= end; ++i) {
        if ((path[i] != '\\' && path[i] != 0) || i == confinement.from) continue;
        prefix.assign(path, i);
        // Confirmed once in this run, not again for every file below it.
        if (known_directory(prefix.c_str()) == KnownDirectory::real) continue;
        bool missing;
        std::string host = host_path(prefix.c_str(), &missing);
        if (missing) return false;  // nothing below exists
        HostEntry kind = host_entry(host);
        if (kind == HostEntry::missing) return false;
        if (kind == HostEntry::link) {
            *component = prefix;
            return true;
        }
        if (kind == HostEntry::directory)
            note_directory(prefix.c_str(), KnownDirectory::real);
        else
            real = false;
    }
    if (all_real) *all_real = real;
    return false;
}

bool below_target(const char* path, std::size_t* from) {
    std::size_t n = confinement.from;
    if (!confinement.path[0] || std::strncmp(path, confinement.path, n) != 0 || !path[n] ||
        is_path_separator(path[n]) || (n == 0 && has_drive_letter(path)) ||
        dos_device(path) != DosDevice::none)
        return false;
    // No name from an archive holds "..": one that the user typed goes
    // where it says.
    for (const char* c = path + n; *c; ++c)
        if (c[0] == '.' && c[1] == '.' && (c == path + n || is_path_separator(c[-1])) &&
            (!c[2] || is_path_separator(c[2])))
            return false;
    *from = n;
    return true;
}

bool known_missing(const char* path) {
    // Only where open_shared creates exclusively.
    if (!confined(path) || dos_device(path) != DosDevice::none) return false;
    bool missing;
    std::string host = host_path_of_new(path, &missing);
    if (missing && host.size() < sizeof confinement.missing_host)
        std::memcpy(confinement.missing_host, host.c_str(), host.size() + 1);
    return missing;
}

bool parse_mode(const char* mode, OpenMode* m) {
    bool binary = false;
    if (mode[0] && mode[1]) {
        m->plus = mode[1] == '+' || mode[2] == '+';
        binary = mode[1] == 'b' || mode[2] == 'b';
    }
    switch (mode[0]) {
        case 'r':
            m->stream_flags = STREAM_READ;
            break;
        case 'w':
            m->stream_flags = STREAM_WRITE;
            m->truncates = true;
            break;
        case 'a':
            m->stream_flags = STREAM_WRITE | STREAM_APPEND;
            m->appends = true;
            break;
        default:
            return false;
    }
    if (m->plus) m->stream_flags |= STREAM_READ | STREAM_WRITE;
    m->writes = (m->stream_flags & STREAM_WRITE) != 0;
    if (!binary) m->stream_flags |= STREAM_TEXT;
    return true;
}

int date_written_file(Stream* s, const char* path, const FileTime& time, int attributes,
                      int permissions) {
    if (!(s->flags & STREAM_PLAIN_FILE)) return 1;
    // The times would move again with a later write.
    if (stream_flush(s) != 0) return -1;
    return date_open_file(s, path, time, attributes, permissions);
}

int make_directory(const char* path) {
    if (dos_device(path) != DosDevice::none) return -1;
    if (create_host_directory(path) != 0) return -1;
    note_directory(path, KnownDirectory::real);
    confinement.missing_host[0] = 0;
    return 0;
}

void confine_path(const char* path, std::size_t from) {
    confinement.missing_host[0] = 0;
    std::size_t n = std::strlen(path);
    if (n >= sizeof confinement.path) n = sizeof confinement.path - 1;
    std::memcpy(confinement.path, path, n);
    confinement.path[n] = 0;
    confinement.from = from < n ? from : n;
}

Stream* open_or_fail(const char* path, const char* mode) {
    OpenMode m;
    if (file_settings.clear_readonly && parse_mode(mode, &m) && m.writes) set_attributes(path, 0);
    Stream* s = open_shared(path, mode);
    if (!s) report_fatal(fatal::cannot_open, path);
    return s;
}

int close_stream(Stream* s) {
    return stream_close(s);
}

void discard_output(Stream* s, const char* path, int64_t own_from) {
    if (s && own_from > 0) cut_open_file(s, own_from);
    close_stream(s);
    if (own_from == 0) delete_file(path);
}

int set_file_time(const char* path, uint32_t timestamp) {
    return set_time_and_attributes(path, timestamp, -1);
}

// The host resolves a path only through directories: when the deepest
// directory exists, every one above it does too. Not so when a component
// names a device, which make_directories refuses however the host sees it.
bool deepest_directory_exists(const char* path, std::size_t start, bool whole_is_directory) {
    const char* last = std::strrchr(path + start, '\\');
    std::size_t end = whole_is_directory ? std::strlen(path)
                      : last             ? std::size_t(last - path)
                                         : start;
    if (end <= start) return false;
    std::string prefix;
    for (std::size_t p = start; p < end;) {
        const char* separator = std::strchr(path + p, '\\');
        std::size_t stop = separator ? std::size_t(separator - path) : std::strlen(path);
        if (stop > end) stop = end;
        prefix.assign(path, stop);
        if (dos_device(prefix.c_str()) != DosDevice::none) return false;
        p = stop + 1;
    }
    // Once found, a directory is taken to stay for the rest of the run.
    if (known_directory(prefix.c_str()) != KnownDirectory::unknown) return true;
    int attributes = get_attributes(prefix.c_str());
    bool found = attributes >= 0 && (attributes & ATTR_DIRECTORY);
    if (found) note_directory(prefix.c_str(), KnownDirectory::through_link);
    return found;
}

int strip_path_prefix(const char* path) {
    int p = 0;
    if (path[0] && path[1] == ':') p = 2;
    for (;;) {
        if (std::strncmp(path + p, "..\\", 3) == 0)
            p += 3;
        else if (std::strncmp(path + p, ".\\", 2) == 0)
            p += 2;
        else if (path[p] == '\\')
            p += 1;
        else
            return p;
    }
}

int drive_number(const char* path) {
    while (*path == ' ') ++path;
    if (path[0] && path[1] == ':') return cp437_upper(uint8_t(path[0])) - 'A' + 1;
    return 0;
}

// The stream learnt the kind of its descriptor when it was made.
bool is_char_device(const Stream* s) {
    return s && (s->flags & STREAM_DEVICE);
}

int file_exists_quietly(const char* name) {
    CriticalHandler saved = critical_handler;
    critical_handler = fail_critical_error;
    int attributes = get_attributes(name);
    critical_handler = saved;
    return attributes >= 0 ? 1 : 0;
}
