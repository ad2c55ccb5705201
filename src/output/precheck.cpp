#include "output/precheck.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "console/cp437.h"
#include "frame/run_state.h"
#include "fs/stream.h"

int entry_supported() {
    const EntryHeader& h = entry_header;
    Stream* out = run_state.msg_stream;
    if (h.min_version > 5)
        stream_printf(out, "Unbekannte Version: %d, ", h.min_version);
    else if (h.entry_garbled && !run_settings.garble)
        stream_puts(out, "Datei ist Paßwort-geschützt, "_cp);
    else if (h.method > 3)
        stream_printf(out, "Unbekannte Methode: %d, ", h.method);
    else if (h.file_type != TYPE_BINARY && h.file_type != TYPE_TEXT &&
             h.file_type != TYPE_DIRECTORY && h.file_type != TYPE_LABEL)
        stream_printf(out, "Unbekannter Dateityp: %d, ", h.file_type);
    else
        return 0;
    skip_entry();
    return -1;
}
