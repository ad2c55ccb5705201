/*
 * Reads and writes go through the swappable table and disk space through host_services, with no
 * settling first, because close_later refuses every file here.
 */
#include "fs/host_calls_win32.h"

#include "fs/host_calls.h"
#include "host/descriptor.h"

constinit HostCalls host_calls = {descriptor_read, descriptor_write};

std::ptrdiff_t gate_read(int fd, void* data, std::size_t n) {
    return host_calls.fd_read(fd, data, n);
}

std::ptrdiff_t gate_write(int fd, const void* data, std::size_t n) {
    return host_calls.fd_write(fd, data, n);
}

int gate_disk_space(const char* host, DiskSpace* space) {
    return host_services.disk_space(host, space);
}

// Windows has no decoding workers.
bool gate_lets_workers_in() {
    return false;
}
// False even while the table holds the host's own calls.
bool gate_is_the_hosts() {
    return false;
}
