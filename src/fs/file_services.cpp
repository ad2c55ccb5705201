// Placeholder: replaced by the module's implementation.
#include "fs/file_services.h"

#include <cstdlib>

Stream* open_shared(const char*, const char*) { std::abort(); }
Stream* open_or_fail(const char*, const char*) { std::abort(); }
int close_stream(Stream* s) { return stream_close(s); }
int file_in_use(const char*) { std::abort(); }
int delete_file(const char*) { return -1; }
int set_attributes(const char*, int) { std::abort(); }
int get_attributes(const char*) { std::abort(); }
int set_file_time(const char*, uint32_t) { std::abort(); }
int set_volume_label(const char*, char, uint32_t) { return -1; }
int make_directories(const char*, bool, int) { std::abort(); }
int strip_path_prefix(const char*) { std::abort(); }
int drive_number(const char*) { std::abort(); }
uint32_t disk_free_bytes(const char*) { std::abort(); }
uint32_t cluster_size(const char*) { std::abort(); }
int file_info(const char*, FileInfo*) { std::abort(); }
bool is_char_device(const Stream*) { std::abort(); }
int make_directory(const char*) { std::abort(); }
