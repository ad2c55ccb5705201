#pragma once
// The one layer between the program's logic and the host's file system.
// Paths are DOS paths (an optional drive, '\\' separators, code page 437);
// the layer maps them onto the host (fs/dos_path.h). Results given as
// 0 / -1 are 0 for success and -1 for failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/stream.h"

inline constexpr int ATTR_READONLY = 0x01;
inline constexpr int ATTR_HIDDEN = 0x02;
inline constexpr int ATTR_SYSTEM = 0x04;
inline constexpr int ATTR_LABEL = 0x08;
inline constexpr int ATTR_DIRECTORY = 0x10;
inline constexpr int ATTR_ARCHIVE = 0x20;

// The kinds of FileInfo, numbered as an entry's file types are.
inline constexpr int16_t KIND_FILE = 0;
inline constexpr int16_t KIND_DIRECTORY = 3;

struct FileInfo {
    uint64_t size = 0;       // in full: the overwrite question shows files of any size
    uint32_t timestamp = 0;  // DOS date (high 16 bits) and time (low 16 bits)
    int16_t kind = 0;        // KIND_FILE or KIND_DIRECTORY
    int16_t attributes = 0;
    int16_t archive_bit = 0;
};

// The modification time that a file is given: its DOS time, a local time,
// or, where the entry carries it, the exact time in UTC.
struct FileTime {
    uint32_t dos = 0;
    bool exact = false;
    int64_t seconds = 0;  // with `exact`: since 1970-01-01 00:00:00 UTC
    uint32_t nanoseconds = 0;
    constexpr FileTime(uint32_t dos_time = 0) : dos(dos_time) {}
};

// Modes: "r", "w", "a", then optionally '+' and 'b' in either order.
Stream* open_shared(const char* path, const char* mode);  // none on failure
// The path that the extraction is about to write, built from an archive's
// name below the target directory, which starts at offset `from` (the
// target directory itself, and what lies above it, the user named). Until
// another is named, that exact path is never written through a symbolic
// link: a linked directory component from `from` on is refused like one
// that cannot be made, by make_directories and by open_shared; a link as
// the last component counts as an existing file and is replaced when
// open_shared opens the path with "w" (any other mode refuses it); and
// neither a FIFO, a socket nor a device there is opened. A file that
// open_shared creates at that path with "w" it creates exclusively, and
// fails with EEXIST when one is there after all.
void confine_path(const char* path, std::size_t from);
// For the confined path (confine_path) only: what the lookup already
// knows, without asking the host, that nothing is at `path` in a directory
// read before, or that one of its directories is missing. A file made there
// since by another program goes unseen by it, but not by open_shared,
// which then fails with EEXIST.
bool known_missing(const char* path);
Stream* open_or_fail(const char* path, const char* mode);  // "Kann %s nicht öffnen" on failure
// Closes a stream or none; -1 when pending output could not be written.
int close_stream(Stream* s);
int file_in_use(const char* path);  // 0 free, -1 held by another program or unopenable
int delete_file(const char* path);
// Only read-only has a host form (the write bits); never set on a device,
// and a directory keeps its write bits.
int set_attributes(const char* path, int attributes);
int get_attributes(const char* path);  // the attribute byte, or -1 when missing
// Whether `name` exists, with every critical error failing the test instead
// of asking the user: 1 exists, 0 otherwise.
int file_exists_quietly(const char* name);
int set_file_time(const char* path, uint32_t timestamp);
// set_file_time and then, when `attributes` is not negative, set_attributes,
// with one lookup of the path; the result is the last call's.
// `permissions` not negative: the host's permission bits of an extension
// record, given less the umask (never setuid, setgid or sticky), with the
// read-only attribute still taking the write bits away; directories too.
int set_time_and_attributes(const char* path, const FileTime& time, int attributes,
                            int permissions = -1);
// set_time_and_attributes for the file that `s` has written, through its
// descriptor, pending output written first; 1, with nothing done, when `s`
// was not opened as a plain file without following a link (the caller then
// dates it by its name after the close), else 0 / -1. No name is looked up
// again, and no link can come between.
int date_written_file(Stream* s, const char* path, const FileTime& time, int attributes,
                      int permissions = -1);
// A symbolic link at the confined path (confine_path) holding `text` as it
// is, in place of what is there unless that is a directory: 0 made, -1
// failed, -2 the host makes no links for this user.
int make_link(const char* path, const char* text);
int set_volume_label(const char* label, char drive,
                     uint32_t timestamp);  // 0 on success; the host has none
// The first directory of a confined path (confine_path), from the confined
// part on and up to the one that ends at `end` (a separator or the path's
// end), that is a symbolic link, into `component`; false when none is.
// `all_real`, when given, tells whether every one of them was found to be a
// real directory.
bool linked_component(const char* path, std::size_t end, std::string* component,
                      bool* all_real = nullptr);
// Whether the deepest directory of `path` below its part up to `start`
// exists (the whole path when `whole_is_directory`, else the part before its
// last '\\'), with no device name on the way; false when that is empty.
bool deepest_directory_exists(const char* path, std::size_t start, bool whole_is_directory);
int strip_path_prefix(const char* path);  // where the relative part begins
int drive_number(const char* path);       // 0 current, 1 A, 2 B, ...
uint64_t disk_free_bytes(const char* path);
uint32_t cluster_size(const char* path);
int file_info(const char* path, FileInfo* info);  // 0 found, -1 missing
bool is_char_device(const Stream* s);
// The device and inode of an open stream's file; -1 when the host cannot say.
int file_identity(const Stream* s, uint64_t* device, uint64_t* inode);
// Cuts the open file of `s` to `size` bytes, pending output dropped; 0 / -1.
int cut_open_file(Stream* s, int64_t size);
// Closes `s` (or none), the file at `path` that this run has been writing,
// and takes back what the run wrote into it: with `own_from` 0 the whole
// file, with `own_from` above 0 its bytes from there on, with -1 nothing.
void discard_output(Stream* s, const char* path, int64_t own_from);
int make_directory(const char* path);  // one directory; 0 / -1
// 1 when the medium that holds the path is removable, 0 when fixed or unknown.
int media_is_removable(const char* dos_path);
// Standard input can give no more: it is the null device, or a file at its
// end (bytes the input stream has read ahead still count as input).
bool standard_input_exhausted();
