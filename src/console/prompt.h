#pragma once
// Questions and keyboard input: the yes/no prompt, line and key input, the
// uppercase rule, trimming, and the printing of comments and characters.
#include <cstddef>

inline constexpr int ANSWER_MAX = 80;

// 1 yes, 0 no; does not return for ABBRUCH. A non-zero query type admits
// GLOBAL (which sets yes_all) and the long answer list.
int ask_yes_no(int query_type, const char* text);
// Reads one line (at most size - 1 characters kept, the rest of the line
// dropped); the end of input is fatal. Returns the characters stored.
int read_line(char* buffer, int size);
void flush_keys();
int read_key();  // one key without echo, after check_stdin
void check_stdin();
void print_direct(const char* text);  // straight to the terminal, bypassing msg_stream
void uppercase_bytes(char* buffer, std::size_t n);
void uppercase_name(char* name);
void trim_blanks(char* text);
void print_comment(const char* text);
void print_char(int c);
void print_string(const char* text);
