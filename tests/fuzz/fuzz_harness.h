#pragma once
// What every fuzzing target shares. The program's fatal end becomes an
// exception that the target catches, so that a fatal message is one more
// outcome of an input and not a finding; messages go to the null device;
// an archive is a stream over a file in memory.
#include <cstddef>
#include <cstdint>

#include "fs/stream.h"

// Thrown by the swapped end of the process, caught only by run_to_end.
struct FatalEnd {
    int status;
};

// Once per process: the CRC table, the standard streams, the hooks.
void start_harness();
// Before each input: the settings, the run state and the header record as
// at start-up, messages to the null device.
void reset_for_input();

// Runs f; a fatal end is a normal outcome. Returns the exit status it set,
// or -1 when f returned.
template <class F>
int run_to_end(F f) {
    try {
        f();
    } catch (const FatalEnd& end) {
        return end.status;
    }
    return -1;
}

// A read stream over a copy of data, in a file that lives in memory. The
// caller closes it with close_stream.
Stream* memory_stream(const uint8_t* data, std::size_t size);

// Ends the process with a report when an invariant of the code fails; a
// finding, unlike a fatal end.
[[noreturn]] void harness_failure(const char* what);
inline void require(bool ok, const char* what) {
    if (!ok) harness_failure(what);
}
