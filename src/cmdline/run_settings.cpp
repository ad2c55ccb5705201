/*
 * Holds the run's settings and puts them, the file services' settings, the stored-pattern counters
 * and the switch parser back to their defaults together.
 */
#include "cmdline/run_settings.h"

#include <cstring>

#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "fs/file_settings.h"

constinit RunSettings run_settings{};

void reset_settings() {
    run_settings = {};
    file_settings = {};
    std::memset(spec_stored, 0, sizeof spec_stored);
    reset_switch_parser();
}

bool debug_letter(char letter) {
    return run_settings.debug_on && std::strchr(run_settings.debug_letters, letter) != nullptr;
}
