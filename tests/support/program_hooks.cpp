// Built into every test program (not the support library, whose files join
// a program only when it uses them): the program's own end of a run and
// break poll, handed down before any test as the program's start-up does.
#include "frame/fatal.h"

static const bool handed_down = (hand_down_run_end(), true);
