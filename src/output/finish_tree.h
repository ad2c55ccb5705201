#pragma once
// What the extraction leaves to the end of the run, whichever way the run
// ends: the modes and times of the directory entries. Set at once, a
// directory of mode 0555 could not take the files below it, and every
// file written below would move the directory's time again.
#include <cstddef>

#include "fs/file_services.h"

// Notes the directory entry extracted at `path` (confined from `from` on,
// as confine_path takes it), with what its dating gives it.
void defer_directory(const char* path, std::size_t from, const FileTime& time, int attributes,
                     int permissions);
// Dates every directory noted, deepest first, and forgets them; called
// once the run has written all it will (the exit handler).
void finish_tree();
