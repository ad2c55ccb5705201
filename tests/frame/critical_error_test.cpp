/*
 * Checks the handler for critical errors: it prints a message built from the error, asks until an
 * accepted key comes and returns the matching action. The handler runs in a child process, which
 * prints the action as a number behind the text, so one comparison covers message, questions, echo
 * and result. Two further cases cover input that ends and the variant that fails at once without
 * asking.
 */
#include "frame/critical_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/forked_run.h"
#include "fs/critical.h"
#include "fs/stream.h"

namespace {

const std::string QUESTION = "Wiederholen (j/n)? ";

// Leaves is_disk at its initial value, and the expected messages name a drive; device_error has to
// clear the flag itself.
CriticalError disk_error(int code, bool is_write, char drive) {
    CriticalError e;
    e.code = code;
    e.is_write = is_write;
    e.drive = drive;
    return e;
}

CriticalError device_error(int code, bool char_device, const char* name) {
    CriticalError e;
    e.code = code;
    e.is_disk = false;
    e.char_device = char_device;
    std::snprintf(e.device_name, sizeof e.device_name, "%s", name);
    return e;
}

struct Case {
    const char* name;
    CriticalError error;
    const char* keys;     // the keys typed, in UTF-8
    int questions;        // how often the question is asked
    const char* message;  // the line before the first question
    CriticalAction action;
};

TEST(OnCriticalError, MessageQuestionAndAnswer) {
    // Both cases of a letter count: j retries, n fails, and a terminates although the question
    // does not list it. Any other key brings the question again, so "iügkxN" asks six times and
    // the N ends it. A block device gets a general text with neither its name nor the direction.
    const Case cases[] = {
        {"write protect in A", disk_error(0, true, 'A'), "j", 1,
         "\r\nWrite protect error beim Schreiben von Laufwerk A\r\n", CRITICAL_RETRY},
        {"code 20 reads as the last text", disk_error(20, false, 'C'), "n", 1,
         "\r\nInternal error beim Lesen von Laufwerk C\r\n", CRITICAL_FAIL},
        {"character device, name as stored", device_error(9, true, "PRN     "), "a", 1,
         "\r\nPrinter out of paper beim Lesen von Gerät PRN     \r\n", CRITICAL_TERMINATE},
        {"block device", device_error(12, false, "DISK    "), "J", 1,
         "\r\nKritischer Gerätefehler.\r\n", CRITICAL_RETRY},
        {"listed letters and others repeat", disk_error(2, false, 'B'), "iügkxN", 6,
         "\r\nNot ready beim Lesen von Laufwerk B\r\n", CRITICAL_FAIL},
        {"capital A", disk_error(11, false, 'D'), "A", 1,
         "\r\nRead fault beim Lesen von Laufwerk D\r\n", CRITICAL_TERMINATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForkOptions options;
        options.input = Input::Pipe;
        options.data = c.keys;
        ForkedRun run = run_forked(
            [&] { stream_printf(std_out, "|%d", int(on_critical_error(c.error))); }, options);
        // Each key is echoed and closed with CR LF.
        std::string expected = c.message;
        std::string keys = c.keys;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // A first byte of 0xC0 or more starts a two-byte character: "ü" is C3 BC, so the seven
            // bytes of "iügkxN" make six keys. Keys of three or more bytes would be split wrongly
            // here.
            std::size_t len = uint8_t(keys[i]) >= 0xC0 ? 2 : 1;
            expected += QUESTION + keys.substr(i, len) + "\r\n";
            i += len - 1;
        }
        expected += "|" + std::to_string(int(c.action));
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(expected, run.out);
    }
}

TEST(OnCriticalError, TerminalKeyIsReadWithoutEcho) {
    ForkOptions options;
    options.input = Input::Terminal;
    options.drive = [](const ChildView& v) {
        // The key is typed only after echo is off; sooner, the terminal itself could echo it and
        // the output would hold a second "n".
        ASSERT_TRUE(wait_for_key_mode(v));
        type_keys(v, "n");
    };
    ForkedRun run = run_forked(
        [] { stream_printf(std_out, "|%d", int(on_critical_error(disk_error(0, true, 'A')))); },
        options);
    EXPECT_EQ("\r\nWrite protect error beim Schreiben von Laufwerk A\r\n" + QUESTION + "n\r\n|3",
              run.out);
}

// Stands for the exit path meeting the same error again.
void ask_again_at_exit() {
    // Runs as an exit handler, after input has already ended; the expected "again 3" is the fail
    // action, returned with no second message or question.
    stream_printf(std_out, "|again %d", int(on_critical_error(disk_error(2, false, 'A'))));
}

TEST(OnCriticalError, EndOfInputEndsTheRunAndAsksNoMore) {
    ForkOptions options;
    options.input = Input::Null;
    ForkedRun run = run_forked(
        [] {
            // Registered first, because the call below ends the process with status 2 and
            // "returned" is never printed.
            std::atexit(ask_again_at_exit);
            on_critical_error(disk_error(2, false, 'A'));
            stream_puts(std_out, "returned");
        },
        options);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("\r\nNot ready beim Lesen von Laufwerk A\r\n" + QUESTION +
                  "\nKann Datei nicht lesen oder unerwartetes Ende der Datei\n|again 3",
              run.out);
}

TEST(FailCriticalError, FailsWithoutAQuestion) {
    ForkOptions options;
    options.input = Input::Pipe;
    // A waiting "j" would mean retry if it were read; the bare "3" shows that no message was
    // printed and no key was used.
    options.data = "j";
    ForkedRun run = run_forked(
        [] { stream_printf(std_out, "%d", int(fail_critical_error(disk_error(2, false, 'A')))); },
        options);
    EXPECT_EQ("3", run.out);
}

}  // namespace
