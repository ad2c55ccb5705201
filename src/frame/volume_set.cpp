// Placeholder: replaced by the module's implementation.
#include "frame/volume_set.h"

#include <cstdlib>

VolumeSet volume_set;
void process_volume_set() {}
int is_removable_drive(const char*) { return 0; }
void position_continued_file(int64_t, Stream*) { std::abort(); }
