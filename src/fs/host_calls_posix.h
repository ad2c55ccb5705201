#pragma once
// The POSIX face's table of host calls (fs/host_calls.h), and the way
// through it for the calls that must see the closes handed over first.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct HostCalls {
    // The streams' (host/descriptor.h).
    std::ptrdiff_t (*fd_read)(int fd, void* data, std::size_t n);
    std::ptrdiff_t (*fd_write)(int fd, const void* data, std::size_t n);
    // The file services'. openat2 is the kernel's walk beneath a directory
    // (fs/beneath.h), `how` its struct open_how.
    int (*openat)(int dir, const char* name, int flags, ...);
    long (*openat2)(int dir, const char* path, const void* how, std::size_t size);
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
