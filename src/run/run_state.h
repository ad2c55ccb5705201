#pragma once
// The state of the whole run that many modules share: the exit status, the
// error count, where messages go, and the names of the archive and of the
// file being written. Start-up (frame/startup.cpp) clears it with
// reset_run_state and sets it up; the modules named beside a field write it.
#include <cstdint>

#include "host/break_signal.h"  // break_handled, a part of the run state

struct Stream;

struct RunState {
    int16_t exit_status = 0;  // the first status assigned wins: set_exit_status
    int16_t error_count = 0;  // non-fatal errors counted so far
    bool banner_shown = false;
    bool keep_partial_output = false;  // repair mode: the exit handler keeps a half-written file
    int32_t start_time = 0;            // tick_clock at start-up
    Stream* msg_stream = nullptr;      // standard output, for every message
    Stream* arc_file = nullptr;        // the archive volume being read (frame/archive_process)
    Stream* out_file = nullptr;        // the output file being written (output/extract)
    char message_buffer[200] = {};     // questions and messages with values are composed here
    char archive_name[512] = {};       // the program's own file, later the current volume
    char out_name[512] = {};           // the file being written; the exit handler deletes it
    // Where this run's own bytes in out_name begin (output/extract): 0 when
    // the run made or emptied the file, where a continuation resumed a file
    // found on disk, -1 while the run has written nothing into it. What a
    // failure takes back of the file, and no more.
    int64_t out_own_from = 0;
    // The file being written while an earlier one's failed close is redone
    // (output/extract): made too soon should that end the run, it is
    // deleted as well.
    char aside_name[512] = {};
};
extern RunState run_state;

// As at the start of a process: the record cleared, breaks handled.
void reset_run_state();

// Sets the exit status unless one was set before.
inline void set_exit_status(int status) {
    if (run_state.exit_status == 0) run_state.exit_status = int16_t(status);
}
// Counts a non-fatal error, with the status it carries (0: none of its own).
inline void count_error(int status = 0) {
    if (status != 0) set_exit_status(status);
    ++run_state.error_count;
}
