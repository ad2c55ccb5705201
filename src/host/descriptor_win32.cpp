#include "host/descriptor.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

// The descriptors are the C runtime's; every call goes to the handle
// beneath, so that the host's own error tells a medium's fault apart.
static HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int host_error() {
    return int(GetLastError());
}

void set_host_error(int error) {
    SetLastError(DWORD(error));
}

bool call_interrupted(int error) {
    // A read of the console that Ctrl-C ended.
    return error == ERROR_OPERATION_ABORTED;
}

int media_error_code(int error, bool is_write) {
    switch (error) {
        case ERROR_WRITE_PROTECT:
            return 0;
        case ERROR_NOT_READY:
        case ERROR_NO_MEDIA_IN_DRIVE:
            return 2;
        case ERROR_WRITE_FAULT:
            return 10;
        case ERROR_READ_FAULT:
            return 11;
        case ERROR_CRC:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_GEN_FAILURE:
            return is_write ? 10 : 11;
        default:
            return -1;
    }
}

// At most 1 GiB a call: the host counts in 32 bits.
static DWORD call_size(std::size_t n) {
    return n > 0x40000000 ? 0x40000000 : DWORD(n);
}

std::ptrdiff_t descriptor_read(int fd, void* data, std::size_t n) {
    DWORD got = 0;
    if (!ReadFile(handle_of(fd), data, call_size(n), &got, nullptr)) {
        // A pipe whose writer is gone has come to its end.
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
        return -1;
    }
    return std::ptrdiff_t(got);
}

std::ptrdiff_t descriptor_write(int fd, const void* data, std::size_t n) {
    DWORD put = 0;
    if (!WriteFile(handle_of(fd), data, call_size(n), &put, nullptr)) return -1;
    return std::ptrdiff_t(put);
}

int64_t descriptor_seek(int fd, int64_t offset, int origin) {
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(handle_of(fd), distance, &position, method)) return -1;
    return position.QuadPart;
}

int64_t descriptor_size(int fd) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_of(fd), &size)) return -1;
    return size.QuadPart;
}

int descriptor_close(int fd) {
    return _close(fd) == 0 ? 0 : -1;
}

bool descriptor_is_char_device(int fd) {
    return GetFileType(handle_of(fd)) == FILE_TYPE_CHAR;
}

bool descriptor_is_terminal(int fd) {
    DWORD mode;
    return GetConsoleMode(handle_of(fd), &mode) != 0;
}

static UINT console_page = 0;
static void restore_console_page() {
    SetConsoleOutputCP(console_page);
}

void fill_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (handle_of(fd) != INVALID_HANDLE_VALUE && _get_osfhandle(fd) != -2) continue;
        int null = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
    // The console shows the report's UTF-8 as the characters it stands for;
    // its own code page comes back when the run ends.
    UINT page = GetConsoleOutputCP();
    if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        console_page = page;
        std::atexit(restore_console_page);
    }
}

bool redirect_standard_output(const char* device) {
    int fd = -1;
    if (std::strcmp(device, "NUL") == 0) {
        fd = _open("NUL", _O_WRONLY | _O_BINARY);
    } else {
        fd = _open("CONOUT$", _O_WRONLY | _O_BINARY);
        if (fd < 0) fd = _dup(2);
    }
    if (fd < 0) return false;
    _dup2(fd, 1);
    _close(fd);
    return true;
}
