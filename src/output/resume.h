#pragma once
// A file that an entry continued from the previous volume resumes: the
// stream placed where the part's data goes on.
#include <cstdint>

struct Stream;

// At `position` of the entry's original data: a seek for a binary file; for
// a text file a read through the text stream, so that each CR LF the file
// holds counts as the one LF of the data and a Ctrl-Z ends what can be
// passed (fatal::cannot_seek when the file is shorter). 0 and less: the start.
void position_continued_file(int64_t position, Stream* stream);
