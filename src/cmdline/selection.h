#pragma once
// File patterns and the selection of entries: the name store, the
// list built from the command line's patterns and list files, the
// DOS wildcard match (the shell's for Linux names), and the report of
// patterns never stored.
#include <cstdint>

#include "cmdline/run_settings.h"

inline constexpr int SELECTION_LIMIT = 16000;
inline constexpr char LIST_FILE_CHAR = '!';

// A growable table of zero-terminated names, each in an allocation of its own.
struct NameStore {
    int16_t limit = 0;
    int16_t capacity = 0;
    int16_t count = 0;
    bool use_sums = false;
    uint8_t* sums = nullptr;
    char** names = nullptr;
};
extern NameStore selection_list;
// One flag per file pattern: it was stored (or its list file opened).
extern int16_t spec_stored[MAX_FILE_SPECS];

void init_name_store(NameStore* store, int limit, bool use_sums);
bool add_name(NameStore* store, const char* name, int* counter);
int find_name(const NameStore* store, const char* name);            // position + 1, or 0
void get_name(const NameStore* store, int position, char* buffer);  // position from 0; 512 bytes
uint8_t name_sum(const char* name);
// `typed`, when given: the text as typed, with the characters that code
// page 437 lacks behind the mark (console/cp437.h). Linux names are
// matched against it.
bool store_spec(const char* text, int* counter, const char* typed = nullptr);
// A command-line word that lost characters to code page 437, and its typed
// form; kept for the run, as the word is.
void keep_typed_word(const char* word, const char* typed);
void build_selection();
int match_selection();  // 0 not selected, else position + 1 of the selecting name
bool wildcard_match(const char* name, const char* pattern);  // DOS rules, ASCII case ignored
// The shell's rules for Linux names: '*' any run of characters, dots
// included, '?' one character (a marked one too), "*.*" everything; the
// name and the pattern upper-cased alike.
bool shell_match(const char* name, const char* pattern);
int split_path(const char* path, char* directory, char* name);  // length of the directory part
void strip_newline(char* text);
void report_missing_specs();
