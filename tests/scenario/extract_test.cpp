// Commands e and x end to end: archives made with the writer library, run
// through the real self-extractor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "pack/header_encoder.h"
#include "support/fixture.h"
#include "support/run_process.h"
#include "support/test_data.h"
#include "support/viziraz_text.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Every plain file below `root` with its content, but the program and the
// volumes of the set.
Tree files_below(const std::string& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(e.path(), root).string();
        // rfind with position 0 matches only at the start of the relative path. A SETUP.EXE or
        // SETUP.E01 directly below root is left out, while sub/SETUP.EXE would be listed.
        // Directories are passed over too, so a stray empty one does not show when two trees are
        // compared.
        if (!e.is_regular_file() || name.rfind("SETUP.E", 0) == 0) continue;
        tree[name] = read_file(e.path().string());
    }
    return tree;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path.c_str(), &st) == 0;
}

void set_pathsym(PackedEntry& e) {
    e.header.flags |= FLAG_PATHSYM;
}

// under_x is expected when stored paths are kept, under_e when they are stripped. The under_e
// names must differ from each other, since all entries of a run then share one directory and would
// overwrite one another.
struct NameCase {
    const char* stored;   // code page 437
    const char* under_x;  // where it lands below the target (host spelling)
    const char* under_e;
    bool pathsym = false;
};

// A name that escaped would land at the root or above the working directory;
// the prefix keeps it from meeting anybody's file there.
const NameCase NAME_CASES[] = {
    {"readme.txt", "readme.txt", "readme.txt"},
    {"sub\\Lower.txt", "sub/Lower.txt", "Lower.txt"},
    {"\\VZESC-ABS.TXT", "VZESC-ABS.TXT", "VZESC-ABS.TXT"},
    {"C:\\VZESC-DRV.TXT", "VZESC-DRV.TXT", "VZESC-DRV.TXT"},
    {"C:VZESC-DRV2.TXT", "VZESC-DRV2.TXT", "VZESC-DRV2.TXT"},
    {"..\\..\\VZESC-UP.TXT", "VZESC-UP.TXT", "VZESC-UP.TXT"},
    {"A\\..\\..\\VZESC-IN.TXT", "A/VZESC-IN.TXT", "VZESC-IN.TXT"},
    {"B/../../VZESC-SL.TXT", "B/VZESC-SL.TXT", "B/VZESC-SL.TXT"},
    {"P/Q/VZESC-PS.TXT", "P/Q/VZESC-PS.TXT", "VZESC-PS.TXT", true},
    {"\\..\\C:\\VZESC-TWO.TXT", "VZESC-TWO.TXT", "VZESC-TWO.TXT"},
    {"\x84rger.txt", "\xC3\xA4rger.txt", "\xC3\xA4rger.txt"},
};

TEST(ExtractNames, EveryStoredFormLandsBelowTheTargetAndNothingElseIsTouched) {
    FixtureArchive archive;
    for (const NameCase& c : NAME_CASES) {
        // The content repeats the stored name, so two entries that land under each other's names
        // fail the comparison just as a missing file does.
        FixtureEntry e{.name = c.stored, .data = std::string("data of ") + c.stored};
        if (c.pathsym) e.adjust = set_pathsym;
        archive.entries.push_back(e);
    }
    struct Run {
        const char* name;
        bool strip_paths;
        bool with_target;
    };
    for (Run run : {Run{"x into a target", false, true}, Run{"x here", false, false},
                    Run{"e into a target", true, true}, Run{"e here", true, false}}) {
        SCOPED_TRACE(run.name);
        // Each run needs a fresh fixture, because the comparison covers the fixture's whole
        // directory and would also find files of the run before.
        Fixture f = make_fixture(archive);
        // Two levels below the fixture's directory, so that climbing shows.
        std::string work = f.dir.file("run/deep");
        fs::create_directories(work);
        std::vector<std::string> args = {run.strip_paths ? "-ey" : "-y"};
        if (run.with_target) args.push_back(work + "/out/");
        ProcessResult r = run_process(f.program, args, [&] {
            ProcessOptions o = null_stdin();
            o.cwd = work;
            return o;
        }());
        EXPECT_EQ(0, r.status) << r.out;

        Tree expected;
        for (const NameCase& c : NAME_CASES) {
            std::string below = run.with_target ? "run/deep/out/" : "run/deep/";
            // For A\..\..\VZESC-IN.TXT the key is run/deep/out/A/VZESC-IN.TXT when paths are kept
            // and a target is given, and run/deep/VZESC-IN.TXT when they are stripped and none is.
            expected[below + (run.strip_paths ? c.under_e : c.under_x)] =
                std::string("data of ") + c.stored;
        }
        // The listing starts at the fixture's directory, not at work, so a file that climbed one
        // or two levels appears as an unexpected key.
        EXPECT_EQ(expected, files_below(f.dir.path));
        for (const char* root : {"/VZESC-ABS.TXT", "/VZESC-DRV.TXT", "/VZESC-TWO.TXT"}) {
            EXPECT_FALSE(exists(root)) << root;
            // Removed even after a failed check, so that one escaped file does not make the later
            // runs fail as well. Where nothing escaped, unlink merely fails.
            unlink(root);
        }
    }
}

TEST(ExtractNames, ProgressLineNamesTheTargetWhenItDiffers) {
    Fixture f = make_fixture(
        {.entries = {{.name = "README.TXT", .data = "a"}, {.name = "src\\main.c", .data = "b"}}});
    ProcessOptions o = null_stdin();
    o.cwd = f.dir.path;
    // Without a target directory every name is created as stored.
    ProcessResult r = run_process(f.program, {"-y"}, o);
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("Entpacke README.TXT    "));
    EXPECT_NE(std::string::npos, r.out.find("Entpacke src\\main.c    ")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("nach")) << r.out;
    r = run_process(f.program, {"-y", "ziel/"}, o);
    EXPECT_EQ(0, r.status);
    // The ten characters of src\main.c and 17 blanks put "nach" 27 columns after the start of the
    // name. The target given as ziel/ is shown with a backslash.
    EXPECT_NE(std::string::npos,
              r.out.find("Entpacke src\\main.c" + std::string(17, ' ') + "nach ziel\\src\\main.c"))
        << r.out;
}

// Names of DOS devices are no place for an entry's data: refused like a
// file that cannot be opened, unless the W switch names the device.
struct DeviceCase {
    const char* name;
    const char* input;  // answers; empty: -y
    const char* shown;  // what the run prints for the entry
    int status;
    const char* lands;  // the file the data lands in, or none
};

// With -y nothing is asked and the entry is skipped, which gives status 2, as does the answer n.
// Only the last case gives a new name, so its data is written and the run ends with 0. The names
// cover an extension, lower case and a leading directory, none of which makes a device name
// acceptable.
const DeviceCase DEVICE_CASES[] = {
    {"CON", "", "Kann CON nicht öffnen\nÜberspringe CON\n", 2, nullptr},
    {"NUL.TXT", "", "Kann NUL.TXT nicht öffnen\nÜberspringe NUL.TXT\n", 2, nullptr},
    {"sub\\aux", "", "Kann sub\\aux nicht öffnen\nÜberspringe sub\\aux\n", 2, nullptr},
    {"NUL", "n\n", "Kann NUL nicht öffnen\nUnter neuem Namen speichern? Überspringe NUL\n", 2,
     nullptr},
    {"NUL.TXT", "j\nnul2.txt\n",
     "Kann NUL.TXT nicht öffnen\nUnter neuem Namen speichern? Bitte neuen Dateinamen "
     "eingeben (RETURN überspringt): Entpacke NUL.TXT       nach nul2.txt",
     0, "nul2.txt"},
};

TEST(ExtractNames, DeviceNamesAreRefusedAndTheNextEntryStillComes) {
    for (const DeviceCase& c : DEVICE_CASES) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture({.entries = {{.name = c.name, .data = "device data"},
                                              {.name = "AFTER.TXT", .data = "x"}}});
        std::string work = f.dir.file("work");
        fs::create_directories(work);
        // An empty input string selects -y with nothing to read; otherwise the switches leave the
        // questions on and the answers come from standard input.
        ProcessOptions o = *c.input ? with_input(c.input) : null_stdin();
        o.cwd = work;
        ProcessResult r = run_process(f.program, {*c.input ? "-zcm" : "-y"}, o);
        EXPECT_EQ(c.status, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
        // AFTER.TXT is expected in each case: a refused name must not end the run. A file made
        // under the device's name would be an extra key.
        Tree expected = {{"AFTER.TXT", "x"}};
        if (c.lands) expected[c.lands] = "device data";
        EXPECT_EQ(expected, files_below(work));
    }
}

TEST(ExtractFiles, TextGetsCrLfDatesAndReadOnlyAreSetForeignBinaryWarned) {
    // This is the packed MS-DOS form, which counts seconds in twos: the low five bits hold 1,
    // which stands for second 2.
    constexpr uint32_t TIME = 0x4A2F6C21;  // 2017-01-15 13:33:02
    Fixture f = make_fixture(
        {.entries = {
             {.name = "T.TXT", .data = "a\nb\r\n", .file_type = TYPE_TEXT, .timestamp = TIME},
             {.name = "B.BIN", .data = std::string("\r\n\0\xFF\n", 5)},
             {.name = "RO.TXT", .data = "r", .file_mode = 0x21},
             {.name = "UNIX.BIN",
              .data = "\x80\n",
              .file_mode = 0x21,
              .adjust = [](PackedEntry& e) { e.header.host_os = 2; }},
             directory("DIR\\SUB"),
         }});
    ProcessResult r = run_process(f.program, {"-y", f.dir.path + "/"}, null_stdin());
    EXPECT_EQ(0, r.status) << r.out;
    // The bare LF after a gains a CR, while the CR LF after b stays as it is and does not become
    // CR CR LF. B.BIN holds both forms as well and must come out byte for byte.
    EXPECT_EQ("a\r\nb\r\n", read_file(f.dir.file("T.TXT")));
    EXPECT_EQ(std::string("\r\n\0\xFF\n", 5), read_file(f.dir.file("B.BIN")));
    EXPECT_EQ("\x80\n", read_file(f.dir.file("UNIX.BIN")));
    EXPECT_TRUE(fs::is_directory(f.dir.file("DIR/SUB")));
    EXPECT_NE(std::string::npos,
              r.out.find("\\UNIX.BIN, Achtung! Binärdatei von unterschiedlichem Betriebssystem  "))
        << r.out;

    struct stat st;
    ASSERT_EQ(0, stat(f.dir.file("T.TXT").c_str(), &st));
    EXPECT_EQ(local_time_of(TIME), st.st_mtime);
    ASSERT_EQ(0, stat(f.dir.file("B.BIN").c_str(), &st));
    EXPECT_EQ(local_time_of(FIXTURE_TIME), st.st_mtime);
    EXPECT_NE(0u, st.st_mode & 0200);
    ASSERT_EQ(0, stat(f.dir.file("RO.TXT").c_str(), &st));
    // Bit 0 of the MS-DOS attributes 0x21 means read-only, so no write bit may be left for owner,
    // group or others. UNIX.BIN carries the same 0x21 under another host_os and must stay
    // writable.
    EXPECT_EQ(0u, st.st_mode & 0222);
    // Attributes come only from an MS-DOS host.
    ASSERT_EQ(0, stat(f.dir.file("UNIX.BIN").c_str(), &st));
    EXPECT_NE(0u, st.st_mode & 0200);
}

TEST(ExtractFiles, OneFileSwitchWritesToAFileOrToTheNullDevice) {
    // A directory entry has nothing for the one file and makes no directory.
    FixtureArchive archive{.entries = {{.name = "A.TXT", .data = "first"},
                                       directory("DIR"),
                                       {.name = "DIR\\B.TXT", .data = "second"}}};
    {
        Fixture f = make_fixture(archive);
        ProcessOptions o = null_stdin();
        o.cwd = f.dir.path;
        ProcessResult r = run_process(f.program, {"-y", "-wone.bin"}, o);
        EXPECT_EQ(0, r.status) << r.out;
        // Each entry replaces the one before.
        EXPECT_EQ((Tree{{"one.bin", "second"}}), files_below(f.dir.path));
    }
    {
        // A new fixture, so that one.bin from the first run cannot hide what this run leaves
        // behind.
        Fixture f = make_fixture(archive);
        ProcessOptions o = null_stdin();
        o.cwd = f.dir.path;
        ProcessResult r = run_process(f.program, {"-y", "-wNUL"}, o);
        EXPECT_EQ(0, r.status) << r.out;
        // Counts the OK lines: exactly two, one for each file entry. The directory entry must not
        // report one. Each search resumes one character past the last hit, so the loop moves on
        // and ends at npos.
        EXPECT_EQ(2u, [&] {
            std::size_t n = 0;
            for (std::size_t at = 0; (at = r.out.find("OK        \n", at)) != std::string::npos;
                 ++at)
                ++n;
            return n;
        }());
        EXPECT_EQ(Tree{}, files_below(f.dir.path));
        // The device itself must outlive the run, since a program that deletes or replaces its
        // output file could remove it when run as root.
        EXPECT_TRUE(exists("/dev/null"));
    }
}

struct VerdictCase {
    const char* name;
    const char* password;  // the G switch's; empty: none
    bool spoil_crc;
    bool repair;
    int status;
    const char* verdict;
    bool kept;
};

// A wrong password shows itself only through the checksum of the wrongly decrypted data, so it
// gives the same message and status 3 as a spoiled CRC. Repair changes neither of these, only
// whether the file is kept.
const VerdictCase VERDICT_CASES[] = {
    {"right password", "geheim", false, false, 0, "OK        \n", true},
    {"wrong password", "falsch", false, false, 3, "CRC Fehler!\n", false},
    {"wrong password, repair", "falsch", false, true, 3, "CRC Fehler!\n", true},
    {"spoiled CRC", "geheim", true, false, 3, "CRC Fehler!\n", false},
    {"spoiled CRC, repair", "geheim", true, true, 3, "CRC Fehler!\n", true},
};

TEST(ExtractFiles, CrcFailureDeletesTheFileUnlessRepairing) {
    for (const VerdictCase& c : VERDICT_CASES) {
        SCOPED_TRACE(c.name);
        FixtureEntry e{.name = "SECRET.TXT", .data = "streng geheime Daten", .password = "geheim"};
        // Flipping the lowest bit guarantees a stored sum that differs from the right one, so even
        // correctly decrypted data fails the check.
        if (c.spoil_crc) e.adjust = [](PackedEntry& p) { p.header.file_crc ^= 1; };
        Fixture f = make_fixture({.entries = {e, {.name = "NEXT.TXT", .data = "n"}}});
        std::vector<std::string> args = {"-y", std::string("-g") + c.password};
        if (c.repair) args.push_back("-r");
        args.push_back(f.dir.path + "/");
        ProcessResult r = run_process(f.program, args, null_stdin());
        EXPECT_EQ(c.status, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.verdict)) << r.out;
        EXPECT_EQ(c.kept, exists(f.dir.file("SECRET.TXT")));
        EXPECT_EQ("n", read_file(f.dir.file("NEXT.TXT")));
    }
}

TEST(ExtractFiles, DirectoryThatCannotBeMadeIsNotReportedExtracted) {
    Fixture f = make_fixture(
        {.entries = {
             directory("BLOCKED\\D"), directory("NEW"), {.name = "NEW\\F.TXT", .data = "f"}}});
    // A plain file where the entry needs a directory makes creating BLOCKED\D fail, even for root,
    // whom permissions would not stop.
    write_file(f.dir.file("BLOCKED"), "a file in the way");
    ProcessResult r = run_process(f.program, {"-y", f.dir.path + "/"}, null_stdin());
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("nicht anlegen\nÜberspringe BLOCKED\\D\n")) << r.out;
    // One error in all: the failure under BLOCKED must not carry over to NEW or to the file inside
    // it.
    EXPECT_NE(std::string::npos, r.out.find("    1 Fehler gefunden!")) << r.out;
    EXPECT_EQ("f", read_file(f.dir.file("NEW/F.TXT")));

    // Declined at the directory question: skipped as well, and counted.
    Fixture g = make_fixture({.entries = {directory("ASKED"), {.name = "F.TXT", .data = "f"}}});
    r = run_process(g.program, {"-zm", g.dir.path + "/"}, with_input("n\n"));
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("dieses Verzeichnis anlegen? Überspringe ASKED\n"))
        << r.out;
    EXPECT_FALSE(exists(g.dir.file("ASKED")));
}

TEST(ExtractFiles, TargetNameTooLongIsSkippedNotCut) {
    Fixture f = make_fixture(
        {.entries = {{.name = "A", .data = "a"}, {.name = "LONGNAME.TXT", .data = "l"}}});
    // The target directory as the program spells it: the fixture's
    // directory upper-cased with '\\' separators, then padding to 510.
    std::string dos_dir;
    // Only the length of this spelling is used below. Each character is replaced by one other, so
    // it equals the length of the host path.
    for (char c : f.dir.path) dos_dir += c == '/' ? '\\' : char(std::toupper(c));
    // The pad fills what the directory and the four slashes added below leave of 509 characters.
    // With A the name has 510 and is accepted, with LONGNAME.TXT 521 and is refused. The pad must
    // hold at least 400 characters, or substr(400) throws, so the fixture's directory may have at
    // most 105.
    std::string pad(505 - dos_dir.size(), 'D');  // 509 in all
    // Components of the host stay below its limit of 255 bytes.
    std::string deep = f.dir.path + "/" + pad.substr(0, 200) + "/" + pad.substr(200, 200) + "/" +
                       pad.substr(400) + "/";
    ProcessResult r = run_process(f.program, {"-y", deep}, null_stdin());
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("Kann LONGNAME.TXT nicht öffnen, Überspringe LONGNAME.TXT\n"))
        << r.out;
    Tree below = files_below(f.dir.path);
    // A shortened name would appear here as a second file. The assertion also keeps begin() below
    // from being used on an empty tree.
    ASSERT_EQ(1u, below.size());
    EXPECT_EQ("a", below.begin()->second);
}

// A small file system of its own, for a full disk. Mounting needs the right
// to; elsewhere these tests are skipped.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    explicit SmallDisk(const std::string& where, const char* size) : path(where) {
        fs::create_directories(path);
        mounted =
            mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        // The lazy unmount works even if something on the disk is still in use. Tests declare the
        // disk after the fixture, so it is destroyed first and the mount is gone before the
        // fixture is.
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    // Takes every free byte, so that the next file cannot get a block.
    void fill() {
        int fd = open((path + "/FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
        char block[4096] = {};
        // Ends when write reports an error, here a full disk: 64k takes 16 such blocks. A failed
        // open ends it too, as write then returns -1. FILLER stays in place to hold the space.
        while (write(fd, block, sizeof block) > 0) {
        }
        close(fd);
    }
};

// Small files are closed on a second thread while the next entries are
// extracted, their last bytes kept in the tail of the buffer that a large
// file fills: a large one after them, stored or compressed, must leave
// them whole, and the small ones after it too.
TEST(ExtractFiles, SmallFilesAroundLargeOnesComeOutWhole) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        std::vector<FixtureEntry> entries;
        for (int i = 0; i < 12; ++i) {
            // Entries 3, 7 and 11 have 700000 bytes; the others grow from 500 at i = 0 to 7500 at
            // i = 10. Each large file thus follows three small ones, and two of them are followed
            // by small ones again.
            std::size_t size = i % 4 == 3 ? 700000 : std::size_t(500 + 700 * i);
            entries.push_back({.name = "F" + std::to_string(10 + i) + ".BIN",
                               .data = noise(size, uint32_t(i)),
                               .method = method});
        }
        Fixture f = make_fixture({.entries = entries});
        std::string out = f.dir.file("out");
        fs::create_directories(out);
        ProcessResult r = run_process(f.program, {"-y", out + "/"}, null_stdin());
        EXPECT_EQ(0, r.status) << r.out;
        Tree expected;
        for (const FixtureEntry& e : entries) expected[e.name] = e.data;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both trees, megabytes of
        // binary data, on a mismatch.
        EXPECT_TRUE(expected == files_below(out));
    }
}

TEST(ExtractFiles, FullDiskAtTheLastFlushIsAWriteError) {
    Fixture f = make_fixture({.entries = {{.name = "SMALL.TXT", .data = "fits in one buffer"}}});
    SmallDisk disk(f.dir.file("disk"), "64k");
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // The disk must be full before the run starts. The entry is so short that its data is first
    // written at the final flush, and the failure has to be noticed there.
    disk.fill();
    ProcessResult r = run_process(f.program, {"-y", disk.path + "/"}, null_stdin());
    EXPECT_EQ(5, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("\nKann Datei nicht schreiben. Evtl. Datenträger voll?\n"));
    EXPECT_EQ(std::string::npos, r.out.find("OK"));
    EXPECT_FALSE(exists(disk.path + "/SMALL.TXT"));
}

TEST(ExtractFiles, SpaceCheckSkipsWhatDoesNotFit) {
    Fixture f = make_fixture({.entries = {{.name = "BIG.BIN", .data = std::string(200000, 'b')},
                                          {.name = "SMALL.BIN", .data = "s"}}});
    SmallDisk disk(f.dir.file("disk"), "128k");
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    ProcessResult r = run_process(f.program, {"-yd", disk.path + "/"}, null_stdin());
    // BIG.BIN needs 200000 bytes and the disk has 131072. Found out beforehand, this is a skipped
    // entry with status 2 and the run goes on, whereas a write that fails ends it with 5.
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("Nicht genügend Platz auf dem Datenträger, Überspringe BIG.BIN\n"));
    EXPECT_FALSE(exists(disk.path + "/BIG.BIN"));
    EXPECT_EQ("s", read_file(disk.path + "/SMALL.BIN"));
}

// Ctrl-Break while a large entry is written: the run ends with status 2, the
// half-written file is gone, the files before it stay.
TEST(ExtractFiles, BreakInTheMiddleOfALargeEntryRemovesOnlyThatFile) {
    const std::size_t big = 96u << 20;
    Fixture f = make_fixture({.entries = {{.name = "FIRST.TXT", .data = "first"},
                                          {.name = "BIG.BIN", .data = std::string(big, 'x')}}});
    bool caught = false;
    // Whether the stop falls within the writing is a race, so up to three attempts are made. Each
    // has its own directory, or a file left by an earlier one would satisfy the polling at once.
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
        std::string work = f.dir.file("try" + std::to_string(attempt));
        fs::create_directories(work);
        std::string out_path = work + ".out";
        std::string big_path = work + "/BIG.BIN";
        // Forked by hand because the test has to signal the program while it is still running.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            execl(f.program.c_str(), f.program.c_str(), "-y", (work + "/").c_str(), nullptr);
            // Reached only if execl fails. _exit keeps the child from running the test's own exit
            // handlers and flushing its copied buffers.
            _exit(127);
        }
        // Stopped while the file is partly there, the break reaches it in
        // the middle of the data.
        struct stat st = {};
        // Polls without sleeping, to see the file as soon as its first bytes arrive. The bound
        // ends the loop if the file never appears.
        for (int i = 0; i < 2000000; ++i) {
            if (stat(big_path.c_str(), &st) == 0 && st.st_size > 0) break;
        }
        kill(pid, SIGSTOP);
        // Measured again after the stop, since the file may have been finished between the poll
        // and the signal. Only a size above 0 and below the full 96 MiB counts as caught.
        caught =
            stat(big_path.c_str(), &st) == 0 && st.st_size > 0 && std::size_t(st.st_size) < big;
        // Sent to a stopped process, SIGINT stays pending until SIGCONT lets it run, so the break
        // arrives with the file still partly written.
        kill(pid, SIGINT);
        kill(pid, SIGCONT);
        int wstatus = 0;
        // Waited for even when the attempt missed, so that no child is left behind before the next
        // one starts.
        waitpid(pid, &wstatus, 0);
        if (!caught) continue;
        // The program has to handle the break and exit by itself; being killed by SIGINT would
        // fail here.
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(2, WEXITSTATUS(wstatus));
        EXPECT_NE(std::string::npos, read_file(out_path).find("Abbruch signalisiert!"));
        EXPECT_FALSE(exists(big_path));
        EXPECT_EQ("first", read_file(work + "/FIRST.TXT"));
    }
    if (!caught) GTEST_SKIP() << "the entry was always written before the break came";
}

// An entry past 2 GiB, stored: the archive holds its zeros as a hole, so
// that only the extracted file takes the space.
TEST(ExtractFiles, EntryBeyondTwoGibExtractsWhole) {
    // 2147487744, which is 4097 more than a signed 32-bit number can hold but still fits the
    // header's unsigned sizes.
    const uint32_t size = 0x80000000u + 4096;
    build_crc_table();
    // The CRC runs in a global register: the table must be built first, the register starts with
    // all bits set, and the header takes its complement. The loop feeds 2048 blocks of 1 MiB and a
    // last one of 4096 bytes, so the sum covers exactly size zeros.
    crc_register = 0xFFFFFFFF;
    std::vector<uint8_t> zeros(1 << 20);
    for (uint32_t done = 0; done < size;
         done += uint32_t(std::min<std::size_t>(zeros.size(), size - done)))
        crc32_update(zeros.data(), std::min<std::size_t>(zeros.size(), size - done));
    HeaderRecord h;
    h.method = 0;
    h.timestamp = FIXTURE_TIME;
    h.packed_size = size;
    h.original_size = size;
    h.file_crc = ~crc_register;
    h.file_mode = 0x20;
    h.name = "HUGE.BIN";
    Bytes header = encode_header(h);
    // Only the header goes in as raw bytes. The end marker is held back because it belongs behind
    // the data, which does not exist yet.
    Fixture f = make_fixture({.entries = {{.raw = std::string(header.begin(), header.end())}},
                              .with_end_marker = false});
    {
        int fd = open(f.program.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The file now ends right after the header, so the data would end size bytes further on.
        // Writing the marker there leaves a gap that reads as zeros, the very bytes the CRC was
        // taken over.
        off_t data_end = lseek(fd, 0, SEEK_END) + off_t(size);
        Bytes end = end_marker();
        ASSERT_EQ(ssize_t(end.size()), pwrite(fd, end.data(), end.size(), data_end));
        // Closed before the run, because Linux refuses to execute a file that is open for writing.
        close(fd);
    }
    ProcessResult r = run_process(f.program, {"-y", f.dir.path + "/"}, null_stdin());
    EXPECT_EQ(0, r.status) << r.out;
    // The extracted content is not read back: OK says that its CRC matched, and the size below
    // that nothing is missing.
    EXPECT_NE(std::string::npos, r.out.find("OK        \n")) << r.out;
    struct stat st;
    ASSERT_EQ(0, stat(f.dir.file("HUGE.BIN").c_str(), &st));
    EXPECT_EQ(off_t(size), st.st_size);
    EXPECT_EQ(local_time_of(FIXTURE_TIME), st.st_mtime);
}

}  // namespace
