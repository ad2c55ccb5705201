#include "fs/host_calls_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include "fs/host_calls.h"
#include "fs/late_close.h"
#include "host/descriptor.h"

constinit HostCalls host_calls = {
    descriptor_read, descriptor_write, descriptor_seek, open_place, fstatat,   unlinkat,
    mkdirat,         symlinkat,        fchmodat,        fchmod,     utimensat, futimens,
};

HostCalls& settled_calls() {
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
