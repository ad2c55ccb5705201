/*
 * Mounts a tmpfs for the life of a TestMount and detaches it at the end, even while files on it
 * are still open.
 */
#include "support/mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

TestMount::TestMount(const std::string& where, const std::string& size) : path(where) {
    std::filesystem::create_directories(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    if (!mounted) why = std::strerror(errno);
}

TestMount::~TestMount() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
}

bool TestMount::set_read_only(bool read_only) {
    unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    return mount(nullptr, path.c_str(), nullptr, flags, nullptr) == 0;
}

void TestMount::fill() {
    int fd = open((path + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    // A short write still counts as progress; the loop ends at the first failure, such as no space
    // left.
    while (write(fd, block, sizeof block) > 0) {
    }
    close(fd);
}
