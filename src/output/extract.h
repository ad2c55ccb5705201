#pragma once
// Commands e and x for one entry: the target name below the target
// directory, the overwrite decision, the output file and its verdict, and
// the hand-over of a file that goes on in the next volume.
#include <cstddef>

inline constexpr std::size_t TARGET_SIZE = 512;

// The target name of the current entry into `target` (TARGET_SIZE bytes).
// False when it does not fit; `target` then holds the part that did.
bool build_target_name(char* target);
// Appends the part of a name taken from the archive to `target` (holding
// `length` characters), made relative: '/' taken as a separator, the drive
// and leading "\\", ".\\", "..\\" removed, ".." components dropped. False
// when the result does not fit in TARGET_SIZE.
bool append_relative(char* target, std::size_t length, const char* stored);
bool extract_entry();  // true when the entry counts as extracted
