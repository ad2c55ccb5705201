#pragma once
// What becomes of a target that may already exist: extract, skip quietly,
// skip as an error, or ask; and the offer of another name when the user
// declines or the file cannot be opened.

// Results of decide_overwrite.
inline constexpr int OVERWRITE_GO = 0;         // write the target
inline constexpr int OVERWRITE_SKIP = 1;       // skip, not an error
inline constexpr int OVERWRITE_ERROR = 2;      // skip, counted as an error
inline constexpr int OVERWRITE_DECLINED = -1;  // the user answered no

// For the current entry and `target`. A reason it prints ends in ", " and
// stays on the line for the skip line or a question to complete.
int decide_overwrite(const char* target);
// Asks for a new name into `target` (512 bytes) until decide_overwrite
// accepts one: true. False when the entry is to be skipped; the skip line
// has then been printed and the error counted.
bool ask_new_name(char* target);
