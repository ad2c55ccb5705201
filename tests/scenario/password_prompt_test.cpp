// A garbled entry without the G switch: on a terminal the program asks for
// the password once, without showing it, and uses it for the rest of the
// run; a redirected run skips such entries as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"

namespace {

// The program on a terminal of its own: the output until `prompt`, then
// `answer` typed, then the output to the end and the exit status.
struct TerminalRun {
    std::string out;
    int status = -1;
};

// Types `answer` once the terminal shows no echo: the prompt comes out
// before the program turns the echo off, and a key typed in between would
// be shown, or dropped by the flush that comes with the change.
bool type_unseen(int master, const std::string& answer) {
    for (int tries = 0; tries < 500; ++tries) {
        termios mode{};
        if (tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ECHO)) break;
        usleep(10000);
    }
    return write(master, answer.data(), answer.size()) >= 0;
}

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& prompt, const std::string& answer) {
    std::vector<std::string> words = command_words(program, args);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    TerminalRun run;
    if (pid < 0) return run;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    bool answered = false;
    for (int waited = 0; waited < 600;) {
        pollfd p = {master, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready == 0) {
            ++waited;
            continue;
        }
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO: the program has ended
        run.out.append(buffer, std::size_t(got));
        if (!answered && run.out.find(prompt) != std::string::npos)
            answered = type_unseen(master, answer);
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(PasswordPrompt, AskedOnceUnseenOnATerminal) {
    Fixture f =
        make_fixture({.entries = {{.name = "A.TXT", .data = "erstes", .password = "geheim"},
                                  {.name = "B.TXT", .data = "zweites", .password = "geheim"}}});
    TerminalRun r = run_on_terminal(f.program, {"-t"}, "Paßwort: ", "geheim\r");
    EXPECT_EQ(0, r.status) << r.out;
    std::size_t asked = r.out.find("Paßwort: ");
    ASSERT_NE(std::string::npos, asked) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Paßwort: ", asked + 1)) << "asked twice: " << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("geheim")) << "the password was shown: " << r.out;
    EXPECT_NE(std::string::npos, r.out.find("2 Dateien")) << r.out;

    // Redirected: no question, the entries are skipped as without -g.
    ProcessResult redirected = run_process(f.program, {"-t"}, null_stdin());
    EXPECT_EQ(std::string::npos, redirected.out.find("Paßwort: ")) << redirected.out;
    EXPECT_NE(std::string::npos, redirected.out.find("Datei ist Paßwort-geschützt"))
        << redirected.out;
}

}  // namespace
