#include "cmdline/switches.h"

void reset_switch_parser() {}
