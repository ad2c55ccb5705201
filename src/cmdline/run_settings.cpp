#include "cmdline/run_settings.h"

#include <cstring>

#include "archive/entry_header.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "frame/run_state.h"
#include "frame/volume_set.h"
#include "fs/file_settings.h"
#include "fs/stream.h"
#include "report/listing.h"

constinit RunSettings run_settings{};

void reset_settings() {
    run_settings = {};
    file_settings = {};
    std::memset(spec_stored, 0, sizeof spec_stored);
    // Start-up has already pointed the messages at standard output and
    // taken the start time; everything else of the run state starts over.
    Stream* msg = run_state.msg_stream;
    int32_t start = run_state.start_time;
    run_state = {};
    run_state.msg_stream = msg;
    run_state.start_time = start;
    entry_header.entry_garbled = false;
    volume_set.set_processed = 0;
    listing_totals.set_files = 0;
    listing_totals.set_original_total = 0;
    listing_totals.set_packed_total = 0;
    break_handled = 1;
    reset_switch_parser();
}

bool debug_letter(char letter) {
    return run_settings.debug_on && std::strchr(run_settings.debug_letters, letter) != nullptr;
}
