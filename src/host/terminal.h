#pragma once
// The terminal beneath the keyboard input: whether standard input is one,
// and its modes for reading a line (the terminal edits it) or a single key
// (no editing, no echo). A mode that was changed is put back before the
// program acts on a break, and at once by a signal that ends the process,
// so that the user's shell never inherits a silent terminal.

bool stdin_is_terminal();
bool stdout_is_terminal();

// Canonical mode with echo for one line; what was typed ahead stays.
void enter_line_mode();
// One key at a time, without echo; what was typed ahead is discarded.
void enter_key_mode();
// Canonical mode for one line that is not shown (a password); the line
// end still is.
void enter_secret_line_mode();
// Throws away what was typed and not yet read.
void discard_typed_ahead();
// Puts back the mode that was in force before enter_*_mode.
void leave_terminal_mode();
// The same, safe inside a signal handler.
void restore_terminal_at_once();
