#pragma once
// The switch parser: words into RunSettings, the command line stored in the
// archive comment, the settling step, and the help text.

inline constexpr char SWITCH_LETTERS[] = "ABCDEFGHIJKLNPRSTUVWXYZ?#&*$";
// The highest digit each letter of SWITCH_LETTERS takes, at the same position.
inline constexpr char SWITCH_MAX_DIGITS[] = "1000000020000010000000000010";
// The -z letters, in the order of their flags in RunSettings.
inline constexpr char Z_LETTERS[] = "ACKMNORV";
inline constexpr int COMMENT_LINE_MAX = 80;

void reset_switch_parser();  // switch character not yet fixed, switches not ended
// Classifies one word (code page 437, writable, alive for the whole run) and
// applies it: a switch group, the target directory or a file pattern.
void handle_argument(char* word);
bool is_switch(const char* word);  // may fix the switch character
void parse_switch_group(char* word);
void parse_z_letters(const char* letters);
bool has_value(const char* rest);  // not empty, and not exactly "+" or "-"
// Applies a leading "))" line of the comment; returns where the comment to
// show begins.
const char* parse_comment_line(const char* comment);
void settle_settings();
void print_help();
