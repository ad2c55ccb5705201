#pragma once
// One archive file, one volume of the set: open, find and report the
// archive, ask the questions before the first entry, walk the entries.

// The program's own executable as a DOS path, into run_state.archive_name.
void find_own_path(const char* argument0);
void process_archive();
