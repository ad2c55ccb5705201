// Placeholder: replaced by the module's implementation.
#include "fs/dos_path.h"

#include <cstdlib>

DosDevice dos_device(const char*) { std::abort(); }
std::string host_path(const char*) { std::abort(); }
std::string dos_path_from_host(const char*) { std::abort(); }
void forget_directory_cache() {}
