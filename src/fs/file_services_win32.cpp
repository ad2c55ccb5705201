// The file services on Windows, where the DOS services are the host's own:
// sharing modes as share flags, the read-only, hidden, system and archive
// attributes as stored, volume labels, and links (reparse points) never
// followed below the target.
#include <fcntl.h>
#include <io.h>
// The host's headers name an error level CriticalError, at the scope where
// the program's record of that name lives.
#define CriticalError HostCriticalErrorLevel
#include <windows.h>
#undef CriticalError

#include <cstring>
#include <string>

#include "fs/critical.h"
#include "fs/dos_path.h"
#include "fs/file_services.h"
#include "fs/file_services_faces.h"
#include "fs/file_settings.h"
#include "host/wide.h"
#include "runtime/cp437.h"
#include "runtime/dos_time.h"

namespace {

constexpr DWORD DOS_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// One host call that fails with FALSE, repeated while the user answers a
// critical error with retry.
template <typename Call>
bool host_call(const char* dos_path, bool is_write, Call call) {
    for (;;) {
        if (call()) return true;
        if (!critical_retry(int(GetLastError()), is_write, dos_path)) return false;
    }
}

DWORD attributes_of(const std::wstring& host) {
    return GetFileAttributesW(host.c_str());
}

bool is_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int dos_attributes(DWORD host) {
    int a = int(host & DOS_ATTRIBUTES);
    if (host & FILE_ATTRIBUTE_DIRECTORY) a = (a & ~ATTR_READONLY & ~ATTR_ARCHIVE) | ATTR_DIRECTORY;
    return a;
}

// A DOS timestamp (local time) as the host's time, and back (clamped to the
// years DOS can hold).
bool host_time(uint32_t timestamp, FILETIME* out) {
    DosCalendar c = dos_time_unpack(timestamp);
    SYSTEMTIME local = {};
    local.wYear = WORD(c.year);
    local.wMonth = WORD(c.month);
    local.wDay = WORD(c.day);
    local.wHour = WORD(c.hour);
    local.wMinute = WORD(c.minute);
    local.wSecond = WORD(c.second);
    SYSTEMTIME utc;
    return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
           SystemTimeToFileTime(&utc, out);
}

// An exact time in UTC as the host's: 100 ns steps since 1601. One the host
// cannot hold takes the DOS time instead.
bool host_time(const FileTime& time, FILETIME* out) {
    constexpr int64_t FROM_1601 = 11644473600;  // seconds to 1970
    constexpr int64_t LAST = INT64_MAX / 10000000 - FROM_1601;
    if (!time.exact || time.seconds < -FROM_1601 || time.seconds >= LAST)
        return host_time(time.dos, out);
    uint64_t steps = uint64_t(time.seconds + FROM_1601) * 10000000 + time.nanoseconds / 100;
    out->dwLowDateTime = DWORD(steps);
    out->dwHighDateTime = DWORD(steps >> 32);
    return true;
}

uint32_t dos_timestamp(const FILETIME& time) {
    SYSTEMTIME utc, t;
    if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &t))
        return DOS_TIME_EARLIEST;
    return dos_time_pack({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

// The host's attributes for the DOS ones asked for: a directory keeps its
// write permission (DOS makes files below a read-only directory all the
// same).
DWORD host_attributes(DWORD old, int attributes) {
    DWORD kept = old & ~DOS_ATTRIBUTES & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    DWORD wanted = DWORD(attributes) & DOS_ATTRIBUTES;
    if (old & FILE_ATTRIBUTE_DIRECTORY) wanted &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    DWORD result = kept | wanted;
    return result ? result : FILE_ATTRIBUTE_NORMAL;
}

HANDLE handle_of(const Stream* s) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(s->fd));
}

// The time and attributes of an open file through its handle; -1 when the
// host refused.
int date_handle(HANDLE h, const char* path, const FileTime& when, int attributes) {
    FILE_BASIC_INFO info = {};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return -1;
    FILETIME time;
    if (!host_time(when, &time)) return -1;
    info.CreationTime.QuadPart = 0;  // left as it is
    info.LastAccessTime.QuadPart = 0;
    info.ChangeTime.QuadPart = 0;
    info.LastWriteTime.LowPart = time.dwLowDateTime;
    info.LastWriteTime.HighPart = LONG(time.dwHighDateTime);
    if (attributes >= 0) info.FileAttributes = host_attributes(info.FileAttributes, attributes);
    return host_call(
               path, true,
               [&] { return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info); })
               ? 0
               : -1;
}

// Every directory below the target on the way to `path`, looked at anew
// each time, the ones found before too: a reparse point put in the place of
// one since is refused. The host's calls open no name relative to a
// directory's handle, so the look comes just before the call.
bool reparse_on_the_way(const char* path) {
    std::size_t from = 0;
    if (!below_target(path, &from)) return false;
    std::string prefix;
    for (const char* c = path + from; *c; ++c) {
        if (*c != '\\') continue;
        prefix.assign(path, std::size_t(c - path));
        if (is_link(attributes_of(wide_of(host_path(prefix.c_str()).c_str())))) return true;
    }
    return false;
}

}  // namespace

HostEntry host_entry(const std::string& host) {
    DWORD a = attributes_of(wide_of(host.c_str()));
    if (a == INVALID_FILE_ATTRIBUTES) return HostEntry::missing;
    if (is_link(a)) return HostEntry::link;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? HostEntry::directory : HostEntry::other;
}

Stream* open_shared(const char* path, const char* mode) {
    OpenMode m;
    if (!parse_mode(mode, &m)) return nullptr;
    // "r" opens what is there; "w" (truncated only once the handle denies
    // others their writes) and "a" make what is not.
    DWORD disposition = m.truncates || m.appends ? OPEN_ALWAYS : OPEN_EXISTING;
    bool writes = m.writes;
    bool reads = m.stream_flags & STREAM_READ;
    DosDevice device = dos_device(path);
    std::string host = device == DosDevice::con ? (writes ? "CONOUT$" : "CONIN$") : host_path(path);
    if (host.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::wstring name = wide_of(host.c_str());
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (writes && confined(path) && device == DosDevice::none) {
        std::string link;
        const char* last = std::strrchr(path, '\\');
        if ((last && linked_component(path, std::size_t(last - path), &link)) ||
            reparse_on_the_way(path)) {
            SetLastError(ERROR_CANT_ACCESS_FILE);
            return nullptr;
        }
        DWORD a = attributes_of(name);
        if (is_link(a)) {
            // Decided to be overwritten: the link goes, and the file takes
            // its place, not its target's.
            if (!m.truncates || !((a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(name.c_str())
                                                                 : DeleteFileW(name.c_str()))) {
                SetLastError(ERROR_CANT_ACCESS_FILE);
                return nullptr;
            }
            disposition = CREATE_NEW;
        }
        // Nothing that appears there meanwhile is followed.
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    // A file written is dated through its handle, which reads its basic
    // information first: writing alone does not grant that.
    DWORD access = (reads ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : 0);
    // A writer denies others their writes, a reader denies nothing.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (writes && !file_settings.no_share && device == DosDevice::none) share = FILE_SHARE_READ;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (;;) {
        h = CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        // A device that cannot be opened is no medium to retry.
        if (device != DosDevice::none || !critical_retry(int(GetLastError()), writes, path))
            return nullptr;
    }
    DWORD type = GetFileType(h);
    if (m.truncates && type == FILE_TYPE_DISK && !SetEndOfFile(h)) {
        CloseHandle(h);
        return nullptr;
    }
    int fd_flags = (m.plus ? _O_RDWR : writes ? _O_WRONLY : _O_RDONLY) | _O_BINARY;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), fd_flags);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    if (device == DosDevice::none) note_host_created(host);
    unsigned plain = type == FILE_TYPE_DISK ? unsigned(STREAM_PLAIN_FILE) : 0u;
    return stream_adopt_opened(fd, m.stream_flags | plain, path, type == FILE_TYPE_CHAR);
}

int file_in_use(const char* path) {
    if (file_settings.no_share) return 0;
    std::string host = host_path(path);
    if (host.empty()) return -1;
    // Held by another program that shares nothing with a new opener.
    HANDLE h = CreateFileW(wide_of(host.c_str()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    CloseHandle(h);
    return 0;
}

int delete_file(const char* path) {
    if (dos_device(path) != DosDevice::none || reparse_on_the_way(path)) return -1;
    if (file_in_use(path) == -1) return -1;
    std::wstring name = wide_of(host_path(path).c_str());
    DWORD a = attributes_of(name);
    if (a == INVALID_FILE_ATTRIBUTES || ((a & FILE_ATTRIBUTE_DIRECTORY) && !is_link(a))) return -1;
    if (a & FILE_ATTRIBUTE_READONLY) {
        if (!file_settings.clear_readonly) return -1;
        set_attributes(path, 0);
    }
    if (!host_call(path, true, [&] { return DeleteFileW(name.c_str()); })) return -1;
    return 0;
}

int set_attributes(const char* path, int attributes) {
    if (dos_device(path) != DosDevice::none || reparse_on_the_way(path)) return -1;
    std::wstring name = wide_of(host_path(path).c_str());
    DWORD a = attributes_of(name);
    if (a == INVALID_FILE_ATTRIBUTES || is_link(a)) return -1;
    DWORD wanted = host_attributes(a, attributes);
    if ((wanted & ~DWORD(FILE_ATTRIBUTE_NORMAL)) == (a & ~DWORD(FILE_ATTRIBUTE_NORMAL))) return 0;
    return host_call(path, true, [&] { return SetFileAttributesW(name.c_str(), wanted); }) ? 0 : -1;
}

int get_attributes(const char* path) {
    if (dos_device(path) != DosDevice::none) return -1;
    DWORD a = attributes_of(wide_of(host_path(path).c_str()));
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    return dos_attributes(a);
}

// The permission bits of an extension record have no form here; the
// read-only attribute stands for them.
int set_time_and_attributes(const char* path, const FileTime& time, int attributes, int) {
    if (dos_device(path) != DosDevice::none || reparse_on_the_way(path)) return -1;
    std::wstring name = wide_of(host_path(path).c_str());
    DWORD a = attributes_of(name);
    if (a == INVALID_FILE_ATTRIBUTES || is_link(a)) return -1;
    HANDLE h =
        CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    int result = date_handle(h, path, time, attributes);
    CloseHandle(h);
    return result;
}

int date_open_file(Stream* s, const char* path, const FileTime& time, int attributes, int) {
    return date_handle(handle_of(s), path, time, attributes);
}

// A link to a directory must say so; what the text names decides it, seen
// from the link's own directory.
int make_link(const char* path, const char* text) {
    if (dos_device(path) != DosDevice::none || reparse_on_the_way(path)) return -1;
    std::string host = host_path(path);
    std::wstring name = wide_of(host.c_str());
    std::string target = text;
    for (char& c : target)
        if (c == '/') c = '\\';
    bool absolute =
        !target.empty() && (target[0] == '\\' || (target.size() > 1 && target[1] == ':'));
    std::size_t slash = host.find_last_of("\\/");
    std::string seen =
        absolute || slash == std::string::npos ? target : host.substr(0, slash + 1) + target;
    DWORD kind = attributes_of(wide_of(seen.c_str()));
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY))
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    DWORD a = attributes_of(name);
    if (a != INVALID_FILE_ATTRIBUTES) {
        if ((a & FILE_ATTRIBUTE_DIRECTORY) && !is_link(a)) return -1;
        if (!((a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(name.c_str())
                                             : DeleteFileW(name.c_str())))
            return -1;
    }
    if (CreateSymbolicLinkW(name.c_str(), wide_of(target.c_str()).c_str(), flags)) return 0;
    DWORD e = GetLastError();
    return e == ERROR_PRIVILEGE_NOT_HELD || e == ERROR_INVALID_PARAMETER ? -2 : -1;
}

int set_volume_label(const char* label, char drive, uint32_t) {
    wchar_t root[] = L"C:\\";
    if (drive) root[0] = wchar_t(drive);
    std::wstring text = wide_of(cp437_to_utf8(label).c_str());
    return SetVolumeLabelW(drive ? root : nullptr, text.c_str()) ? 0 : -1;
}

int create_host_directory(const char* path) {
    if (reparse_on_the_way(path)) return -1;
    std::wstring name = wide_of(host_path(path).c_str());
    return host_call(path, true, [&] { return CreateDirectoryW(name.c_str(), nullptr); }) ? 0 : -1;
}

int file_info(const char* path, FileInfo* info) {
    if (dos_device(path) != DosDevice::none) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_of(host_path(path).c_str()).c_str(), GetFileExInfoStandard,
                              &data))
        return -1;
    bool directory = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    info->size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    info->timestamp = dos_timestamp(data.ftLastWriteTime);
    info->kind = directory ? KIND_DIRECTORY : KIND_FILE;
    info->attributes = int16_t(dos_attributes(data.dwFileAttributes));
    info->archive_bit = (info->attributes & ATTR_ARCHIVE) ? 1 : 0;
    return 0;
}

int file_identity(const Stream* s, uint64_t* device, uint64_t* inode) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!s || !GetFileInformationByHandle(handle_of(s), &information)) return -1;
    *device = information.dwVolumeSerialNumber;
    *inode = uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    return 0;
}

int cut_open_file(Stream* s, int64_t size) {
    s->next = s->end = s->buffer;
    s->writing = false;
    return _chsize_s(s->fd, size) == 0 ? 0 : -1;
}

bool standard_input_exhausted() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD type = GetFileType(in);
    DWORD mode;
    // A character device that is no console: the null device.
    if (type == FILE_TYPE_CHAR) return !GetConsoleMode(in, &mode);
    if (type != FILE_TYPE_DISK) return false;
    if (std_in && std_in->next != std_in->end) return false;
    LARGE_INTEGER zero = {}, position, size;
    return SetFilePointerEx(in, zero, &position, FILE_CURRENT) && GetFileSizeEx(in, &size) &&
           position.QuadPart >= size.QuadPart;
}
