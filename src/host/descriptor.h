#pragma once
// The host's open files as descriptors, small integers: what the streams
// read, write and seek, the standard three that every run starts with, and
// the host's error of the last call that failed.
#include <cstddef>
#include <cstdint>

// The host's error of the last failed call, and what it means to the
// program. Errors of media (a write-protected medium, a drive not ready, a
// read or write fault) are the critical errors of the file services.
int host_error();
void set_host_error(int error);
bool call_interrupted(int error);  // a signal cut the call short: repeat it
// 0 write protect, 2 not ready, 10 write fault, 11 read fault; -1 for an
// error that is no error of the medium.
int media_error_code(int error, bool is_write);

// -1 when the call failed (host_error says why), else the bytes moved.
std::ptrdiff_t descriptor_read(int fd, void* data, std::size_t n);
std::ptrdiff_t descriptor_write(int fd, const void* data, std::size_t n);
// The new position, from the start (origin 0), here (1) or the end (2);
// -1 when the call failed.
int64_t descriptor_seek(int fd, int64_t offset, int origin);
int64_t descriptor_size(int fd);  // -1 when the host cannot say
int descriptor_close(int fd);     // 0 / -1; a close cut short by a signal counts as done
bool descriptor_is_char_device(int fd);
bool descriptor_is_terminal(int fd);

// A standard descriptor that the caller closed would be the number of the
// next file opened: the null device takes its place.
void fill_standard_descriptors();
// Standard output from now on on the null device ("NUL") or the console
// ("CON"; standard error's file where there is no console); false when
// neither could be opened.
bool redirect_standard_output(const char* device);
