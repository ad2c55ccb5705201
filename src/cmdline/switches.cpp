// Placeholder: replaced by the module's implementation.
#include "cmdline/switches.h"

#include <cstdlib>

void reset_switch_parser() {}
void handle_argument(char*) { std::abort(); }
bool is_switch(const char*) { std::abort(); }
void parse_switch_group(char*) { std::abort(); }
void parse_z_letters(const char*) { std::abort(); }
bool has_value(const char*) { std::abort(); }
const char* parse_comment_line(const char* comment) { return comment; }
void settle_settings() {}
void print_help() {}
