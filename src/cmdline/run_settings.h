#pragma once
// What this run was asked to do. The switch parser (cmdline/switches.cpp)
// fills it in from the command line and from the command line stored in the
// archive comment, settle_settings derives the command; everything else
// only reads it, apart from yes_all (the answer GLOBAL), target_dir (the
// installation-directory question) and start_volume (once applied).
//
// Switch fields: 0 off, 1 on, 2.. a level (a letter with digit d gives d+1).
#include <cstdint>

inline constexpr int MAX_FILE_SPECS = 64;  // one bit each in specs_from_archive

struct RunSettings {
    int16_t ansi_comments = 0;            // A: 0 filtered, else raw; 2 = no comment, no question
    int16_t ask_directory = 0;            // B
    int16_t skip_time_check = 0;          // C
    int16_t check_space = 0;              // D
    int16_t extract_no_paths = 0;         // E
    int16_t freshen = 0;                  // F
    int16_t garble = 0;                   // G
    int16_t show_help = 0;                // H and ?
    int16_t progress_mode = 0;            // I
    int16_t clear_readonly = 0;           // J
    int16_t ignore_comment_switches = 0;  // K
    int16_t cmd_list = 0;                 // L
    int16_t new_only = 0;                 // N
    int16_t match_path = 0;               // P: 2 = prefix mode
    int16_t repair_mode = 0;              // R
    int16_t no_share = 0;                 // S
    int16_t cmd_test = 0;                 // T
    int16_t update = 0;                   // U
    int16_t cmd_verbose = 0;              // V
    int16_t write_one_file = 0;           // W
    int16_t cmd_extract = 0;              // X
    int16_t yes_all = 0;                  // Y
    int16_t z_flag = 0;                   // Z without letters: read by nothing
    int16_t volume_flag = 0;              // # without a number: read by nothing
    int16_t debug_on = 0;                 // &
    int16_t redirect_mode = 0;            // *: 1 all output to NUL, 2 fatal messages still shown
    int16_t extract_label = 0;            // $

    // The -z letters.
    int16_t yes_append = 0;       // A
    int16_t yes_mkdir = 0;        // C
    int16_t yes_space = 0;        // K: stored, read by nothing
    int16_t yes_continue = 0;     // M
    int16_t yes_new_name = 0;     // N
    int16_t yes_overwrite = 0;    // O
    int16_t flush_keyboard = 0;   // R
    int16_t yes_next_volume = 0;  // V

    // Values. The strings point into words that live for the whole run.
    const char* password = "";
    char* one_file_name = nullptr;  // uppercased in place by settling; null = empty
    uint32_t space_reserve = 0;
    uint16_t start_volume = 0;
    const char* debug_letters = "";
    char label_drive = 0;
    // The $ switch came from the comment's command line: the label then goes
    // to the target's drive, whatever drive the archive named.
    bool label_from_archive = false;
    char target_dir[512] = {};
    char* file_specs[MAX_FILE_SPECS] = {};
    int16_t file_spec_count = 0;
    // Bit i: file_specs[i] came from the comment's command line, where a
    // list file is not the archive's to name.
    uint64_t specs_from_archive = 0;

    // Derived by settle_settings.
    char command = 'X';  // 'X' extract, 'L' list, 'T' test
    bool strip_paths = false;
    bool verbose_list = false;
};
extern RunSettings run_settings;

// The defaults of every setting: these, the file services' and the
// switch parser's, and no file pattern stored.
void reset_settings();
// True when the debug letters are in force and contain `letter`.
bool debug_letter(char letter);
