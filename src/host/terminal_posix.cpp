#include "host/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// Written only while no mode is in force, read by the signal handler once
// `mode_changed` says the copy is complete.
static termios saved_mode;
static volatile std::sig_atomic_t mode_changed = 0;

bool stdin_is_terminal() {
    return isatty(0) == 1;
}

bool stdout_is_terminal() {
    return isatty(1) == 1;
}

// One byte a read in key mode: what was typed after the key stays for the
// discard before the next question.
static bool reading_keys = false;

void enter_terminal_mode(TerminalMode kind) {
    reading_keys = kind == TerminalMode::key;
    termios mode;
    if (tcgetattr(0, &mode) != 0) return;
    if (!mode_changed) {
        saved_mode = mode;
        mode_changed = 1;
    }
    if (kind == TerminalMode::key) {
        mode.c_lflag &= ~tcflag_t(ICANON | ECHO);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        // Flushed before the switch: a key typed before the question must
        // not be its answer.
        tcflush(0, TCIFLUSH);
    } else {
        mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
        mode.c_iflag |= ICRNL;
        if (kind == TerminalMode::secret_line) {
            mode.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK);
            mode.c_lflag |= ECHONL;
        }
    }
    // Signals stay on in both modes: Ctrl-C must reach the break handler.
    mode.c_lflag |= ISIG;
    tcsetattr(0, TCSANOW, &mode);
}

void discard_typed_ahead() {
    tcflush(0, TCIFLUSH);
}

void leave_terminal_mode() {
    reading_keys = false;
    if (!mode_changed) return;
    tcsetattr(0, TCSANOW, &saved_mode);
    mode_changed = 0;
}

void restore_terminal_at_once() {
    // tcsetattr is async-signal-safe.
    if (mode_changed) tcsetattr(0, TCSANOW, &saved_mode);
}

long read_terminal(char* buffer, std::size_t n) {
    ssize_t got = ::read(0, buffer, reading_keys ? 1 : n);
    if (got >= 0) return long(got);
    return errno == EINTR ? TERMINAL_INTERRUPTED : TERMINAL_FAILED;
}
