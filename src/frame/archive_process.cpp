#include "frame/archive_process.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "console/prompt.h"
#include "frame/fatal.h"
#include "frame/volume_set.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "host/break_signal.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "output/entry_data.h"
#include "output/extract.h"
#include "report/listing.h"
#include "report/test_entry.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/format.h"
#include "runtime/text.h"

namespace {

constexpr std::size_t ARC_BUFFER_DEFAULT = 8192;

// The buffer size behind debug letter b, which counts even after the debug
// switch was turned off again. The number was a buffer size of 16 bits; a
// missing number or 0 still needs a byte.
std::size_t arc_buffer_size() {
    const char* p = std::strchr(run_settings.debug_letters, 'b');
    if (!p) return ARC_BUFFER_DEFAULT;
    unsigned long size = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) {
        size = size * 10 + unsigned(*p - '0');
        if (size > 0xFFFF) size = 0xFFFF;
    }
    return size ? size : 1;
}

// Asks the questions of the first volume about the target directory.
void ask_install_directory() {
    char* target = run_settings.target_dir;
    if (target[0]) {
        // Too long for message_buffer with a long target: the question shows
        // the whole directory it asks about.
        char question[sizeof run_settings.target_dir + 40];
        format_text(question, sizeof question, "\nIn Verzeichnis %s installieren? ", target);
        if (ask_yes_no(0, question)) return;
    }
    stream_puts(run_state.msg_stream,
                "\nBitte das Installationsverzeichnis eingeben (leer = aktuelles): ");
    char directory[512];
    read_line(directory, 510);
    trim_blanks(directory);
    std::size_t length = std::strlen(directory);
    if (length > 0) {
        // Typed on the host: its separator is '/'.
        for (char* p = directory; *p; ++p)
            if (*p == '/') *p = '\\';
        if (directory[length - 1] != '\\') {
            directory[length] = '\\';
            directory[length + 1] = 0;
        }
    }
    std::memcpy(target, directory, std::strlen(directory) + 1);
}

// The entries of the volume, each listed, tested or extracted when selected.
int process_entries() {
    int processed_count = 0;
    int entries_seen = 0;
    while (read_header(false, run_state.arc_file, run_state.archive_name) == 1) {
        ++entries_seen;
        bool selected = match_selection() != 0;
        switch (run_settings.command) {
            case 'L':
                if (selected && list_entry(processed_count, entries_seen)) ++processed_count;
                skip_entry_data();
                break;
            case 'T':
                if (!selected)
                    skip_entry_data();
                else if (test_entry())
                    ++processed_count;
                break;
            default:
                if (!selected) {
                    skip_entry_data();
                    break;
                }
                if (extract_entry()) ++processed_count;
                run_state.out_name[0] = 0;
                break;
        }
    }
    return processed_count;
}

}  // namespace

void volume_file_name(char* name, int number) {
    std::size_t length = std::strlen(name);
    std::size_t stem = length < 2 ? 0 : length - 2;
    format_text(name + stem, 512 - stem, "%02d", number % 100);
}

int volume_number_of(const char* name) {
    std::size_t length = std::strlen(name);
    const char* last_two = name + (length < 2 ? 0 : length - 2);
    int number = 0;
    for (const char* p = last_two; *p >= '0' && *p <= '9'; ++p) number = number * 10 + (*p - '0');
    return number;
}

// A volume file read once already in this run: the set has come round, and
// would go on for ever. (Not on removable media, where another diskette may
// hold a file under the same numbers.)
static void note_volume_file(Stream* arc) {
    VolumeSet& set = volume_set;
    VolumeSet::FileId id;
    if (set.removable_drive || file_identity(arc, &id.device, &id.inode) != 0) return;
    for (int i = 0; i < set.seen_count; ++i)
        if (set.seen[i].device == id.device && set.seen[i].inode == id.inode)
            report_fatal(fatal::volume_seen, run_state.archive_name);
    if (set.seen_count < int(std::size(set.seen))) set.seen[set.seen_count++] = id;
}

void process_archive() {
    VolumeSet& set = volume_set;
    listing_totals.original_total = 0;
    listing_totals.packed_total = 0;
    listing_totals.space_total = 0;
    scan_state.scan_end = -1;
    scan_state.scan_origin = 0;
    entry_header.entry_continues = false;
    std::size_t buffer_size = arc_buffer_size();

    if (set.volume_number > 0) {
        if (set.volume_number > 99) set.volume_number = 0;
        volume_file_name(run_state.archive_name, set.volume_number);
    }
    entry_header.archive_continues = true;

    poll_console();
    // A break during the open ends the process at once, past every flush:
    // the report so far must be out before.
    stream_flush(run_state.msg_stream);
    // The first volume start-up has opened already, to choose it.
    if (!run_state.arc_file) {
        break_handled = 0;
        run_state.arc_file = open_shared(run_state.archive_name, "rb");
        break_handled = 1;
    }
    if (!run_state.arc_file) {
        if (run_settings.yes_all || run_settings.yes_next_volume)
            report_fatal(fatal::cannot_open, run_state.archive_name);
        show_banner();
        stream_printf(run_state.msg_stream, "Kann %s nicht öffnen\n"_cp, run_state.archive_name);
        return;
    }
    set.volume_number = int16_t(volume_number_of(run_state.archive_name) + 1);
    Stream* arc = run_state.arc_file;
    note_volume_file(arc);
    stream_set_buffer(arc, buffer_size);
    if (!set.later_volume) skip_exe_image(arc);

    int64_t main_header_position = find_header(false, arc);
    if (main_header_position < 0) {
        show_banner();
        stream_printf(run_state.msg_stream, "%s ist kein KOB Archiv\n", run_state.archive_name);
        close_stream(arc);
        run_state.arc_file = nullptr;
        count_error(9);
        return;
    }
    stream_seek(arc, main_header_position, 0);
    if (read_header(true, arc, run_state.archive_name) == 0)
        report_fatal(fatal::bad_comment_header);

    const char* comment = entry_header.comment_buffer;
    if (!set.later_volume) {
        if (!run_settings.ignore_comment_switches) comment = parse_comment_line(comment);
        settle_settings();
        build_selection();
        show_banner();
        stream_printf(run_state.msg_stream, "Bearbeite Archiv: %s\n", run_state.archive_name);
        char date[20];
        format_timestamp(date, entry_header.timestamp);
        stream_printf(run_state.msg_stream, "Archive erzeugt: %s", date);
        if (entry_header.archiver_version >= 6) {
            format_timestamp(date, uint32_t(entry_header.packed_size));
            stream_printf(run_state.msg_stream, ", modifiziert: %s", date);
        }
        stream_puts(run_state.msg_stream, "\n");
        if (run_settings.check_space)
            listing_totals.cluster_bytes = cluster_size(run_settings.target_dir);
    }
    if (run_settings.ansi_comments != 2) {
        print_comment(comment);
        if (!set.later_volume && run_settings.command == 'X' && !run_settings.yes_all &&
            !run_settings.yes_continue && !ask_yes_no(0, "Extraktion fortsetzen? "))
            end_run(1);
    }
    if (!set.later_volume && run_settings.ask_directory) ask_install_directory();

    int processed_count = 0;
    if (run_settings.start_volume != 0) {
        set.volume_number = int16_t(run_settings.start_volume);
        run_settings.start_volume = 0;
        set.later_volume = true;
    } else {
        processed_count = process_entries();
    }

    // Held at the top rather than wrapped: a sum that wrapped to 0 or below
    // would report a set with tens of thousands of good entries as empty.
    int sum = set.set_processed + processed_count;
    set.set_processed = int16_t(sum < INT16_MAX ? sum : INT16_MAX);
    if (run_settings.command == 'L')
        print_list_totals(processed_count);
    else
        stream_printf(run_state.msg_stream, "%5d Dateien\n", processed_count);
    drop_decoded_ahead();
    close_stream(run_state.arc_file);
    run_state.arc_file = nullptr;
    if (set.set_processed <= 0 && !entry_header.archive_continues) count_error(1);
}
