#pragma once
// Questions and keyboard input: the yes/no prompt, line and key input, and
// the printing of comments and characters.
#include <cstddef>

inline constexpr int ANSWER_MAX = 80;

// 1 yes, 0 no; does not return for ABBRUCH. A non-zero query type admits
// GLOBAL (which sets yes_all) and the long answer list.
int ask_yes_no(int query_type, const char* text);
// Reads one line, typed (UTF-8) and stored in code page 437: at most
// size - 1 characters are kept (126 on a terminal), the rest of the line is
// dropped. A last line without a line feed is still a line; the end of input
// before a line is fatal. Returns the characters stored.
int read_line(char* buffer, int size);
// The same from a terminal, not shown as it is typed (a password); 0 when
// standard input is no terminal.
int read_secret_line(char* buffer, int size);
void flush_keys();  // a terminal only: input from a file is never thrown away
int read_key();     // one key without echo, after check_stdin; 0..255
// Fatal when standard input can give nothing more: the null device, or a
// file at its end.
void check_stdin();
// Straight to descriptor 1, after what standard output holds.
void print_direct(const char* text);
void print_comment(const char* text);
void print_char(int c);
void print_string(const char* text);
