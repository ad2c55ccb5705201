#include "host/break_signal.h"

#include <windows.h>

#include "host/terminal.h"

volatile std::sig_atomic_t break_handled = 1;
static volatile std::sig_atomic_t break_pending = 0;
static volatile std::sig_atomic_t breaks_ignored = 0;

// Runs on a thread of its own that the console starts for each event.
// Ctrl-C and Ctrl-Break are breaks; so are the closing of the console, the
// logoff and the shutdown, after which the system ends the process once
// the handler returns: the handler then waits, so that the program reaches
// a poll point and ends the run itself (the system waits some seconds).
static BOOL WINAPI on_control(DWORD event) {
    if (breaks_ignored) return TRUE;
    if (!break_handled) {
        // During the open of an archive file nothing of the program may run.
        restore_terminal_at_once();
        ExitProcess(1);
    }
    break_pending = 1;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(10000);
    return TRUE;
}

bool install_break_handler() {
    return SetConsoleCtrlHandler(on_control, TRUE) != 0;
}

bool break_came() {
    return break_pending != 0;
}

bool take_break() {
    if (!break_pending) return false;
    break_pending = 0;
    // From now on further breaks are ignored: the exit handler must finish.
    breaks_ignored = 1;
    return true;
}
