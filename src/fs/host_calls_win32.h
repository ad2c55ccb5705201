#pragma once
// The Windows face's table of host calls (fs/host_calls.h): the streams'.
// Windows closes every file itself, so that none of them settles anything.
#include <cstddef>
#include <cstdint>

struct HostCalls {
    // host/descriptor.h
    std::ptrdiff_t (*fd_read)(int fd, void* data, std::size_t n);
    std::ptrdiff_t (*fd_write)(int fd, const void* data, std::size_t n);
};
// Starts with the host's calls; tests swap them.
extern HostCalls host_calls;
