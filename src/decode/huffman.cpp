#include "decode/huffman.h"

#include "archive/entry_header.h"
#include "console/cp437.h"
#include "frame/run_state.h"
#include "fs/stream.h"
#include "host/clock.h"

CodeTables code_tables;

void pause_before_message(unsigned seconds) {
    // The report so far is seen before the wait, also in a file or a pipe.
    stream_flush(run_state.msg_stream);
    wait_seconds(seconds);
}

[[gnu::cold]] Decoded bad_table() {
    if (entry_header.entry_garbled) {
        // A wrong password looks like damage; the pause keeps guessing slow.
        (code_tables.bad_table_pause ? code_tables.bad_table_pause : pause_before_message)(5);
        stream_puts(run_state.msg_stream, "Korrupte Daten oder ungültiges Paßwort, "_cp);
    } else {
        stream_puts(run_state.msg_stream, "Korrupte Daten, ");
    }
    return Decoded::bad_table;
}
