// Free space and cluster size from the file system that holds a path, the
// removable flag from the block device beneath it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "fs/host_services.h"
#include "runtime/format.h"

// The path itself, or the nearest parent that exists: a target directory is
// measured before it is made. "" when not even the top exists.
static std::string nearest_existing(std::string host) {
    if (host.empty()) host = ".";
    struct stat st;
    while (stat(host.c_str(), &st) != 0) {
        if (host == "/" || host == ".") return "";
        while (host.size() > 1 && host.back() == '/') host.pop_back();
        std::size_t slash = host.rfind('/');
        if (slash == std::string::npos)
            host = ".";
        else
            host = slash == 0 ? "/" : host.substr(0, slash);
    }
    return host;
}

int host_disk_space(const char* host, DiskSpace* space) {
    std::string dir = nearest_existing(host);
    struct statvfs vfs;
    if (dir.empty() || statvfs(dir.c_str(), &vfs) != 0) return -1;
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    space->cluster_bytes = unit;
    space->free_bytes = uint64_t(vfs.f_bavail) * unit;
    return 0;
}

static int read_flag(const std::string& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    return n == 1 && c == '1' ? 1 : n == 1 && c == '0' ? 0 : -1;
}

int host_removable_media(const char* host) {
    std::string path = nearest_existing(host);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
    char device[64];
    format_text(device, sizeof device, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
    std::string dir = device;
    struct stat part;
    // A partition has no flag of its own; its disk is the directory above.
    // The entry is a link into the device tree, and ".." after a link is
    // the parent of where it leads.
    if (stat((dir + "/partition").c_str(), &part) == 0) dir += "/..";
    return read_flag(dir + "/removable");
}
