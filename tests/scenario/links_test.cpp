// What lies in the target already may not lead the extraction elsewhere:
// links below the target directory are never written through, and a FIFO,
// socket or device at an entry's name is not opened. Each case runs the
// real program on a target prepared with the link, and checks both the
// target and the victim outside it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

struct LinkCase {
    const char* name;
    std::vector<std::string> args;  // before the target
    const char* link;               // below out/
    const char* points_to;          // relative to the link
    const char* lands;              // the file that must hold the entry's data, below out/
    const char* shown;              // in the output
    int status;
};

// The victim is outside/victim.txt, or the directory outside/.
const LinkCase LINK_CASES[] = {
    {"a file link is replaced by the file",
     {"-y"},
     "README.TXT",
     "../outside/victim.txt",
     "README.TXT",
     "Entpacke README.TXT",
     0},
    {"a dangling link is replaced too",
     {"-y"},
     "NEW.TXT",
     "../outside/created.txt",
     "NEW.TXT",
     "Entpacke NEW.TXT",
     0},
    {"a read-only entry with -j changes no mode outside",
     {"-y", "-j"},
     "RO.TXT",
     "../outside/victim.txt",
     "RO.TXT",
     "Entpacke RO.TXT",
     0},
    {"a linked directory is refused",
     {"-y"},
     "DATA",
     "../outside",
     nullptr,
     "Kann Verzeichnis ",
     1},
    {"found whatever its case", {"-y"}, "data", "../outside", nullptr, "Kann Verzeichnis ", 1},
};

TEST(Links, BelowTheTargetAreNeverWrittenThrough) {
    for (const LinkCase& c : LINK_CASES) {
        SCOPED_TRACE(c.name);
        std::string stored = std::string(c.link) == "DATA" || std::string(c.link) == "data"
                                 ? "DATA\\EVIL.TXT"
                                 : c.link;
        Fixture f =
            make_fixture({.entries = {{.name = stored,
                                       .data = "entry data",
                                       .file_mode = uint16_t(stored == "RO.TXT" ? 0x21 : 0x20)}}});
        fs::create_directories(f.dir.file("out"));
        fs::create_directories(f.dir.file("outside"));
        write_file(f.dir.file("outside/victim.txt"), "victim");
        ASSERT_EQ(0, symlink(c.points_to, f.dir.file(std::string("out/") + c.link).c_str()));
        TreeSnapshot before = snapshot_tree(f.dir.file("outside"));
        mode_t victim_mode = mode_of(f.dir.file("outside/victim.txt"));
        std::vector<std::string> args = c.args;
        args.push_back(f.dir.file("out") + "/");
        ProcessResult r = run_process(f.program, args, null_stdin());
        EXPECT_EQ(c.status, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
        EXPECT_EQ("", tree_difference(before, snapshot_tree(f.dir.file("outside"))));
        EXPECT_EQ(victim_mode, mode_of(f.dir.file("outside/victim.txt")));
        if (c.lands) {
            std::string landed = f.dir.file(std::string("out/") + c.lands);
            EXPECT_TRUE(S_ISREG(mode_of(landed)));
            EXPECT_EQ("entry data", read_file(landed));
        }
    }
}

// -j clears the read-only attribute before the open: never through a
// linked directory, which is refused before anything is changed.
TEST(Links, ClearingReadOnlyNeverReachesThroughALinkedDirectory) {
    if (testing_windows_stub()) GTEST_SKIP() << "the host's links are no links to Windows";
    Fixture f = make_fixture({.entries = {{.name = "D\\RO.TXT", .data = "entry data"}}});
    fs::create_directories(f.dir.file("out"));
    fs::create_directories(f.dir.file("outside"));
    write_file(f.dir.file("outside/ro.txt"), "victim");
    ASSERT_EQ(0, chmod(f.dir.file("outside/ro.txt").c_str(), 0444));
    ASSERT_EQ(0, symlink("../outside", f.dir.file("out/D").c_str()));
    ProcessResult r = run_process(f.program, {"-y", "-j", "out/"}, [&] {
        ProcessOptions o = null_stdin();
        o.cwd = f.dir.path;
        return o;
    }());
    EXPECT_NE(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Kann Verzeichnis out\\D nicht anlegen")) << r.out;
    EXPECT_EQ(0444u, mode_of(f.dir.file("outside/ro.txt")) & 07777);
    EXPECT_EQ("victim", read_file(f.dir.file("outside/ro.txt")));
}

// The target directory itself, and what lies above it, the user named: a
// link there is followed.
TEST(Links, TheTargetDirectoryItselfMayBeALink) {
    Fixture f = make_fixture({.entries = {{.name = "SUB\\A.TXT", .data = "a"}}});
    fs::create_directories(f.dir.file("real"));
    ASSERT_EQ(0, symlink("real", f.dir.file("out").c_str()));
    ProcessResult r = run_process(f.program, {"-y", f.dir.file("out") + "/"}, null_stdin());
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("a", read_file(f.dir.file("real/SUB/A.TXT")));
}

// A FIFO would block the open for ever, a socket or device take the data:
// each is an existing file that cannot be opened for writing.
TEST(Links, FifosAndSocketsAtAnEntrysNameAreNotOpened) {
    Fixture f = make_fixture({.entries = {{.name = "PIPE.TXT", .data = "p"},
                                          {.name = "SOCK.TXT", .data = "s"},
                                          {.name = "AFTER.TXT", .data = "after"}}});
    fs::create_directories(f.dir.file("out"));
    ASSERT_EQ(0, mkfifo(f.dir.file("out/PIPE.TXT").c_str(), 0644));
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = f.dir.file("out/SOCK.TXT");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ProcessOptions o = null_stdin();
    o.timeout_seconds = 30;
    ProcessResult r = run_process(f.program, {"-y", f.dir.file("out") + "/"}, o);
    close(sock);
    EXPECT_EQ(0, r.signal) << "the run hung: " << r.out;
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("PIPE.TXT nicht öffnen")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("SOCK.TXT nicht öffnen")) << r.out;
    EXPECT_TRUE(S_ISFIFO(mode_of(f.dir.file("out/PIPE.TXT"))));
    EXPECT_TRUE(S_ISSOCK(mode_of(f.dir.file("out/SOCK.TXT"))));
    EXPECT_EQ("after", read_file(f.dir.file("out/AFTER.TXT")));
}

// Another program swaps a directory that the run has already found for a
// link to a place outside, while the run waits at a question: nothing that
// comes after lands outside, neither the file asked about, nor a new file
// in that directory, nor one in a directory below it.
TEST(Links, ADirectorySwappedForALinkDuringTheRunLeadsNothingOutside) {
    if (testing_windows_stub()) GTEST_SKIP() << "the host's links are no links to Windows";
    Fixture f = make_fixture({.entries = {{.name = "D\\A.TXT", .data = "a"},
                                          {.name = "D\\B.TXT", .data = "b"},
                                          {.name = "D\\C.TXT", .data = "c"},
                                          {.name = "D\\E\\F.TXT", .data = "f"}}});
    std::string out = f.dir.file("out");
    fs::create_directories(out + "/D");
    fs::create_directories(f.dir.file("outside/E"));
    write_file(out + "/D/B.TXT", "old b");
    write_file(f.dir.file("outside/B.TXT"), "victim");
    TreeSnapshot before = snapshot_tree(f.dir.file("outside"));
    LiveProcess p(f.program, {"-zm", "out/"}, f.dir.path);
    ASSERT_TRUE(p.wait_for("überschreiben? ")) << p.output();
    fs::rename(out + "/D", out + "/D.old");
    ASSERT_EQ(0, symlink("../outside", (out + "/D").c_str()));
    p.send("j\nn\nn\nn\nn\n");
    p.close_input();
    ProcessResult r = p.finish();
    EXPECT_EQ(0, r.signal) << r.out;
    EXPECT_EQ("", tree_difference(before, snapshot_tree(f.dir.file("outside")))) << r.out;
    EXPECT_EQ("a", read_file(out + "/D.old/A.TXT"));
    // Written into the directory it had found, or refused: never outside.
    for (const char* name : {"B.TXT", "C.TXT"}) {
        std::string landed = read_file(out + "/D.old/" + name);
        bool refused = r.out.find(std::string(name) + " nicht öffnen") != std::string::npos;
        EXPECT_TRUE(refused || landed == (name[0] == 'B' ? "b" : "c")) << name << "\n" << r.out;
    }
    EXPECT_NE(std::string::npos, r.out.find("F.TXT nicht öffnen")) << r.out;
}

}  // namespace
