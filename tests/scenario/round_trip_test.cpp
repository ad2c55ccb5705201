// A tree packed with kobpack -s and extracted by the self-extractor comes
// back as it went in: names in their own case (twins in case too) and
// beyond code page 437, bytes, links as links with their text, permission
// bits of files and directories, empty directories and files, and the times
// of files and directories to the nanosecond, whatever the time zones of
// packing and extracting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/test_data.h"

#ifdef KOBPACK_BINARY

namespace {

namespace fs = std::filesystem;

// umask can only be read by setting it, so it is 0 for a moment and then put back. A file created
// by another thread in between would get too many permission bits.
mode_t current_umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

struct Node {
    char kind;  // 'f' file, 'd' directory, 'l' symbolic link (content: its text)
    unsigned mode;
    std::string content;
    long long mtime_ns;
};
using Tree = std::map<std::string, Node>;

Tree read_tree(const std::string& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0) continue;
        std::string name = e.path().lexically_relative(root).string();
        if (S_ISLNK(st.st_mode)) {
            // A link's own mode and time are not kept.
            tree[name] = {'l', 0, fs::read_symlink(e.path()).string(), 0};
            continue;
        }
        bool dir = S_ISDIR(st.st_mode);
        tree[name] = {dir ? 'd' : 'f', unsigned(st.st_mode & 07777),
                      dir ? "" : read_file(e.path().string()),
                      (long long)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec};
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

// The test tree below `root`/tree, its times to the nanosecond, one before
// 1980 and one after 2107, where DOS times end.
void make_tree(const std::string& root) {
    std::string tree = root + "/tree";
    long long when = 1700000000;
    long nanoseconds = 1;
    std::size_t i = 0;
    for (const TreeFile& f : tree_files()) {
        std::string path = tree + "/" + f.path;
        fs::create_directories(fs::path(path).parent_path());
        write_file(path, f.content);
        chmod(path.c_str(), f.mode & ~current_umask());
        long long seconds = i == 1 ? -1000000 : i == 2 ? 4200000000LL : when;
        struct timespec t[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
        utimensat(AT_FDCWD, path.c_str(), t, 0);
        when += 12347;  // odd seconds too
        nanoseconds = (nanoseconds * 7919 + 123456789) % 1000000000;
        ++i;
    }
    fs::create_directories(tree + "/empty");
    fs::create_directories(tree + "/leer/auch leer");
    // Links relative, absolute, dangling, to a directory, into a read-only one.
    const std::pair<const char*, const char*> links[] = {
        {"Docs/index-link", "Index.html"},
        {"abs-link", "/etc/hostname"},
        {"dangling", "../nirgendwo/datei"},
        {"docs-link", "Docs"},
        {"a/b/c/d/e/f/g/zurück", "../../../../../../../€uro.txt"},
    };
    for (const auto& [name, text] : links) symlink(text, (tree + "/" + name).c_str());
    // Directories last, deepest first: what is made in one moves its time.
    struct DirectoryMode {
        const char* path;
        unsigned mode;
    };
    const DirectoryMode modes[] = {
        {"a/b/c/d/e/f/g", 0555}, {"a/b/c", 0700}, {"leer/auch leer", 0555},
        {"Docs", 0750},          {"empty", 0700}, {"a", 0755},
    };
    for (const DirectoryMode& d : modes) {
        std::string path = tree + "/" + d.path;
        chmod(path.c_str(), d.mode & ~current_umask());
        struct timespec t[2] = {{0, UTIME_OMIT}, {time_t(when), nanoseconds}};
        utimensat(AT_FDCWD, path.c_str(), t, 0);
        when += 777;
        nanoseconds = (nanoseconds * 7919 + 123456789) % 1000000000;
    }
}

// Relative names in `args` are meant from `dir`.
ProcessResult run_in(const std::string& dir, const std::string& program,
                     const std::vector<std::string>& args) {
    ProcessOptions o = null_stdin();
    o.cwd = dir;
    return run_process(program, args, o);
}

// A time zone for the run of one program, the test's own again after it.
struct ZoneForRun {
    std::string saved;
    bool had = false;
    explicit ZoneForRun(const char* zone) {
        const char* old = getenv("TZ");
        had = old != nullptr;
        if (had) saved = old;
        setenv("TZ", zone, 1);
    }
    ~ZoneForRun() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
    }
};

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
        EXPECT_EQ(node.mtime_ns, e.mtime_ns);
    }
}

TEST(RoundTrip, TheTreeThatComesOutIsTheTreeThatWentIn) {
    for (const char* method : {"0", "1"}) {
        SCOPED_TRACE(std::string("method ") + method);
        TempDir dir;
        make_tree(dir.path);
        ProcessResult r;
        {
            ZoneForRun zone("Asia/Tokyo");
            r = run_in(dir.path, KOBPACK_BINARY,
                       {"-q", "-s", "--stub", stub_path(), "-m", method, "X.EXE", "tree"});
        }
        ASSERT_EQ(0, r.status) << r.err;
        {
            ZoneForRun zone("America/New_York");
            r = run_in(dir.path, dir.file("X.EXE"), {"-y", "out/"});
        }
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
        // Directories are passed over, as -e creates none of them.
        if (node.kind != 'f') continue;
        std::string plain = fs::path(name).filename().string();
        SCOPED_TRACE(plain);
        // The key is a bare file name, so finding it proves that the file lies directly in flat/.
        ASSERT_EQ(1u, flat.count(plain));
        EXPECT_TRUE(flat.at(plain).content == node.content);
        EXPECT_EQ(node.mode, flat.at(plain).mode);
    }

    for (const char* spec : {"tree/docs/*.*", "TREE\\DOCS\\INDEX.HTML", "tree/Docs/index.HTML"}) {
        SCOPED_TRACE(spec);
        // Without this, LIESMICH.txt from the wildcard round would still be there when the next
        // one expects it to be absent.
        fs::remove_all(dir.file("sel"));
        r = run_in(dir.path, dir.file("X.EXE"), {"-y", "sel/", spec});
        ASSERT_EQ(0, r.status) << r.out;
        Tree selected = read_tree(dir.file("sel"));
        EXPECT_EQ(1u, selected.count("tree/Docs/Index.html"));
        // Only the pattern with a wildcard covers both files of Docs. The other two name
        // Index.html alone.
        bool all = std::string(spec).find('*') != std::string::npos;
        EXPECT_EQ(all ? 1u : 0u, selected.count("tree/Docs/LIESMICH.txt"));
        EXPECT_EQ(0u, selected.count("tree/bin"));
    }
}

}  // namespace

#endif
