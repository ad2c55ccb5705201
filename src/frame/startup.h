#pragma once
// The run from start to end: the command line, the volume set, the status.

int run_viziraz(int argc, char** argv);

// For the bare program, whose own file holds no archive: the first word of
// the command line (no switch) that names an archive or a self-extractor
// becomes the archive, and the others are read again without it, as they
// would be behind a self-extractor. False, with the settings as they were,
// when no word names one.
bool take_named_archive();
// The first word of the command line that is no switch, or nullptr.
const char* first_plain_word();
