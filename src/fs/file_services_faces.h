#pragma once
// What the faces of the file services (file_services_posix.cpp,
// file_services_win32.cpp) share with the rest of them: the path that the
// extraction is about to write (confine_path, fs/file_services.h), the open
// modes, and the host calls that the common part builds on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fs/file_services.h"
#include "fs/stream.h"

struct Confinement {
    char path[512] = {};
    std::size_t from = 0;
    // The host path that known_missing last found missing, for the confined
    // path; the open that follows takes it instead of a second lookup.
    // Empty once a directory is made, or another path is confined.
    char missing_host[1024] = {};
};
extern Confinement confinement;

inline bool confined(const char* path) {
    return confinement.path[0] && std::strcmp(path, confinement.path) == 0;
}
// Whether `path` lies below the target directory of the confined path:
// it begins as that does up to `from` (into `*from`), and goes on below
// it without a drive, a root or a "..". Such a path is never reached
// through a link below the target.
bool below_target(const char* path, std::size_t* from);

// What stands at a host path, the last component not followed if a link.
enum class HostEntry { missing, link, directory, other };
HostEntry host_entry(const std::string& host);

// An open mode: "r", "w", "a", then optionally '+' and 'b' in either order.
struct OpenMode {
    unsigned stream_flags = 0;
    bool plus = false;
    bool writes = false;
    // "w": emptied only once the file is held against other writers, so
    // that a file that another program is writing comes to no harm.
    bool truncates = false;
    bool appends = false;
};
bool parse_mode(const char* mode, OpenMode* m);  // false: no such mode

// Each face's: the time, attributes and permissions of the plain file that
// `s` has written, through its descriptor, pending output written already
// (0 / -1); one directory made, its host path noted as created (0 / -1).
int date_open_file(Stream* s, const char* path, const FileTime& time, int attributes,
                   int permissions);
int create_host_directory(const char* path);

// The POSIX face's, for the closes done on the worker (fs/late_close.h):
// the mode that dating gives a file of mode `st_mode` (safe on the worker
// once called on the main thread), and a DOS time as the host's; a time
// as the host's seconds and nanoseconds.
unsigned dated_file_mode(unsigned st_mode, int attributes, int permissions);
int64_t host_seconds(uint32_t timestamp);
int64_t host_seconds(const FileTime& time, uint32_t* nanoseconds);
