#include "console/prompt.h"

#include <cstring>
#include <string>

#include "cmdline/run_settings.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "host/fatal_messages.h"
#include "host/process.h"
#include "host/run_end.h"
#include "host/terminal.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

// The line editor of the console takes 127 bytes at most, the closing
// carriage return among them.
static constexpr int TERMINAL_LINE_MAX = 127;

// One code page 437 character is at most 4 bytes of UTF-8: this many raw
// bytes always give the characters a line can keep, so a huge line costs
// no more memory than a short one.
static std::size_t raw_bytes_for(int chars) {
    return std::size_t(chars) * 4 + 4;
}

// Keeps the first `limit` characters of a typed UTF-8 line in code page 437.
static int store_line(const std::string& raw, char* buffer, int limit) {
    std::string text = utf8_to_cp437(raw);
    int n = int(text.size()) < limit ? int(text.size()) : limit;
    std::memcpy(buffer, text.data(), std::size_t(n));
    buffer[n] = 0;
    return n;
}

static int read_terminal_line(char* buffer, int size, bool secret = false) {
    int limit = (size < TERMINAL_LINE_MAX ? size : TERMINAL_LINE_MAX) - 1;
    std::string raw;
    bool ended_by_newline = false;
    char chunk[256];
    poll_break();  // a break that came before the wait would not end it
    auto enter = secret ? enter_secret_line_mode : enter_line_mode;
    enter();
    for (;;) {
        long got = read_terminal(chunk, sizeof chunk);
        if (got < 0) {
            leave_terminal_mode();
            if (got != TERMINAL_INTERRUPTED) report_fatal(fatal::cannot_read);
            poll_break();
            enter();
            continue;
        }
        if (got == 0) {
            // End of input (Ctrl-D) on an empty line: no answer can come.
            if (raw.empty()) {
                leave_terminal_mode();
                report_fatal(fatal::cannot_read);
            }
            break;
        }
        const char* newline = static_cast<const char*>(std::memchr(chunk, '\n', std::size_t(got)));
        std::size_t take = newline ? std::size_t(newline - chunk) : std::size_t(got);
        if (raw.size() < raw_bytes_for(limit)) raw.append(chunk, take);
        if (newline) {
            ended_by_newline = true;
            break;
        }
        // A short read without a newline is a line ended by Ctrl-D.
        if (std::size_t(got) < sizeof chunk) break;
    }
    leave_terminal_mode();
    // The terminal echoed the newline of the typed line; a transcript in a
    // file, or a line ended by Ctrl-D, still needs one.
    Stream* out = run_state.msg_stream;
    if (out && (!ended_by_newline || !(out->flags & STREAM_TERMINAL))) stream_putc(out, '\n');
    return store_line(raw, buffer, limit);
}

static int read_stream_line(char* buffer, int size) {
    int c = stream_getc(std_in);
    if (c < 0) report_fatal(fatal::cannot_read);
    std::string raw;
    std::size_t cap = raw_bytes_for(size - 1);
    for (; c >= 0 && c != '\n'; c = stream_getc(std_in)) {
        // Answer files written on DOS end their lines with CR LF.
        if (c == '\r') continue;
        if (raw.size() < cap) raw.push_back(char(c));
    }
    return store_line(raw, buffer, size - 1);
}

int read_line(char* buffer, int size) {
    if (size < 1) return 0;
    if (run_state.msg_stream) stream_flush(run_state.msg_stream);
    return stdin_is_terminal() ? read_terminal_line(buffer, size) : read_stream_line(buffer, size);
}

int read_secret_line(char* buffer, int size) {
    if (!stdin_is_terminal()) return 0;
    if (std_out) stream_flush(std_out);
    return read_terminal_line(buffer, size, true);
}

// The continuation bytes a UTF-8 lead byte announces.
static int continuation_count(int lead) {
    if (lead >= 0xF0) return 3;
    if (lead >= 0xE0) return 2;
    if (lead >= 0xC0) return 1;
    return 0;
}

// The bytes of one key that the terminal gave at once, handed out one by
// one.
static char key_bytes[8];
static long key_bytes_left = 0, key_bytes_at = 0;

static int read_terminal_byte() {
    for (;;) {
        if (key_bytes_at < key_bytes_left) return uint8_t(key_bytes[key_bytes_at++]);
        long got = read_terminal(key_bytes, sizeof key_bytes);
        key_bytes_at = 0;
        key_bytes_left = got > 0 ? got : 0;
        if (got > 0) continue;
        if (got == TERMINAL_INTERRUPTED) {
            leave_terminal_mode();
            poll_break();
            enter_key_mode();
            continue;
        }
        leave_terminal_mode();
        report_fatal(fatal::cannot_read);
    }
}

static int read_stream_byte() {
    int c = stream_getc(std_in);
    if (c < 0) report_fatal(fatal::cannot_read);
    return c;
}

int read_key() {
    check_stdin();
    if (run_state.msg_stream) stream_flush(run_state.msg_stream);
    if (std_out) stream_flush(std_out);
    bool terminal = stdin_is_terminal();
    if (terminal) {
        poll_break();
        enter_key_mode();
        key_bytes_left = 0;
    }
    // A key is one character, which arrives as UTF-8.
    std::string typed(1, char(terminal ? read_terminal_byte() : read_stream_byte()));
    for (int extra = continuation_count(uint8_t(typed[0])); extra > 0; --extra)
        typed.push_back(char(terminal ? read_terminal_byte() : read_stream_byte()));
    if (terminal) leave_terminal_mode();
    return uint8_t(utf8_to_cp437(typed)[0]);
}

void flush_keys() {
    poll_console();
    // Redirected input is no keyboard: answers in a file are never thrown away.
    if (stdin_is_terminal()) discard_typed_ahead();
}

void check_stdin() {
    if (standard_input_exhausted()) report_fatal(fatal::cannot_read);
}

void print_direct(const char* text) {
    if (std_out) stream_flush(std_out);
    std::string utf8 = cp437_to_utf8(text);
    write_to_standard_output(utf8.data(), utf8.size());
}

void print_comment(const char* text) {
    // Asked for, ANSI comments reach the terminal as they are.
    Stream* out = run_state.msg_stream;
    unsigned raw = run_settings.ansi_comments && out ? unsigned(STREAM_RAW_CONTROLS) : 0u;
    if (out) out->flags |= raw;
    for (const char* p = text; *p; ++p) {
        auto b = uint8_t(*p);
        // Control bytes could drive the terminal (ANSI sequences start with ESC).
        if (run_settings.ansi_comments == 0 && b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            b = '?';
        print_char(b);
    }
    if (out) out->flags &= ~raw;
}

void print_char(int c) {
    stream_putc(run_state.msg_stream, c);
}

void print_string(const char* text) {
    stream_printf(run_state.msg_stream, "%s", text);
}

// The answer matches a word when it is the word or a beginning of it.
static bool answers(const char* answer, const char* word) {
    std::size_t n = std::strlen(answer);
    return n <= std::strlen(word) && std::strncmp(answer, word, n) == 0;
}

int ask_yes_no(int query_type, const char* text) {
    Stream* out = run_state.msg_stream;
    if (text) stream_printf(out, "%s", text);
    if (run_settings.flush_keyboard) flush_keys();
    char answer[ANSWER_MAX];
    for (;;) {
        read_line(answer, ANSWER_MAX);
        char* word = answer;
        while (*word == ' ') ++word;
        if (*word) {
            uppercase_name(word);
            if (answers(word, "?")) {
                stream_puts(out,
                            query_type != 0
                                ? "Ja, Nein, Abbruch, Immer, Überspringen, Global, Kommando? "_cp
                                : "Ja, Nein, oder Abbruch? ");
                continue;
            }
            if (answers(word, "NEIN")) return 0;
            if (answers(word, "JA")) return 1;
            if (answers(word, "ABBRUCH")) {
                // The first status of a run wins, here as everywhere.
                end_run(1);
            }
            if (query_type != 0 && answers(word, "GLOBAL")) {
                run_settings.yes_all = 1;
                return 1;
            }
        }
        flush_keys();
        print_char(7);
        stream_puts(out, "Ja, Nein, oder Abbruch? ");
    }
}
