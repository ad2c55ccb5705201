/*
 * Starts a child with its standard input on a pipe and its output in files, so that it does not
 * stall when nobody reads. The caller then follows it by polling: wait_for and finish both ask
 * reap whether the child has ended and read the output file afresh. reap records the end in ended_
 * and wait_status_, which finish turns into the result.
 */
#include "support/live_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

LiveProcess::LiveProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd) {
    int in_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string out_path = files_.file("out"), err_path = files_.file("err");
    std::vector<std::string> words = command_words(program, args);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    // Only an emulator is looked up on PATH; the program is a path as given.
    bool emulated = words.size() != args.size() + 1;
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // dup2 makes descriptors without close-on-exec, so these three outlast the exec while the
        // pipe's own ends close. The child then holds no write end itself, which would keep its
        // input from ending after close_input.
        dup2(in_pipe[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        setsid();
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        emulated ? execvp(argv[0], argv.data()) : execv(argv[0], argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    input_ = in_pipe[1];
    ::signal(SIGPIPE, SIG_IGN);
}

LiveProcess::~LiveProcess() {
    // The child is ended and collected before files_, destroyed after this body, removes the
    // output directory.
    if (!ended_) {
        kill(pid, SIGKILL);
        reap(true);
    }
    close_input();
}

std::string LiveProcess::output() const {
    return read_file(files_.file("out"));
}

// waitpid hands out the status of a child once, so after that ended_ answers and wait_status_
// keeps it.
bool LiveProcess::reap(bool block) {
    if (ended_) return true;
    int status = 0;
    pid_t got = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (got == pid) {
        ended_ = true;
        wait_status_ = status;
    }
    return ended_;
}

bool LiveProcess::wait_for(const std::string& text, int timeout_seconds, std::size_t from) {
    time_t deadline = time(nullptr) + timeout_seconds;
    for (;;) {
        // Looked at after the check for the end: what came before it counts.
        bool ended = reap(false);
        std::string out = output();
        if (out.size() >= from && out.find(text, from) != std::string::npos) return true;
        if (ended || time(nullptr) > deadline) return false;
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

void LiveProcess::send(const std::string& text) {
    std::size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
        ssize_t put = write(input_, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored, writing to a program that has gone fails here and the rest of the
        // text is dropped.
        if (put <= 0) break;
        done += std::size_t(put);
    }
}

void LiveProcess::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void LiveProcess::signal(int sig) const {
    kill(pid, sig);
}

ProcessResult LiveProcess::finish(int timeout_seconds) {
    time_t deadline = time(nullptr) + timeout_seconds;
    // Input stays open during this wait: a program that reads to the end of its input needs
    // close_input first, or it runs into the timeout.
    while (!reap(false)) {
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            reap(true);
            break;
        }
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    close_input();
    ProcessResult r;
    r.out = output();
    r.err = read_file(files_.file("err"));
    if (WIFEXITED(wait_status_)) r.status = WEXITSTATUS(wait_status_);
    if (WIFSIGNALED(wait_status_)) r.signal = WTERMSIG(wait_status_);
    return r;
}

std::string sleeping_in(pid_t pid) {
    std::string wchan = read_file("/proc/" + std::to_string(pid) + "/wchan");
    return wchan == "0" ? std::string() : wchan;
}
