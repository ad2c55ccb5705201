#pragma once
// The self-overwriting percentage shown while an entry's data is decoded.
#include <cstdint>

extern uint64_t progress_total;  // set by decode_entry to the entry's original size
void show_progress(uint64_t done);
