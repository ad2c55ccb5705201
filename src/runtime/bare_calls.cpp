// The static stubs' own forms of a few C library calls: the bare system
// call, with errno set as the C library sets it. Musl's forms of these
// carry fallbacks for kernels older than any that the stubs run on, and
// cost the x86-64 stub 1.4 KB for nothing (its stat family alone 0.6 KB).
// Only the program calls them; nothing of the C library that it links
// does.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "runtime/system_call.h"

namespace {
int result(long r) {
    if (r >= 0) return int(r);
    errno = int(-r);
    return -1;
}
}  // namespace

extern "C" {

int stat(const char* __restrict path, struct stat* __restrict st) {
    return result(system_call(SYS_newfstatat, AT_FDCWD, long(path), long(st), 0));
}

int lstat(const char* __restrict path, struct stat* __restrict st) {
    return result(system_call(SYS_newfstatat, AT_FDCWD, long(path), long(st), AT_SYMLINK_NOFOLLOW));
}

int fstat(int fd, struct stat* st) {
    return result(system_call(SYS_fstat, fd, long(st)));
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    long mode = (flags & O_CREAT) ? va_arg(args, long) : 0;
    va_end(args);
    return result(system_call(SYS_openat, dir, long(path), flags, mode));
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    long mode = (flags & O_CREAT) ? va_arg(args, long) : 0;
    va_end(args);
    return openat(AT_FDCWD, path, flags, mode);
}

int fstatat(int dir, const char* __restrict path, struct stat* __restrict st, int flags) {
    return result(system_call(SYS_newfstatat, dir, long(path), long(st), flags));
}

// The program never asks for a flag.
int fchmodat(int dir, const char* path, mode_t mode, int) {
    return result(system_call(SYS_fchmodat, dir, long(path), mode));
}

int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    return result(system_call(SYS_utimensat, dir, long(path), long(times), flags));
}

// The program asks for F_GETFD, F_SETFD and F_SETFL only: one integer or none.
int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    long value = va_arg(args, long);
    va_end(args);
    return result(system_call(SYS_fcntl, fd, command, value));
}
}
