// Placeholder: replaced by the module's implementation.
#include "cmdline/selection.h"

#include <cstdlib>

NameStore selection_list;
int16_t spec_stored[64];
void init_name_store(NameStore*, int, bool) {}
bool add_name(NameStore*, const char*, int*) { std::abort(); }
int find_name(const NameStore*, const char*) { std::abort(); }
void get_name(const NameStore*, int, char*) { std::abort(); }
uint8_t name_sum(const char*) { std::abort(); }
bool store_spec(const char*, int*) { std::abort(); }
void build_selection() {}
int match_selection() { return 1; }
bool wildcard_match(const char*, const char*) { std::abort(); }
int split_path(const char*, char*, char*) { std::abort(); }
void strip_newline(char*) {}
void report_missing_specs() {}
