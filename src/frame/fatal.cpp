#include "frame/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdline/run_settings.h"
#include "frame/break_handler.h"
#include "frame/version.h"
#include "fs/file_services.h"
#include "fs/late_close.h"
#include "fs/stream.h"
#include "host/clock.h"
#include "host/process.h"
#include "output/finish_tree.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/format.h"

// The message straight to standard output in UTF-8, for when no stream can
// carry it: memory ran out before the standard streams were made, or while
// a fatal message was being written.
static void write_directly(const char* text) {
    char utf8[3 * 1024 + 2];
    std::size_t n = 0;
    utf8[n++] = '\n';
    for (const char* p = text; *p && n + 4 < sizeof utf8; ++p)
        n += std::size_t(cp437_byte_to_utf8(uint8_t(*p), utf8 + n));
    utf8[n++] = '\n';
    write_to_standard_output(utf8, n);
}

[[noreturn]] static void finish_run(int status);

[[noreturn]] static void report_fatal_text(int status, const char* text) {
    settle_before_report();
    static bool reporting = false;
    Stream* out = run_state.msg_stream ? run_state.msg_stream : std_out;
    if (reporting || !out) {
        write_directly(text);
    } else {
        reporting = true;
        if (run_settings.redirect_mode == 2) reopen_std_out("CON");
        show_banner();
        out = run_state.msg_stream ? run_state.msg_stream : std_out;
        if (out) stream_printf(out, "\n%s\n", text);
        reporting = false;
    }
    set_exit_status(status);
    finish_run(0);
}

static void exit_process(int status) {
    std::exit(status);
}
constinit ExitHooks exit_hooks{exit_process};

// Set while the exit handler runs: a fatal error inside it must not run it again.
static bool exit_handler_running = false;

// A report that could not be written says so where it still can. Once.
[[gnu::cold]] static void tell_failed_report() {
    static bool told = false;
    if (told || !std_out || !std_out->failed || !std_err) return;
    told = true;
    stream_puts(std_err, "Kann Datei nicht schreiben. Evtl. Datenträger voll?"_cp);
    stream_flush(std_err);
}

[[noreturn]] static void finish_run(int status) {
    settle_before_report();
    if (status != 0) set_exit_status(status);
    if (exit_handler_running) {
        if (std_out) stream_flush(std_out);
        // The report failed while the handler wrote out its last buffer.
        tell_failed_report();
        std::_Exit(run_state.exit_status);
    }
    exit_hooks.end_process(run_state.exit_status);
    std::exit(run_state.exit_status);
}

void show_banner() {
    if (run_state.banner_shown) return;
    run_state.banner_shown = true;
    const char* name = std::strrchr(run_state.archive_name, '\\');
    name = name ? name + 1 : run_state.archive_name;
    // A long program name would not fit the 200-byte message buffer.
    char banner[sizeof run_state.archive_name + 200];
    format_text(banner, sizeof banner,
                "VIZIRAZ %s - KOB Archive Self-Extractor. %s -? for help.\n%s\n", VIZIRAZ_RELEASE,
                name, VIZIRAZ_NOTICE);
    Stream* out = run_state.msg_stream ? run_state.msg_stream : std_out;
    if (!out) return;
    stream_puts(out, banner);
    stream_puts(out, "\n");
}

void on_exit_handler() {
    exit_handler_running = true;
    drop_late_closes();
    close_stream(run_state.arc_file);
    run_state.arc_file = nullptr;
    Stream* out = run_state.out_file;
    run_state.out_file = nullptr;
    if (run_state.out_name[0] && !run_state.keep_partial_output)
        discard_output(out, run_state.out_name, run_state.out_own_from);
    else
        close_stream(out);
    // The file set aside goes before the report is flushed: a report that
    // fails again here ends the process on the spot.
    close_file_streams();
    if (run_state.aside_name[0]) delete_file(run_state.aside_name);
    finish_tree();
    close_all_streams();
    if (run_settings.redirect_mode != 0) reopen_std_out("CON");
    tell_failed_report();
    if (debug_letter('t') && run_state.msg_stream) {
        stream_printf(run_state.msg_stream, "%6ld Ticks\n",
                      long(tick_clock() - run_state.start_time));
    }
    if (std_out) stream_flush(std_out);
}

void hand_down_run_end() {
    run_end = {report_fatal_text, finish_run, act_on_break};
}
