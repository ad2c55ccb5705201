/*
 * Holds the shared run state, constant-initialized before any dynamic initializer runs.
 */
#include "frame/run_state.h"

constinit RunState run_state{};
