// The file services on POSIX: sharing modes as locks, read-only as the
// write bits, DOS times as local times, links never followed below the
// target.
#include "fs/file_services.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fs/beneath.h"
#include "fs/critical.h"
#include "fs/dos_path.h"
#include "fs/file_services_faces.h"
#include "fs/file_settings.h"
#include "fs/host_calls_posix.h"
#include "host/local_time.h"
#include "host/run_end.h"
#include "runtime/cp437.h"
#include "runtime/format.h"

namespace {

// The host's flags of an open mode.
int open_flags(const OpenMode& m) {
    int flags = m.truncates ? O_CREAT : m.appends ? O_CREAT | O_APPEND : 0;
    return flags | (m.plus ? O_RDWR : m.writes ? O_WRONLY : O_RDONLY);
}

// Read-only is the owner's missing write bit. The host would let root
// write such a file anyway; DOS lets nobody.
bool read_only(const struct stat& st) {
    return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// Attributes and times are never set on anything but files and directories:
// a chmod of /dev/null by root would break the whole machine.
bool plain_entry(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// After a host call that changed the file system failed: whether to make it
// again. Out of line: each call below would carry it once more.
bool call_again(const char* dos_path) {
    // A break ends even a call that would wait for ever.
    if (errno == EINTR) {
        poll_break();
        return true;
    }
    return critical_retry(errno, true, dos_path);
}

// One host call that changes the file system, repeated while the user
// answers a critical error with retry.
template <typename Call>
int changing_call(const char* dos_path, Call call) {
    while (call() != 0)
        if (!call_again(dos_path)) return -1;
    return 0;
}

int open_with_retry(const char* dos_path, const HostPlace& place, int flags, bool writes,
                    bool device) {
    for (;;) {
        // A file created exclusively goes without O_CLOEXEC: the program
        // starts no other, and the C library of the static stub follows an
        // open with that flag by a second call that sets it once more. Nor
        // need it wait for the closes still out: it is new.
        HostCalls& calls = (flags & O_EXCL) ? host_calls : settled_calls();
        int fd = open_place(calls, place, flags | ((flags & O_EXCL) ? 0 : O_CLOEXEC) | O_NOCTTY);
        if (fd >= 0) return fd;
        // A FIFO without a writer holds the open: a break must end it.
        if (errno == EINTR) {
            poll_break();
            continue;
        }
        // A device that cannot be opened (CON without a terminal) is no
        // medium to retry.
        if (device || !critical_retry(errno, writes, dos_path)) return -1;
    }
}

// Takes the deny-write lock; false when another program holds the file.
bool lock_for_writing(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // A file system without locks cannot share either: nothing to guard.
        return errno != EWOULDBLOCK;
    }
    return true;
}

}  // namespace

HostEntry host_entry(const std::string& host) {
    struct stat st;
    if (settled_calls().fstatat(AT_FDCWD, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return HostEntry::missing;
    if (S_ISLNK(st.st_mode)) return HostEntry::link;
    return S_ISDIR(st.st_mode) ? HostEntry::directory : HostEntry::other;
}

Stream* open_shared(const char* path, const char* mode) {
    OpenMode m;
    if (!parse_mode(mode, &m)) return nullptr;
    bool device = dos_device(path) != DosDevice::none;
    bool missing;
    bool confined_write = m.writes && confined(path);
    // Where the file is missing and will be created, one lookup and the
    // open are all: 18 calls a new file came down to 7.
    bool creates = confined_write && m.truncates && !device;
    // A name that the lookup knows for an existing one it spells as it
    // would with a stat of the name: only a name it lacks is taken on trust.
    bool known = creates && confinement.missing_host[0];
    missing = known;
    HostPlace place;
    place.host = known     ? std::string(confinement.missing_host)
                 : creates ? host_path_of_new(path, &missing)
                           : host_path(path, &missing);
    confinement.missing_host[0] = 0;
    if (place.host.empty()) {
        errno = ENODEV;
        return nullptr;
    }
    // What the extraction writes below the target it reaches through the
    // directories' descriptors; an archive or list file the user named
    // is read as named.
    place.name = place.host.c_str();
    if ((m.writes || confined(path)) && !place_host(path, &place)) return nullptr;
    const char* host = place.host.c_str();
    struct stat st;
    int flags = open_flags(m);
    if (confined_write) {
        // A linked directory below the target failed place_host already.
        if (!missing &&
            settled_calls().fstatat(place.dir, place.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                // Decided to be overwritten: the link goes, and the file
                // takes its place, not its target's.
                if (!m.truncates || settled_calls().unlinkat(place.dir, place.name, 0) != 0) {
                    errno = ELOOP;
                    return nullptr;
                }
                note_host_removed(host);
                missing = true;
                flags |= O_EXCL;
            } else if (!S_ISREG(st.st_mode)) {
                // A FIFO would block the open, a device take the data.
                errno = ENXIO;
                return nullptr;
            }
        }
        // Nothing that appears there meanwhile is followed or waited for.
        flags |= O_NOFOLLOW | O_NONBLOCK;
    }
    // A new file at a confined path is created exclusively: nothing can
    // have been there, neither a link nor a FIFO nor a device, so O_NONBLOCK
    // has nothing to guard, and the file is known to be an empty regular one
    // without a stat. Something there after all, made since the directory
    // was read, fails the open with EEXIST, for the caller to look again.
    bool fresh = creates && missing;
    if (fresh) flags = (flags & ~O_NONBLOCK) | O_EXCL;
    bool existed = !missing && settled_calls().fstatat(place.dir, place.name, &st, 0) == 0;
    if (existed && m.writes && read_only(st)) {
        errno = EACCES;
        return nullptr;
    }
    int fd = open_with_retry(path, place, flags, m.writes, device);
    // Made by another program since the directory was read: the lookup
    // learns of it, so that the decision taken again sees it.
    if (fd < 0 && errno == EEXIST) note_host_created(place.host);
    if (fd < 0) return nullptr;
    st.st_mode = S_IFREG;
    st.st_size = 0;
    // DOS opens no directory as a file.
    if (!fresh && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
                   ((flags & O_NOFOLLOW) && !S_ISREG(st.st_mode)))) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    // Of the flags that F_SETFL changes the program sets only O_APPEND and
    // O_NONBLOCK: one call clears the second.
    if ((flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (!existed) note_host_created(host);
    // Even a file created a moment ago may be opened by its name by others
    // already: the deny-write lock keeps its meaning for them.
    if (m.writes && !file_settings.no_share && !device && !lock_for_writing(fd)) {
        ::close(fd);
        errno = EACCES;
        return nullptr;
    }
    if (m.truncates && S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    unsigned plain = (flags & O_NOFOLLOW) ? unsigned(STREAM_PLAIN_FILE) : 0u;
    if (fresh) plain |= STREAM_FRESH;
    return stream_adopt_opened(fd, m.stream_flags | plain, path, S_ISCHR(st.st_mode));
}

int file_in_use(const char* path) {
    if (file_settings.no_share) return 0;
    HostPlace place;
    if (!find_place(path, &place)) return -1;
    bool device = dos_device(path) != DosDevice::none;
    int fd = open_with_retry(path, place, O_RDONLY | O_NONBLOCK, false, device);
    if (fd < 0) return -1;
    bool held = false;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        held = errno == EWOULDBLOCK;
        break;
    }
    ::close(fd);
    return held ? -1 : 0;
}

int delete_file(const char* path) {
    HostPlace place;
    struct stat st;
    if (dos_device(path) != DosDevice::none || !find_place(path, &place) ||
        settled_calls().fstatat(place.dir, place.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    // A link is never followed below the target: nothing holds it.
    if (!S_ISLNK(st.st_mode) && (!S_ISREG(st.st_mode) || file_in_use(path) == -1)) return -1;
    if (file_settings.clear_readonly)
        set_attributes(path, 0);
    else if (read_only(st))
        return -1;
    if (changing_call(path, [&] { return settled_calls().unlinkat(place.dir, place.name, 0); }) !=
        0)
        return -1;
    note_host_removed(place.host);
    return 0;
}

static mode_t process_umask() {
    static mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// The mode that set_attributes (attributes not negative) and the
// permission bits of an extension record (permissions not negative) give an
// entry of mode `st_mode`. Of a file's old mode only the bits that neither
// sets are kept: with permissions it does not matter at all.
static mode_t new_mode_of(mode_t st_mode, int attributes, int permissions) {
    mode_t old_mode = st_mode & 07777;
    mode_t base = permissions >= 0 ? mode_t(permissions) & 0777 & ~process_umask() : old_mode;
    mode_t new_mode = base;
    // A read-only directory still takes new files on DOS; taking its write
    // bits away would stop the extraction of everything below it.
    if (S_ISDIR(st_mode)) {
        if (permissions < 0) return old_mode;
    } else if (attributes >= 0) {
        // Hidden, system and archive have no host form: accepted, not kept.
        if (attributes & ATTR_READONLY)
            new_mode = base & ~mode_t(0222);
        else if (permissions < 0)
            new_mode = base | S_IWUSR;
    }
    return new_mode;
}

// Attributes, times and modes go to the file itself, never to a link's
// target: lstat, and a link is no plain entry.
int set_attributes(const char* path, int attributes) {
    if (dos_device(path) != DosDevice::none) return -1;
    bool missing;
    HostPlace place;
    struct stat st;
    if (!find_place(path, &place, &missing) || missing ||
        settled_calls().fstatat(place.dir, place.name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !plain_entry(st))
        return -1;
    mode_t new_mode = new_mode_of(st.st_mode, attributes, -1);
    if (new_mode == (st.st_mode & 07777)) return 0;
    return changing_call(
        path, [&] { return settled_calls().fchmodat(place.dir, place.name, new_mode, 0); });
}

// A link that leads nowhere is an existing file all the same.
static int stat_or_dangling_link(const char* path, struct stat* st) {
    bool missing;
    HostPlace place;
    if (!find_place(path, &place, &missing) || missing) return -1;
    HostCalls& calls = settled_calls();
    if (calls.fstatat(place.dir, place.name, st, 0) == 0) return 0;
    return calls.fstatat(place.dir, place.name, st, AT_SYMLINK_NOFOLLOW);
}

int get_attributes(const char* path) {
    struct stat st;
    if (dos_device(path) != DosDevice::none || stat_or_dangling_link(path, &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return ATTR_DIRECTORY;
    return ATTR_ARCHIVE | (read_only(st) ? ATTR_READONLY : 0);
}

// By the name, or through the descriptor of `s` (the file it wrote).
static int date_entry(Stream* s, const char* path, const FileTime& time, int attributes,
                      int permissions) {
    if (dos_device(path) != DosDevice::none) return -1;
    HostPlace place;
    struct stat st;
    if (s) {
        // A stat of the descriptor costs less than a needless change of mode.
        if (fstat(s->fd, &st) != 0) return -1;
    } else {
        // A medium gone or not ready is put to the user, as for an open.
        if (!find_place(path, &place) || changing_call(path, [&] {
                                             return settled_calls().fstatat(
                                                 place.dir, place.name, &st, AT_SYMLINK_NOFOLLOW);
                                         }) != 0)
            return -1;
    }
    int result = -1;
    // By the name the owner may date a read-only file, and no descriptor
    // needs to be opened, locked and closed for it.
    // A directory takes only an exact time: a DOS archive dates none.
    if (S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && time.exact)) {
        struct timespec times[2] = {};
        times[0].tv_nsec = UTIME_OMIT;
        uint32_t nanoseconds = 0;
        times[1].tv_sec = time_t(host_seconds(time, &nanoseconds));
        times[1].tv_nsec = long(nanoseconds);
        result = changing_call(path, [&] {
            HostCalls& calls = settled_calls();
            return s ? calls.futimens(s->fd, times)
                     : calls.utimensat(place.dir, place.name, times, AT_SYMLINK_NOFOLLOW);
        });
    }
    if (attributes < 0 && permissions < 0) return result;
    if (!plain_entry(st)) return -1;
    mode_t new_mode = new_mode_of(st.st_mode, attributes, permissions);
    if (new_mode == (st.st_mode & 07777)) return 0;
    return changing_call(path, [&] {
        HostCalls& calls = settled_calls();
        return s ? calls.fchmod(s->fd, new_mode)
                 : calls.fchmodat(place.dir, place.name, new_mode, 0);
    });
}

unsigned dated_file_mode(unsigned st_mode, int attributes, int permissions) {
    return unsigned(new_mode_of(mode_t(st_mode), attributes, permissions));
}

int64_t host_seconds(uint32_t timestamp) {
    return utc_of_dos_time(timestamp);
}

int64_t host_seconds(const FileTime& time, uint32_t* nanoseconds) {
    *nanoseconds = time.exact ? time.nanoseconds : 0;
    return time.exact ? time.seconds : utc_of_dos_time(time.dos);
}

int set_time_and_attributes(const char* path, const FileTime& time, int attributes,
                            int permissions) {
    return date_entry(nullptr, path, time, attributes, permissions);
}

int date_open_file(Stream* s, const char* path, const FileTime& time, int attributes,
                   int permissions) {
    return date_entry(s, path, time, attributes, permissions);
}

// The host has no volume labels: the label entry reports its failure.
int set_volume_label(const char*, char, uint32_t) {
    return -1;
}

int make_link(const char* path, const char* text) {
    HostPlace place;
    struct stat st;
    if (dos_device(path) != DosDevice::none || !find_place(path, &place)) return -1;
    // The old entry goes, never what a link there points to.
    if (settled_calls().fstatat(place.dir, place.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode) || changing_call(path, [&] {
                                       return settled_calls().unlinkat(place.dir, place.name, 0);
                                   }) != 0)
            return -1;
        note_host_removed(place.host);
    }
    if (changing_call(path,
                      [&] { return settled_calls().symlinkat(text, place.dir, place.name); }) != 0)
        return -1;
    note_host_created(place.host);
    return 0;
}

int create_host_directory(const char* path) {
    HostPlace place;
    if (!find_place(path, &place) ||
        changing_call(path, [&] { return settled_calls().mkdirat(place.dir, place.name, 0777); }) !=
            0)
        return -1;
    note_host_created(place.host);
    return 0;
}

int file_info(const char* path, FileInfo* info) {
    struct stat st;
    if (dos_device(path) != DosDevice::none || stat_or_dangling_link(path, &st) != 0) return -1;
    bool directory = S_ISDIR(st.st_mode);
    info->size = uint64_t(st.st_size);
    info->timestamp = local_dos_time(st.st_mtime);
    info->kind = directory ? KIND_DIRECTORY : KIND_FILE;
    info->attributes =
        int16_t(directory ? ATTR_DIRECTORY : ATTR_ARCHIVE | (read_only(st) ? ATTR_READONLY : 0));
    info->archive_bit = (info->attributes & ATTR_ARCHIVE) ? 1 : 0;
    return 0;
}

int file_identity(const Stream* s, uint64_t* device, uint64_t* inode) {
    struct stat st;
    if (!s || fstat(s->fd, &st) != 0) return -1;
    *device = uint64_t(st.st_dev);
    *inode = uint64_t(st.st_ino);
    return 0;
}

int cut_open_file(Stream* s, int64_t size) {
    s->next = s->end = s->buffer;
    s->writing = false;
    return ftruncate(s->fd, off_t(size));
}

static bool is_null_device(const struct stat& st) {
    struct stat null_st;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) &&
           st.st_rdev == null_st.st_rdev;
}

bool standard_input_exhausted() {
    struct stat st;
    if (fstat(0, &st) != 0) return false;
    if (is_null_device(st)) return true;
    if (!S_ISREG(st.st_mode)) return false;
    if (std_in && std_in->next != std_in->end) return false;
    off_t pos = lseek(0, 0, SEEK_CUR);
    return pos >= 0 && pos >= st.st_size;
}
