/*
 * Breaks into a child process with signals and checks how it ends: its exit status, its output and
 * the state of its terminal. Where a driver sends the signal, it first waits until the child is at
 * the point under test. With break_handled 0 the child ends silently with status 1; with 1 it
 * prints the message, runs the exit handlers and ends with 2 or the status already set.
 */
#include "host/break_signal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/forked_run.h"
#include "console/prompt.h"
#include "fs/stream.h"
#include "host/run_end.h"
#include "run/run_state.h"

namespace {

// Shows whether the exit handler's turn came.
void mark_exit() {
    stream_puts(std_out, "|exit");
}

struct Case {
    const char* name;
    int handled;  // break_handled
    int sig;
    int preset_status;
    int status;
    const char* out;
};

const Case CASES[] = {
    {"Ctrl-C while the archive opens", 0, SIGINT, 0, 1, "Frage? "},
    {"hang-up while the archive opens", 0, SIGHUP, 0, 1, "Frage? "},
    {"Ctrl-C at a question", 1, SIGINT, 0, 2, "Frage? \nAbbruch signalisiert!\n|exit"},
    {"terminated at a question", 1, SIGTERM, 0, 2, "Frage? \nAbbruch signalisiert!\n|exit"},
    {"keeps an earlier status", 1, SIGINT, 3, 3, "Frage? \nAbbruch signalisiert!\n|exit"},
};

TEST(OnBreak, WaitingForAnAnswer) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        ForkOptions options;
        options.input = Input::Pipe;
        options.drive = [&](const ChildView& v) {
            // A signal sent before the prompt shows could reach the child before its handler is
            // installed.
            ASSERT_TRUE(wait_for_output(v, "Frage? "));
            signal_until_gone(v, c.sig);
        };
        ForkedRun run = run_forked(
            [&] {
                ASSERT_TRUE(install_break_handler());
                std::atexit(mark_exit);
                break_handled = c.handled;
                run_state.exit_status = int16_t(c.preset_status);
                ask_yes_no(0, "Frage? ");
                stream_puts(std_out, "answered");
            },
            options);
        // The child must exit by itself; killed by the signal's default action, it would have no
        // exit status to compare.
        EXPECT_EQ(0, run.signal);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.out, run.out);
    }
}

TEST(OnBreak, PendingBreakActsAtThePollPoint) {
    ForkedRun run = run_forked([] {
        ASSERT_TRUE(install_break_handler());
        // raise returns only after the handler has run, so the text printed next shows that the
        // break was merely noted; poll_console then ends the program.
        raise(SIGINT);
        stream_puts(std_out, "still here");
        poll_console();
        stream_puts(std_out, "after the poll");
    });
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("still here\nAbbruch signalisiert!\n", run.out);
}

TEST(OnBreak, LeavesTheTerminalAsItFoundIt) {
    // A break while a key is awaited must not leave the terminal without echo.
    for (int handled : {0, 1}) {
        SCOPED_TRACE(handled);
        ForkOptions options;
        options.input = Input::Terminal;
        // Stays zeroed if the driver gives up early, and the check of the terminal flags then
        // fails.
        termios after = {};
        options.drive = [&](const ChildView& v) {
            ASSERT_TRUE(wait_for_key_mode(v));
            signal_until_gone(v, SIGINT);
            tcgetattr(v.terminal, &after);
        };
        ForkedRun run = run_forked(
            [&] {
                ASSERT_TRUE(install_break_handler());
                break_handled = handled;
                read_key();
            },
            options);
        EXPECT_EQ(handled ? 2 : 1, run.status);
        EXPECT_EQ(tcflag_t(ICANON | ECHO), after.c_lflag & (ICANON | ECHO));
    }
}

}  // namespace
