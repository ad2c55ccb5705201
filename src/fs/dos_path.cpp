#include "fs/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "console/cp437.h"

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool has_drive(const char* path) {
    auto c = uint8_t(path[0]);
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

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

// The names of one directory by their folded code page 437 spelling.
using DirectoryNames = std::unordered_map<std::string, std::string>;
// Keyed by the host directory as host_path builds it: "" for the current
// directory, "/" for the root, else without a trailing '/'.
std::unordered_map<std::string, DirectoryNames> directory_cache;

const DirectoryNames* directory_names(const std::string& dir) {
    auto it = directory_cache.find(dir);
    if (it != directory_cache.end()) return &it->second;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return nullptr;
    DirectoryNames names;
    std::string cp437;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!host_name_to_cp437(e->d_name, &cp437)) continue;
        // Of names that differ only in case the smallest wins, so that the
        // choice does not depend on the order of the directory.
        auto [slot, added] = names.try_emplace(fold(cp437), e->d_name);
        if (!added && slot->second > e->d_name) slot->second = e->d_name;
    }
    closedir(d);
    return &directory_cache.emplace(dir, std::move(names)).first->second;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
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

DosDevice dos_device(const char* dos_path) {
    const char* last = dos_path;
    for (const char* p = dos_path; *p; ++p)
        if (is_separator(*p) || *p == ':') last = p + 1;
    std::size_t len = std::strcspn(last, ".");
    if (len < 3 || len > 4) return DosDevice::none;
    char base[5] = {};
    for (std::size_t i = 0; i < len; ++i) base[i] = char(cp437_upper(uint8_t(last[i])));
    if (std::strcmp(base, "NUL") == 0) return DosDevice::nul;
    if (std::strcmp(base, "CON") == 0) return DosDevice::con;
    static const char* const OTHERS[] = {"AUX",  "PRN",  "COM1", "COM2", "COM3",
                                         "COM4", "LPT1", "LPT2", "LPT3"};
    for (const char* name : OTHERS)
        if (std::strcmp(base, name) == 0) return DosDevice::other;
    return DosDevice::none;
}

std::string host_path(const char* dos_path) {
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
    if (has_drive(p)) {
        p += 2;
        named_something = true;
    }
    std::string out;
    if (is_separator(*p)) out = "/";
    // Once a component is missing, nothing below it can exist: the rest keeps
    // the spelling it was given without further lookups.
    bool resolving = true;
    bool trailing_separator = false;
    while (*p) {
        while (is_separator(*p)) ++p;
        if (!*p) {
            trailing_separator = out != "/";
            break;
        }
        const char* start = p;
        while (*p && !is_separator(*p)) ++p;
        std::string_view component(start, std::size_t(p - start));
        named_something = true;
        if (component == ".") continue;
        std::string name = cp437_to_utf8(component);
        if (resolving && component != "..") {
            std::string exact = join(out, name);
            struct stat st;
            if (lstat(exact.c_str(), &st) != 0) {
                const DirectoryNames* names = directory_names(out);
                auto it = names ? names->find(fold(component)) : DirectoryNames::const_iterator{};
                if (names && it != names->end())
                    name = it->second;
                else
                    resolving = false;
            }
        }
        out = join(out, name);
    }
    if (out.empty()) return named_something ? "." : "";
    if (trailing_separator && !out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string dos_path_from_host(const char* host) {
    std::string dos = utf8_to_cp437(host);
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

void forget_directory_cache() {
    directory_cache.clear();
}

void note_host_created(const std::string& host) {
    std::string dir, name, cp437;
    if (!split_host(host, &dir, &name)) return;
    auto it = directory_cache.find(dir);
    if (it == directory_cache.end()) return;
    if (host_name_to_cp437(name, &cp437)) it->second.try_emplace(fold(cp437), name);
}

void note_host_removed(const std::string& host) {
    std::string dir, name;
    // Another name of the same folded spelling may remain: the directory is
    // read again when next needed.
    if (split_host(host, &dir, &name)) directory_cache.erase(dir);
}
