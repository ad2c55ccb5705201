// The host path of a DOS path on POSIX: a drive names the one file system,
// '\\' becomes '/', and every existing component is found without regard
// to case, from directories read once and kept while they are in use.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "fs/beneath.h"
#include "fs/dos_path.h"
#include "fs/name_map.h"
#include "runtime/cp437.h"

namespace {

// The key two names share when they differ only in case.
std::string fold(std::string_view cp437) {
    std::string key(cp437);
    for (char& c : key) c = char(cp437_upper(uint8_t(c)));
    return key;
}

// A host name in code page 437; false when it has a character that code page
// 437 lacks (or is no valid UTF-8): no DOS name can spell it.
bool host_name_to_cp437(std::string_view utf8, std::string* out) {
    out->clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        int b = cp437_from_unicode(next_code_point(utf8, &i));
        if (b < 0) return false;
        out->push_back(char(b));
    }
    return true;
}

// The key of a name that code page 437 can spell.
std::string folded_key(std::string_view name) {
    std::string cp437;
    host_name_to_cp437(name, &cp437);
    return fold(cp437);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The names of one directory by their folded code page 437 spelling. A name
// is found by its exact spelling when it is the one kept for its key; any
// other (a second spelling of the same key) is found by lstat, as are names
// without a code page 437 form, which no DOS name can spell anyway.
struct DirectoryNames {
    NameTable folded{folded_key};
    uint64_t last_use = 0;

    void add(const std::string& name) {
        std::string cp437;
        if (!host_name_to_cp437(name, &cp437)) return;
        // Of names that differ only in case the smallest wins, so that the
        // choice does not depend on the order of the directory.
        if (folded.add(fold(cp437), name)) ++cached_names;
    }
    static inline std::size_t cached_names = 0;
};
// Keyed by the host directory as host_path builds it: "" for the current
// directory, "/" for the root, else without a trailing '/'. A directory is
// read once and then answered from memory while it stays in use: a path of
// five components took 9.4 us with a stat of each, 0.8 us so.
NameMap<DirectoryNames> directory_cache;
uint64_t use_clock = 0;
// Beyond this many names the directories used longest ago are forgotten,
// so that a run over a large tree keeps its memory flat. The directories on
// the path being looked up always stay: dropping one there would have every
// lookup read it again.
constexpr std::size_t NAME_LIMIT = 4096;
std::size_t name_limit = NAME_LIMIT;
// Lookups alternating between directories too large to be held together
// would read them again and again. Once the names read exceed what the
// lookups could justify, the limit grows, so that the work stays linear.
std::size_t lookups = 0;
std::size_t names_read = 0;

// Whether `dir` is `key` or lies below it, by the keys' own spelling.
bool on_path(std::string_view key, const std::string& dir) {
    if (key.empty()) return dir.empty() || dir[0] != '/';
    if (dir.compare(0, key.size(), key) != 0) return false;
    return dir.size() == key.size() || key == "/" || dir[key.size()] == '/';
}

void forget_unused_directories(const std::string& current) {
    if (DirectoryNames::cached_names > name_limit && names_read > 8 * lookups + name_limit)
        name_limit *= 2;
    while (DirectoryNames::cached_names > name_limit) {
        std::string oldest;
        DirectoryNames* oldest_names = nullptr;
        directory_cache.for_each([&](std::string_view key, DirectoryNames& names) {
            if (on_path(key, current)) return;
            if (!oldest_names || names.last_use < oldest_names->last_use) {
                oldest = key;
                oldest_names = &names;
            }
        });
        if (!oldest_names) return;
        DirectoryNames::cached_names -= oldest_names->folded.size();
        directory_cache.erase(oldest);
    }
}

DirectoryNames* directory_names(const std::string& dir) {
    DirectoryNames* found = directory_cache.find(dir);
    if (!found) {
        DIR* d = opendir(dir.empty() ? "." : dir.c_str());
        if (!d) return nullptr;
        DirectoryNames names;
        while (const dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.add(e->d_name);
            ++names_read;
        }
        closedir(d);
        found = directory_cache.try_emplace(dir, std::move(names)).first;
    }
    found->last_use = ++use_clock;
    forget_unused_directories(dir);
    // Forgetting others may have moved this one within the table.
    return directory_cache.find(dir);
}

// The host name of a component in a directory that exists: exact spelling
// first, then, unless `exact`, any that differs only in case; false when
// there is none.
bool find_name(const std::string& dir, std::string_view component, std::string* name,
               bool trust_cache, bool exact) {
    ++lookups;
    DirectoryNames* names = directory_names(dir);
    if (!names) {
        // A directory that cannot be read may still be passed through.
        struct stat st;
        return lstat(join(dir, *name).c_str(), &st) == 0;
    }
    // Folded once for both questions.
    const char* kept = names->folded.find(fold(component));
    if (kept && *name == kept) return true;
    // What others made since the directory was read is found by its exact
    // spelling still; only another spelling of it goes unseen.
    // Exact, a name whose key the cache keeps in another spelling may be a
    // second spelling of it, which the cache does not hold: even a trusted
    // cache cannot say it is missing.
    struct stat st;
    if ((!trust_cache || (exact && kept)) && lstat(join(dir, *name).c_str(), &st) == 0) {
        names->add(*name);
        return true;
    }
    if (!kept || exact) return false;
    *name = kept;
    return true;
}

// Splits a host path into the cache key of its directory and its last name.
bool split_host(std::string host, std::string* dir, std::string* name) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (host.empty() || host == "/") return false;
    std::size_t slash = host.rfind('/');
    if (slash == std::string::npos) {
        dir->clear();
        *name = host;
    } else {
        *dir = slash == 0 ? "/" : host.substr(0, slash);
        *name = host.substr(slash + 1);
    }
    return true;
}

}  // namespace

// The last directory that a lookup found, by its DOS path and its host
// path: the next lookup of a name in it starts there instead of finding
// every directory above again (a file three directories down took 5,000
// instructions). Kept while no host spelling of an extension record is in
// effect; a directory once found is taken to stay for the run, as in the
// walk that makes directories.
struct FoundDirectory {
    std::size_t dos_length = 0, host_length = 0;  // 0: none kept
    std::size_t linux_from = 0;                   // where its Linux names began
    char dos[512], host[1024];
};
static FoundDirectory found;

static std::string resolve(const char* dos_path, bool* missing, bool trust_cache) {
    *missing = false;
    switch (dos_device(dos_path)) {
        case DosDevice::nul:
            return "/dev/null";
        case DosDevice::con:
            return "/dev/tty";
        case DosDevice::other:
            return "";
        case DosDevice::none:
            break;
    }
    const char* p = dos_path;
    bool named_something = false;
    std::string out;
    bool memo = !host_spellings_in_effect();
    std::size_t linux_from = linux_names_from(dos_path);
    const char* dir_end = nullptr;  // the separator before the last name
    for (const char* c = dos_path; *c; ++c)
        if (is_path_separator(*c)) dir_end = c;
    std::size_t n = found.dos_length;
    if (memo && n > 0 && dos_path + n == dir_end && found.linux_from == linux_from &&
        std::memcmp(found.dos, dos_path, n) == 0) {
        out.assign(found.host, found.host_length);
        p = dir_end;
        named_something = true;
    } else {
        if (has_drive_letter(p)) {
            p += 2;
            named_something = true;
        }
        if (is_path_separator(*p)) out = "/";
    }
    // Once a component is missing, nothing below it can exist: the rest keeps
    // the spelling it was given without further lookups.
    bool resolving = true;
    bool trailing_separator = false;
    while (*p) {
        while (is_path_separator(*p)) ++p;
        if (!*p) {
            trailing_separator = out != "/";
            break;
        }
        const char* start = p;
        while (*p && !is_path_separator(*p)) ++p;
        std::string_view component(start, std::size_t(p - start));
        named_something = true;
        if (component == ".") continue;
        const char* spelled =
            host_spelling_of(std::string_view(dos_path, std::size_t(p - dos_path)));
        std::string name = spelled ? std::string(spelled) : cp437_to_utf8(component);
        if (resolving && spelled) {
            struct stat st;
            if (lstat(join(out, name).c_str(), &st) != 0) {
                resolving = false;
                *missing = true;
            }
        } else if (resolving && component != ".." &&
                   !find_name(out, component, &name, trust_cache,
                              std::size_t(start - dos_path) >= linux_from)) {
            resolving = false;
            *missing = true;
        }
        out = join(out, name);
        std::size_t length = std::size_t(p - dos_path);
        if (memo && resolving && p == dir_end && length < sizeof found.dos &&
            out.size() < sizeof found.host) {
            std::memcpy(found.dos, dos_path, length);
            std::memcpy(found.host, out.data(), out.size());
            found.dos_length = length;
            found.host_length = out.size();
            found.linux_from = linux_from;
        }
    }
    if (out.empty()) return named_something ? "." : "";
    if (trailing_separator && !out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string host_path(const char* dos_path, bool* missing) {
    return resolve(dos_path, missing, false);
}

std::string host_path_of_new(const char* dos_path, bool* missing) {
    return resolve(dos_path, missing, true);
}

void forget_directory_cache() {
    directory_cache.clear();
    forget_known_directories();
    found.dos_length = 0;
    DirectoryNames::cached_names = 0;
    name_limit = NAME_LIMIT;
    lookups = names_read = 0;
    forget_places();
}

void note_host_created(const std::string& host) {
    std::string dir, name;
    if (!split_host(host, &dir, &name)) return;
    if (DirectoryNames* names = directory_cache.find(dir)) names->add(name);
}

void note_host_removed(const std::string& host) {
    std::string dir, name;
    // Another name of the same folded spelling may remain: the directory is
    // read again when next needed.
    if (!split_host(host, &dir, &name)) return;
    DirectoryNames* names = directory_cache.find(dir);
    if (!names) return;
    DirectoryNames::cached_names -= names->folded.size();
    directory_cache.erase(dir);
}

bool linux_names_can_be_devices() {
    return false;
}
