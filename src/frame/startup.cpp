// The run sequence: start-up in its fixed order, the volume set, the report
// of patterns never stored, and the exit status.
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "frame/archive_process.h"
#include "frame/critical_error.h"
#include "frame/fatal.h"
#include "frame/startup.h"
#include "frame/volume_set.h"
#include "fs/critical.h"
#include "fs/dos_path.h"
#include "fs/file_services.h"
#include "fs/late_close.h"
#include "fs/stream.h"
#include "host/break_signal.h"
#include "host/clock.h"
#include "host/fatal_messages.h"
#include "host/process.h"
#include "host/run_end.h"
#include "output/extract.h"
#include "output/finish_tree.h"
#include "report/listing.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/format.h"

// The command-line words in code page 437. The settings refer to them and
// some are upper-cased in place, so they live, writable, for the whole run.
static char** argument_words;
static int argument_count = 0;

static char* argument_word(const char* utf8) {
    std::string text = utf8_to_cp437(utf8);
    auto* word = static_cast<char*>(far_alloc(text.size() + 1));
    std::memcpy(word, text.c_str(), text.size() + 1);
    std::string typed = utf8_to_marked(utf8);
    if (typed != text) keep_typed_word(word, typed.c_str());
    return word;
}

// The words again, but the one at `skipped` (0: none), on fresh settings.
static void read_arguments_again(int skipped) {
    reset_settings();
    for (int i = 1; i < argument_count; ++i)
        if (i != skipped) handle_argument(argument_words[i]);
    if (argument_count > 1) run_settings.ignore_comment_switches = 1;
}

// The program's own executable as a DOS path, into run_state.archive_name.
static void find_own_path(const char* argument0) {
    std::string own = own_executable();
    if (!own.empty()) {
        own = dos_path_from_host(own.c_str());
    } else if (argument0 && argument0[0]) {
        own = dos_path_from_host(argument0);
    } else {
        own = "RAROZI.EXE";
    }
    format_text(run_state.archive_name, sizeof run_state.archive_name, "%s", own.c_str());
}

// Whether a file holds an archive, as its first volume would be searched;
// -1 when it cannot be opened. `bare`, when given and no archive is found:
// nothing at all stands behind its executable image. A file found to hold
// one stays open, as run_state.arc_file, for the archive processing.
static int names_archive(const char* word, bool* bare = nullptr) {
    Stream* s = open_shared(word, "rb");
    if (!s) return -1;
    scan_state.scan_end = -1;
    scan_state.scan_origin = 0;
    skip_exe_image(s);
    bool found = find_header(false, s) >= 0;
    if (bare && !found)
        *bare = stream_seek(s, 0, 2) == 0 && stream_tell(s) == scan_state.scan_origin;
    if (found)
        run_state.arc_file = s;
    else
        close_stream(s);
    return found ? 1 : 0;
}

// The first word of the command line that names an archive or a
// self-extractor becomes the archive, and the others are read again
// without it, as they would be behind a self-extractor. False, with the
// settings as they were, when no word names one.
static bool take_named_archive() {
    if (argument_count < 2) return false;
    // Which words are no switches, as the parser sees them: parsed afresh.
    reset_settings();
    int named = 0;
    for (int i = 1; i < argument_count && named == 0; ++i) {
        char* word = argument_words[i];
        if (word[0] == 0) continue;
        if (is_switch(word)) {
            parse_switch_group(word);
            continue;
        }
        if (names_archive(word) == 1) named = i;
    }
    // The settings start over; the program's own name stays when no word
    // names an archive.
    read_arguments_again(named);
    if (named)
        format_text(run_state.archive_name, sizeof run_state.archive_name, "%s",
                    argument_words[named]);
    return named != 0;
}

// The first word of the command line that is no switch, or nullptr.
static const char* first_plain_word() {
    for (int i = 1; i < argument_count; ++i)
        if (argument_words[i][0] != 0 && !is_switch(argument_words[i])) return argument_words[i];
    return nullptr;
}

// The archive of the run, chosen before the volume set is processed: the
// one behind the program's own image, else (the bare program, the installed
// viziraz) one that a word of the command line names. A file that cannot be
// opened, or holds no archive and something behind its image (a damaged
// self-extractor), is left to the archive processing, which says so.
static void choose_archive() {
    bool bare = false;
    if (names_archive(run_state.archive_name, &bare) != 0) return;
    if (take_named_archive() || !bare) return;
    // The user named a file, not this program: the message is about it.
    // Without one, the help; its status is still that of no archive, since
    // a self-extractor cut short before its archive looks the same, and a
    // script must not take that for success.
    if (const char* word = first_plain_word()) report_fatal(fatal::cannot_open, word);
    show_banner();
    print_help();
    end_run(9);
}

void reset_run() {
    reset_settings();
    reset_run_state();
    entry_header = {};
    volume_set = {};
    listing_totals = {};
}

int run_viziraz(int argc, char** argv) {
    hand_down_run_end();
    reset_run();
    init_std_streams();
    run_state.msg_stream = std_out;
    run_state.start_time = tick_clock();
    critical_handler = on_critical_error;
    late_close_failed = redo_late_close;
    build_crc_table();
    init_name_store(&selection_list, SELECTION_LIMIT, false);
    if (!install_break_handler()) report_fatal(fatal::no_signal);
    std::atexit(on_exit_handler);
    find_own_path(argc > 0 ? argv[0] : "");

    argument_words =
        static_cast<char**>(far_alloc(sizeof(char*) * std::size_t(argc > 0 ? argc : 1)));
    argument_count = argc;
    for (int i = 1; i < argc; ++i) handle_argument(argument_words[i] = argument_word(argv[i]));
    if (run_settings.redirect_mode != 0) reopen_std_out("NUL");
    if (argc > 1) run_settings.ignore_comment_switches = 1;
    if (run_settings.show_help) {
        show_banner();
        print_help();
        end_run(0);
    }
    poll_console();
    choose_archive();
    process_volume_set();
    finish_tree();
    report_missing_specs();
    if (run_state.error_count > 0) report_fatal(fatal::errors_found, int(run_state.error_count));
    end_run(run_state.exit_status);
}
