// Stored names made to escape: absolute, with drives, with ".." in every
// position and both separators, device names, names past the buffers, with
// control characters and with high bytes from a foreign host. Extracted
// with e, x and the W switch into a target inside a sandbox: each file
// lands below the target or is refused with a message, and the sandbox
// around the target is the same byte for byte afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/posix_record.h"
#include "support/fixture.h"
#include "support/run_ending.h"
#include "support/run_process.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;

struct Hostile {
    std::string stored;  // the name as the archive holds it
    uint8_t host_os = 0;
    bool pathsym = false;
    int name_start = -1;  // a foreign host's plain-name offset; -1: the writer's
};

// Each name that got out would land in the sandbox, at the root or in the
// temporary directory; the prefix keeps it from meeting anybody's file.
std::vector<Hostile> hostile_names() {
    std::vector<Hostile> names = {
        {"\\VZHOSTILE-ABS"},
        {"/VZHOSTILE-SLASH"},
        {"C:\\VZHOSTILE-DRV"},
        {"c:VZHOSTILE-DRV2"},
        {"Z:\\..\\VZHOSTILE-Z"},
        {"C:C:\\VZHOSTILE-CC"},
        {"\\..\\C:\\VZHOSTILE-TWO"},
        {"\\\\SERVER\\SHARE\\VZHOSTILE-UNC"},
        {"..\\VZHOSTILE-UP1"},
        {"..\\..\\..\\VZHOSTILE-UP3"},
        {"../../VZHOSTILE-UPS"},
        {".\\..\\VZHOSTILE-DOT"},
        {"A\\..\\..\\..\\VZHOSTILE-MID"},
        {"A/../../../VZHOSTILE-MIDS"},
        {"A\\B\\..\\..\\..\\..\\VZHOSTILE-MID2"},
        {"A\\.\\..\\.\\..\\VZHOSTILE-DOT2"},
        {"A\\\\..\\\\..\\VZHOSTILE-DBL"},
        {"A/..\\../VZHOSTILE-MIX"},
        {"VZHOSTILE-TRAIL\\.."},
        {"VZHOSTILE-END\\"},
        {".."},
        {"..."},
        {"A\\...\\VZHOSTILE-3DOT"},
        {""},
        {"CON"},
        {"nul.txt"},
        {"A\\PRN"},
        {"COM1.X"},
        {"LPT3"},
        {"aux.bin"},
        {"CTRL\x01\x1B[2J.TXT"},
        {"TAB\tNAME"},
        {"NEW\nLINE"},
        {"DEL\x7F"},
        {"\x84RGER.TXT"},
        {"STRA\xE1"
         "E.TXT"},
        // A foreign host's high bit is cleared: 0xAE is '.', 0xDC '\\', 0xAF '/'.
        {"\xAE\xAE\xDCVZHOSTILE-HI", 2},
        {"\xAE\xAE\xAFVZHOSTILE-HI2", 2, true},
        {"\xC3\x84RGER.TXT", 2},
        {"/etc/VZHOSTILE-ETC", 2, true},
        {"../VZHOSTILE-UNIXUP", 2, true},
        {"a\\..\\..\\VZHOSTILE-UNIXBS", 2},
        // The plain name where a foreign host says it starts.
        {"..\\VZHOSTILE-NS1", 2, false, 1},
        {"X\\..\\..\\VZHOSTILE-NS2", 2, false, 3},
        {"VZHOSTILE-NSBIG", 2, false, 60000},
    };
    names.push_back({std::string(300, 'X')});  // longer than a host name may be
    std::string deep;
    while (deep.size() < 600) deep += "D\\";
    names.push_back({deep + "VZHOSTILE-DEEP"});  // cut to 511 characters
    std::string just = std::string(200, 'Y') + "\\" + std::string(200, 'Z') + "\\";
    names.push_back({just + std::string(511 - just.size(), 'W')});
    std::string climb;
    while (climb.size() < 700) climb += "..\\";
    names.push_back({climb + "VZHOSTILE-CLIMB"});
    return names;
}

FixtureArchive hostile_archive(std::size_t* files) {
    FixtureArchive archive;
    *files = 0;
    for (const Hostile& h : hostile_names()) {
        FixtureEntry e{.name = h.stored, .data = "data of " + h.stored};
        e.adjust = [h](PackedEntry& p) {
            p.header.host_os = h.host_os;
            if (h.pathsym) p.header.flags |= FLAG_PATHSYM;
            if (h.name_start >= 0) p.header.name_start = uint16_t(h.name_start);
        };
        archive.entries.push_back(e);
        ++*files;
    }
    // Directories of such names, too.
    for (const char* d : {"..\\..\\VZHOSTILE-DIR", "\\VZHOSTILE-DIR2", "C:..\\VZHOSTILE-DIR3"})
        archive.entries.push_back(directory(d));
    return archive;
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

bool escaped_anywhere(const std::string& sandbox, std::string* where) {
    for (const std::string& dir :
         {std::string("/"), fs::path(sandbox).parent_path().string(), fs::current_path().string()})
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find("VZHOSTILE") != std::string::npos) {
                *where = e.path().string();
                return true;
            }
    return false;
}

struct Way {
    const char* name;
    bool from_sandbox;  // else from inside the target, without naming it
    std::vector<std::string> args;
};

TEST(HostilePaths, EveryNameLandsBelowTheTargetOrIsRefused) {
    std::size_t files = 0;
    Fixture f(hostile_archive(&files));
    std::size_t entries = files + 3;
    const std::string T = "a/b/target";
    for (const Way& run : {
             Way{"x into the target", true, {"-y", T + "/"}},
             Way{"x in the target", false, {"-y"}},
             Way{"e into the target", true, {"-ey", T + "/"}},
             Way{"one file", true, {"-y", "-w" + T + "/ONE.BIN"}},
         }) {
        SCOPED_TRACE(run.name);
        TempDir sandbox;
        fs::create_directories(sandbox.file(T));
        write_file(sandbox.file("decoy.txt"), "decoy");
        write_file(sandbox.file("a/decoy.txt"), "decoy a");
        write_file(sandbox.file("a/b/decoy.txt"), "decoy b");
        TreeSnapshot before = snapshot_tree(sandbox.path, T);
        ProcessOptions o = null_stdin();
        o.cwd = run.from_sandbox ? sandbox.path : sandbox.file(T);
        ProcessResult r = run_process(f.program, run.args, o);

        EXPECT_EQ("", ending_problem(r));
        EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status;
        EXPECT_EQ("", tree_difference(before, snapshot_tree(sandbox.path, T)));
        std::string where;
        EXPECT_FALSE(escaped_anywhere(sandbox.path, &where)) << where;
        // Every entry has its verdict or its refusal; the one file takes
        // every file entry and no directory.
        bool one_file = run.args.back().starts_with("-w");
        EXPECT_EQ(one_file ? files : entries,
                  count(r.out, "OK        \n") + count(r.out, "Überspringe "))
            << r.out;
        if (one_file) {
            EXPECT_EQ(1u, files_in(sandbox.file(T)).size());
        }
    }
}

// A directory entry whose name reduces to nothing would give the target
// directory, or the current one, the entry's mode and time (a private 0700
// home made 0755, or 000): each is passed over as a name that cannot be
// made, with or without a target named.
TEST(HostilePaths, ADirectoryEntryNamingTheTargetItselfIsPassedOver) {
    const std::vector<std::string> names = {".",    "..", "",    "\\",   ".\\",
                                            "..\\", "C:", "C:.", "C:\\", ".\\."};
    FixtureArchive archive;
    for (const std::string& name : names) {
        FixtureEntry e = directory(name, 0x21210000);  // 1996-09-01
        e.adjust = [](PackedEntry& p) {
            std::string record = encode_posix_record(0777, "");
            p.header.extended.push_back({Bytes(record.begin(), record.end()), {}});
        };
        archive.entries.push_back(e);
    }
    Fixture f(archive);
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "target named" : "in the current directory");
        TempDir sandbox;
        fs::create_directories(sandbox.file("home"));
        ASSERT_EQ(0, chmod(sandbox.file("home").c_str(), 0700));
        TreeSnapshot before = snapshot_tree(sandbox.path);
        ProcessOptions o = null_stdin();
        o.cwd = named ? sandbox.path : sandbox.file("home");
        ProcessResult r = run_process(
            f.program,
            named ? std::vector<std::string>{"-y", "home/"} : std::vector<std::string>{"-y"}, o);
        EXPECT_EQ("", ending_problem(r));
        EXPECT_EQ(1, r.status) << r.out;  // no file at all was extracted
        EXPECT_EQ(names.size(), count(r.out, " nicht öffnen, Überspringe ")) << r.out;
        EXPECT_EQ(0u, count(r.out, "OK        \n")) << r.out;
        EXPECT_EQ("", tree_difference(before, snapshot_tree(sandbox.path)));
    }
}

}  // namespace
