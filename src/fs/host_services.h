#pragma once
// The host services whose answers depend on the machine: the space of a
// file system and the kind of medium a file lies on. The file-system
// services reach them through this record, so that a test can swap a
// pointer and fake a full disk or a diskette.
#include <cstdint>

struct DiskSpace {
    uint64_t free_bytes = 0;     // available to this program
    uint64_t cluster_bytes = 0;  // the unit in which space is allotted
};

struct HostServices {
    // 0 with the figures of the file system that holds `host`, or of its
    // nearest existing parent; -1 when there is none.
    int (*disk_space)(const char* host, DiskSpace* space);
    // 1 removable, 0 fixed, -1 unknown, for the medium that holds `host`.
    int (*removable_media)(const char* host);
};
// Starts with the real services; tests swap them.
extern HostServices host_services;

int host_disk_space(const char* host, DiskSpace* space);
int host_removable_media(const char* host);
