#pragma once
// How a run ends from wherever it stands: the fatal message, the end with a
// status, the break poll, and memory that cannot fail for the caller. The
// layer only passes each on to what the program handed down at start-up
// (hand_down_run_end, frame/fatal.cpp), so that the host services beneath
// the logic import nothing of it.
#include <cstddef>

struct RunEnd {
    // Shows `text`, made from the fatal message `format` (which decides the
    // exit status), and ends the run.
    void (*fatal)(const char* format, const char* text);
    // Ends the run with `status` (0: the status set before).
    void (*end)(int status);
    // Acts on a break that came since the last poll; may end the run.
    void (*poll_break)();
};
// Until the program hands down its own: the text to standard error and the
// end of the process with status 2 (or the status given), and no break poll.
extern RunEnd run_end;

// The one way the program gives up. The format is one of the program's fatal
// messages (code page 437), whose content decides the exit status.
[[noreturn]] void report_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a message without arguments (most are code page 437 texts
// made at compile time, which no compiler takes for a literal format).
[[noreturn]] void report_fatal_message(const char* message);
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

void* near_alloc(std::size_t size);  // "Nicht genug near memory" on failure
void* far_alloc(std::size_t size);   // "Nicht genug Speicher" on failure
void near_free(void* p);
void far_free(void* p);
