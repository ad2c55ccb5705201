/*
 * Ends the run on a pending break.
 */
#include "frame/break_handler.h"

#include "fs/stream.h"
#include "run/run_state.h"

void act_on_break() {
    if (!take_break()) return;
    // Without a stream, the run still ends.
    if (run_state.msg_stream) stream_puts(run_state.msg_stream, "\nAbbruch signalisiert!\n");
    end_run(2);
}
