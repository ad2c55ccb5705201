#pragma once
// The run from start to end: the command line, the volume set, the status.

int run_viziraz(int argc, char** argv);

// Every record of the run as at the start of a process: the settings, the
// run state, the header, the volume set, the listing's totals.
void reset_run();
