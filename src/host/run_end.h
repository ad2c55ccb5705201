#pragma once
// How a run ends from wherever it stands: the fatal message, the end with a
// status, the break poll, and memory that cannot fail for the caller. The
// layer only passes each on to what the program handed down at start-up
// (hand_down_run_end, frame/fatal.cpp), so that the host services beneath
// the logic import nothing of it.
#include <cstddef>

// A fatal message: its text (code page 437, a printf format for what
// report_fatal is given after it) and the exit status it ends the run with.
// Every one is named in host/fatal_messages.h.
struct Fatal {
    const char* format;
    int status;
};

struct RunEnd {
    // Shows `text`, the fatal message made with its arguments, and ends the
    // run with `status` (unless a status was set before).
    void (*fatal)(int status, const char* text);
    // Ends the run with `status` (0: the status set before).
    void (*end)(int status);
    // Acts on a break that came since the last poll; may end the run.
    void (*poll_break)();
};
// Until the program hands down its own: the text to standard error and the
// end of the process with status 2 (or the status given), and no break poll.
extern RunEnd run_end;

// The one way the program gives up: one of the messages of
// host/fatal_messages.h, with the arguments its format takes. (By its
// address underneath: va_start may not start at a reference, and the
// message by value cost the stub 224 bytes of moves at its callers.)
[[noreturn]] void report_fatal_at(const Fatal* which, ...);
template <class... Args>
[[noreturn]] inline void report_fatal(const Fatal& which, Args... args) {
    report_fatal_at(&which, args...);
}
// Ends the process through the exit handler with the exit status, after
// setting it to `status` if none was set (0 leaves it).
[[noreturn]] void end_run(int status);
// The poll points: every block read and write, and the console status calls.
inline void poll_break() {
    run_end.poll_break();
}
inline void poll_console() {
    poll_break();
}

void* near_alloc(std::size_t size);  // fatal::no_near_memory on failure
void* far_alloc(std::size_t size);   // fatal::no_memory on failure
void near_free(void* p);
void far_free(void* p);
