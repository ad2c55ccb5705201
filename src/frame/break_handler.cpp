#include "frame/break_handler.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "console/terminal.h"
#include "frame/fatal.h"
#include "frame/run_state.h"
#include "fs/stream.h"

volatile std::sig_atomic_t break_handled = 1;
static volatile std::sig_atomic_t break_pending = 0;

static void on_break(int) {
    // During the open of an archive file nothing of the program may run:
    // the process ends at once, without a message and without the exit
    // handler; only a terminal left without echo is put right.
    if (!break_handled) {
        restore_terminal_at_once();
        _exit(1);
    }
    break_pending = 1;
}

bool install_break_handler() {
    struct sigaction action = {};
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits for an answer returns, so that the
    // break takes effect at once.
    action.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigaction(sig, &action, nullptr) != 0) return false;
    return true;
}

void poll_break() {
    if (!break_pending) return;
    break_pending = 0;
    // From now on further breaks are ignored: the exit handler must finish.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &ignore, nullptr);
    if (run_state.msg_stream) stream_puts(run_state.msg_stream, "\nAbbruch signalisiert!\n");
    end_run(2);
}
