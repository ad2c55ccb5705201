#pragma once
// Ctrl-Break (SIGINT, SIGTERM, SIGHUP, and every other signal that would
// end the process) and the host's critical errors.
// The signal handler only sets a flag; poll_break acts on it at the
// program's poll points: the console status calls and every block read and
// write.
#include "host/run_end.h"

// Installs the handler of the break signals and ignores SIGPIPE; false
// when the host refuses.
bool install_break_handler();
// Acts on a pending break: "\nAbbruch signalisiert!\n" and status 2. What
// poll_break (host/run_end.h) does once start-up handed it down.
void act_on_break();
