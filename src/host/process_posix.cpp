/*
 * Works on the bare descriptors 1 and 2, so output needs no stream set up first.
 */
#include "host/process.h"

#include <unistd.h>

#include <cerrno>

std::string own_executable() {
    char link[4096];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0) return {};
    return std::string(link, std::size_t(n));
}

void write_to_standard_error(const char* text, std::size_t n) {
    // Nothing is left to do when standard error cannot take it either.
    if (write(2, text, n) < 0) return;
}

void write_to_standard_output(const char* text, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(1, text, n);
        // A signal before any byte was taken means another try; a short write goes on behind the
        // bytes taken.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        text += put;
        n -= std::size_t(put);
    }
}
