// A tree packed with kobpack -s and extracted by the self-extractor comes
// back as it went in: names in their own case (twins in case too) and
// beyond code page 437,
// bytes, permission bits, empty directories and files, and times to the
// two seconds that DOS times keep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/test_data.h"

#ifdef KOBPACK_BINARY

namespace {

namespace fs = std::filesystem;

mode_t current_umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

struct Node {
    char kind;  // 'f' file, 'd' directory
    unsigned mode;
    std::string content;
    long long mtime;
};
using Tree = std::map<std::string, Node>;

Tree read_tree(const std::string& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0) continue;
        bool dir = S_ISDIR(st.st_mode);
        tree[fs::relative(e.path(), root).string()] = {
            dir ? 'd' : 'f', unsigned(st.st_mode & 07777), dir ? "" : read_file(e.path().string()),
            dir ? 0 : (long long)st.st_mtime};
    }
    return tree;
}

struct TreeFile {
    const char* path;
    unsigned mode;  // before the umask
    std::string content;
};

const std::vector<TreeFile>& tree_files() {
    static const std::vector<TreeFile> files = {
        {"Docs/Index.html", 0644, "<html>index</html>\n"},
        {"Docs/index.html", 0644, "<html>twin</html>\n"},
        {"docs/notes.txt", 0644, "twin directory\n"},
        {"README", 0644, "upper\n"},
        {"readme", 0644, "lower\n"},
        {"Docs/LIESMICH.txt", 0644, "Lies mich!\n"},
        {"Docs/sub/Mixed.Case.TXT", 0644, "mixed\n"},
        {"Grüße/ñandú.txt", 0644, "Grüße aus Übersee\n"},
        {"€uro.txt", 0644, "Euro\n"},
        {"中/日本.txt", 0644, "CJK\n"},
        {"bin/run.sh", 0755, "#!/bin/sh\necho hallo\n"},
        {"bin/prog", 0755,
         "\x7F"
         "ELF" +
             noise(3000)},
        {"private.key", 0600, "geheim\n"},
        {"readonly.txt", 0444, "nur lesen\n"},
        {"a/b/c/d/e/f/g/deep.txt", 0644, "tief\n"},
        {"empty.dat", 0644, ""},
        {"big.txt", 0644, std::string(200000, 'x') + noise(50000)},
    };
    return files;
}

// The test tree below `root`/tree, its times on whole seconds of the past.
void make_tree(const std::string& root) {
    std::string tree = root + "/tree";
    long long when = 1700000000;
    for (const TreeFile& f : tree_files()) {
        std::string path = tree + "/" + f.path;
        fs::create_directories(fs::path(path).parent_path());
        write_file(path, f.content);
        chmod(path.c_str(), f.mode & ~current_umask());
        struct utimbuf t = {time_t(when), time_t(when)};
        utime(path.c_str(), &t);
        when += 12347;  // odd seconds too
    }
    fs::create_directories(tree + "/empty");
    fs::create_directories(tree + "/leer/auch leer");
}

ProcessResult run_in(const std::string& dir, const std::string& program,
                     const std::vector<std::string>& args) {
    ProcessOptions o = null_stdin();
    o.cwd = dir;
    return run_process(program, args, o);
}

// Equal but for the times of files, which may be up to 2 seconds earlier.
void expect_same_tree(const Tree& original, const Tree& extracted) {
    std::vector<std::string> a, b;
    for (const auto& [name, node] : original) a.push_back(name);
    for (const auto& [name, node] : extracted) b.push_back(name);
    ASSERT_EQ(a, b);
    for (const auto& [name, node] : original) {
        SCOPED_TRACE(name);
        const Node& e = extracted.at(name);
        EXPECT_EQ(node.kind, e.kind);
        EXPECT_EQ(node.mode, e.mode) << std::oct << node.mode << " " << e.mode;
        EXPECT_TRUE(node.content == e.content);
        EXPECT_LE(e.mtime, node.mtime);
        EXPECT_GT(e.mtime + 2, node.mtime);
    }
}

TEST(RoundTrip, TheTreeThatComesOutIsTheTreeThatWentIn) {
    for (const char* method : {"0", "1"}) {
        SCOPED_TRACE(std::string("method ") + method);
        TempDir dir;
        make_tree(dir.path);
        ProcessResult r =
            run_in(dir.path, KOBPACK_BINARY,
                   {"-q", "-s", "--stub", stub_path(), "-m", method, "X.EXE", "tree"});
        ASSERT_EQ(0, r.status) << r.err;
        r = run_in(dir.path, dir.file("X.EXE"), {"-y", "out/"});
        ASSERT_EQ(0, r.status) << r.out;
        expect_same_tree(read_tree(dir.file("tree")), read_tree(dir.file("out/tree")));
        // The listing shows the names as they are, beyond code page 437 too.
        r = run_in(dir.path, dir.file("X.EXE"), {"-l"});
        EXPECT_NE(std::string::npos, r.out.find("€uro.txt")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("日本.txt")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("\xC3\xB1"
                                                "and\xC3\xBA.txt"))
            << r.out;
    }
}

// e drops the directories; a path given in any case selects its entries.
TEST(RoundTrip, WithoutPathsAndSelectedByAPathInAnyCase) {
    TempDir dir;
    make_tree(dir.path);
    ProcessResult r =
        run_in(dir.path, KOBPACK_BINARY, {"-q", "-s", "--stub", stub_path(), "X.EXE", "tree"});
    ASSERT_EQ(0, r.status) << r.err;
    Tree original = read_tree(dir.file("tree"));

    r = run_in(dir.path, dir.file("X.EXE"), {"-e", "-y", "flat/"});
    ASSERT_EQ(0, r.status) << r.out;
    Tree flat = read_tree(dir.file("flat"));
    for (const auto& [name, node] : original) {
        if (node.kind != 'f') continue;
        std::string plain = fs::path(name).filename().string();
        SCOPED_TRACE(plain);
        ASSERT_EQ(1u, flat.count(plain));
        EXPECT_TRUE(flat.at(plain).content == node.content);
        EXPECT_EQ(node.mode, flat.at(plain).mode);
    }

    for (const char* spec : {"tree/docs/*.*", "TREE\\DOCS\\INDEX.HTML", "tree/Docs/index.HTML"}) {
        SCOPED_TRACE(spec);
        fs::remove_all(dir.file("sel"));
        r = run_in(dir.path, dir.file("X.EXE"), {"-y", "sel/", spec});
        ASSERT_EQ(0, r.status) << r.out;
        Tree selected = read_tree(dir.file("sel"));
        EXPECT_EQ(1u, selected.count("tree/Docs/Index.html"));
        bool all = std::string(spec).find('*') != std::string::npos;
        EXPECT_EQ(all ? 1u : 0u, selected.count("tree/Docs/LIESMICH.txt"));
        EXPECT_EQ(0u, selected.count("tree/bin"));
    }
}

}  // namespace

#endif
