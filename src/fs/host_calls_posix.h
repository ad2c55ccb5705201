#pragma once
// The POSIX face's table of host calls (fs/host_calls.h), and the way
// through it for the calls that must see the closes handed over first.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "fs/beneath.h"

struct HostCalls {
    // The streams' (host/descriptor.h).
    std::ptrdiff_t (*read)(int fd, void* data, std::size_t n);
    std::ptrdiff_t (*write)(int fd, const void* data, std::size_t n);
    int64_t (*seek)(int fd, int64_t offset, int origin);
    // The file services'; `open` is open_place (fs/beneath.h).
    int (*open)(const HostPlace& place, int flags);
    int (*fstatat)(int dir, const char* name, struct stat* st, int flags);
    int (*unlinkat)(int dir, const char* name, int flags);
    int (*mkdirat)(int dir, const char* name, mode_t mode);
    int (*symlinkat)(const char* text, int dir, const char* name);
    int (*fchmodat)(int dir, const char* name, mode_t mode, int flags);
    int (*fchmod)(int fd, mode_t mode);
    int (*utimensat)(int dir, const char* name, const struct timespec times[2], int flags);
    int (*futimens)(int fd, const struct timespec times[2]);
};
// Starts with the host's calls; tests swap them.
extern HostCalls host_calls;

// The table, once the closes handed over are done: for every call that
// writes, changes the file system or looks at a file.
HostCalls& settled_calls();
// find_place (fs/beneath.h), once the closes are done: the redo of a
// failed one finds its own file's place, and the directory that a place
// found before it holds may be closed meanwhile.
bool settled_place(const char* dos_path, HostPlace* place, bool* missing = nullptr);
