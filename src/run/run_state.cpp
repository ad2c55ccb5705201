/*
 * Holds the run's shared record; its reset also sets break_handled, which lies outside it.
 */
#include "run/run_state.h"

constinit RunState run_state{};

void reset_run_state() {
    run_state = {};
    break_handled = 1;
}
