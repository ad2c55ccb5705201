#include "host/worker.h"

// Windows decodes on the main thread alone: no decoding workers there yet.
unsigned usable_cores() {
    return 1;
}
unsigned decoding_worker_limit() {
    return 0;
}
bool start_decoding_worker(unsigned, void (*)(void*), void*) {
    return false;
}
