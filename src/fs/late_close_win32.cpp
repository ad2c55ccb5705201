#include "fs/late_close.h"

// Windows closes every file itself, at once: no worker there yet.
void (*late_close_failed)(const LateClose& job, LateStep step) = nullptr;

int close_later(Stream*, const char*, const FileTime&, int, int) {
    return -1;
}
void lend_late_room(uint8_t*) {}
bool late_closes_out() {
    return false;
}
void settle_late_closes() {}
void drop_late_closes() {}
