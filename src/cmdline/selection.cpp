#include "cmdline/selection.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "fs/dos_path.h"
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

// The typed forms of the stored names that have one (the others are their
// code page 437 form), upper-cased; by position, null for none. Plain
// arrays: the stub's every template instance costs bytes.
char** typed_specs = nullptr;
int typed_spec_count = 0;
// The command-line words that have one (keep_typed_word), a list.
struct TypedWord {
    const char* word;
    char* typed;
    TypedWord* next;
};
TypedWord* typed_words = nullptr;

const char* typed_word(const char* word) {
    for (const TypedWord* t = typed_words; t; t = t->next)
        if (t->word == word) return t->typed;
    return nullptr;
}

char* copy_of(const char* text) {
    std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

// One character of a text that may carry marked ones: its length.
std::size_t char_length(const char* p) {
    std::size_t k = marked_length(reinterpret_cast<const uint8_t*>(p), strnlen(p, 5));
    return k ? k + 1 : 1;
}

// Upper-cases the code page 437 characters; marked ones stay as they are.
void uppercase_marked(char* text) {
    for (char* p = text; *p; p += char_length(p))
        if (char_length(p) == 1) *p = char(cp437_upper(uint8_t(*p)));
}

// The current entry's Linux name as the patterns see it: the characters of
// its host name that code page 437 lacks marked, upper-cased.
void linux_form(char* out, std::size_t size) {
    const EntryHeader& h = entry_header;
    std::string_view host;
    if (h.posix.host_name[0] && host_name_spells(h.posix.host_name, h.entry_name))
        host = h.posix.host_name;
    std::size_t i = 0, n = 0;
    for (const char* p = h.entry_name; *p && n + 6 < size; ++p) {
        char32_t u = i < host.size() ? next_code_point(host, &i) : 0;
        if (*p == '_' && u >= 0x80 && carried_as_utf8(u))
            n += put_character(u, out + n);
        else
            out[n++] = *p;
    }
    out[n] = 0;
    uppercase_marked(out);
}

// The length of a Linux path's directory part: a ':' is no drive there.
int linux_directory_length(const char* path) {
    const char* last = std::strrchr(path, '\\');
    return last ? int(last - path + 1) : 0;
}  // the work buffers of a name and of a list-file line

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

// A list-file line comes from the host: UTF-8 and '/' separators. Its
// typed form, with what code page 437 lacks marked, goes to `typed`,
// which holds five times a line.
void line_from_host(char* line, char* typed) {
    std::string marked = utf8_to_marked(line);
    std::memcpy(typed, marked.c_str(), marked.size() + 1);
    std::string text = utf8_to_cp437(line);
    copy_bounded(line, text.c_str());  // never longer than the line it came from
    for (char* t : {line, typed})
        for (char* c = t; *c; ++c)
            if (*c == '/') *c = '\\';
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
    char typed[5 * WORK_SIZE];
    bool ok = true;
    while (ok && read_list_line(list, line, sizeof line)) {
        strip_newline(line);
        line_from_host(line, typed);
        trim_blanks(line);
        trim_blanks(typed);
        if (line[0] != 0) ok = store_spec(line, nullptr, typed);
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

void keep_typed_word(const char* word, const char* typed) {
    auto* t = static_cast<TypedWord*>(std::malloc(sizeof(TypedWord)));
    char* copy = copy_of(typed);
    if (!t || !copy) {
        std::free(t);
        std::free(copy);
        return;  // matched by its code page 437 form, as without
    }
    for (char* c = copy; *c; ++c)
        if (*c == '/') *c = '\\';
    *t = {word, copy, typed_words};
    typed_words = t;
}

bool store_spec(const char* text, int* counter, const char* typed) {
    std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (!copy) return no_memory_for(text);
    std::memcpy(copy, text, size);
    poll_console();
    NameStore* store = &selection_list;
    if (store->count >= store->limit) {
        // Named as it was typed, not as it was stored.
        stream_printf(run_state.msg_stream, "Namensbegrenzung von %d bei %s überschritten\n"_cp,
                      int(store->limit), typed ? typed : text);
        std::free(copy);
        return false;
    }
    uppercase_name(copy);
    int count = store->count;
    bool ok = add_name(store, copy, counter);
    std::free(copy);
    if (ok && store->count > count && typed && std::strcmp(typed, text) != 0) {
        auto* grown = static_cast<char**>(
            std::realloc(typed_specs, std::size_t(store->count) * sizeof(char*)));
        char* kept = copy_of(typed);
        // Without the memory the name is matched by its stored form, as a
        // DOS name would be.
        if (grown) typed_specs = grown;
        if (!grown || !kept) {
            std::free(kept);
            return ok;
        }
        for (; typed_spec_count < store->count; ++typed_spec_count)
            typed_specs[typed_spec_count] = nullptr;
        uppercase_marked(kept);
        typed_specs[count] = kept;
    }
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
            bool typed = !(run_settings.specs_from_archive >> i & 1);
            if (!store_spec(spec, &counter, typed ? typed_word(spec) : nullptr)) return;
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

bool shell_match(const char* name, const char* pattern) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    // After a '*', a mismatch tries the rest of the pattern one character
    // further on: the last star is the only one that needs taking back.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
            continue;
        }
        std::size_t n = char_length(name), p = char_length(pattern);
        if (*pattern &&
            ((*pattern == '?' && p == 1) || (n == p && std::memcmp(name, pattern, n) == 0))) {
            name += n;
            pattern += p;
            continue;
        }
        if (!star) return false;
        resume += char_length(resume);
        name = resume;
        pattern = star;
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

int match_selection() {
    // A Linux name is matched in its typed form, by the shell's rules.
    bool linux_name = entry_header.posix.present;
    char entry[5 * WORK_SIZE];  // room for marked characters
    char spec[5 * WORK_SIZE];
    // Stored names keep their case; the patterns were stored upper-cased,
    // so both sides are compared in their upper-case forms.
    if (linux_name) {
        linux_form(entry, sizeof entry);
    } else {
        copy_bounded(entry, entry_header.entry_name);
        uppercase_name(entry);
    }
    auto wild = linux_name ? shell_match : wildcard_match;
    int e = linux_name ? linux_directory_length(entry) : split_path(entry, nullptr, nullptr);
    int name_start = linux_name ? e : entry_header.name_start;
    for (int i = 0; i < selection_list.count; ++i) {
        // A character that code page 437 lacks is no wildcard for any name:
        // with it, the pattern selects no DOS name, as none holds it.
        const char* typed = i < typed_spec_count ? typed_specs[i] : nullptr;
        if (!typed) get_name(&selection_list, i, spec);
        if (typed && std::strlen(typed) >= sizeof spec) continue;  // selects no name
        if (typed) std::strcpy(spec, typed);
        int s = linux_name ? linux_directory_length(spec) : split_path(spec, nullptr, nullptr);
        bool selects;
        if (run_settings.match_path == 2) {
            // Prefix mode: the pattern's name part matches the first
            // component below its directory, so it selects a whole subtree.
            selects = std::strncmp(spec, entry, std::size_t(s)) == 0;
            if (selects) {
                char component[sizeof entry];
                // The equal prefix means entry holds at least s characters.
                const char* start = entry + s;
                std::size_t n = std::strcspn(start, "\\");
                std::memcpy(component, start, n);
                component[n] = 0;
                selects = wild(component, spec + s);
            }
        } else if (run_settings.match_path == 0 && s == 0) {
            selects = wild(entry + e, spec);
        } else {
            selects = s == name_start && std::strncmp(spec, entry, std::size_t(e)) == 0 &&
                      wild(entry + e, spec + s);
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
        // Named as it was typed, as the limit message names it.
        const char* typed = run_settings.specs_from_archive >> i & 1 ? nullptr : typed_word(spec);
        stream_printf(run_state.msg_stream, "Kann %s nicht finden\n", typed ? typed : spec);
        count_error(1);
    }
}
