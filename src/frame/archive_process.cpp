// Placeholder: replaced by the module's implementation.
#include "frame/archive_process.h"

#include <cstdlib>

void find_own_path(const char*) {}
void process_archive() {}
