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
    int64_t seconds = 0;  // the exact modification time, in UTC
    uint32_t nanoseconds = 0;
    uint16_t file_mode = 0;
    unsigned permissions = 0;        // rwx of owner, group and others
    uint64_t device = 0, inode = 0;  // the host file, to keep the output off it
    // The stored name in UTF-8 with '/', when code page 437 cannot spell it
    // (its missing characters are '_' in `name`); empty otherwise.
    std::string host_name;
    bool is_link = false;  // a symbolic link, stored as such: its text is the data
    std::string link_text;
};

// The stored name of a path as given: '/' and '\\' runs make one separator,
// "." components vanish, a leading '/', a drive and leading ".." components
// are removed, an inner ".." takes the component before it with it.
// Characters without a code page 437 form become '_' and set *unmapped.
std::string stored_name(const std::string& host_path, bool* unmapped);

// DOS attributes from a host mode: read-only without any write bit,
// archive for files, directory for directories.
uint16_t dos_attributes(unsigned mode, bool is_directory);

// The stored name of a path in UTF-8, '/' between its components, cleaned
// as stored_name cleans it.
std::string host_stored_name(const std::string& host_path);

// Every file below the paths (directories recursively, each directory an
// entry of its own), sorted by stored name; a file named twice is
// taken once. Returns false with `error` for a path that does not exist or
// cannot be read, for a name holding '\\', and for inputs that would land
// on one file when extracted (every such pair, a line each): equal names,
// or with `fold_case` (a Windows target) names equal but for case. `warnings` gets what is
// passed over: what is no regular file or directory, what may not be read.
// `excludes`: shell patterns on the path relative to the argument it came
// from ('*' crosses '/'), or, without a '/', on any component; what matches
// is left out, a directory with everything below it. A symbolic link is
// an input of its own, its text as it is (a path or argument that ends
// with '/' names what it points to); with `dereference` what it points to
// is taken instead, as if it stood there, a link that points nowhere is
// passed over and a directory that holds itself is taken once. `latest`, when not 0:
// no entry time later than it (the reproducible builds' SOURCE_DATE_EPOCH).
bool collect_inputs(const std::vector<std::string>& paths, std::vector<InputFile>* out,
                    std::vector<std::string>* warnings, std::string* error,
                    const std::vector<std::string>& excludes = {}, std::time_t latest = 0,
                    bool dereference = false, bool fold_case = false);
// Whether an exclude pattern leaves out `relative` (the path below its argument).
bool excluded(const std::vector<std::string>& patterns, const std::string& relative);

// Shell-style match of a base name (*, ?, [...]).
bool matches_pattern(const std::string& pattern, const std::string& host_path);
