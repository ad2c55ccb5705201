// Free space, cluster size and removable media: what DOS tells of a drive,
// asked of the file system and the block device that hold a path.
// The host's answers are in media_posix.cpp and media_win32.cpp.
#include <cstdint>

#include "fs/dos_path.h"
#include "fs/file_services.h"
#include "fs/host_calls.h"
#include "fs/host_services.h"

HostServices host_services = {host_disk_space, host_removable_media};

static constexpr uint32_t UNKNOWN_FREE = 0x7FFFFFFF;  // never looks full to a 32-bit need
static constexpr uint32_t UNKNOWN_CLUSTER = 1024;

static uint32_t saturate(uint64_t n) {
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}

// In full: entries of 4 GiB and more are weighed against it.
uint64_t disk_free_bytes(const char* path) {
    DiskSpace space;
    if (gate_disk_space(host_path(path).c_str(), &space) != 0) return UNKNOWN_FREE;
    return space.free_bytes;
}

uint32_t cluster_size(const char* path) {
    DiskSpace space;
    // A size of 0 would divide by zero where clusters are counted.
    if (host_services.disk_space(host_path(path).c_str(), &space) != 0 || space.cluster_bytes == 0)
        return UNKNOWN_CLUSTER;
    return saturate(space.cluster_bytes);
}

int media_is_removable(const char* dos_path) {
    return host_services.removable_media(host_path(dos_path).c_str()) == 1 ? 1 : 0;
}
