/*
 * Asks questions and reads lines and keys in forked children, with standard input from a file, a
 * pipe, the null device or a pseudo-terminal, then compares what the child wrote and how it ended.
 * A child prints its results to std_out, so prompts, results and fatal messages stand in one text
 * in the order they were written. That text and the exit status are what the parent gets back;
 * changes the child makes to run_state or run_settings stay in the child. The tests of
 * print_comment and print_string run in the test process itself and have to restore the shared
 * state they change.
 */
#include "console/prompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cmdline/run_settings.h"
#include "console/forked_run.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

namespace {

// Expected when the input ends before a line or key has begun; the tests pair it with exit status
// 2.
const std::string READ_FATAL = "\nKann Datei nicht lesen oder unerwartetes Ende der Datei\n";
const std::string AGAIN = "\aJa, Nein, oder Abbruch? ";
const std::string SHORT_LIST = "Ja, Nein, oder Abbruch? ";
const std::string LONG_LIST = "Ja, Nein, Abbruch, Immer, Überspringen, Global, Kommando? ";

// Bytes as text a failure message can show: printable ASCII as it is.
std::string escape(const std::string& bytes) {
    std::string out;
    // Taken as unsigned char: a negative char would be widened with its sign, and 0x84 would print
    // as FFFFFF84, cut to \xFF by the buffer.
    for (unsigned char b : bytes) {
        // Backslash, x, two digits and the terminating zero fill the five bytes.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        // The backslash is escaped as well, so that text which happens to contain \x41 can't be
        // taken for an escaped byte.
        out += b >= 0x20 && b < 0x7F && b != '\\' ? std::string(1, char(b)) : std::string(hex);
    }
    return out;
}

// Prints what read_line stored, as "count:bytes|".
void print_line(int size) {
    // Filled with a visible character: if read_line stored no terminating zero, the filler would
    // show up in the printed line.
    std::string buffer(std::size_t(size), '#');
    int n = read_line(buffer.data(), size);
    // Escaped before printing, because std_out turns code page 437 into UTF-8 and the test wants
    // to see the stored bytes themselves.
    stream_printf(std_out, "%d:%s|", n, escape(buffer.c_str()).c_str());
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Must match the format of print_line. The count is taken before escaping: the five bytes of
// "Grüße" in code page 437 give 5, although their escaped form has 11 characters.
std::string line_result(const std::string& cp437) {
    return std::to_string(cp437.size()) + ":" + escape(cp437) + "|";
}

// One question, asked in a child of its own with `input` as the whole content of its standard
// input file.
struct AnswerCase {
    const char* name;
    int query_type;
    const char* input;
    int preset_status;   // exit status set before the question
    int status;          // how the run ends
    const char* shown;   // what follows the question on the screen
    // It is nullptr where the run ends inside the question, since nothing after ask_yes_no is then
    // printed.
    const char* result;  // printed after ask_yes_no returns: "answer yes_all"
};

// A refused answer is followed by a line that is accepted, so the repeated question has something
// to read. For "g\nn\n" at type 0, g brings the bell and the short list, then n returns 0 and
// yes_all stays 0. An abort sets status 1 only if none was set before: a preset 3 stays 3.
const AnswerCase ANSWER_CASES[] = {
    {"j", 0, "j\n", 0, 0, "", "1 0"},
    {"ja", 0, "ja\n", 0, 0, "", "1 0"},
    {"J", 6, "J\n", 0, 0, "", "1 0"},
    {"JA after two blanks", 0, "  JA\n", 0, 0, "", "1 0"},
    {"n", 1, "n\n", 0, 0, "", "0 0"},
    {"nein in mixed case", 0, "NeIn\n", 0, 0, "", "0 0"},
    {"last line without a line feed", 0, "j", 0, 0, "", "1 0"},
    {"line ended by CR LF", 0, "ja\r\n", 0, 0, "", "1 0"},
    {"g at type 6", 6, "g\n", 0, 0, "", "1 1"},
    {"global at type 1", 1, "global\n", 0, 0, "", "1 1"},
    {"g at type 0", 0, "g\nn\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "0 0"},
    {"JA and a blank", 0, "JA \nj\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "1 0"},
    {"JAA", 0, "JAA\nj\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "1 0"},
    {"Y", 5, "Y\nn\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "0 0"},
    {"yes", 0, "yes\nj\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "1 0"},
    {"empty line", 0, "\nj\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "1 0"},
    {"blanks only", 0, "   \nj\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "1 0"},
    {"a tab is not skipped", 0, "\tj\nj\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "1 0"},
    {"Immer is listed, not answered", 6, "immer\nj\n", 0, 0, "\aJa, Nein, oder Abbruch? ", "1 0"},
    {"two wrong answers", 0, "x\n\nn\n", 0, 0,
     "\aJa, Nein, oder Abbruch? \aJa, Nein, oder Abbruch? ", "0 0"},
    {"? at type 6", 6, "?\nj\n", 0, 0, "Ja, Nein, Abbruch, Immer, Überspringen, Global, Kommando? ",
     "1 0"},
    {"? at type 0", 0, "?\nj\n", 0, 0, "Ja, Nein, oder Abbruch? ", "1 0"},
    {"a ends the run", 0, "a\nj\n", 0, 1, "", nullptr},
    {"abbruch keeps an earlier status", 6, "ABBRUCH\n", 3, 3, "", nullptr},
    {"end of input", 0, "", 0, 2, "\nKann Datei nicht lesen oder unerwartetes Ende der Datei\n",
     nullptr},
    {"end of input after a wrong answer", 0, "x\n", 0, 2,
     "\aJa, Nein, oder Abbruch? \nKann Datei nicht lesen oder unerwartetes Ende der Datei\n",
     nullptr},
};

TEST(AskYesNo, AnswersFromRedirectedInput) {
    for (const AnswerCase& c : ANSWER_CASES) {
        SCOPED_TRACE(c.name);
        ForkOptions options;
        options.data = c.input;
        // Each case gets its own child, because an abort or the end of the input ends the process,
        // and a yes_all set by one case would still be set in the next.
        ForkedRun run = run_forked(
            [&] {
                // Has to be set inside the body: run_forked resets run_state in the child just
                // before calling it.
                run_state.exit_status = int16_t(c.preset_status);
                int answer = ask_yes_no(c.query_type, "Frage? ");
                stream_printf(std_out, "|%d %d", answer, int(run_settings.yes_all));
            },
            options);
        EXPECT_EQ(c.status, run.status);
        std::string expected = std::string("Frage? ") + c.shown;
        if (c.result) expected += std::string("|") + c.result;
        // Escaping both sides makes the bell and the line feeds readable when the comparison
        // fails.
        EXPECT_EQ(escape(expected), escape(run.out));
    }
}

TEST(AskYesNo, WithoutTextAsksOnlyTheAnswer) {
    ForkOptions options;
    options.data = "n\n";
    ForkedRun run =
        run_forked([] { stream_printf(std_out, "%d", ask_yes_no(0, nullptr)); }, options);
    // The null text prints nothing, and an answer accepted at once brings no list, so the returned
    // 0 stands alone.
    EXPECT_EQ("0", run.out);
}

TEST(AskYesNo, KeyboardFlushKeepsAnswersOfAFile) {
    ForkOptions options;
    options.data = "j\n";
    ForkedRun run = run_forked(
        [] {
            // The flush may only concern a keyboard. If it dropped the file's "j", the read would
            // meet the end of the input and the run would end with status 2.
            run_settings.flush_keyboard = 1;
            stream_printf(std_out, "|%d", ask_yes_no(6, "Frage? "));
        },
        options);
    EXPECT_EQ("Frage? |1", run.out);
}

TEST(AskYesNo, KeyboardFlushDropsWhatWasTypedAhead) {
    // "n" is typed before the question appears; only the flush keeps it
    // from being the answer.
    for (int flush : {0, 1}) {
        SCOPED_TRACE(flush);
        ForkOptions options;
        options.input = Input::Terminal;
        options.data = "n\n";
        // A failed ASSERT_TRUE leaves just this function; run_forked still collects the child and
        // closes the terminal.
        options.drive = [](const ChildView& v) {
            // The question reaches the output only once the flush is done.
            ASSERT_TRUE(wait_for_output(v, "Frage? "));
            type_keys(v, "j\n");
        };
        ForkedRun run = run_forked(
            [&] {
                run_settings.flush_keyboard = int16_t(flush);
                // With flush 0 the waiting "n" is read and gives 0; with flush 1 it is gone, and
                // the "j" typed after the question gives 1.
                stream_printf(std_out, "|%d", ask_yes_no(6, "Frage? "));
            },
            options);
        // Standard output is a file: the answer's line feed is written there.
        EXPECT_EQ(flush ? "Frage? \n|1" : "Frage? \n|0", run.out);
    }
}

// `size` is the whole buffer with its terminating zero, so at most size - 1 characters are kept.
// The number of entries in `lines` also sets how many times the child calls read_line.
struct LineCase {
    const char* name;
    std::string input;
    int size;
    std::vector<std::string> lines;  // in code page 437
};

TEST(ReadLine, RedirectedLinesAreCutConvertedAndDropped) {
    // With size 80 the first case keeps 79 of the 100 x and drops the other 21 up to the line
    // feed, so the second call starts at "next". The 100 ü are 200 bytes of UTF-8, yet 79 of them
    // are kept as single bytes. The final "ok" has no line feed and still counts as a line.
    const LineCase cases[] = {
        {"79 of 100 kept, the rest not the next answer",
         std::string(100, 'x') + "\nnext\n",
         80,
         {std::string(79, 'x'), "next"}},
        {"exactly size - 1", std::string(79, 'y') + "\n", 80, {std::string(79, 'y')}},
        {"UTF-8 to code page 437",
         "Grüße\n€\n",
         80,
         {"Gr\x81\xE1"
          "e",
          "?"}},
        {"the limit counts characters, not bytes",
         repeat("ü", 100) + "\n",
         80,
         {std::string(79, '\x81')}},
        {"a huge line", std::string(100000, 'z') + "\nok", 512, {std::string(511, 'z'), "ok"}},
        {"empty lines", "\n\r\n", 80, {"", ""}},
        {"size 1 keeps nothing", "abc\nd\n", 1, {"", ""}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A pipe can hand over its data in pieces where a file gives whole blocks; the lines must
        // come out the same.
        for (Input input : {Input::File, Input::Pipe}) {
            ForkOptions options;
            options.input = input;
            options.data = c.input;
            ForkedRun run = run_forked(
                [&] {
                    // No more reads than expected lines, since one at the end of the input would
                    // end the run with status 2.
                    for (std::size_t i = 0; i < c.lines.size(); ++i) print_line(c.size);
                },
                options);
            std::string expected;
            for (const std::string& line : c.lines) expected += line_result(line);
            EXPECT_EQ(0, run.status);
            EXPECT_EQ(expected, run.out);
        }
    }
}

TEST(ReadLine, EndOfRedirectedInputIsFatalOnlyBeforeALine) {
    struct Case {
        Input input;
        const char* data;
        std::string out;
    };
    // "last" has no line feed but is delivered with its count of 4; only the second read, which
    // finds nothing at all, is fatal. The null device fails on the first read.
    const Case cases[] = {
        {Input::File, "last", "4:last|" + READ_FATAL},
        {Input::Pipe, "last", "4:last|" + READ_FATAL},
        {Input::Null, "", READ_FATAL},
    };
    for (const Case& c : cases) {
        // An enum class can't be streamed into the trace, so its number is shown.
        SCOPED_TRACE(int(c.input));
        ForkOptions options;
        options.input = c.input;
        options.data = c.data;
        ForkedRun run = run_forked(
            [] {
                print_line(80);
                print_line(80);
            },
            options);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ(c.out, run.out);
    }
}

TEST(ReadLine, TerminalLinesAreEditedByTheTerminal) {
    // Of 130 typed characters 126 are kept and the other four are dropped, not passed to the next
    // read. With 90 typed and size 80 the smaller limit counts. The terminal itself removes the x
    // at the erase character, so the program sees "ja" only.
    const LineCase cases[] = {
        {"UTF-8 to code page 437",
         "Grüße\n",
         80,
         {"Gr\x81\xE1"
          "e"}},
        {"at most 126 characters",
         std::string(130, 'a') + "\nok\n",
         512,
         {std::string(126, 'a'), "ok"}},
        {"size - 1 below the limit", std::string(90, 'b') + "\n", 80, {std::string(79, 'b')}},
        {"erase is the terminal's",
         "jx\x7f"
         "a\n",
         80,
         {"ja"}},
        {"Ctrl-D ends a line", "abc\x04", 80, {"abc"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ForkOptions options;
        options.input = Input::Terminal;
        options.data = c.input;
        ForkedRun run = run_forked(
            [&] {
                for (std::size_t i = 0; i < c.lines.size(); ++i) print_line(c.size);
                termios mode;
                tcgetattr(0, &mode);
                // Both bits are compared, as a plain test for non-zero would accept one alone.
                // "ok" thus shows that line editing and echo are on after the last read.
                if ((mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO)) stream_puts(std_out, "ok");
            },
            options);
        std::string expected;
        // Standard output is no terminal: each line gets its line feed there.
        for (const std::string& line : c.lines) expected += "\n" + line_result(line);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(escape(expected + "ok"), escape(run.out));
    }
}

TEST(ReadLine, EndOfTerminalInputIsFatal) {
    ForkOptions options;
    options.input = Input::Terminal;
    // Ctrl-D on an empty line makes the terminal report the end of the input; after "abc" it hands
    // over the three characters instead.
    options.data = "\x04";
    ForkedRun run = run_forked([] { print_line(80); }, options);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(READ_FATAL, run.out);
}

TEST(ReadKey, RedirectedKeysAreBytesOfStandardInput) {
    struct Case {
        const char* name;
        Input input;
        std::string data;
        std::string keys;  // printed as "%02X " each
        int status;
    };
    // "üj" is three bytes in the file, C3 BC 6A, but two keys: 81 and 6A. In the last case the
    // first key succeeds and the second read ends the run.
    const Case cases[] = {
        {"two keys from a file", Input::File, "jn", "6A 6E ", 0},
        {"two keys from a pipe", Input::Pipe, "jn", "6A 6E ", 0},
        {"a UTF-8 key", Input::File, "üj", "81 6A ", 0},
        {"an empty file", Input::File, "", "", 2},
        {"an empty pipe", Input::Pipe, "", "", 2},
        {"the null device", Input::Null, "", "", 2},
        {"the file ends after one key", Input::File, "j", "6A ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForkOptions options;
        options.input = c.input;
        options.data = c.data;
        ForkedRun run = run_forked(
            [] {
                // Printing each key before reading the next shows which read met the end of the
                // input.
                for (int i = 0; i < 2; ++i) stream_printf(std_out, "%02X ", read_key());
            },
            options);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.keys + (c.status ? READ_FATAL : ""), run.out);
    }
}

TEST(ReadKey, BytesReadAheadByALineStillCount) {
    // The line read takes the whole file into the stream's buffer; the
    // key that follows is in the buffer, not at the file's position.
    ForkOptions options;
    options.data = "ja\nk";
    ForkedRun run = run_forked(
        [] {
            print_line(80);
            stream_printf(std_out, "%c", read_key());
        },
        options);
    // A key read straight from the descriptor would find the file used up and end the run with
    // status 2.
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("2:ja|k", run.out);
}

TEST(ReadKey, TerminalKeyAfterDiscardingTypedAhead) {
    ForkOptions options;
    options.input = Input::Terminal;
    options.data = "x";  // typed ahead
    options.drive = [](const ChildView& v) {
        // Without this wait the ü could arrive before the discard and be thrown away with the x,
        // leaving read_key without a key.
        ASSERT_TRUE(wait_for_key_mode(v));
        type_keys(v, "ü");
    };
    ForkedRun run = run_forked(
        [] {
            // The two bytes C3 BC typed by the parent must come back as the one key 81. The mode
            // is looked at after the return, when line editing and echo have to be on again.
            int key = read_key();
            termios mode;
            tcgetattr(0, &mode);
            stream_printf(std_out, "%02X %s", key,
                          (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) ? "restored" : "raw");
        },
        options);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("81 restored", run.out);
}

TEST(PrintDirect, FollowsWhatTheStreamHeldInUtf8) {
    ForkedRun run = run_forked([] {
        stream_puts(std_out, "vorher ");
        // The text is in code page 437 here and must reach the file as UTF-8, behind "vorher " and
        // with its CR kept.
        print_direct("Gerät\r\n"_cp);
    });
    EXPECT_EQ("vorher Gerät\r\n", run.out);
}

// What print_comment and print_string write, raw.
std::string printed(const std::function<void()>& print) {
    TempDir dir;
    std::string path = dir.file("out");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Kept and put back at the end, because this runs in the test process, where later tests use
    // the same run_state.
    Stream* saved = run_state.msg_stream;
    run_state.msg_stream = stream_adopt(fd, STREAM_WRITE, "X");
    print();
    // Closed before the file is read, since text may still be waiting in the stream's buffer.
    stream_close(run_state.msg_stream);
    run_state.msg_stream = saved;
    return read_file(path);
}

TEST(PrintComment, FiltersControlBytesUnlessAnsiIsAllowed) {
    // Escape, 01 and 1F turn into question marks; tab, CR, LF, 7F and 84 pass. Just the escape
    // byte is replaced, so "[1m" stays as plain text.
    const char* comment = "a\x1b[1mb\tc\r\nd\x7f\x84\x01\x1f";
    run_settings = {};
    EXPECT_EQ(escape("a?[1mb\tc\r\nd\x7f\x84??"), escape(printed([&] { print_comment(comment); })));
    run_settings.ansi_comments = 1;
    EXPECT_EQ(escape(comment), escape(printed([&] { print_comment(comment); })));
    // No child shields the settings here, so ansi_comments must not stay set for later tests.
    run_settings = {};
}

TEST(PrintString, PrintsTheTextAsItIs) {
    // The percent signs show that the text is not used as a format, and 84 stays one byte because
    // this stream does not convert to UTF-8.
    EXPECT_EQ("50% %s\x84", printed([] { print_string("50% %s\x84"); }));
}

}  // namespace
