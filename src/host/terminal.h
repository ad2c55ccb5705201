#pragma once
// The terminal beneath the keyboard input: whether standard input is one,
// and its modes for reading a line (the terminal edits it) or a single key
// (no editing, no echo). A mode that was changed is put back before the
// program acts on a break, and at once by a signal that ends the process,
// so that the user's shell never inherits a silent terminal.

#include <cstddef>

bool stdin_is_terminal();
bool stdout_is_terminal();

// line: canonical mode with echo for one line; what was typed ahead stays.
// key: one key at a time, without echo; what was typed ahead is discarded.
// secret_line: canonical mode for one line that is not shown (a password);
// the line end still is.
enum class TerminalMode { line, key, secret_line };
void enter_terminal_mode(TerminalMode kind);
inline void enter_line_mode() {
    enter_terminal_mode(TerminalMode::line);
}
inline void enter_key_mode() {
    enter_terminal_mode(TerminalMode::key);
}
inline void enter_secret_line_mode() {
    enter_terminal_mode(TerminalMode::secret_line);
}
// Throws away what was typed and not yet read.
void discard_typed_ahead();
// Puts back the mode that was in force before enter_*_mode.
void leave_terminal_mode();
// The same, safe inside a signal handler.
void restore_terminal_at_once();

// What a read of the terminal gives back besides a count of bytes.
inline constexpr long TERMINAL_END = 0;  // the end of input (Ctrl-D, Ctrl-Z)
inline constexpr long TERMINAL_FAILED = -1;
inline constexpr long TERMINAL_INTERRUPTED = -2;  // a break came during the wait
// Up to `n` (at least 4) bytes of what is typed, in UTF-8: in key mode no
// more than the bytes of one key, so that what was typed after it stays for
// the discard; in line mode up to and with the line's end ('\n'), as a
// terminal's read gives it, however the host hands the line over: fewer
// than `n` bytes without the line's end only for a line that the
// end-of-input key ended.
long read_terminal(char* buffer, std::size_t n);
