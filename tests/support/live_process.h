#pragma once
// A program run that the test takes part in while it runs: it waits for a
// text in the output, answers a question, changes the disk, sends a signal.
//
//     LiveProcess p(f.program, {"-zm"});
//     ASSERT_TRUE(p.wait_for("Wiederholen (j/n)? "));
//     p.send("n");
//     ProcessResult r = p.finish();
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run_process.h"

struct LiveProcess {
    // Standard input is a pipe the test writes; output goes to files that
    // the test may look at any time. Its own session, as in CI.
    LiveProcess(const std::string& program, const std::vector<std::string>& args,
                const std::string& cwd = "");
    ~LiveProcess();  // a run still going is killed
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    std::string output() const;  // standard output so far
    // True once the output holds `text` (after `from` bytes); false when the
    // program ended or the time ran out first.
    bool wait_for(const std::string& text, int timeout_seconds = 30, std::size_t from = 0);
    void send(const std::string& text);
    void close_input();
    void signal(int sig) const;
    // Waits for the end (killing it after the timeout) and collects it.
    ProcessResult finish(int timeout_seconds = 60);

    pid_t pid = -1;

private:
    TempDir files_;
    int input_ = -1;
    bool ended_ = false;
    int wait_status_ = 0;
    bool reap(bool block);
};

// The kernel function a process sleeps in ("pipe_read", "fifo_open"...), or
// empty when it runs or the host does not tell.
std::string sleeping_in(pid_t pid);
