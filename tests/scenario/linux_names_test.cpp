// Entries made on a POSIX host (with the extension record) carry Linux
// names: on Linux they are found and created by their exact spelling, and
// none of them is a DOS device. Entries without the record keep the DOS
// rules. LinuxNamesInCase* is left out of the Windows run, whose host
// folds case itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/posix_record.h"
#include "support/fixture.h"
#include "support/run_process.h"
#include "support/test_data.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// An entry as kobpack writes it on Linux: its record, with the UTF-8 name
// where code page 437 lacks a character of it.
FixtureEntry linux_entry(const std::string& name, const std::string& data,
                         const std::string& host_name = "") {
    FixtureEntry e{.name = name, .data = data};
    e.adjust = [host_name](PackedEntry& p) {
        std::string record = encode_posix_record(0644, host_name);
        p.header.extended.push_back({Bytes(record.begin(), record.end()), {}});
    };
    return e;
}

FixtureEntry entry(bool with_record, const std::string& name, const std::string& data) {
    return with_record ? linux_entry(name, data) : FixtureEntry{.name = name, .data = data};
}

ProcessOptions input_in(const std::string& dir, const char* text = "") {
    ProcessOptions o = *text ? with_input(text) : null_stdin();
    o.cwd = dir;
    return o;
}

// Twins in case are two files each, and an existing file in another case
// is another file, left as it was; without the record the entry lands on
// the file that differs only in case, as on DOS.
TEST(LinuxNamesInCase, EachSpellingIsAFileOfItsOwn) {
    for (bool record : {true, false}) {
        SCOPED_TRACE(record ? "with the record" : "without");
        std::vector<FixtureEntry> entries = {entry(record, "README.TXT", "new")};
        if (record) {
            entries.push_back(linux_entry("README", "upper"));
            entries.push_back(linux_entry("readme", "lower"));
            entries.push_back(linux_entry("Docs\\a.txt", "Docs"));
            entries.push_back(linux_entry("docs\\a.txt", "docs"));
        }
        Fixture f = make_fixture({.entries = entries});
        std::string out = f.dir.file("out");
        mkdir(out.c_str(), 0755);
        write_file(out + "/readme.txt", "old");
        ProcessResult r = run_process(f.program, {"-y", "out/"}, input_in(f.dir.path));
        ASSERT_EQ(0, r.status) << r.out;
        // Again, onto the twins it made: each is overwritten in its place.
        r = run_process(f.program, {"-y", "out/"}, input_in(f.dir.path));
        ASSERT_EQ(0, r.status) << r.out;
        if (record) {
            EXPECT_EQ("old", read_file(out + "/readme.txt"));
            EXPECT_EQ("new", read_file(out + "/README.TXT"));
            EXPECT_EQ("upper", read_file(out + "/README"));
            EXPECT_EQ("lower", read_file(out + "/readme"));
            EXPECT_EQ("Docs", read_file(out + "/Docs/a.txt"));
            EXPECT_EQ("docs", read_file(out + "/docs/a.txt"));
        } else {
            EXPECT_EQ("new", read_file(out + "/readme.txt"));
            EXPECT_FALSE(exists(out + "/README.TXT"));
        }
    }
}

// The overwrite decision, the N switch of extraction and of the listing
// look for the entry's own spelling: a file in another case is no file of
// the entry's.
TEST(LinuxNamesInCase, TheDecisionsSeeOnlyTheExactName) {
    struct Case {
        const char* name;
        const char* on_disk;  // in out/
        std::vector<std::string> args;
        const char* input;
        const char* shown;  // a piece of the output
        bool written;       // out/README.TXT holds "new" afterwards
    };
    const Case cases[] = {
        {"another case is no file to ask about", "readme.txt", {"-zm", "out/"}, "", "OK", true},
        {"the same name is asked about",
         "README.TXT",
         {"-zm", "out/"},
         "n\nn\n",
         "README.TXT             ist gleich oder neuer, überschreiben? ",
         false},
        {"N extracts beside another case", "readme.txt", {"-zm", "-n", "out/"}, "", "OK", true},
        {"N passes over the same name",
         "README.TXT",
         {"-zm", "-n", "out/"},
         "",
         "README.TXT             existiert, Überspringe",
         false},
        {"N lists beside another case",
         "readme.txt",
         {"-l", "-n", "out/"},
         "",
         "README.TXT",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture({.entries = {linux_entry("README.TXT", "new")}});
        std::string out = f.dir.file("out");
        mkdir(out.c_str(), 0755);
        write_file(out + "/" + c.on_disk, "old");
        ProcessResult r = run_process(f.program, c.args, input_in(f.dir.path, c.input));
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
        EXPECT_EQ("old", read_file(out + "/" + c.on_disk));
        EXPECT_EQ(c.written, exists(out + "/README.TXT") && read_file(out + "/README.TXT") == "new")
            << r.out;
    }
    // The listing's N passes over the same name.
    Fixture f = make_fixture({.entries = {linux_entry("README.TXT", "new")}});
    mkdir(f.dir.file("out").c_str(), 0755);
    write_file(f.dir.file("out/README.TXT"), "old");
    ProcessResult r = run_process(f.program, {"-l", "-n", "out/"}, input_in(f.dir.path));
    EXPECT_EQ(std::string::npos, r.out.find("README.TXT ")) << r.out;
}

// A part that continues a Linux name in another case belongs to another
// file; without the record the case does not matter.
TEST(LinuxNamesInCase, ASplitFileContinuesOnlyUnderItsOwnSpelling) {
    struct stat st;
    ASSERT_EQ(0, stat(stub_path().c_str(), &st));
    for (bool record : {true, false}) {
        SCOPED_TRACE(record ? "with the record" : "without");
        FixtureEntry split = entry(record, "Split.bin", noise(4000));
        auto adjust = split.adjust;
        split.adjust = [adjust](PackedEntry& e) {
            if (adjust) adjust(e);
            if (e.header.flags & FLAG_EXTFILE) e.header.name = "SPLIT.BIN";
        };
        Fixture f =
            make_fixture({.entries = {split}, .volume_size = std::size_t(st.st_size) + 3000});
        ProcessResult r = run_process(f.program, {"-y"}, input_in(f.dir.path));
        if (record) {
            EXPECT_EQ(2, r.status) << r.out;
            EXPECT_NE(std::string::npos, r.out.find("\nUngültige Volume-Reihenfolge\n")) << r.out;
        } else {
            EXPECT_EQ(0, r.status) << r.out;
            EXPECT_EQ(noise(4000), read_file(f.dir.file("Split.bin")));
        }
    }
}

}  // namespace

// DOS device names mean nothing among Linux names: each is a file, but on
// Windows, whose host takes them for its devices wherever they stand.
// Without the record they stay devices, refused as output.
TEST(LinuxNames, DeviceNamesAreFilesOnLinux) {
    const char* names[] = {"aux.c", "con.h", "nul", "prn.txt", "lpt1\\x.txt"};
    for (bool record : {true, false}) {
        SCOPED_TRACE(record ? "with the record" : "without");
        std::vector<FixtureEntry> entries = {entry(record, "ok.txt", "ok")};
        for (const char* name : names) entries.push_back(entry(record, name, name));
        Fixture f = make_fixture({.entries = entries});
        ProcessResult r = run_process(f.program, {"-y", "out/"}, input_in(f.dir.path));
        bool files = record && !testing_windows_stub();
        EXPECT_EQ(files ? 0 : 2, r.status) << r.out;
        for (const char* name : names) {
            SCOPED_TRACE(name);
            std::string path = f.dir.file("out/" + std::string(name));
            if (std::string(name) == "lpt1\\x.txt") path = f.dir.file("out/lpt1/x.txt");
            EXPECT_EQ(files, exists(path)) << r.out;
            if (files) {
                EXPECT_EQ(name, read_file(path));
            }
        }
    }
}

FixtureEntry spelled(const std::string& name, const std::string& host_name,
                     const std::string& data = "a") {
    return linux_entry(name, data, host_name);
}

// The listing, the progress lines, the questions and the messages show a
// Linux name as it is, padded by the columns it takes; its control
// characters escaped, and characters that would reorder or hide the text
// still '_'. A DOS name's bytes never pass for such a character.
TEST(LinuxNames, AreShownAsTheyAre) {
    Fixture f = make_fixture({.entries = {
                                  spelled("___.txt", "日本語.txt"),
                                  spelled("_uro.txt", "€uro.txt"),
                                  spelled("x_.txt", "x\u202E.txt"),
                                  spelled("c\x01_.txt", "c\x01日.txt"),
                                  {.name = "\x1F\xE2\x82\xAC.TXT", .data = "a"},
                                  linux_entry("time 12:30.txt", "a"),  // ':' is no drive
                              }});
    ProcessResult r = run_process(f.program, {"-l"}, input_in(f.dir.path));
    EXPECT_EQ(0, r.status) << r.out;
    // The name, its columns to 12, a blank, the size in 10 columns.
    const std::pair<const char*, int> shown[] = {
        {"日本語.txt", 7}, {"€uro.txt", 8}, {"x_.txt", 6}, {"c^A日.txt", 8}, {"^_Γé¼.TXT", 9}};
    for (const auto& [name, columns] : shown) {
        std::string line = "\n" + std::string(name) + std::string(12 - columns + 10, ' ') + "1 ";
        EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;
    }
    EXPECT_NE(std::string::npos, r.out.find("\ntime 12:30.txt \n")) << r.out;
    r = run_process(f.program, {"-v"}, input_in(f.dir.path));
    EXPECT_NE(std::string::npos, r.out.find("\n001) 日本語.txt\n")) << r.out;

    Fixture g = make_fixture({.entries = {spelled("D\xE1\\___.txt", "Dß/日本語.txt", "new")}});
    ProcessResult first = run_process(g.program, {"-y", "out/"}, input_in(g.dir.path));
    EXPECT_EQ(0, first.status) << first.out;
    EXPECT_NE(std::string::npos,
              first.out.find("Entpacke Dß\\日本語.txt" + std::string(26 - 10, ' ') +
                             " nach out\\Dß\\日本語.txt" + std::string(26 - 14, ' ') + " "))
        << first.out;
    EXPECT_EQ("new", read_file(g.dir.file("out/Dß/日本語.txt")));
    r = run_process(g.program, {"-zm", "out/"}, input_in(g.dir.path, "n\nn\n"));
    EXPECT_NE(std::string::npos,
              r.out.find("out\\Dß\\日本語.txt" + std::string(26 - 14, ' ') +
                         " ist gleich oder neuer, überschreiben? "
                         "Unter neuem Namen speichern? Überspringe Dß\\日本語.txt\n"))
        << r.out;
}

// Typed names and patterns match a Linux name as typed, by the shell's
// rules and without regard to case: '*' runs over dots, '?' is one
// character, ':' is no drive. DOS names keep the DOS rules in the same
// run. No character that code page 437 lacks becomes a wildcard, for
// either.
TEST(LinuxNames, PatternsMatchThemAsTheShellDoes) {
    const std::vector<std::string> linux_names = {
        "日本語.txt",      "time 12:30.txt", "changelog.Debian.gz", "a.gz", "x.txt",
        "doc/read.me.txt", "NoDot"};
    const std::vector<std::string> dos_names = {"DOS\\READ.ME.TXT", "DOS\\B.TAR.GZ", "DOS\\A.GZ",
                                                "DOS\\X.TXT", "DOS\\NODOT"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> selected;  // as -v shows them
    };
    const Case cases[] = {
        {{"日本語.txt"}, {"日本語.txt"}},
        {{"!list"}, {"日本語.txt", "x.txt", "DOS\\X.TXT"}},
        {{"*.GZ"}, {"changelog.Debian.gz", "a.gz", "DOS\\A.GZ"}},
        {{"*.txt"}, {"日本語.txt", "time 12:30.txt", "x.txt", "doc\\read.me.txt", "DOS\\X.TXT"}},
        {{"???.txt"}, {"日本語.txt", "DOS\\X.TXT"}},
        {{"time 12:30.txt"}, {"time 12:30.txt"}},
        {{"doc/*"}, {"doc\\read.me.txt"}},
        {{"*"},
         {"日本語.txt", "time 12:30.txt", "changelog.Debian.gz", "a.gz", "x.txt",
          "doc\\read.me.txt", "NoDot", "DOS\\NODOT"}},
        {{"*.*"},
         {"日本語.txt", "time 12:30.txt", "changelog.Debian.gz", "a.gz", "x.txt",
          "doc\\read.me.txt", "NoDot", "DOS\\READ.ME.TXT", "DOS\\B.TAR.GZ", "DOS\\A.GZ",
          "DOS\\X.TXT", "DOS\\NODOT"}},
    };
    FixtureArchive archive;
    for (const std::string& name : linux_names) {
        bool unmapped = name == "日本語.txt";
        std::string stored = unmapped ? "___.txt" : name;
        for (char& c : stored)
            if (c == '/') c = '\\';
        archive.entries.push_back(linux_entry(stored, "a", unmapped ? name : ""));
    }
    for (const std::string& name : dos_names)
        archive.entries.push_back({.name = name, .data = "a"});
    Fixture f = make_fixture(archive);
    write_file(f.dir.file("list"), "  日本語.txt \nX.TXT\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"-v"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_process(f.program, args, input_in(f.dir.path));
        EXPECT_EQ(0, r.status) << r.out;
        std::vector<std::string> all = linux_names;
        all.insert(all.end(), dos_names.begin(), dos_names.end());
        for (std::string name : all) {
            for (char& ch : name)
                if (ch == '/') ch = '\\';
            bool expected =
                std::find(c.selected.begin(), c.selected.end(), name) != c.selected.end();
            EXPECT_EQ(expected, r.out.find(") " + name + "\n") != std::string::npos) << name << "\n"
                                                                                     << r.out;
        }
    }
}

// On Windows, whose host folds case itself, the second of two twins meets
// the first as an existing file and gets the usual decision.
TEST(LinuxNames, OnWindowsTheSecondTwinMeetsTheFirst) {
    if (!testing_windows_stub()) GTEST_SKIP() << "the Windows stub only";
    Fixture f =
        make_fixture({.entries = {linux_entry("README", "upper"), linux_entry("readme", "lower")}});
    mkdir(f.dir.file("out").c_str(), 0755);
    ProcessResult r = run_process(f.program, {"-zm", "out/"}, input_in(f.dir.path, "n\nn\n"));
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("out\\readme" + std::string(26 - 10, ' ') +
                                            " ist gleich oder neuer, überschreiben? "))
        << r.out;
    EXPECT_EQ("upper", read_file(f.dir.file("out/README")));
    r = run_process(f.program, {"-y", "out/"}, input_in(f.dir.path));
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("lower", read_file(f.dir.file("out/README")));
}
