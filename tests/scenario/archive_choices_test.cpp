// What an archive's author may name: the host name of an entry's extension
// record, names that the Windows host reads as devices or drives, and the
// list files and label drives of the comment's command line. Each must stay
// a file below the target directory (or be refused), whatever it spells.
// The Windows cases map drives and ports of the test's own into the Wine
// prefix (links in its dosdevices folder), so that a fault writes into a
// file of the test and harms nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/posix_record.h"
#include "support/fixture.h"
#include "support/run_process.h"
#include "support/tree_snapshot.h"
#include "support/viziraz_text.h"

namespace {

namespace fs = std::filesystem;

// An entry whose extension record gives `host_name` (UTF-8) as its name on
// the host, however the header's code page 437 name reads.
FixtureEntry with_host_name(const std::string& dos_name, const std::string& host_name,
                            const std::string& data) {
    FixtureEntry e{.name = dos_name, .data = data};
    e.adjust = [host_name](PackedEntry& p) {
        std::string record = encode_posix_record(0644, host_name);
        p.header.extended.push_back({Bytes(record.begin(), record.end()), {}});
    };
    return e;
}

// A drive or port of the Wine prefix that leads into a place of the test,
// for as long as the object lives.
struct WineDevice {
    std::string link;
    WineDevice(const std::string& dos_device, const std::string& target)
        : link(std::string(VIZIRAZ_WINE_PREFIX) + "/dosdevices/" + dos_device) {
        fs::remove(link);
        fs::create_symlink(target, link);
    }
    ~WineDevice() { fs::remove(link); }
    WineDevice(const WineDevice&) = delete;
    WineDevice& operator=(const WineDevice&) = delete;
};

// The host name is only a spelling of the DOS name, for the characters code
// page 437 lacks: one that names another file (or the same in another case,
// or any place at all) gives way to the DOS name, which the listing, the
// questions and the report have shown.
TEST(ArchiveChoices, AHostNameIsUsedOnlyWhereItSpellsTheDosName) {
    struct Case {
        const char* dos;
        const char* host;
        const char* lands;  // below the working directory
    };
    const Case cases[] = {
        {"_uro.txt", "€uro.txt", "€uro.txt"},
        {"dir_\\a_b.txt", "dir€/a_b.txt", "dir€/a_b.txt"},
        {"home\\README.TXT", "home/.bashrc", "home/README.TXT"},
        {"_URO2.TXT", "€uro2.txt", "_URO2.TXT"},  // the case differs
        {"x_y.txt", "x€y.txt.bak", "x_y.txt"},
        {"x_\\y.txt", "x€y.txt", "x_/y.txt"},
        {"_\\V.TXT", "V:/victim.txt", "_/V.TXT"},
        {"_\\E.TXT", "V:/ESCAPED.TXT", "_/E.TXT"},
        {"a_b", "a:b", "a_b"},
        {"V_x", "V:x", "V_x"},
        {"PORT.TXT", "COM1", "PORT.TXT"},
        {"o.txt", "\xC1\xAF.txt", "o.txt"},  // an overlong 'o': no UTF-8 at all
    };
    FixtureArchive a{.comment = "))-y\n"};
    for (const Case& c : cases)
        a.entries.push_back(with_host_name(c.dos, c.host, std::string("data of ") + c.dos));
    Fixture f(a);
    std::string work = f.dir.file("work");
    fs::create_directories(work + "/home");
    write_file(work + "/home/.bashrc", "mine");
    // On Windows V: is a drive: a file of the test's own.
    fs::create_directories(f.dir.file("v"));
    write_file(f.dir.file("v/victim.txt"), "victim");
    std::unique_ptr<WineDevice> drive;
    if (testing_windows_stub()) drive = std::make_unique<WineDevice>("v:", f.dir.file("v"));
    TreeSnapshot before = snapshot_tree(f.dir.path, "work");

    ProcessOptions o = null_stdin();
    o.cwd = work;
    ProcessResult r = run_process(f.program, {}, o);
    drive.reset();
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("", tree_difference(before, snapshot_tree(f.dir.path, "work")));
    EXPECT_EQ("mine", read_file(work + "/home/.bashrc"));
    EXPECT_NE(std::string::npos, r.out.find("Entpacke home\\README.TXT")) << r.out;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(std::string("data of ") + c.dos, read_file(work + "/" + c.lands));
        expected.push_back(fs::path(c.lands).begin()->string());
    }
    expected.push_back("home");
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(work)) found.push_back(e.path().filename());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(expected, found);
}

// Names that Windows reads as devices, streams or something else than they
// say are refused there as an unopenable file, the command line's W file of
// the comment too; the port gets nothing.
TEST(ArchiveChoices, WindowsDeviceAndStreamNamesAreRefused) {
    if (!testing_windows_stub()) GTEST_SKIP() << "the Windows stub only";
    TempDir dir;
    fs::create_directories(dir.file("dev"));
    fs::create_directories(dir.file("work/sub"));
    std::vector<std::unique_ptr<WineDevice>> ports;
    for (const char* port : {"com5", "com6", "com9", "lpt7", "lpt9"}) {
        write_file(dir.file(std::string("dev/") + port), "");
        ports.push_back(std::make_unique<WineDevice>(port, dir.file(std::string("dev/") + port)));
    }
    struct Case {
        std::string name;
        std::string host;  // of an extension record; empty: none
    };
    const Case cases[] = {
        {"COM5", ""},      {"com9.txt", ""},    {"COM6:", ""},    {"LPT7 ", ""},
        {"LPT9.TXT.", ""}, {"sub\\a:b", ""},    {"COM_", "COM¹"}, {"LPT_.TXT", "LPT³.TXT"},
        {"NUL ", ""},      {"sub\\x.txt ", ""}, {"CONOUT$", ""},  {"A*B", ""},
    };
    FixtureArchive a{.comment = "))-y\n"};
    for (const Case& c : cases)
        a.entries.push_back(c.host.empty() ? FixtureEntry{.name = c.name, .data = "port"}
                                           : with_host_name(c.name, c.host, "port"));
    a.entries.push_back({.name = "OK.TXT", .data = "ok"});
    write_fixture(a, dir.path);
    TreeSnapshot before = snapshot_tree(dir.path, "work");
    ProcessOptions o = null_stdin();
    o.cwd = dir.file("work");
    ProcessResult r = run_process(dir.file("SETUP.EXE"), {}, o);
    EXPECT_EQ(2, r.status) << r.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An entry with a record is shown by its host name.
        const std::string& shown = c.host.empty() ? c.name : c.host;
        EXPECT_NE(std::string::npos, r.out.find("Kann " + shown + " nicht öffnen")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("Überspringe " + shown + "\n")) << r.out;
    }
    EXPECT_EQ("ok", read_file(dir.file("work/OK.TXT")));
    EXPECT_EQ("", tree_difference(before, snapshot_tree(dir.path, "work")));
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("work")))
        made.push_back(fs::relative(e.path(), dir.file("work")).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ((std::vector<std::string>{"OK.TXT", "sub"}), made);

    // The comment's W file.
    for (const char* w : {"COM5", "COM6:", "com9.log"}) {
        SCOPED_TRACE(w);
        FixtureArchive one{.entries = {{.name = "A.TXT", .data = "port"}},
                           .comment = std::string("))-y -w") + w + "\n"};
        write_fixture(one, dir.path);
        ProcessResult wr = run_process(dir.file("SETUP.EXE"), {}, o);
        EXPECT_EQ(1, wr.status) << wr.out;
        EXPECT_NE(std::string::npos,
                  wr.out.find(std::string("Kann ") + w + " nicht öffnen\nÜberspringe A.TXT\n"))
            << wr.out;
    }
    ports.clear();
    for (const char* port : {"com5", "com6", "com9", "lpt7", "lpt9"})
        EXPECT_EQ("", read_file(dir.file(std::string("dev/") + port))) << port;
}

// A list file is the user's: the comment's command line may name patterns,
// but a list file it names is not opened, whatever it is (a device that
// never ends, a FIFO without a writer, a file of the user's).
TEST(ArchiveChoices, AListFileOfTheCommentIsRefused) {
    Fixture f =
        make_fixture({.entries = {{.name = "A.TXT", .data = "a"}, {.name = "B.TXT", .data = "b"}},
                      .comment = "))-y !names.lst\n"});
    write_file(f.dir.file("names.lst"), "A.TXT\n");
    ProcessOptions o = null_stdin();
    o.cwd = f.dir.path;
    ProcessResult r = run_process(f.program, {}, o);
    EXPECT_EQ(6, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nKann names.lst nicht öffnen\n")) << r.out;
    EXPECT_FALSE(fs::exists(f.dir.file("A.TXT")));
    EXPECT_FALSE(fs::exists(f.dir.file("B.TXT")));
    // The same file named by the user selects.
    r = run_process(f.program, {"-y", "!names.lst"}, o);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("a", read_file(f.dir.file("A.TXT")));
    EXPECT_FALSE(fs::exists(f.dir.file("B.TXT")));
}

// The label switch of the comment sets the label of the drive that the
// files go to, never of a drive the archive names.
TEST(ArchiveChoices, TheCommentsLabelGoesToTheTargetsDrive) {
    if (!testing_windows_stub()) GTEST_SKIP() << "the Windows stub only";
    // Wine keeps a drive's label in a file at its root.
    std::string c_label = std::string(VIZIRAZ_WINE_PREFIX) + "/drive_c/.windows-label";
    for (const char* line : {"))-y -$C", "))-y -$c: ziel\\", "))-y -$D"}) {
        SCOPED_TRACE(line);
        std::string c_before = fs::exists(c_label) ? read_file(c_label) : "(none)";
        TempDir dir;
        fs::create_directories(dir.file("work"));
        fs::create_directories(dir.file("d"));
        // K: holds the working directory, D: is a drive of its own.
        WineDevice k("k:", dir.path);
        WineDevice d("d:", dir.file("d"));
        FixtureArchive a{.entries = {label("MEINLABEL"), {.name = "A.TXT", .data = "a"}},
                         .comment = std::string(line) + "\n"};
        write_fixture(a, dir.path);
        ProcessOptions o = null_stdin();
        o.cwd = dir.file("work");
        ProcessResult r = run_process(dir.file("SETUP.EXE"), {}, o);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ("MEINLABEL", read_file(dir.file(".windows-label")).substr(0, 9)) << r.out;
        EXPECT_FALSE(fs::exists(dir.file("d/.windows-label")));
        EXPECT_EQ(c_before, fs::exists(c_label) ? read_file(c_label) : "(none)");
    }
}

}  // namespace
