#include "host/clock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "host/local_time.h"
#include "host/run_end.h"

int32_t tick_clock() {
    struct timespec now;
    // The system call itself: the C library's call looks the clock up in
    // the kernel's shared page first, which brought 700 bytes of code into
    // the static stub for a clock read a few times a run.
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    LocalTime local = local_time(now.tv_sec);
    return int32_t((local.hour * 3600 + local.minute * 60 + local.second) * 100 +
                   now.tv_nsec / 10000000);
}

void wait_seconds(unsigned seconds) {
    struct timespec pause = {time_t(seconds), 0};
    // A break cuts the pause short and ends the run at once; any other
    // signal only interrupts it.
    while (nanosleep(&pause, &pause) != 0) poll_break();
}
