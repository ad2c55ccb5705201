#pragma once
// What the program does on Ctrl-Break (host/break_signal.h): at the poll
// points, the console status calls and every block read and write, a break
// that came ends the run with its message.
#include "host/break_signal.h"
#include "host/run_end.h"

// Acts on a pending break: "\nAbbruch signalisiert!\n" and status 2. What
// poll_break (host/run_end.h) does once start-up handed it down.
void act_on_break();
