#pragma once
// What the program does when a run ends, from wherever: the fatal message,
// the exit handler and the end of the process; the banner.
#include <cstddef>
#include <cstdint>

#include "host/run_end.h"

// Prints the banner (once), an empty line, the message and a newline; sets
// the message's exit status unless one was set; ends the run: what
// report_fatal does (host/run_end.h) from the time start-up called this.
// Also hands down the end of the run and the break poll.
void hand_down_run_end();

// What end_run calls last to end the process. A fuzzing harness, which must
// live on after a fatal end, swaps in a function that throws; should one
// return, end_run exits all the same.
struct ExitHooks {
    void (*end_process)(int status);
};
// Starts with std::exit; only the fuzzing harnesses (tests/fuzz) swap it.
extern ExitHooks exit_hooks;

void show_banner();
// The exit handler: closes the streams, deletes a half-written output file.
void on_exit_handler();
