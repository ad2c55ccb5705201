/*
 * Carries out the descriptor calls with POSIX system calls, one call each for reading, writing and
 * seeking. A failure leaves its reason in errno, which the caller must fetch before another call
 * overwrites it. Two functions repair or replace the standard descriptors 0 to 2 in place.
 */
#include "host/descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

int host_error() {
    return errno;
}

void set_host_error(int error) {
    errno = error;
}

bool call_interrupted(int error) {
    return error == EINTR;
}

int media_error_code(int error, bool is_write) {
    switch (error) {
        case EROFS:
            return 0;
        case ENOMEDIUM:
        case ENXIO:
            return 2;
        case EIO:
            // EIO does not tell the direction, so the caller's is_write picks the code.
            return is_write ? 10 : 11;
        default:
            return -1;
    }
}

std::ptrdiff_t descriptor_read(int fd, void* data, std::size_t n) {
    return ::read(fd, data, n);
}

std::ptrdiff_t descriptor_write(int fd, const void* data, std::size_t n) {
    return ::write(fd, data, n);
}

int64_t descriptor_seek(int fd, int64_t offset, int origin) {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return int64_t(lseek(fd, off_t(offset), whence));
}

int64_t descriptor_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

int descriptor_close(int fd) {
    // Linux has released the number even on EINTR; closing again could hit a file opened since.
    return ::close(fd) != 0 && errno != EINTR ? -1 : 0;
}

bool descriptor_is_char_device(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool descriptor_is_terminal(int fd) {
    return isatty(fd) == 1;
}

void fill_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        // open returns the lowest free number, so with 0 open and 1 closed it gives 1 itself, and
        // no copy is needed.
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);  // without close-on-exec, as the standard ones are
            ::close(null);
        } else if (null == fd) {
            // Clears the close-on-exec flag set by the open, so that child programs inherit the
            // descriptor.
            fcntl(fd, F_SETFD, 0);
        }
    }
}

bool redirect_standard_output(const char* device) {
    int fd = -1;
    if (std::strcmp(device, "NUL") == 0) {
        fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else {
        fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fd = ::dup(2);
    }
    // Descriptor 1 is still untouched here, so a failure leaves the old output in place.
    if (fd < 0) return false;
    ::dup2(fd, 1);
    ::close(fd);
    return true;
}
