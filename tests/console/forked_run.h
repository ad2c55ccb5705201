#pragma once
// Runs a piece of the program in a forked child, as the program itself
// would run it: standard input from a file, a pipe, the null device or a
// pseudo-terminal, standard output into a file, the exit handler
// registered, the records at their start-up values. The test side can
// play the user while the child waits (type keys, send a signal).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "cmdline/run_settings.h"
#include "frame/fatal.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "support/run_process.h"

enum class Input { File, Pipe, Null, Terminal };

struct ForkedRun {
    int status = -1;  // exit status, or -1 when a signal ended the child
    int signal = 0;
    std::string out;  // standard output as written (UTF-8)
};

// What the test side sees while the child runs.
struct ChildView {
    pid_t pid = -1;
    int terminal = -1;  // the pseudo-terminal's master side (Input::Terminal)
    std::string out_path;
};

struct ForkOptions {
    Input input = Input::File;
    std::string data;  // the file's content, or what goes down the pipe or is typed ahead
    // Runs on the test side while the child lives; the pipe stays open till it returns.
    std::function<void(const ChildView&)> drive;
    int timeout_seconds = 20;
};

inline void sleep_ms(int ms) {
    struct timespec t = {0, long(ms) * 1000000L};
    nanosleep(&t, nullptr);
}

// A stream made in the parent forgets what it held; its device flag follows
// the child's descriptor.
inline void refresh_stream(Stream* s) {
    s->next = s->end = s->buffer;
    s->writing = s->at_eof = s->failed = false;
    off_t pos = lseek(s->fd, 0, SEEK_CUR);
    s->buffer_pos = pos < 0 ? 0 : pos;
    struct stat st;
    s->flags &= ~unsigned(STREAM_DEVICE);
    if (fstat(s->fd, &st) == 0 && S_ISCHR(st.st_mode)) s->flags |= STREAM_DEVICE;
}

inline ForkedRun run_forked(const std::function<void()>& body, const ForkOptions& options = {}) {
    TempDir dir;
    ChildView view;
    view.out_path = dir.file("out");
    std::string in_path = dir.file("in");
    if (options.input == Input::File) write_file(in_path, options.data);
    int in_pipe[2] = {-1, -1};
    if (options.input == Input::Pipe && pipe(in_pipe) != 0) std::abort();
    int slave = -1;
    if (options.input == Input::Terminal) {
        if (openpty(&view.terminal, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
        // Typed before the program runs: what a flush must throw away.
        if (!options.data.empty() &&
            write(view.terminal, options.data.data(), options.data.size()) < 0)
            std::abort();
        // The terminal hands typed keys on to its input queue a moment
        // later: the program must find them there, or a flush would have
        // nothing to throw away and the keys would come after it.
        for (int tries = 0; tries < 500 && !options.data.empty(); ++tries) {
            int queued = 0;
            if (ioctl(slave, FIONREAD, &queued) == 0 && std::size_t(queued) >= options.data.size())
                break;
            usleep(10000);
        }
    }
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        alarm(unsigned(options.timeout_seconds));
        int in = -1;
        switch (options.input) {
            case Input::File:
                in = open(in_path.c_str(), O_RDONLY);
                break;
            case Input::Pipe:
                in = in_pipe[0];
                close(in_pipe[1]);
                break;
            case Input::Null:
                in = open("/dev/null", O_RDONLY);
                break;
            case Input::Terminal:
                in = slave;
                close(view.terminal);
                break;
        }
        dup2(in, 0);
        close(in);
        int out = open(view.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        close(out);
        if (std_out) {
            refresh_stream(std_in);
            refresh_stream(std_out);
            refresh_stream(std_err);
        } else {
            init_std_streams();
        }
        run_state = {};
        run_settings = {};
        run_state.msg_stream = std_out;
        // Fatal messages then come without the banner, which is not under test.
        run_state.banner_shown = true;
        break_handled = 1;
        std::atexit(on_exit_handler);
        body();
        end_run(0);
    }
    view.pid = pid;
    if (options.input == Input::Pipe) {
        close(in_pipe[0]);
        // A child that stops reading early leaves the rest unwritten (EPIPE).
        ssize_t put = write(in_pipe[1], options.data.data(), options.data.size());
        (void)put;
    }
    if (slave >= 0) close(slave);
    if (options.drive) options.drive(view);
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    // The child's alarm is a break to the program under test, which a child
    // that hangs never polls for: past the same time the parent ends it, so
    // that a hang fails its test instead of holding up the whole run.
    int wstatus = 0;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (useconds_t pause = 200; waitpid(pid, &wstatus, WNOHANG) == 0;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > options.timeout_seconds + 5) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        usleep(pause);
        if (pause < 10000) pause *= 2;
    }
    if (view.terminal >= 0) close(view.terminal);
    ForkedRun run;
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
    run.out = read_file(view.out_path);
    return run;
}

// --- The test side's moves while the child waits. Each gives up after a
// few seconds, so a fault shows as a failed expectation, not a hang.

inline bool child_running(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Until the child's output holds `text`.
inline bool wait_for_output(const ChildView& v, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (read_file(v.out_path).find(text) != std::string::npos) return true;
        if (!child_running(v.pid)) return false;
        sleep_ms(10);
    }
    return false;
}

// Until the terminal reads single keys (the child then has discarded what
// was typed ahead).
inline bool wait_for_key_mode(const ChildView& v) {
    for (int i = 0; i < 500; ++i) {
        termios mode;
        if (tcgetattr(v.terminal, &mode) == 0 && !(mode.c_lflag & ICANON)) return true;
        if (!child_running(v.pid)) return false;
        sleep_ms(10);
    }
    return false;
}

inline void type_keys(const ChildView& v, const std::string& keys) {
    if (write(v.terminal, keys.data(), keys.size()) < 0) std::abort();
}

// Sends the signal until the child is gone: one that lands just before the
// child starts to wait is acted on at the next one.
inline void signal_until_gone(const ChildView& v, int sig) {
    for (int i = 0; i < 100 && child_running(v.pid); ++i) {
        kill(v.pid, sig);
        sleep_ms(50);
    }
}
