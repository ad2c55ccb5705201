#include "host/break_signal.h"

#include <signal.h>
#include <unistd.h>

#include "host/terminal.h"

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

// Every signal whose default would end the process where it stands, and
// leave the file being written half done, is a break. Not the faults of
// the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT), after which it cannot go on to a poll point; and not SIGPIPE:
// a report whose reader is gone fails as a write, see the streams.
static const int BREAK_SIGNALS[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

static void set_break_action(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits for an answer, or an open that waits
    // for a FIFO's other end, returns, so that the break takes effect at once.
    action.sa_flags = 0;
    for (int sig : BREAK_SIGNALS) sigaction(sig, &action, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &action, nullptr);
}

bool install_break_handler() {
    struct sigaction probe = {};
    if (sigaction(SIGINT, nullptr, &probe) != 0) return false;
    set_break_action(on_break);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

bool break_came() {
    return break_pending != 0;
}

bool take_break() {
    if (!break_pending) return false;
    break_pending = 0;
    // From now on further breaks are ignored: the exit handler must finish.
    set_break_action(SIG_IGN);
    return true;
}
