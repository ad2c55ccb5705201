#include "fs/host_calls_posix.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fs/host_calls.h"
#include "fs/late_close.h"

// The kernel's walk beneath a directory has no form in the C library.
static long host_openat2(int dir, const char* path, const void* how, std::size_t size) {
    return syscall(SYS_openat2, dir, path, how, size);
}

// The host's own read and write: the descriptors' forms of them
// (host/descriptor.h) are the same calls.
constinit HostCalls host_calls = {
    ::read,  ::write,   ::openat, host_openat2, fstatat,   unlinkat,
    mkdirat, symlinkat, fchmodat, fchmod,       utimensat, futimens,
};

// Out of line: each caller then has the table in a register, which makes
// its call 3 bytes shorter than one that names the table (the x86-64 stub
// 96 bytes smaller).
[[gnu::noinline]] HostCalls& settled_calls() {
    settle_late_closes();
    return host_calls;
}

std::ptrdiff_t gate_read(int fd, void* data, std::size_t n) {
    return host_calls.fd_read(fd, data, n);
}

std::ptrdiff_t gate_write(int fd, const void* data, std::size_t n) {
    return settled_calls().fd_write(fd, data, n);
}

bool gate_is_the_hosts() {
    return host_calls.fd_read == ::read && host_calls.fd_write == ::write;
}

bool gate_lets_workers_in() {
    const HostCalls& c = settled_calls();
    return c.fd_read == ::read && c.fd_write == ::write;
}

int gate_disk_space(const char* host, DiskSpace* space) {
    settle_late_closes();
    return host_services.disk_space(host, space);
}
