#pragma once
// The one way the program gives up, the end of every run, and the services
// every module leans on: memory that cannot fail for the caller, the banner,
// the clock.
#include <cstddef>
#include <cstdint>

// Prints the banner (once), an empty line, the message and a newline; sets the
// exit status from the message unless one was set; ends the run. The format
// is one of the program's fatal messages (code page 437), compared by content.
[[noreturn]] void report_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a message without arguments (most are code page 437 texts
// made at compile time, which no compiler takes for a literal format).
[[noreturn]] void report_fatal_message(const char* message);
// The status of a fatal message, by which message it is; 2 for any other.
int exit_status_for(const char* format);
// Ends the process through the exit handler with the exit status, after
// setting it to `status` if none was set (0 leaves it).
[[noreturn]] void end_run(int status);

// What end_run calls last to end the process. A fuzzing harness, which must
// live on after a fatal end, swaps in a function that throws; should one
// return, end_run exits all the same.
struct ExitHooks {
    void (*end_process)(int status);
};
// Starts with std::exit; only the fuzzing harnesses (tests/fuzz) swap it.
extern ExitHooks exit_hooks;

void* near_alloc(std::size_t size);  // "Nicht genug near memory" on failure
void* far_alloc(std::size_t size);   // "Nicht genug Speicher" on failure
void near_free(void* p);
void far_free(void* p);

void show_banner();
// Time of day in hundredths of a second since midnight.
int32_t tick_clock();
// The exit handler: closes the streams, deletes a half-written output file.
void on_exit_handler();
