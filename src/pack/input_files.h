#pragma once
// The host side of packing: the files and directories named on the command
// line, with the names, times and attributes that their entries get.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct InputFile {
    std::string host_path;
    std::string name;  // stored name: code page 437, '\\' between directories
    bool is_directory = false;
    uint64_t size = 0;
    uint32_t timestamp = 0;
    uint16_t file_mode = 0;
};

// The stored name of a path as given: '/' and '\\' runs make one separator,
// "." components vanish, a leading '/', a drive and leading ".." components
// are removed, an inner ".." takes the component before it with it.
// Characters without a code page 437 form become '_' and set *unmapped.
std::string stored_name(const std::string& host_path, bool* unmapped);

// The DOS timestamp of a time in local time, clamped to 1980..2107.
uint32_t dos_timestamp(std::time_t t);
// DOS attributes from a host mode: read-only without any write bit,
// archive for files, directory for directories.
uint16_t dos_attributes(unsigned mode, bool is_directory);

// Every file below the paths (directories recursively; empty directories
// as entries of their own), sorted by stored name, duplicates dropped.
// Returns false with `error` for a path that does not exist or cannot be
// read; `warnings` gets the names changed or the files passed over.
bool collect_inputs(const std::vector<std::string>& paths, std::vector<InputFile>* out,
                    std::vector<std::string>* warnings, std::string* error);

// Shell-style match of a base name (*, ?, [...]).
bool matches_pattern(const std::string& pattern, const std::string& host_path);
