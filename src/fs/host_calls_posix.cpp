#include "fs/host_calls_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include "fs/host_calls.h"
#include "fs/late_close.h"

// The host's own read, write and lseek: the descriptors' forms of them
// (host/descriptor.h) are the same calls, and the origins of a seek the
// same numbers as SEEK_SET, SEEK_CUR and SEEK_END.
static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
constinit HostCalls host_calls = {
    ::read,  ::write,   ::lseek,  open_place, fstatat,   unlinkat,
    mkdirat, symlinkat, fchmodat, fchmod,     utimensat, futimens,
};

// Out of line: each caller then has the table in a register, which makes
// its call 3 bytes shorter than one that names the table (the x86-64 stub
// 96 bytes smaller).
[[gnu::noinline]] HostCalls& settled_calls() {
    settle_late_closes();
    return host_calls;
}

bool settled_place(const char* dos_path, HostPlace* place, bool* missing) {
    settle_late_closes();
    return find_place(dos_path, place, missing);
}

std::ptrdiff_t gate_read(int fd, void* data, std::size_t n) {
    return host_calls.read(fd, data, n);
}

std::ptrdiff_t gate_write(int fd, const void* data, std::size_t n) {
    return settled_calls().write(fd, data, n);
}

int64_t gate_seek(int fd, int64_t offset, int origin) {
    return host_calls.seek(fd, offset, origin);
}

int gate_disk_space(const char* host, DiskSpace* space) {
    settle_late_closes();
    return host_services.disk_space(host, space);
}
