#include "decode/huffman.h"

#include "fs/stream.h"
#include "host/clock.h"
#include "runtime/cp437.h"

CodeTables code_tables;

void pause_before_message(unsigned seconds) {
    // The report so far is seen before the wait, also in a file or a pipe.
    stream_flush(code_tables.report);
    wait_seconds(seconds);
}

[[gnu::cold]] Decoded bad_table() {
    if (code_tables.garbled) {
        // A wrong password looks like damage; the pause keeps guessing slow.
        (code_tables.bad_table_pause ? code_tables.bad_table_pause : pause_before_message)(5);
        stream_puts(code_tables.report, "Korrupte Daten oder ungültiges Paßwort, "_cp);
    } else {
        stream_puts(code_tables.report, "Korrupte Daten, ");
    }
    return Decoded::bad_table;
}
