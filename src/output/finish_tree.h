#pragma once
// What the extraction leaves to the end of the run, whichever way the run
// ends: the symbolic links, then the modes and times of the directory
// entries. A link made at once could lead a later entry's file elsewhere;
// a directory dated at once could not take the files below it (mode 0555),
// and every file written below would move its time again.
#include <cstddef>

#include "fs/file_services.h"

// Notes the directory entry extracted at `path` (confined from `from` on,
// as confine_path takes it), with what its dating gives it.
void defer_directory(const char* path, std::size_t from, const FileTime& time, int attributes,
                     int permissions);
// Notes the link entry extracted at `path` with its text (which ends with
// a zero byte and holds no other), made when the run ends.
void defer_link(const char* path, std::size_t from, const char* text, std::size_t length);
// Makes every link noted, in their order, then dates every directory
// noted, deepest first, and forgets them all; called once the run has
// written every file it will (the end of the extraction and the exit
// handler). A link that cannot be made is reported and counted an error.
void finish_tree();
