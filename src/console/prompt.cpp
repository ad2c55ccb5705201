// Placeholder: replaced by the module's implementation.
#include "console/prompt.h"

#include <cstdlib>

int ask_yes_no(int, const char*) { std::abort(); }
int read_line(char*, int) { std::abort(); }
void flush_keys() {}
int read_key() { std::abort(); }
void check_stdin() {}
void print_direct(const char*) {}
void uppercase_bytes(char*, std::size_t) {}
void uppercase_name(char*) {}
void trim_blanks(char*) {}
void print_comment(const char*) {}
void print_char(int) {}
void print_string(const char*) {}
