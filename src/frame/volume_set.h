#pragma once
// The volumes of a set, one after another: the next-volume questions, and
// the output file kept open while an entry is split (run/volume_state.h).
#include <cstdint>

#include "run/volume_state.h"

struct Stream;

void process_volume_set();
int is_removable_drive(const char* path);
