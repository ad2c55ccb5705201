#include "output/precheck.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "console/prompt.h"
#include "fs/stream.h"
#include "host/terminal.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

// A garbled entry met without the G switch: on a terminal the password is
// asked once, unseen, and kept for the rest of the run, so that nobody has
// to give it on the command line, where other users' ps can read it. A
// redirected run skips the entry as the G switch's absence says.
static void ask_password_once() {
    static bool asked = false;
    static char typed[128];
    if (asked || !stdin_is_terminal() || !stdout_is_terminal()) return;
    asked = true;
    // Unseen before the question shows: an answer typed at once stays hidden.
    enter_secret_line_mode();
    stream_puts(run_state.msg_stream, "Paßwort: "_cp);
    if (read_secret_line(typed, sizeof typed) > 0) {
        run_settings.garble = 1;
        run_settings.password = typed;
    }
}

int entry_supported() {
    const EntryHeader& h = entry_header;
    Stream* out = run_state.msg_stream;
    if (h.entry_garbled && !run_settings.garble && h.min_version <= 5) ask_password_once();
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
