// The run sequence: start-up in its fixed order, the volume set, the report
// of patterns never stored, and the exit status.
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/crc32.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "console/cp437.h"
#include "frame/archive_process.h"
#include "frame/break_handler.h"
#include "frame/critical_error.h"
#include "frame/fatal.h"
#include "frame/run_state.h"
#include "frame/volume_set.h"
#include "fs/critical.h"
#include "fs/stream.h"

// The command-line words in code page 437. The settings refer to them and
// some are upper-cased in place, so they live, writable, for the whole run.
static char** argument_words;

static char* argument_word(const char* utf8) {
    std::string text = utf8_to_cp437(utf8);
    auto* word = static_cast<char*>(far_alloc(text.size() + 1));
    std::memcpy(word, text.c_str(), text.size() + 1);
    return word;
}

int run_viziraz(int argc, char** argv) {
    init_std_streams();
    run_state.exit_status = 0;
    run_state.msg_stream = std_out;
    run_state.start_time = tick_clock();
    critical_handler = on_critical_error;
    build_crc_table();
    init_name_store(&selection_list, SELECTION_LIMIT, false);
    reset_settings();
    if (!install_break_handler()) report_fatal("Signal gescheitert");
    std::atexit(on_exit_handler);
    find_own_path(argc > 0 ? argv[0] : "");

    reset_switch_parser();
    argument_words =
        static_cast<char**>(far_alloc(sizeof(char*) * std::size_t(argc > 0 ? argc : 1)));
    for (int i = 1; i < argc; ++i) handle_argument(argument_words[i] = argument_word(argv[i]));
    if (run_settings.redirect_mode != 0) reopen_std_out("NUL");
    if (argc > 1) run_settings.ignore_comment_switches = 1;
    if (run_settings.show_help) {
        show_banner();
        print_help();
        end_run(0);
    }
    poll_console();
    process_volume_set();
    report_missing_specs();
    if (run_state.error_count > 0) report_fatal("%5d Fehler gefunden!", int(run_state.error_count));
    end_run(run_state.exit_status);
}
