// Built into every test program (not the support library, whose files join
// a program only when it uses them): the program's own end of a run and
// break poll, handed down before any test as the program's start-up does;
// and no SOURCE_DATE_EPOCH from the environment the tests run in (a package
// build exports the changelog's date, and kobpack would then date no entry
// later than it): the tests that want it give it to kobpack themselves.
#include <cstdlib>

#include "frame/fatal.h"

static const bool handed_down = (hand_down_run_end(), true);
static const bool epoch_unset = (unsetenv("SOURCE_DATE_EPOCH"), true);
