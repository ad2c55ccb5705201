#pragma once
// Ctrl-Break: SIGINT, SIGTERM, SIGHUP, and every other signal that would
// end the process where it stands. The handler only notes the break; the
// program acts on it at its poll points (poll_break, host/run_end.h).
#include <csignal>

// While 0 (the open of an archive file) a break ends the process at once
// with status 1, a terminal left without echo put right. Written by
// reset_settings and the archive open.
extern volatile std::sig_atomic_t break_handled;

// Installs the handler of the break signals and ignores SIGPIPE; false
// when the host refuses.
bool install_break_handler();
// Whether a break came since the last call; once one has, further breaks
// are ignored, so that the exit handler can finish.
bool take_break();
// Whether a break came that no one has taken yet; it stays pending.
bool break_came();
