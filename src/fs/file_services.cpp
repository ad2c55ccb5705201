#include "fs/file_services.h"

int close_stream(Stream* s) { return stream_close(s); }
int delete_file(const char*) { return -1; }
