/*
 * Records each entry of a directory tree as a value that can be compared, using lstat so that a
 * link is described as itself. snapshot_tree keys these records by relative path, and
 * tree_difference looks up the names of each map in the other. files_in makes a similar walk but
 * keeps only names and bytes.
 */
#include "support/tree_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_process.h"

namespace fs = std::filesystem;

static TreeEntry entry_of(const std::string& path) {
    TreeEntry e;
    struct stat st;
    // An entry that cannot be examined keeps kind '?' and zeros, yet still gets its place in the
    // snapshot.
    if (lstat(path.c_str(), &st) != 0) return e;
    e.mode = unsigned(st.st_mode & 07777);
    e.mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
        e.kind = 'f';
        e.size = st.st_size;
        e.content = read_file(path);
    } else if (S_ISDIR(st.st_mode)) {
        e.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
        e.kind = 'l';
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating zero, so the length comes from its result.
        if (n > 0) e.content.assign(target, std::size_t(n));
    } else {
        e.kind = 'o';
    }
    return e;
}

TreeSnapshot snapshot_tree(const std::string& root, const std::string& excluded) {
    TreeSnapshot tree;
    // The iterator does not yield the root itself.
    tree["."] = entry_of(root);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = fs::relative(it->path(), root, ec).string();
        // The parent's record stays, so creating the excluded directory during a run still shows
        // as a changed modification time there.
        if (!excluded.empty() && name == excluded) {
            it.disable_recursion_pending();
            continue;
        }
        tree[name] = entry_of(it->path().string());
    }
    return tree;
}

std::string tree_difference(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::string diff;
    for (const auto& [name, e] : before) {
        auto it = after.find(name);
        if (it == after.end())
            diff += "removed " + name + "\n";
        else if (!(it->second == e))
            diff += "changed " + name + "\n";
    }
    for (const auto& [name, e] : after)
        if (!before.count(name)) diff += "added " + name + "\n";
    return diff;
}

std::map<std::string, std::string> files_in(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // is_regular_file follows links, so a link to a plain file is listed too.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
            files[fs::relative(it->path(), root, ec).string()] = read_file(it->path().string());
    return files;
}
