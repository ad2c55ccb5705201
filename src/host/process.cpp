/*
 * Reads the /proc link to the running executable, which readlink leaves unterminated.
 */
#include "host/process.h"

#include <unistd.h>

std::string own_executable() {
    char link[4096];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0) return {};
    return std::string(link, std::size_t(n));
}
