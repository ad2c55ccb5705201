#pragma once
// The host's clock: the time of day, and waiting.
#include <cstdint>

// Local time of day in hundredths of a second since midnight.
int32_t tick_clock();
// Sleeps the whole time even when signals interrupt it.
void wait_seconds(unsigned seconds);
