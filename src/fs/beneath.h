#pragma once
// The POSIX face's way to what lies below the target directory: through a
// descriptor of the target directory and one of the file's own directory,
// reached from it without following any link, so that nothing another
// program does during the run (a directory swapped for a link) can make a
// file land outside the target. The target directory itself, what lies
// above it, and whatever else the user named, go by their host paths.
#include <fcntl.h>

#include <string>

struct HostCalls;

struct HostPlace {
    std::string host;            // the host path (host_path)
    int dir = AT_FDCWD;          // for the *at calls: the file's directory,
    const char* name = nullptr;  // and its name there (into `host`)
    // Below the target: its descriptor and the path from there, else null.
    int root = AT_FDCWD;
    const char* below = nullptr;
};

// The place of `dos_path`, whose host path `place->host` holds already.
// False, with errno, when a directory below the target is missing
// (ENOENT), no directory (ENOTDIR) or a link (ELOOP, ENOTDIR).
bool place_host(const char* dos_path, HostPlace* place);
// host_path and then place_host, once the closes handed over are done
// (fs/host_calls.h): the redo of a failed one finds its own file's place,
// and may close a kept directory that a place found before would name.
// False (ENODEV) for a device that no host call opens.
bool find_place(const char* dos_path, HostPlace* place, bool* missing = nullptr);
// Opens the file at `place` (0666 when it is made) through `calls`
// (fs/host_calls_posix.h), settled or not as the caller's rule is: below
// the target by a call that the kernel resolves beneath it without
// following a link, where it has one, else at its directory without
// following the last component.
int open_place(HostCalls& calls, const HostPlace& place, int flags);
// Closes the descriptors kept (forget_directory_cache).
void forget_places();
