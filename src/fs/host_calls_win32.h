#pragma once
// The Windows face's table of host calls (fs/host_calls.h): the streams'.
// Windows closes every file itself, so that none of them settles anything.
#include <cstddef>
#include <cstdint>

struct HostCalls {
    // host/descriptor.h
    std::ptrdiff_t (*read)(int fd, void* data, std::size_t n);
    std::ptrdiff_t (*write)(int fd, const void* data, std::size_t n);
    int64_t (*seek)(int fd, int64_t offset, int origin);
};
// Starts with the host's calls; tests swap them.
extern HostCalls host_calls;
