#include "cmdline/run_settings.h"

#include <cstring>

#include "archive/entry_header.h"
#include "cmdline/switches.h"
#include "frame/run_state.h"
#include "fs/stream.h"

constinit RunSettings run_settings{};

void reset_settings() {
    run_settings = {};
    Stream* msg = run_state.msg_stream;
    int32_t start = run_state.start_time;
    run_state = {};
    run_state.msg_stream = msg;
    run_state.start_time = start;
    entry_header.entry_garbled = false;
    break_handled = 1;
    reset_switch_parser();
}

bool debug_letter(char letter) {
    return run_settings.debug_on && std::strchr(run_settings.debug_letters, letter) != nullptr;
}
