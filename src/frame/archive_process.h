#pragma once
// One archive file, one volume of the set: open, find and report the
// archive, ask the questions before the first entry, walk the entries.

// The volume named by run_state.archive_name and volume_set.volume_number,
// read from run_state.arc_file where start-up has opened it already.
void process_archive();

// The name of volume `number` (0..99): the last two characters of `name`
// (a 512-byte buffer) become the number in two digits.
void volume_file_name(char* name, int number);
// The number that the last two characters of `name` start with; 0 when
// they start with no digit.
int volume_number_of(const char* name);
