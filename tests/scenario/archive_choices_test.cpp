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

}  // namespace
