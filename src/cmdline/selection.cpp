#include "cmdline/selection.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/text.h"

NameStore selection_list;
int16_t spec_stored[MAX_FILE_SPECS];

namespace {

constexpr int WORK_SIZE = 512;  // the work buffers of a name and of a list-file line

// Names longer than a work buffer are cut to it, so that a long command-line
// pattern cannot run past the buffer it is copied into.
void copy_bounded(char* buffer, const char* text) {
    std::size_t n = std::strlen(text);
    if (n >= WORK_SIZE) n = WORK_SIZE - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

bool grow(NameStore* store) {
    int step = store->limit / 8;
    if (step > 1024) step = 1024;
    // A store with a limit below 8 would otherwise never grow and its first
    // name would land outside the table.
    if (step < 1) step = 1;
    int room = store->limit - store->count;
    int capacity = store->count + (step < room ? step : room);
    auto* names =
        static_cast<char**>(std::realloc(store->names, std::size_t(capacity) * sizeof(char*)));
    if (!names) return false;
    store->names = names;
    if (store->use_sums) {
        auto* sums = static_cast<uint8_t*>(std::realloc(store->sums, std::size_t(capacity)));
        if (!sums) return false;  // the larger name table is kept; the capacity is not
        store->sums = sums;
    }
    store->capacity = int16_t(capacity);
    return true;
}

bool no_memory_for(const char* name) {
    stream_printf(run_state.msg_stream, "Nicht genügend Speicher um %s zu speichern\n"_cp, name);
    return false;
}

// Reads one line like the C library's fgets: at most size - 1 characters,
// the line feed kept. False at the end of the data before any character.
bool read_list_line(Stream* s, char* buffer, int size) {
    int n = 0;
    while (n < size - 1) {
        int c = stream_getc(s);
        if (c < 0) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return n > 0;
}

// A list-file line comes from the host: UTF-8 and '/' separators.
void line_from_host(char* line) {
    std::string text = utf8_to_cp437(line);
    for (char& c : text)
        if (c == '/') c = '\\';
    copy_bounded(line, text.c_str());  // never longer than the line it came from
}

// Stores the lines of one list file; false when the store refused a name.
// One that the archive's comment names is not opened: the archive would
// choose a file of the user's to read (or a device or FIFO that never ends).
bool store_list_file(const char* spec, bool from_archive) {
    const char* file_name = spec + 1;
    if (file_name[0] == 0) report_fatal(fatal::missing_spec, spec);
    if (from_archive) report_fatal(fatal::cannot_open, file_name);
    Stream* list = open_or_fail(file_name, "r");
    char line[WORK_SIZE];
    bool ok = true;
    while (ok && read_list_line(list, line, sizeof line)) {
        strip_newline(line);
        line_from_host(line);
        trim_blanks(line);
        if (line[0] != 0) ok = store_spec(line, nullptr);
    }
    close_stream(list);
    return ok;
}

}  // namespace

void init_name_store(NameStore* store, int limit, bool use_sums) {
    *store = {};
    store->limit = int16_t(limit);
    store->use_sums = use_sums;
}

bool add_name(NameStore* store, const char* name, int* counter) {
    if (store->count >= store->limit) {
        stream_printf(run_state.msg_stream, "Namensbegrenzung von %d bei %s überschritten\n"_cp,
                      int(store->limit), name);
        return false;
    }
    if (store->use_sums && find_name(store, name) != 0) {
        if (counter) ++*counter;
        return true;
    }
    if (store->count >= store->capacity && !grow(store)) return no_memory_for(name);
    std::size_t size = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (!copy) return no_memory_for(name);
    std::memcpy(copy, name, size);
    store->names[store->count] = copy;
    if (store->use_sums) store->sums[store->count] = name_sum(name);
    ++store->count;
    if (counter) ++*counter;
    return true;
}

int find_name(const NameStore* store, const char* name) {
    uint8_t sum = name_sum(name);
    for (int i = 0; i < store->count; ++i)
        if ((!store->sums || store->sums[i] == sum) && std::strcmp(store->names[i], name) == 0)
            return i + 1;
    return 0;
}

void get_name(const NameStore* store, int position, char* buffer) {
    copy_bounded(buffer, store->names[position]);
}

uint8_t name_sum(const char* name) {
    uint8_t sum = 0;
    for (; *name; ++name) sum = uint8_t(sum + uint8_t(*name));
    return sum;
}

bool store_spec(const char* text, int* counter) {
    std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (!copy) return no_memory_for(text);
    std::memcpy(copy, text, size);
    poll_console();
    uppercase_name(copy);
    bool ok = add_name(&selection_list, copy, counter);
    std::free(copy);
    return ok;
}

void build_selection() {
    poll_console();
    for (int i = 0; i < run_settings.file_spec_count; ++i) {
        const char* spec = run_settings.file_specs[i];
        if (spec[0] == LIST_FILE_CHAR) {
            // Opening the list file counts as storing it, whatever it holds.
            spec_stored[i] = 1;
            if (!store_list_file(spec, run_settings.specs_from_archive >> i & 1)) return;
        } else {
            int counter = 0;
            if (!store_spec(spec, &counter)) return;
            spec_stored[i] = int16_t(counter);
        }
    }
}

int split_path(const char* path, char* directory, char* name) {
    int length = 0;
    for (int i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == ':') length = i + 1;
    if (directory) {
        std::memcpy(directory, path, std::size_t(length));
        directory[length] = 0;
    }
    if (name) std::strcpy(name, path + length);
    return length;
}

bool wildcard_match(const char* name, const char* pattern) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* n = name;
    const char* p = pattern;
    while (*p) {
        if (*p == '*') {
            while (*n && *n != '.') ++n;
            while (*p && *p != '.') ++p;
        } else if (*p == '?') {
            if (*n && *n != '.') ++n;
            ++p;
        } else if (*p == '.' && *n == 0) {
            ++p;
        } else {
            if (ascii_upper(*n) != ascii_upper(*p)) return false;
            ++n;
            ++p;
        }
    }
    return *n == 0;
}

int match_selection() {
    char entry[WORK_SIZE];
    char spec[WORK_SIZE];
    copy_bounded(entry, entry_header.entry_name);
    // Stored names keep their case; the patterns were stored upper-cased,
    // so both sides are compared in their upper-case forms.
    uppercase_name(entry);
    int e = split_path(entry, nullptr, nullptr);
    for (int i = 0; i < selection_list.count; ++i) {
        get_name(&selection_list, i, spec);
        int s = split_path(spec, nullptr, nullptr);
        bool selects;
        if (run_settings.match_path == 2) {
            // Prefix mode: the pattern's name part matches the first
            // component below its directory, so it selects a whole subtree.
            selects = std::strncmp(spec, entry, std::size_t(s)) == 0;
            if (selects) {
                char component[WORK_SIZE];
                // The equal prefix means entry holds at least s characters.
                const char* start = entry + s;
                std::size_t n = std::strcspn(start, "\\");
                std::memcpy(component, start, n);
                component[n] = 0;
                selects = wildcard_match(component, spec + s);
            }
        } else if (run_settings.match_path == 0 && s == 0) {
            selects = wildcard_match(entry + e, spec);
        } else {
            selects = s == entry_header.name_start &&
                      std::strncmp(spec, entry, std::size_t(e)) == 0 &&
                      wildcard_match(entry + e, spec + s);
        }
        if (selects) return i + 1;
    }
    return 0;
}

void strip_newline(char* text) {
    std::size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = 0;
}

void report_missing_specs() {
    for (int i = 0; i < run_settings.file_spec_count; ++i) {
        const char* spec = run_settings.file_specs[i];
        if (spec_stored[i] != 0 || std::strcmp(spec, "...") == 0) continue;
        stream_printf(run_state.msg_stream, "Kann %s nicht finden\n", spec);
        count_error(1);
    }
}
