#include "pack/input_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "host/local_time.h"
#include "runtime/cp437.h"

// The components of a path as stored: '/' and '\\' runs make one
// separator, "." vanishes, a drive and leading ".." go, an inner ".." takes
// the component before it with it.
static std::vector<std::string> stored_parts(const std::string& host_path) {
    // "C:\\a\\.\\b\\..\\c" gives a and c, and "../../x" gives x. A path such as "." or "/" leaves
    // no component at all.
    std::vector<std::string> parts;
    std::string part;
    std::string path = host_path;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(uint8_t(path[0]))) path.erase(0, 2);
    auto finish = [&]() {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : path) {
        if (c == '/' || c == '\\')
            finish();
        else
            part.push_back(c);
    }
    // The last component has no separator behind it to finish it.
    finish();
    return parts;
}

static std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out.push_back(separator);
        out += p;
    }
    return out;
}

std::string host_stored_name(const std::string& host_path) {
    return joined(stored_parts(host_path), '/');
}

std::string stored_name(const std::string& host_path, bool* unmapped) {
    // The local variable hides the function of the same name, hence the "::".
    std::string joined = ::joined(stored_parts(host_path), '\\');
    // No host name holds a zero byte, so it marks the missing characters.
    std::string name = utf8_to_cp437(joined, '\0');
    *unmapped = false;
    for (char& c : name) {
        if (c == '\0') {
            c = '_';
            *unmapped = true;
        }
    }
    return name;
}

uint16_t dos_attributes(unsigned mode, bool is_directory) {
    uint16_t a = is_directory ? 0x10 : 0x20;
    // Read-only is set just when nobody may write: mode 0444 gives a file 0x21, but 0464 stays
    // 0x20.
    if ((mode & 0222) == 0) a |= 0x01;
    return a;
}

namespace {
struct Walk {
    std::vector<InputFile>* out;
    std::vector<std::string>* warnings;
    std::string* error;
    const std::vector<std::string>* excludes;
    std::time_t latest;
    bool dereference;
    // The directories that the walk stands in, by device and inode: with
    // `dereference`, a link to one of them would lead it round for ever.
    std::vector<std::pair<uint64_t, uint64_t>>* open_directories;
};
}  // namespace

bool excluded(const std::vector<std::string>& patterns, const std::string& relative) {
    std::size_t slash = relative.find_last_of('/');
    std::string base = slash == std::string::npos ? relative : relative.substr(slash + 1);
    for (const std::string& p : patterns) {
        // Without FNM_PATHNAME a '*' also crosses '/', so "a*z" matches "a/b/z". A pattern without
        // a slash is tried on the last component too, which lets "x.o" match "src/x.o".
        if (fnmatch(p.c_str(), relative.c_str(), 0) == 0) return true;
        if (p.find('/') == std::string::npos && fnmatch(p.c_str(), base.c_str(), 0) == 0)
            return true;
    }
    return false;
}

static InputFile input_of(const std::string& path, const struct stat& st, std::time_t latest) {
    InputFile f;
    f.host_path = path;
    bool unmapped = false;
    f.name = stored_name(path, &unmapped);
    // The extension record carries the name that code page 437 cannot.
    if (unmapped) f.host_name = host_stored_name(path);
    f.permissions = unsigned(st.st_mode & 0777);
    f.is_directory = S_ISDIR(st.st_mode);
    f.device = uint64_t(st.st_dev);
    f.inode = uint64_t(st.st_ino);
    f.size = f.is_directory ? 0 : uint64_t(st.st_size);
    bool too_late = latest != 0 && st.st_mtime > latest;
    f.timestamp = local_dos_time(too_late ? latest : st.st_mtime);
    f.seconds = int64_t(too_late ? latest : st.st_mtim.tv_sec);
    f.nanoseconds = too_late ? 0 : uint32_t(st.st_mtim.tv_nsec);
    f.file_mode = dos_attributes(st.st_mode, f.is_directory);
    return f;
}

// `relative`: the path below the argument it came from ("" for the argument).
static bool walk(const Walk& w, const std::string& path, const std::string& relative,
                 const struct stat& st) {
    std::vector<InputFile>* out = w.out;
    std::vector<std::string>* warnings = w.warnings;
    std::string* error = w.error;
    if (!relative.empty() && excluded(*w.excludes, relative)) return true;
    // The archive takes a backslash for a separator: stored, a Linux name
    // `a\b` would come back as the file b in a directory a.
    if (path.find('\\') != std::string::npos) {
        *error = path +
                 ": the name holds '\\', which an archive takes for a separator of "
                 "directories; rename it or leave it out with -x";
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        std::string text(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n < 0 || std::size_t(n) >= text.size()) {
            warnings->push_back(path + ": " + std::strerror(n < 0 ? errno : ENAMETOOLONG) +
                                ", passed over");
            return true;
        }
        text.resize(std::size_t(n));
        InputFile f = input_of(path, st, w.latest);
        f.is_link = true;
        f.size = text.size();
        f.link_text = std::move(text);
        out->push_back(std::move(f));
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        // One call a file, so that a file nobody may read is passed over
        // here rather than ending the run halfway through the archive.
        if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
            warnings->push_back(path + ": " + std::strerror(errno) + ", passed over");
            return true;
        }
        out->push_back(input_of(path, st, w.latest));
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        warnings->push_back(path + ": not a regular file or directory, passed over");
        return true;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        if (errno == EACCES) {
            warnings->push_back(path + ": " + std::strerror(errno) + ", passed over");
            return true;
        }
        *error = "cannot read directory " + path + ": " + std::strerror(errno);
        return false;
    }
    auto here = std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino));
    for (const auto& open : *w.open_directories) {
        if (open != here) continue;
        closedir(dir);
        warnings->push_back(path + ": a link to a directory that holds it, passed over");
        return true;
    }
    std::vector<std::string> children;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        children.push_back(d->d_name);
    }
    closedir(dir);
    std::string base = path;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    // Every directory is an entry of its own, for its mode and time.
    InputFile f = input_of(path, st, w.latest);
    if (!f.name.empty()) out->push_back(f);
    w.open_directories->push_back(here);
    for (const std::string& c : children) {
        std::string child = base + c;
        struct stat cst;
        if (lstat(child.c_str(), &cst) != 0) {
            *error = "cannot read " + child + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(cst.st_mode) && w.dereference && stat(child.c_str(), &cst) != 0) {
            warnings->push_back(child + ": symbolic link to nothing, passed over");
            continue;
        }
        if (!walk(w, child, relative.empty() ? c : relative + "/" + c, cst)) return false;
    }
    w.open_directories->pop_back();
    return true;
}

// The name an entry is created under, in UTF-8, as the target compares it:
// as it is spelt on Linux, which keeps case apart; on Windows, which does
// not, with every character that code page 437 has in its upper-case form.
static std::string target_key(const InputFile& f, bool fold_case) {
    std::string name = f.host_name.empty() ? cp437_to_utf8(f.name) : f.host_name;
    if (!fold_case) return name;
    std::string key;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t start = i;
        int b = cp437_from_unicode(next_code_point(name, &i));
        if (b < 0 || b == '/')
            key.append(name, start, i - start);
        else
            key += cp437_to_utf8(std::string(1, char(cp437_upper(uint8_t(b)))));
    }
    return key;
}

// Two entries that the target takes for the same name would become one
// file, the second overwriting the first: each such pair is named.
static bool no_collisions(const std::vector<InputFile>& files, bool fold_case, std::string* error) {
    std::vector<std::pair<std::string, const InputFile*>> keys;
    for (const InputFile& f : files) keys.emplace_back(target_key(f, fold_case), &f);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    error->clear();
    for (std::size_t first = 0, i = 1; i < keys.size(); ++i) {
        if (keys[i].first != keys[first].first) {
            first = i;
            continue;
        }
        if (!error->empty()) *error += '\n';
        *error += keys[first].second->host_path + " and " + keys[i].second->host_path +
                  " would be extracted as one file" +
                  (fold_case ? " (Windows compares names without regard to case)" : "");
    }
    return error->empty();
}

bool collect_inputs(const std::vector<std::string>& paths, std::vector<InputFile>* out,
                    std::vector<std::string>* warnings, std::string* error,
                    const std::vector<std::string>& excludes, std::time_t latest, bool dereference,
                    bool fold_case) {
    out->clear();
    std::vector<std::pair<uint64_t, uint64_t>> open_directories;
    Walk w{out, warnings, error, &excludes, latest, dereference, &open_directories};
    for (const std::string& p : paths) {
        struct stat st;
        // An argument that is a link is stored as one, as any link below;
        // with a '/' at its end it names what it points to.
        bool follow = dereference || (!p.empty() && p.back() == '/');
        if ((follow ? stat(p.c_str(), &st) : lstat(p.c_str(), &st)) != 0) {
            *error = "cannot read " + p + ": " + std::strerror(errno);
            return false;
        }
        // The argument itself is left out when its own name matches.
        std::string base = p;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        std::size_t slash = base.find_last_of('/');
        if (excluded(excludes, slash == std::string::npos ? base : base.substr(slash + 1)))
            continue;
        if (!walk(w, p, "", st)) return false;
    }
    std::stable_sort(out->begin(), out->end(), [](const InputFile& a, const InputFile& b) {
        return a.name != b.name ? a.name < b.name : a.host_name < b.host_name;
    });
    // The same file named twice (a path and a directory above it); two
    // files of one name are a collision.
    out->erase(std::unique(out->begin(), out->end(),
                           [](const InputFile& a, const InputFile& b) {
                               return a.name == b.name && a.host_name == b.host_name &&
                                      a.device == b.device && a.inode == b.inode;
                           }),
               out->end());
    return no_collisions(*out, fold_case, error);
}

bool matches_pattern(const std::string& pattern, const std::string& host_path) {
    std::size_t slash = host_path.find_last_of('/');
    std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    return fnmatch(pattern.c_str(), base.c_str(), 0) == 0;
}
