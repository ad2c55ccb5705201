#pragma once
// The run from start to end: the command line, the volume set, the status.

int run_viziraz(int argc, char** argv);
