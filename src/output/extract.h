#pragma once
// Commands e and x for one entry: the target name below the target
// directory, the overwrite decision, the output file and its verdict, and
// the hand-over of a file that goes on in the next volume.
#include <cstddef>

inline constexpr std::size_t TARGET_SIZE = 512;

// The target name of the current entry into `target` (TARGET_SIZE bytes):
// the part taken from the archive made relative ('/' a separator too, every
// leading drive, "\\", ".\\" and "..\\" removed, ".." components dropped),
// so that it lies below the target directory. False when it does not fit
// (`target` then holds the part that did), or when the stored name reduces
// to nothing ("", ".", "C:\\", "..\\"): it would name the target directory
// itself.
bool build_target_name(char* target);
bool extract_entry();  // true when the entry counts as extracted

struct LateClose;
enum class LateStep;
// Redoes here a close that failed on the worker (fs/late_close.h), from the
// step that failed; installed at start-up.
void redo_late_close(const LateClose& job, LateStep step);
