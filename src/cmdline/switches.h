#pragma once
// The switch parser: words into RunSettings, the command line stored in the
// archive comment, the settling step, and the help text.

void reset_switch_parser();  // switch character not yet fixed, switches not ended
void handle_argument(char* word);
bool is_switch(const char* word);
void parse_switch_group(char* word);
void parse_z_letters(const char* letters);
bool has_value(const char* rest);
// Applies a leading "))" line of the comment; returns where the comment to
// show begins.
const char* parse_comment_line(const char* comment);
void settle_settings();
void print_help();
