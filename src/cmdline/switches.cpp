#include "cmdline/switches.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "cmdline/run_settings.h"
#include "fs/dos_path.h"
#include "fs/file_settings.h"
#include "fs/stream.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

static_assert(sizeof SWITCH_LETTERS == sizeof SWITCH_MAX_DIGITS);

namespace {

char switch_char = 0;  // 0 until the first switch group fixes '-' or '/'
bool switches_ended = false;
// The words of the comment's command line; the settings point into it.
char comment_line_buffer[COMMENT_LINE_MAX + 1];
// While the comment's command line is parsed: its target directory and W
// file come from the archive, not from the user.
static bool words_from_archive = false;
// Settling puts this into an empty list; it must be writable like a word.
char all_files_spec[] = "*.*";

using Field = int16_t RunSettings::*;

// The field each letter of SWITCH_LETTERS sets, at the same position.
constexpr Field SWITCH_FIELDS[] = {
    &RunSettings::ansi_comments,            // A
    &RunSettings::ask_directory,            // B
    &RunSettings::skip_time_check,          // C
    &RunSettings::check_space,              // D
    &RunSettings::extract_no_paths,         // E
    &RunSettings::freshen,                  // F
    &RunSettings::garble,                   // G
    &RunSettings::show_help,                // H
    &RunSettings::progress_mode,            // I
    &RunSettings::clear_readonly,           // J
    &RunSettings::ignore_comment_switches,  // K
    &RunSettings::cmd_list,                 // L
    &RunSettings::new_only,                 // N
    &RunSettings::match_path,               // P
    &RunSettings::repair_mode,              // R
    &RunSettings::no_share,                 // S
    &RunSettings::cmd_test,                 // T
    &RunSettings::update,                   // U
    &RunSettings::cmd_verbose,              // V
    &RunSettings::write_one_file,           // W
    &RunSettings::cmd_extract,              // X
    &RunSettings::yes_all,                  // Y
    &RunSettings::z_flag,                   // Z
    &RunSettings::show_help,                // ?
    &RunSettings::volume_flag,              // #
    &RunSettings::debug_on,                 // &
    &RunSettings::redirect_mode,            // *
    &RunSettings::extract_label,            // $
};
static_assert(std::size(SWITCH_FIELDS) == sizeof SWITCH_LETTERS - 1);

constexpr Field Z_FIELDS[] = {
    &RunSettings::yes_append,     &RunSettings::yes_mkdir,       &RunSettings::yes_space,
    &RunSettings::yes_continue,   &RunSettings::yes_new_name,    &RunSettings::yes_overwrite,
    &RunSettings::flush_keyboard, &RunSettings::yes_next_volume,
};
static_assert(std::size(Z_FIELDS) == sizeof Z_LETTERS - 1);

// Position of c in letters, or -1. strchr would find the terminator for 0.
int letter_index(const char* letters, char c) {
    if (c == 0) return -1;
    const char* p = std::strchr(letters, c);
    return p ? int(p - letters) : -1;
}

void toggle(int16_t& field) {
    field = field == 0 ? 1 : 0;
}

// Words from the host name DOS paths: its '/' separators become '\\'.
void to_dos_separators(char* text) {
    for (; *text; ++text)
        if (*text == '/') *text = '\\';
}

// The unsigned decimal number at the start of text: leading white space
// skipped, a minus sign or no digits give 0, values beyond 32 bits saturate.
// *after is set to the first character behind the digits.
uint32_t read_number(const char* text, const char** after) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + uint64_t(*text - '0');
        if (value > UINT32_MAX) value = uint64_t(UINT32_MAX) + 1;  // stays saturated
    }
    *after = text;
    if (negative) return 0;
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A value letter with its value, the rest of the word.
void apply_value(char letter, char* word, char* rest) {
    RunSettings& s = run_settings;
    const char* after = nullptr;
    switch (letter) {
        case 'G':
            s.garble = 1;
            s.password = rest;
            break;
        case '&':
            s.debug_on = 1;
            s.debug_letters = rest;
            break;
        case '$':
            if (!is_ascii_letter(rest[0]) || (rest[1] != 0 && (rest[1] != ':' || rest[2] != 0)))
                report_fatal(fatal::bad_option, word);
            s.extract_label = 1;
            s.label_drive = ascii_upper(rest[0]);
            break;
        case 'W':
            s.write_one_file = 1;
            to_dos_separators(rest);
            if (words_from_archive) confine_to_current(rest);
            s.one_file_name = rest;
            break;
        case 'D':
            s.check_space = 1;
            s.space_reserve = read_number(rest, &after);
            if (*after == 'K' || *after == 'k') s.space_reserve *= 1000u;
            break;
        case '#':
            s.start_volume = uint16_t(read_number(rest, &after));
            break;
        case 'Z':
            parse_z_letters(rest);
            break;
    }
}

}  // namespace

void reset_switch_parser() {
    switch_char = 0;
    switches_ended = false;
}

bool has_value(const char* rest) {
    return rest[0] != 0 && std::strcmp(rest, "+") != 0 && std::strcmp(rest, "-") != 0;
}

bool is_switch(const char* word) {
    if (switches_ended) return false;
    if (switch_char != 0) return word[0] == switch_char;
    if (word[0] != '-' && word[0] != '/') return false;
    switch_char = word[0];
    return true;
}

void parse_switch_group(char* word) {
    if (word[0] != 0 && word[1] == word[0] && word[2] == 0) {
        switches_ended = true;
        return;
    }
    char* p = word[0] ? word + 1 : word;
    while (*p) {
        char letter = ascii_upper(*p);
        int index = letter_index(SWITCH_LETTERS, letter);
        if (index < 0) report_fatal(fatal::bad_option, word);
        char* rest = p + 1;
        if (letter == '$' && words_from_archive) run_settings.label_from_archive = true;
        if (has_value(rest) && std::strchr("G&$WD#Z", letter)) {
            apply_value(letter, word, rest);
            return;
        }
        int16_t& field = run_settings.*SWITCH_FIELDS[index];
        char next = *rest;
        if (next == '+') {
            field = 1;
            ++rest;
        } else if (next == '-') {
            field = 0;
            ++rest;
        } else if (next >= '0' && next <= '3') {
            if (next > SWITCH_MAX_DIGITS[index] && !debug_letter('s'))
                report_fatal(fatal::bad_option, word);
            field = int16_t(next - '0' + 1);
            ++rest;
        } else {
            toggle(field);
        }
        p = rest;
    }
}

void parse_z_letters(const char* letters) {
    for (const char* p = letters; *p;) {
        int index = letter_index(Z_LETTERS, ascii_upper(*p));
        if (index < 0) report_fatal(fatal::bad_option, letters);
        int16_t& field = run_settings.*Z_FIELDS[index];
        ++p;
        if (*p == '+') {
            field = 1;
            ++p;
        } else if (*p == '-') {
            field = 0;
            ++p;
        } else {
            toggle(field);
        }
    }
}

void handle_argument(char* word) {
    // Some hosts pass empty arguments; a word without characters says nothing.
    if (word[0] == 0) return;
    if (is_switch(word)) {
        parse_switch_group(word);
        return;
    }
    to_dos_separators(word);
    RunSettings& s = run_settings;
    std::size_t length = std::strlen(word);
    char last = word[length - 1];
    if (s.file_spec_count == 0 && s.target_dir[0] == 0 && (last == '\\' || last == ':')) {
        // The archive may choose a directory below the current one, never
        // a place of its own choosing elsewhere.
        if (words_from_archive) {
            confine_to_current(word);
            length = std::strlen(word);
        }
        if (length >= sizeof s.target_dir) length = sizeof s.target_dir - 1;
        std::memcpy(s.target_dir, word, length);
        s.target_dir[length] = 0;
        return;
    }
    if (s.file_spec_count >= MAX_FILE_SPECS) report_fatal(fatal::argument_overflow);
    if (words_from_archive) s.specs_from_archive |= uint64_t(1) << s.file_spec_count;
    s.file_specs[s.file_spec_count++] = word;
}

const char* parse_comment_line(const char* comment) {
    if (comment[0] != ')' || comment[1] != ')') return comment;
    const char* p = comment + 2;
    int n = 0;
    while (n < COMMENT_LINE_MAX && p[n] != 0 && p[n] != '\n') {
        comment_line_buffer[n] = p[n] == ' ' ? 0 : p[n];
        ++n;
    }
    comment_line_buffer[n] = 0;
    const char* resume = p + n;
    if (*resume == '\n') ++resume;
    words_from_archive = true;
    for (int i = 0; i < n;) {
        if (comment_line_buffer[i] == 0) {
            ++i;
            continue;
        }
        char* word = comment_line_buffer + i;
        i += int(std::strlen(word));
        handle_argument(word);
    }
    words_from_archive = false;
    return resume;
}

void settle_settings() {
    RunSettings& s = run_settings;
    file_settings = {s.no_share != 0, s.clear_readonly != 0};
    if (s.redirect_mode != 0) reopen_std_out("NUL");
    // The program's path, the target directory and the W file keep the
    // spelling they were given: the host keeps case, and every comparison of
    // names is made on their upper-case forms.
    if (s.write_one_file && (!s.one_file_name || s.one_file_name[0] == 0))
        report_fatal(fatal::missing_spec, "-jw");
    if (s.garble && s.password[0] == 0) report_fatal(fatal::no_password);
    if (s.file_spec_count == 0) s.file_specs[s.file_spec_count++] = all_files_spec;
    if (s.repair_mode != 0) run_state.keep_partial_output = true;
    if (s.extract_label && s.label_drive == 0 && s.target_dir[0] != 0 && s.target_dir[1] == ':')
        s.label_drive = ascii_upper(s.target_dir[0]);

    // The first command letter in this order wins; none extracts with paths.
    if (s.extract_no_paths) {
        s.command = 'X';
        s.strip_paths = true;
    } else if (s.cmd_extract) {
        s.command = 'X';
    } else if (s.cmd_list) {
        s.command = 'L';
    } else if (s.cmd_test) {
        s.command = 'T';
    } else if (s.cmd_verbose) {
        s.command = 'L';
        s.verbose_list = true;
    } else {
        s.command = 'X';
    }
}
