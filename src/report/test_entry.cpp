/*
 * Decodes the current entry with no output file and reports OK only when decoding finished, the
 * checksum matches and no packed bytes remain.
 */
#include "report/test_entry.h"

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "fs/stream.h"
#include "output/entry_data.h"
#include "output/precheck.h"
#include "report/listing.h"
#include "report/shown_name.h"
#include "run/run_state.h"

int test_entry() {
    if (entry_supported() != 0) return 0;
    // Falls back to the message stream when std_out is null.
    Stream* out = std_out ? std_out : run_state.msg_stream;
    stream_printf(out, "Teste %s", display_name(entry_header.entry_name));
    stream_puts(out, "  ");
    run_state.out_file = nullptr;
    bool whole = decode_current_entry();
    // Packed bytes left over mean the stream ended before its data did.
    if (whole && (crc_register ^ 0xFFFFFFFF) == entry_header.file_crc &&
        entry_header.packed_size == 0) {
        stream_puts(run_state.msg_stream, "OK        \n");
    } else {
        stream_puts(run_state.msg_stream, "CRC Fehler!\n");
        // Status 3 holds only if none was set earlier; the error is counted either way.
        count_error(3);
    }
    return 1;
}
