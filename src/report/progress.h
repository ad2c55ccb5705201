#pragma once
// The self-overwriting percentage shown while an entry's data is decoded.
#include <cstdint>

extern uint64_t progress_total;  // set by decode_entry to the entry's original size
void show_progress(uint64_t done);
// The same without the break poll: for a caller that has just made sure no
// break is pending, and must not end the run where it stands.
void show_progress_figure(uint64_t done);
