#pragma once
// The path that the extraction is about to write (confine_path,
// fs/file_services.h), shared by the faces of the file services, and what
// each face finds at a host path for the checks of it.
#include <cstddef>
#include <cstring>
#include <string>

struct Confinement {
    char path[512] = {};
    std::size_t from = 0;
    // The host path that known_missing last found missing, for the confined
    // path; the open that follows takes it instead of a second lookup.
    // Empty once a directory is made, or another path is confined.
    char missing_host[1024] = {};
};
extern Confinement confinement;

inline bool confined(const char* path) {
    return confinement.path[0] && std::strcmp(path, confinement.path) == 0;
}

// What stands at a host path, the last component not followed if a link.
enum class HostEntry { missing, link, directory, other };
HostEntry host_entry(const std::string& host);
