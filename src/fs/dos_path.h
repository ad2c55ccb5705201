#pragma once
// DOS paths inside, host paths outside. Paths that come from the host get
// '/' turned into '\\' and UTF-8 turned into code page 437; the file-system
// services turn a DOS path back into a host path: a drive letter names the
// one host file system, '\\' becomes '/', every existing component is found
// without regard to case (exact spelling first), code page 437 bytes from
// 0x80 up become UTF-8, and the DOS device names name devices.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// DOS takes '/' as a separator too.
inline bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}
inline bool has_drive_letter(const char* path) {
    auto c = uint8_t(path[0]);
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

enum class DosDevice { none, nul, con, other };

// The device a DOS path names by its last component (CON, AUX, PRN, NUL,
// COM1..COM4, LPT1..LPT3, any case, any extension).
DosDevice dos_device(const char* dos_path);
// The host path of a DOS path. NUL is /dev/null, CON /dev/tty; the other
// devices give "", which no host call opens. A lone drive is ".".
std::string host_path(const char* dos_path);
// The same, and whether the lookup already knows that nothing exists there
// (a component is missing from a directory that it read), so that the
// caller can spare itself a stat that must fail.
std::string host_path(const char* dos_path, bool* missing);
// The same, and a name that a directory read earlier lacks counts as
// missing without the stat that would find one made there since: for a
// caller that creates the file exclusively, and looks again when it exists.
std::string host_path_of_new(const char* dos_path, bool* missing);
// A path from the host (command line, typed, list file, own path) as a DOS
// path: UTF-8 to code page 437, '/' to '\\'.
std::string dos_path_from_host(const char* host);
// Confines a DOS path to the current directory, in place: its drive, its
// leading separators and every ".." component go, as for stored names.
void confine_to_current(char* dos_path);
// Forgets what the case-insensitive lookup knows of directories.
void forget_directory_cache();
// The host spelling of one component of a DOS path, from an archive's
// extension record, for names that code page 437 cannot spell: host_path
// gives the last component of `dos_prefix` (exactly this string, or the
// start of a longer path up to a separator) the UTF-8 name `host_name`,
// and finds it by that exact spelling only.
void set_host_spelling(const char* dos_prefix, const char* host_name);
void forget_host_spellings();
// Gives each component of `dos_path` from `from` on the host spelling of
// the matching component of `host_name` (UTF-8, '/' between components),
// when host_name spells that part of the path (host_name_spells); else
// nothing. That part holds no ".." and no drive, so neither can host_name.
void spell_as_host_name(char* dos_path, std::size_t from, const char* host_name);
// Whether a host name (UTF-8, '/' between components) spells a DOS name
// ('\\' between them): character for character the same, case as it
// stands, '_' where code page 437 has no form of the host's character (or
// for a malformed byte), never an overlong form. Any other host name would
// put the bytes of one name into another file.
bool host_name_spells(const char* host_name, const char* dos_name);
// Whether Windows refuses one component of a path (UTF-8), or reads it as
// something else than a name: a character it does not take in names (':'
// opens a stream, a lone drive letter a drive), a trailing dot or blank
// (dropped), a reserved device name with any extension (CON, PRN, AUX,
// NUL, COM0..COM9, LPT0..LPT9 with the superscript digits ¹ ² ³ too,
// CONIN$, CONOUT$; blanks before the extension count for nothing). "."
// and ".." are the host's own.
bool refused_by_windows(std::string_view component);
// Keep the lookup's knowledge of a directory in step with what the
// file-system services themselves create and remove there.
void note_host_created(const std::string& host);
void note_host_removed(const std::string& host);
// Directories that this run has found to be directories, by DOS path: a
// real one (its own lstat said so, or the program made it) or one reached
// through a link. Each is looked at once instead of for every file below
// it; the program removes no directory, and takes none that it found to go
// away. forget_directory_cache forgets them too.
enum class KnownDirectory { unknown, through_link, real };
KnownDirectory known_directory(const char* dos_path);
void note_directory(const char* dos_path, KnownDirectory kind);

// Names that an entry made on a POSIX host brings (one with the extension
// record) are Linux names: on POSIX each of their components is found by
// its exact spelling only, and none of them names a DOS device. They are
// the part from `from` on of `dos_path` (what stands before, the target
// directory, is the user's) and of every path that begins as it does up to
// there and goes on below it, until end_linux_names.
void set_linux_names(const char* dos_path, std::size_t from);
void end_linux_names();
// Where the Linux names begin in `dos_path`; npos when it holds none.
std::size_t linux_names_from(const char* dos_path);
// The host's face: whether a Linux name may still name a device (Windows,
// whose own calls take CON or AUX.C for one wherever they stand).
bool linux_names_can_be_devices();

// For the host's faces of the lookup (dos_path_posix.cpp, dos_path_win32.cpp):
// the spelling an extension record gave the component that ends
// `dos_prefix` (none: null), whether any is in effect, and the forgetting of
// the directories known to the run.
const char* host_spelling_of(std::string_view dos_prefix);
bool host_spellings_in_effect();
void forget_known_directories();
