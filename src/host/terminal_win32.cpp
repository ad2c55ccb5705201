#include "host/terminal.h"

#include <windows.h>

// The console's input mode before the program changed it. Written only
// while no mode is in force; the control handler reads it once `saved`
// says the copy is complete.
static DWORD saved_mode = 0;
static volatile LONG saved = 0;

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
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

void leave_terminal_mode() {
    if (!saved) return;
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
    saved = 0;
}

void restore_terminal_at_once() {
    if (saved) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_mode);
}

long read_terminal(char* buffer, std::size_t n) {
    // The console gives UTF-16, one character a read here (two for a pair
    // of surrogates), turned into UTF-8 (at most 4 bytes); a line ends in
    // CR LF, of which the LF is kept.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t wide[2];
    DWORD got = 0;
    do {
        if (!ReadConsoleW(in, wide, 1, &got, nullptr))
            return GetLastError() == ERROR_OPERATION_ABORTED ? TERMINAL_INTERRUPTED
                                                             : TERMINAL_FAILED;
        if (got == 0) return TERMINAL_INTERRUPTED;  // Ctrl-C ends the read with nothing
    } while (wide[0] == L'\r');
    if (wide[0] == 0x1A) return TERMINAL_END;  // Ctrl-Z
    if (wide[0] >= 0xD800 && wide[0] < 0xDC00) {
        if (!ReadConsoleW(in, wide + 1, 1, &got, nullptr) || got == 0) return TERMINAL_FAILED;
        got = 2;
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, int(got), buffer, int(n), nullptr, nullptr);
    return bytes > 0 ? long(bytes) : TERMINAL_FAILED;
}
