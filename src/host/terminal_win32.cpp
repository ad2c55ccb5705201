#include "host/terminal.h"

#include <windows.h>

#include <iterator>

// The console's input mode before the program changed it. Written only
// while no mode is in force; the control handler reads it once `saved`
// says the copy is complete.
static DWORD saved_mode = 0;
static volatile LONG saved = 0;

// What a read of the console gave and no read of the program has taken yet:
// the rest of a line, or lines typed ahead. Thrown away with what was typed
// ahead.
static wchar_t unread[128];
static DWORD unread_count = 0, unread_at = 0;
// One unit a read in key mode: what was typed after the key stays in the
// console for the discard before the next question.
static bool reading_keys = false;
// A line read without echo: the console shows not even its end.
static bool hiding_line = false;
// The UTF-8 bytes of a character that the last read had no room for.
static char held[4];
static int held_count = 0, held_at = 0;

static void discard_read_ahead() {
    unread_at = unread_count;
    held_at = held_count;
}

static bool console_mode(DWORD handle_id, DWORD* mode) {
    return GetConsoleMode(GetStdHandle(handle_id), mode) != 0;
}

bool stdin_is_terminal() {
    DWORD mode;
    return console_mode(STD_INPUT_HANDLE, &mode);
}

bool stdout_is_terminal() {
    DWORD mode;
    return console_mode(STD_OUTPUT_HANDLE, &mode);
}

void enter_terminal_mode(TerminalMode kind) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    reading_keys = kind == TerminalMode::key;
    hiding_line = kind == TerminalMode::secret_line;
    if (reading_keys) discard_read_ahead();
    if (!GetConsoleMode(in, &mode)) return;
    if (!saved) {
        saved_mode = mode;
        saved = 1;
    }
    // Ctrl-C stays a signal in every mode: it must reach the break handler.
    mode |= ENABLE_PROCESSED_INPUT;
    if (kind == TerminalMode::key) {
        mode &= ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
        // A key typed before the question must not be its answer.
        FlushConsoleInputBuffer(in);
    } else if (kind == TerminalMode::secret_line) {
        mode |= ENABLE_LINE_INPUT;
        mode &= ~DWORD(ENABLE_ECHO_INPUT);
    } else {
        mode |= ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    }
    SetConsoleMode(in, mode);
}

void discard_typed_ahead() {
    discard_read_ahead();
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

void leave_terminal_mode() {
    reading_keys = hiding_line = false;
    if (!saved) return;
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
    saved = 0;
}

void restore_terminal_at_once() {
    if (saved) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
}

// A terminal shows the end of a line that it does not echo, so that what
// follows the question starts on a line of its own; so does the screen here,
// wherever standard output goes.
static void show_line_end() {
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return;
    DWORD put;
    WriteConsoleW(screen, L"\r\n", 2, &put, nullptr);
    CloseHandle(screen);
}

// The next UTF-16 unit typed, from what a read of the console left or from
// a new read: in line mode as much as the console hands over (a line comes
// once Enter is pressed, at once or in pieces), in key mode one unit.
// 1, or TERMINAL_INTERRUPTED or TERMINAL_FAILED.
static long next_unit(HANDLE in, wchar_t* unit) {
    if (unread_at == unread_count) {
        DWORD got = 0;
        unread_at = unread_count = 0;
        if (!ReadConsoleW(in, unread, reading_keys ? 1 : DWORD(std::size(unread)), &got, nullptr))
            return GetLastError() == ERROR_OPERATION_ABORTED ? TERMINAL_INTERRUPTED
                                                             : TERMINAL_FAILED;
        if (got == 0) return TERMINAL_INTERRUPTED;  // Ctrl-C ends the read with nothing
        unread_count = got;
    }
    *unit = unread[unread_at++];
    return 1;
}

// The UTF-8 bytes of the next character typed: CRs dropped, a pair of
// surrogates joined. Its length, or 0 for Ctrl-Z, or TERMINAL_INTERRUPTED
// or TERMINAL_FAILED.
static long next_character(HANDLE in, char* utf8) {
    wchar_t wide[2];
    do {
        long got = next_unit(in, &wide[0]);
        if (got < 0) return got;
    } while (wide[0] == L'\r');  // the line ends in CR LF; the LF is kept
    if (wide[0] == 0x1A) return 0;
    int units = 1;
    if (wide[0] >= 0xD800 && wide[0] < 0xDC00) {
        if (next_unit(in, &wide[1]) < 0) return TERMINAL_FAILED;
        if (wide[1] >= 0xDC00 && wide[1] < 0xE000)
            units = 2;
        else
            --unread_at;  // a lone half becomes U+FFFD; the unit after it stays
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, 4, nullptr, nullptr);
    return bytes > 0 ? long(bytes) : TERMINAL_FAILED;
}

long read_terminal(char* buffer, std::size_t n) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::size_t out = 0;
    while (out < n) {
        // A character that did not fit into the last read comes first.
        if (held_at == held_count) {
            long got = next_character(in, held);
            if (got < 0) return got;
            if (got == 0) {
                // Ctrl-Z ends the line where it stands; what follows it up to
                // the line's end belongs to no answer.
                wchar_t rest = 0;
                while (!reading_keys && rest != L'\n' && next_unit(in, &rest) > 0) {
                }
                break;
            }
            held_at = 0;
            held_count = int(got);
        }
        // A key's bytes all fit: n is at least 4.
        while (out < n && held_at < held_count) buffer[out++] = held[held_at++];
        if (buffer[out - 1] == '\n') {
            if (hiding_line) show_line_end();
            break;
        }
        if (reading_keys) break;
    }
    return long(out);
}
