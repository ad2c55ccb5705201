#include "fs/beneath.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "fs/dos_path.h"
#include "fs/file_services_faces.h"
#include "fs/host_calls_posix.h"

namespace {

// The target directory (by its DOS form) and the last directory reached
// below it (by its path from there). A run takes file after file from one
// directory: 20 directories of 1,000 files each cost 20 walks, and a new
// file no system call more than it did by its path.
// All zero to begin with, so that they cost the stubs no bytes.
struct Kept {
    char key[1024];
    std::size_t key_length;
    int fd;  // AT_FDCWD for the current directory
    bool used;
};
Kept target;
Kept last_dir;
// The target's host path, ending in '/' unless empty (the current directory).
char target_host[1024];
std::size_t target_host_length = 0;

void drop(Kept& k) {
    if (k.used && k.fd >= 0) close(k.fd);
    k.used = false;
}

bool keeps(const Kept& k, const char* key, std::size_t n) {
    return k.used && k.key_length == n && std::memcmp(k.key, key, n) == 0;
}

void keep(Kept& k, const char* key, std::size_t n, int fd) {
    std::memcpy(k.key, key, n);
    k.key_length = n;
    k.fd = fd;
    k.used = true;
}

// The kernel's own walk beneath a directory, for which it refuses every
// link and "..": one call for the whole path. Kernels before 5.6, and
// emulators, lack it; a sandbox may forbid it.
bool no_openat2 = false;
struct OpenHow {
    uint64_t flags, mode, resolve;
};
constexpr uint64_t RESOLVE_NO_SYMLINKS = 0x04, RESOLVE_BENEATH = 0x08;

int open_beneath(HostCalls& calls, int dir, const char* path, int flags) {
    if (no_openat2) return -1;
    OpenHow how = {uint64_t(unsigned(flags)), (flags & O_CREAT) ? 0666u : 0u,
                   RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS};
    int fd = int(calls.openat2(dir, path, &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) no_openat2 = true;
    return fd;
}

// The directory `below` the target (components between '/', cut at `n`
// bytes), reached without following a link; -1 with errno.
int reach(char* below, std::size_t n) {
    constexpr int DIRECTORY = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    char kept = below[n];
    below[n] = 0;
    int fd = open_beneath(host_calls, target.fd, below, DIRECTORY);
    if (fd < 0 && no_openat2) {
        fd = target.fd;
        for (char* part = below;;) {
            char* slash = std::strchr(part, '/');
            if (slash) *slash = 0;
            int next = openat(fd, part, DIRECTORY);
            int error = errno;
            if (fd != target.fd) close(fd);
            if (slash) *slash = '/';
            fd = next;
            errno = error;
            if (fd < 0 || !slash) break;
            part = slash + 1;
        }
    }
    below[n] = kept;
    return fd;
}

}  // namespace

bool place_host(const char* dos_path, HostPlace* p) {
    std::string& h = p->host;
    p->dir = p->root = AT_FDCWD;
    p->name = h.c_str();
    p->below = nullptr;
    std::size_t from = 0;
    if (!below_target(dos_path, &from)) return true;
    if (!keeps(target, dos_path, from)) {
        drop(target);
        drop(last_dir);
        if (from >= sizeof target.key) return false;
        std::memcpy(target.key, dos_path, from);
        target.key[from] = 0;
        // "" for the current directory, "." for a drive alone.
        std::string host = host_path(target.key);
        int fd = AT_FDCWD;
        std::size_t n = host.size();
        if (n > 0 && host != ".") {
            fd = open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || n + 1 >= sizeof target_host) return false;
            if (host.back() != '/') host += '/';
            n = host.size();
        } else {
            n = 0;
        }
        std::memcpy(target_host, host.data(), n);
        target_host_length = n;
        keep(target, dos_path, from, fd);
    }
    std::size_t root = target_host_length;
    // A name below the target has its host path below the target's; a path
    // that does not has left it, as no name taken from an archive can.
    if (h.size() <= root || std::memcmp(h.data(), target_host, root) != 0 || h[root] == '/') {
        errno = ELOOP;
        return false;
    }
    std::size_t end = h.size();
    while (h[end - 1] == '/') --end;  // a directory's path; h[root] is none
    h.resize(end);
    char* below = h.data() + root;
    p->root = target.fd;
    p->below = below;
    char* slash = std::strrchr(below, '/');
    p->dir = target.fd;
    p->name = slash ? slash + 1 : below;
    if (!slash) return true;
    auto n = std::size_t(slash - below);
    if (!keeps(last_dir, below, n)) {
        drop(last_dir);
        int fd = n < sizeof last_dir.key ? reach(below, n) : -1;
        if (fd < 0) return false;
        keep(last_dir, below, n, fd);
    }
    p->dir = last_dir.fd;
    return true;
}

bool find_place(const char* dos_path, HostPlace* place, bool* missing) {
    settled_calls();
    bool m;
    place->host = host_path(dos_path, &m);
    if (missing) *missing = m;
    if (place->host.empty()) {
        errno = ENODEV;
        return false;
    }
    return place_host(dos_path, place);
}

int open_place(HostCalls& calls, const HostPlace& p, int flags) {
    if (!p.below) return calls.openat(p.dir, p.name, flags, 0666);
    int fd = open_beneath(calls, p.root, p.below, flags | O_NOFOLLOW);
    if (fd >= 0 || !no_openat2) return fd;
    return calls.openat(p.dir, p.name, flags | O_NOFOLLOW, 0666);
}

void forget_places() {
    drop(target);
    drop(last_dir);
}
