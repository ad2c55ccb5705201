#include "decode/huffman.h"

#include "fs/stream.h"
#include "host/clock.h"
#include "runtime/cp437.h"

void (*bad_table_pause)(unsigned seconds) = nullptr;

[[gnu::cold]] Decoded bad_table(const CodeTables& t) {
    if (!t.report) return Decoded::bad_table;
    if (t.garbled) {
        // A wrong password looks like damage; the pause keeps guessing slow.
        // The report so far is seen before the wait, also in a file or a pipe.
        if (bad_table_pause) {
            bad_table_pause(5);
        } else {
            stream_flush(t.report);
            wait_seconds(5);
        }
        stream_puts(t.report, "Korrupte Daten oder ungültiges Paßwort, "_cp);
    } else {
        stream_puts(t.report, "Korrupte Daten, ");
    }
    return Decoded::bad_table;
}
