#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "cmdline/run_settings.h"
#include "cmdline/switches.h"
#include "console/cp437.h"
#include "frame/break_handler.h"
#include "frame/fatal.h"
#include "frame/run_state.h"
#include "fs/stream.h"

// Placeholder until the modules land: the run sequence as far as it exists.
int run_viziraz(int argc, char** argv) {
    init_std_streams();
    run_state.exit_status = 0;
    run_state.msg_stream = std_out;
    run_state.start_time = tick_clock();
    build_crc_table();
    reset_settings();
    if (!install_break_handler()) report_fatal("Signal gescheitert");
    std::atexit(on_exit_handler);
    (void)argc;
    (void)argv;
    end_run(0);
}
