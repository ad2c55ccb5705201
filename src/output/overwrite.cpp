#include "output/overwrite.h"

#include <cstdio>
#include <cstring>

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "console/prompt.h"
#include "fs/dos_path.h"
#include "fs/file_services.h"
#include "output/directories.h"
#include "report/listing.h"
#include "report/shown_name.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/format.h"
#include "runtime/text.h"

// Query numbers of the questions asked here; non-zero admits GLOBAL.
static constexpr int QUERY_APPEND = 1;
static constexpr int QUERY_NEW_NAME = 5;
static constexpr int QUERY_OVERWRITE = 6;

static int ask(int query, const char* text) {
    return ask_yes_no(query, text) ? OVERWRITE_GO : OVERWRITE_DECLINED;
}

int decide_overwrite(const char* target) {
    const EntryHeader& h = entry_header;
    const RunSettings& rs = run_settings;
    Stream* msg = run_state.msg_stream;
    bool continuation = h.entry_is_continuation;

    // A name that the lookup knows to be missing needs no stat: the file is
    // created exclusively, and one made there since by another program
    // brings the decision back (output/extract.cpp). Where a missing file
    // is itself the answer, the host is asked.
    bool trusted = !rs.freshen && !continuation && known_missing(target);
    if (trusted || !file_exists_quietly(target)) {
        if (rs.freshen || continuation) {
            stream_printf(msg, "%s existiert nicht, ", display_name(target));
            return OVERWRITE_SKIP;
        }
        // A failed or declined walk shows when the file is opened.
        make_directories(target, rs.yes_all != 0, h.file_type);
        return OVERWRITE_GO;
    }

    // display_name reuses one buffer; the reasons below need it past other
    // calls. Not made before: a new file, the common case, needs none.
    char name[512];
    copy_bounded(name, display_name(target), sizeof name);
    FileInfo info;
    if (file_info(target, &info) != 0) {
        stream_printf(msg, "Kann %s nicht öffnen"_cp, visible_name(target));
        stream_puts(msg, ", ");
        return OVERWRITE_ERROR;
    }
    if (rs.new_only) {
        stream_printf(msg, "%s existiert, ", name);
        return OVERWRITE_SKIP;
    }
    bool entry_newer = h.timestamp > info.timestamp;
    bool same_time = h.timestamp == info.timestamp;
    if (!rs.skip_time_check && (rs.freshen || rs.update) && !entry_newer) {
        stream_printf(msg, "%s ist gleich oder neuer, ", name);
        return OVERWRITE_SKIP;
    }
    if (rs.yes_all && !rs.skip_time_check && continuation && !same_time) {
        stream_printf(msg, "%s hat nicht das gleiche Datum/Uhrzeit, ", name);
        return OVERWRITE_ERROR;
    }
    if (rs.yes_all) return OVERWRITE_GO;
    if (continuation && rs.yes_append) return OVERWRITE_GO;
    if (continuation) {
        if (same_time)
            stream_printf(msg, "%s existiert, ", name);
        else
            stream_printf(msg, "%s hat nicht das gleiche Datum/Uhrzeit, ", name);
        format_text(run_state.message_buffer, sizeof run_state.message_buffer,
                    "An Position %llu anhängen? "_cp,
                    static_cast<unsigned long long>(h.extended_position));
        return ask(QUERY_APPEND, run_state.message_buffer);
    }
    if (rs.yes_overwrite) return OVERWRITE_GO;

    // Both timestamps with a two-digit year, so that the line stays short.
    char entry_time[24];
    char file_time[24];
    format_timestamp(entry_time, h.timestamp);
    format_timestamp(file_time, info.timestamp);
    stream_printf(msg, "KOB %10llu %s, DISK %10llu %s\n",
                  static_cast<unsigned long long>(h.original_size), entry_time + 2,
                  static_cast<unsigned long long>(info.size), file_time + 2);
    if (entry_newer)
        stream_printf(msg, "%s existiert, ", name);
    else
        stream_printf(msg, "%s ist gleich oder neuer, ", name);
    return ask(QUERY_OVERWRITE, "überschreiben? "_cp);
}

bool ask_new_name(char* target) {
    if (!ask_yes_no(QUERY_NEW_NAME, "Unter neuem Namen speichern? ")) {
        skip_entry();
        count_error();
        return false;
    }
    for (;;) {
        if (run_settings.flush_keyboard) flush_keys();
        stream_puts(run_state.msg_stream,
                    "Bitte neuen Dateinamen eingeben (RETURN überspringt): "_cp);
        if (read_line(target, 512) == 0) {
            skip_entry();
            count_error();
            return false;
        }
        // A name typed on the host may use its own separator, and is
        // found as the user's names are.
        for (char* c = target; *c; ++c)
            if (*c == '/') *c = '\\';
        end_linux_names();
        if (decide_overwrite(target) == OVERWRITE_GO) return true;
    }
}
