// Answers typed on a terminal, as a user gives them: each question takes the
// whole typed line and nothing of it is left for the next one, however the
// host hands the line over. The Windows stub gets a console under Wine when
// it runs on a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"

namespace {

struct TypedAnswer {
    std::string question;  // as shown, without the blank after it
    std::string keys;      // typed when the question shows; Enter is "\r"
    bool hidden = false;   // typed only once the terminal echoes no more
};

struct TypedRun {
    std::string out;  // what the terminal showed, without control sequences and CRs
    int status = -1;
};

// The screen's text: Wine's console draws the program's output with cursor
// sequences (a blank at the end of a question becomes "erase, step right").
std::string screen_text(const std::string& raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
            continue;
        }
        if (raw[i] != '\r') text.push_back(raw[i]);
    }
    return text;
}

// Whether the keys of `answer` may be typed now. Wine's console takes the
// terminal out of canonical mode only when the program first reads it; keys
// typed before that are the terminal's own, which echoes them and turns
// Enter into a line feed that the console does not take for Enter.
bool ready_for(int master, const TypedAnswer& answer) {
    termios mode;
    if (tcgetattr(master, &mode) != 0) return false;
    if (testing_windows_stub() && (mode.c_lflag & ICANON)) return false;
    return !answer.hidden || !(mode.c_lflag & ECHO);
}

TypedRun run_once(const std::vector<std::string>& words, bool emulated, const std::string& cwd,
                  const std::vector<TypedAnswer>& answers) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    winsize size = {40, 160, 0, 0};  // every question on a line of its own
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    TypedRun run;
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        emulated ? execvp(argv[0], argv.data()) : execv(argv[0], argv.data());
        _exit(127);
    }
    std::string raw;
    std::vector<bool> typed(answers.size(), false);
    // Gives up after a minute without output, so that a lost answer shows
    // as a failure, not a hang.
    for (int idle = 0; idle < 600;) {
        std::string shown = screen_text(raw);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (typed[i] || shown.find(answers[i].question) == std::string::npos) continue;
            if (!ready_for(master, answers[i])) break;
            typed[i] = true;
            if (write(master, answers[i].keys.data(), answers[i].keys.size()) < 0) idle = 600;
        }
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) == 0) {
            ++idle;
            continue;
        }
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO: the program has ended
        raw.append(buffer, std::size_t(got));
        idle = 0;
    }
    kill(pid, SIGKILL);  // nothing when it has ended
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = screen_text(raw);
    return run;
}

// The program on a terminal of its own, started in `cwd`, each question
// answered by typing once it shows.
TypedRun run_typed(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const std::vector<TypedAnswer>& answers) {
    std::vector<std::string> words = command_words(program, args);
    // Only an emulator is looked up on PATH; the program is a path as given.
    bool emulated = words.size() != args.size() + 1;
    TypedRun r = run_once(words, emulated, cwd, answers);
    // Under load Wine at times fails to start a program at all: status 1
    // without the banner, which the stub shows first. Tried again, twice at
    // most.
    for (int again = 1; testing_windows_stub() && again <= 2 && r.status == 1 &&
                        r.out.find("VIZIRAZ") == std::string::npos;
         ++again) {
        struct timespec pause = {0, 200000000L * again};  // the load may pass
        nanosleep(&pause, nullptr);
        r = run_once(words, emulated, cwd, answers);
    }
    return r;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(TypedAnswers, EachQuestionTakesTheWholeLineOnce) {
    struct Case {
        const char* name;
        bool garbled;
        std::vector<std::string> args;
        std::vector<TypedAnswer> answers;
        std::string target;  // where the files land
    };
    const Case cases[] = {
        {"a typed password and target directory",
         true,
         {"-b"},
         {{"Extraktion fortsetzen?", "j\r"},
          {"Bitte das Installationsverzeichnis eingeben (leer = aktuelles):", "neu/ziel\r"},
          {"Paßwort:", "geheim\r", true},
          {"neu\\ziel\\A.TXT, dieses Verzeichnis anlegen?", "j\r"}},
         "neu/ziel/"},
        {"two questions in a row",
         false,
         {"o/in/"},
         {{"Extraktion fortsetzen?", "j\r"}, {"o\\in\\A.TXT, dieses Verzeichnis anlegen?", "j\r"}},
         "o/in/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string password = c.garbled ? "geheim" : "";
        Fixture f =
            make_fixture({.entries = {{.name = "A.TXT", .data = "erstes", .password = password},
                                      {.name = "B.TXT", .data = "zweites", .password = password}}});
        TypedRun r = run_typed(f.program, c.args, f.dir.path, c.answers);
        EXPECT_EQ(0, r.status) << r.out;
        for (const TypedAnswer& a : c.answers)
            EXPECT_EQ(1, count(r.out, a.question)) << a.question << " in:\n" << r.out;
        EXPECT_EQ(0, count(r.out, "Ja, Nein, oder Abbruch?")) << r.out;
        EXPECT_EQ("erstes", read_file(f.dir.file(c.target + "A.TXT"))) << r.out;
        EXPECT_EQ("zweites", read_file(f.dir.file(c.target + "B.TXT"))) << r.out;
        if (c.garbled) {
            EXPECT_EQ(std::string::npos, r.out.find("geheim"))
                << "the password was shown: " << r.out;
            // Not shown, the typed line still ends its line on the screen.
            const std::string asked = "Paßwort:";
            std::size_t at = r.out.find(asked);
            if (at != std::string::npos) at = r.out.find_first_not_of(' ', at + asked.size());
            EXPECT_EQ('\n', at < r.out.size() ? r.out[at] : 0) << r.out;
        }
    }
}

}  // namespace
