// Free space, cluster size and the kind of drive, as the host tells them of
// the volume that holds a path.
#include <windows.h>

#include <string>

#include "fs/host_services.h"
#include "host/wide.h"

// The root of the volume that holds `host` ("C:\\", "\\\\server\\share\\"),
// or of the current directory's; empty when the host cannot say.
static std::wstring volume_root(const char* host) {
    std::wstring path = wide_of(host[0] ? host : ".");
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return {};
    return root;
}

int host_disk_space(const char* host, DiskSpace* space) {
    std::wstring root = volume_root(host);
    ULARGE_INTEGER available;
    DWORD sectors_per_cluster, bytes_per_sector, free_clusters, clusters;
    if (root.empty() || !GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr) ||
        !GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &clusters))
        return -1;
    space->free_bytes = available.QuadPart;
    space->cluster_bytes = uint64_t(sectors_per_cluster) * bytes_per_sector;
    return 0;
}

int host_removable_media(const char* host) {
    std::wstring root = volume_root(host);
    if (root.empty()) return -1;
    switch (GetDriveTypeW(root.c_str())) {
        case DRIVE_REMOVABLE:
        case DRIVE_CDROM:
            return 1;
        case DRIVE_FIXED:
        case DRIVE_REMOTE:
        case DRIVE_RAMDISK:
            return 0;
        default:
            return -1;
    }
}
