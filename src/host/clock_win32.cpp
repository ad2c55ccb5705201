#include "host/clock.h"

#include <windows.h>

#include "host/run_end.h"

int32_t tick_clock() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return int32_t((now.wHour * 3600 + now.wMinute * 60 + now.wSecond) * 100 +
                   now.wMilliseconds / 10);
}

void wait_seconds(unsigned seconds) {
    // Sleep is not cut short by the console's control events: in slices,
    // a break polled after each.
    for (unsigned slice = 0; slice < seconds * 20; ++slice) {
        poll_break();
        Sleep(50);
    }
}
