#pragma once
// Whether the program can handle the current entry at all.
int entry_supported();  // 0 yes; -1 refused (reason and skip line printed, data skipped)
