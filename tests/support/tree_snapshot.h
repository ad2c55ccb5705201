#pragma once
// A record of a directory tree, to show that a run changed nothing but what
// it was allowed to: every entry's kind, permissions, size, modification
// time and, for files and links, its bytes.
#include <map>
#include <string>

struct TreeEntry {
    char kind = '?';  // 'f' file, 'd' directory, 'l' symbolic link, 'o' other
    unsigned mode = 0;
    long long size = 0;
    long long mtime_ns = 0;  // a file made and removed again still changes its directory's
    std::string content;     // of a file, or a link's target

    bool operator==(const TreeEntry&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeEntry>;  // by path relative to the root

// Everything below `root` (not following links), except the subtree at
// `excluded` (a path relative to the root; empty: nothing excluded), which
// is recorded neither itself nor with its content.
TreeSnapshot snapshot_tree(const std::string& root, const std::string& excluded = "");

// The paths that differ between two snapshots, one per line with how; empty
// when they are equal.
std::string tree_difference(const TreeSnapshot& before, const TreeSnapshot& after);

// The plain files below `root` with their bytes, by relative path.
std::map<std::string, std::string> files_in(const std::string& root);
