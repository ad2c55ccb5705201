// kobpack as a process: its archives read back with the tests' own parser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/posix_record.h"
#include "support/archive_parse.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/test_data.h"

#ifdef KOBPACK_BINARY

// Runs kobpack inside the temporary directory, so that the tests can pass relative names and find
// the same names in its messages.
static ProcessResult kobpack(const TempDir& dir, std::vector<std::string> args) {
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    return run_process(KOBPACK_BINARY, args, o);
}

// Finds the main header first, so it reads plain archives and self-extractors alike. Without one
// the result is a default ParsedArchive, and the parser is not called.
static ParsedArchive parse_file(const std::string& path) {
    std::string bytes = read_file(path);
    int64_t at = find_main(bytes);
    if (at < 0) return {};
    return parse_archive(bytes, uint64_t(at));
}

// Sets access and modification time alike. It returns void because ASSERT_EQ needs that; a failure
// leaves only this helper, and the calling test goes on.
static void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute,
                      int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With -1 mktime works out itself whether summer time applies, so the hour given is the local
    // clock's hour at any time of the year.
    tm.tm_isdst = -1;
    timeval tv[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ASSERT_EQ(0, utimes(path.c_str(), tv));
}

TEST(Kobpack, StoresATreeSortedWithNamesTimesAndAttributes) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("src/sub"));
    std::filesystem::create_directories(dir.file("src/leer"));
    write_file(dir.file("src/b.txt"), "bee");
    write_file(dir.file("src/a.bin"), std::string("\0\1\2", 3));
    write_file(dir.file("src/sub/c"), "sea");
    chmod(dir.file("src/sub/c").c_str(), 0444);
    set_mtime(dir.file("src/a.bin"), 2021, 6, 15, 10, 20, 31);
    write_file(dir.file("top"), "top");

    const std::string dir_name = std::filesystem::path(dir.path).filename();
    ProcessResult r = kobpack(dir, {"-m", "0", "OUT.KOB", "src/", "../" + dir_name + "//./top"});
    ASSERT_EQ(0, r.status) << r.err;
    ParsedArchive a = parse_file(dir.file("OUT.KOB"));
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(0, find_main(read_file(dir.file("OUT.KOB")))) << "no stub without -s";

    EXPECT_EQ(TYPE_MAIN, a.main.file_type);
    EXPECT_GE(a.main.archiver_version, 6);
    EXPECT_EQ(a.main.timestamp, a.main.packed_size) << "modified when created";
    EXPECT_EQ("OUT.KOB", a.main.name);

    struct Expected {
        const char* name;
        uint8_t file_type;
        uint16_t file_mode;
        const char* data;
    };
    // Every directory is an entry, ahead of what it holds.
    const Expected expected[] = {
        {"src", TYPE_DIRECTORY, 0x10, ""},        {"src\\a.bin", TYPE_BINARY, 0x20, "\0\1\2"},
        {"src\\b.txt", TYPE_BINARY, 0x20, "bee"}, {"src\\leer", TYPE_DIRECTORY, 0x10, ""},
        {"src\\sub", TYPE_DIRECTORY, 0x10, ""},   {"src\\sub\\c", TYPE_BINARY, 0x21, "sea"},
        {"", TYPE_BINARY, 0x20, "top"},  // the leading ".." goes, the directory stays
    };
    ASSERT_EQ(std::size(expected), a.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const ParsedHeader& h = a.entries[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(*e.name ? e.name : dir_name + "\\top", h.name);
        EXPECT_EQ(e.file_type, h.file_type);
        EXPECT_EQ(e.file_mode, h.file_mode);
        EXPECT_EQ(0, h.host_os);
        EXPECT_EQ(0, h.method);
        std::string data(e.data, e.file_type == TYPE_DIRECTORY ? 0 : 3);
        EXPECT_EQ(data, h.data);
        EXPECT_EQ(data.size(), h.original_size);
        EXPECT_EQ(crc32_of(data.data(), data.size()), h.file_crc);
        EXPECT_EQ(h.name.rfind('\\') + 1, h.name_start);
    }
    // 2021-06-15 10:20:31 local time, seconds halved.
    EXPECT_EQ(41u << 25 | 6u << 21 | 15u << 16 | 10u << 11 | 20u << 5 | 15u,
              a.entries[1].timestamp);
}

// Names lose their root, drive and parents and become code page 437; a
// character it lacks becomes '_', and the name as the host spells it goes
// into the POSIX extension record, beside the permission bits.
TEST(Kobpack, NamesBecomeCodePage437AndTheRecordKeepsTheHostsSpelling) {
    TempDir dir;
    write_file(dir.file("Grüße.txt"), "x");
    write_file(dir.file("日本.txt"), "y", true);
    // Times before 1970 and to the nanosecond, which no DOS time holds.
    const struct timespec times[2][2] = {{{0, UTIME_OMIT}, {-86399, 5}},
                                         {{0, UTIME_OMIT}, {1700000001, 999999999}}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file("日本.txt").c_str(), times[0], 0));
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.file("Grüße.txt").c_str(), times[1], 0));
    ProcessResult r = kobpack(dir, {"OUT.KOB", dir.file("Grüße.txt"), "./日本.txt"});
    ASSERT_EQ(0, r.status) << r.err;
    ParsedArchive a = parse_file(dir.file("OUT.KOB"));
    ASSERT_EQ(2u, a.entries.size());
    std::string absolute = dir.path.substr(1);
    for (char& c : absolute) c = c == '/' ? '\\' : c;
    EXPECT_EQ("__.txt", a.entries[0].name);
    EXPECT_EQ(absolute +
                  "\\Gr\x81\xE1"
                  "e.txt",
              a.entries[1].name);
    // tag, version 2, permission bits little-endian, flags (a time), the
    // seconds and nanoseconds since 1970 in UTC, the UTF-8 name if any
    EXPECT_EQ(std::vector<std::string>{std::string("VZPX\x02\xED\x01\x01", 8) +
                                       std::string("\x81\xAE\xFE\xFF\xFF\xFF\xFF\xFF", 8) +
                                       std::string("\x05\x00\x00\x00", 4) + "日本.txt"},
              a.entries[0].extended);
    EXPECT_EQ(std::vector<std::string>{std::string("VZPX\x02\xA4\x01\x01", 8) +
                                       std::string("\x01\xF1\x53\x65\x00\x00\x00\x00", 8) +
                                       std::string("\xFF\xC9\x9A\x3B", 4)},
              a.entries[1].extended);
    EXPECT_TRUE(a.entries[0].extended_crcs_ok);
}

// Names that the target takes for one would be one file when extracted:
// on Linux only equal names (two files given under one stored name), on
// Windows names equal but for case too; every pair of the run is named.
// Names that the record keeps apart are no pair.
TEST(Kobpack, RefusesInputsThatWouldBeExtractedAsOneFile) {
    TempDir dir;
    for (const char* d : {"t", "u", "v", "sub/t"}) std::filesystem::create_directories(dir.file(d));
    write_file(dir.file("t/index.html"), "a");
    write_file(dir.file("t/Index.html"), "b");
    write_file(dir.file("u/ä.txt"), "c");  // ä and Ä: one name in code page 437
    write_file(dir.file("u/Ä.txt"), "d");
    write_file(dir.file("v/中.txt"), "e");  // both _.txt, kept apart by the record
    write_file(dir.file("v/日.txt"), "f");
    write_file(dir.file("sub/t/index.html"), "g");
    ProcessResult r = kobpack(dir, {"OUT.KOB", "t", "u", "v"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(9u, parse_file(dir.file("OUT.KOB")).entries.size());  // three directories, six files
    std::filesystem::remove(dir.file("OUT.KOB"));

    r = kobpack(dir, {"-s", "--target", "windows-x86_64", "OUT.EXE", "t", "u", "v"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(
        "kobpack: t/Index.html and t/index.html would be extracted as one file (Windows compares "
        "names without regard to case)\n"
        "kobpack: u/ä.txt and u/Ä.txt would be extracted as one file (Windows compares names "
        "without regard to case)\n",
        r.err);
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.EXE")));
    // So for a stub given by its file that is a Windows image.
    std::string windows_stub = std::string(VIZIRAZ_STUB_DIR) + "/viziraz-windows-x86_64.exe";
    if (std::filesystem::exists(windows_stub)) {
        r = kobpack(dir, {"-s", "--stub", windows_stub, "OUT.EXE", "t"});
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("t/Index.html and t/index.html")) << r.err;
    }

    // The same file twice is taken once; two files under one name are refused.
    ProcessOptions o = null_stdin();
    o.cwd = dir.file("sub");
    r = run_process(KOBPACK_BINARY, {"OUT.KOB", "../t/index.html", "../t/../t/index.html"}, o);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1u, parse_file(dir.file("sub/OUT.KOB")).entries.size());
    std::filesystem::remove(dir.file("sub/OUT.KOB"));
    r = run_process(KOBPACK_BINARY, {"OUT.KOB", "../t/index.html", "t/index.html"}, o);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("kobpack: ../t/index.html and t/index.html would be extracted as one file\n", r.err);
    EXPECT_FALSE(std::filesystem::exists(dir.file("sub/OUT.KOB")));

    // A Linux name with a backslash would come back as a directory and a
    // file: refused, naming it, whether found below a directory or given.
    std::filesystem::create_directories(dir.file("w"));
    write_file(dir.file("w/a\\b.txt"), "g");
    for (const char* arg : {"w", "w/a\\b.txt"}) {
        SCOPED_TRACE(arg);
        r = kobpack(dir, {"OUT.KOB", arg});
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find("w/a\\b.txt: the name holds '\\'")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.KOB")));
    }
}

// What cannot be packed is passed over with a warning and status 1, the
// archive holding the rest; with nothing left, no archive and status 2.
TEST(Kobpack, PassedOverInputsAreReportedInTheStatus) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("d/closed"));
    write_file(dir.file("d/a.txt"), "a");
    write_file(dir.file("d/secret.txt"), "geheim");
    ASSERT_EQ(0, mkfifo(dir.file("d/fifo").c_str(), 0644));
    ASSERT_EQ(0, chmod(dir.file("d/secret.txt").c_str(), 0));
    ASSERT_EQ(0, chmod(dir.file("d/closed").c_str(), 0));
    ASSERT_EQ(0, chmod(dir.path.c_str(), 0777));
    // Root reads every file: the unreadable ones are tried as nobody.
    std::vector<std::string> as_user;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
        as_user = {"--reuid=65534", "--regid=65534", "--clear-groups", KOBPACK_BINARY};
    }
    auto packer = [&](std::vector<std::string> args) {
        args.insert(args.begin(), as_user.begin(), as_user.end());
        ProcessOptions o = null_stdin();
        o.cwd = dir.path;
        return run_process(as_user.empty() ? KOBPACK_BINARY : "/usr/bin/setpriv", args, o);
    };

    ProcessResult r = packer({"OUT.KOB", "d", "/dev/null"});
    EXPECT_EQ(1, r.status) << r.err;
    for (const char* passed : {"d/fifo: not a regular file or directory, passed over",
                               "d/secret.txt: Permission denied, passed over",
                               "d/closed: Permission denied, passed over",
                               "/dev/null: not a regular file or directory, passed over"})
        EXPECT_NE(std::string::npos, r.err.find(passed)) << passed << "\n" << r.err;
    ParsedArchive a = parse_file(dir.file("OUT.KOB"));
    ASSERT_EQ(2u, a.entries.size());
    EXPECT_EQ("d", a.entries[0].name);
    EXPECT_EQ("d\\a.txt", a.entries[1].name);
    // -q hides the warnings, not the status.
    r = packer({"-q", "OUT2.KOB", "d"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.err);

    std::filesystem::remove(dir.file("OUT.KOB"));
    for (std::vector<std::string> args : {std::vector<std::string>{"OUT.KOB", "/dev/null"},
                                          {"OUT.KOB", "d/fifo", "d/secret.txt"},
                                          {"-x", "*.txt", "OUT.KOB", "d/a.txt"}}) {
        SCOPED_TRACE(args.back());
        r = packer(args);
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find("kobpack: nothing to pack; no archive written"))
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.KOB")));
    }
    chmod(dir.file("d/closed").c_str(), 0755);
}

TEST(Kobpack, TextEntriesStoreLfOnly) {
    TempDir dir;
    write_file(dir.file("readme.txt"), "eins\r\nzwei\r\n");
    write_file(dir.file("data.bin"), "eins\r\n");
    ProcessResult r = kobpack(dir, {"-m0", "-t", "*.txt", "OUT.KOB", "readme.txt", "data.bin"});
    ASSERT_EQ(0, r.status) << r.err;
    ParsedArchive a = parse_file(dir.file("OUT.KOB"));
    ASSERT_EQ(2u, a.entries.size());
    // The archive is sorted by name, so data.bin comes first although it was given last.
    const ParsedHeader& bin = a.entries[0];
    const ParsedHeader& text = a.entries[1];
    EXPECT_EQ(TYPE_BINARY, bin.file_type);
    EXPECT_EQ("eins\r\n", bin.data);
    EXPECT_EQ(TYPE_TEXT, text.file_type);
    EXPECT_EQ("eins\nzwei\n", text.data);
    // The size counts the converted bytes, 5 + 5, not the 12 bytes of the file on disk, and the
    // CRC is taken over the same 10 bytes.
    EXPECT_EQ(10u, text.original_size);
    EXPECT_EQ(crc32_of("eins\nzwei\n", 10), text.file_crc);
}

TEST(Kobpack, CommentLabelAndPassword) {
    TempDir dir;
    write_file(dir.file("c.txt"), "))-y\r\nGrüße\r\n");
    // Only the first line is the password; a second one that got into it would change the keys
    // checked below.
    write_file(dir.file("pw"), "Geheim\nignored\n");
    // Zero bytes, so that garbled data that was stored shows the keys themselves.
    write_file(dir.file("f"), std::string(20, '\0'));
    for (const char* method : {"0", "1"}) {
        SCOPED_TRACE(method);
        ProcessResult r = kobpack(dir, {"-m", method, "-c", "c.txt", "--label", "DISK1",
                                        "--password-file", "pw", "OUT.KOB", "f"});
        ASSERT_EQ(0, r.status) << r.err;
        ParsedArchive a = parse_file(dir.file("OUT.KOB"));
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(
            "))-y\nGr\x81\xE1"
            "e\n",
            a.main.comment);
        ASSERT_EQ(2u, a.entries.size());
        EXPECT_EQ(TYPE_LABEL, a.entries[0].file_type);
        EXPECT_EQ("DISK1", a.entries[0].name);
        const ParsedHeader& f = a.entries[1];
        EXPECT_EQ(FLAG_GARBLED, f.flags & FLAG_GARBLED);
        EXPECT_EQ(crc32_of(std::string(20, '\0').data(), 20), f.file_crc);
        // Asks the entry, not the option: with -m 1 the data may still come out stored, and
        // compressed data would not show the keys.
        if (f.method == 0) {
            // The modifier is read from the header, as no option sets it. The password starts at
            // its first character, and the sum is cut to 8 bits as the keys are.
            for (std::size_t i = 0; i < f.data.size(); ++i)
                ASSERT_EQ(uint8_t(f.garble_modifier + "Geheim"[i % 6]), uint8_t(f.data[i])) << i;
        }
    }
}

TEST(Kobpack, VolumesNeverExceedTheSize) {
    TempDir dir;
    std::string big;
    // 30000 bytes against three volumes of 10240, together 30720: stored, the file needs all
    // three, and 720 bytes are left for the headers and the small file.
    for (int i = 0; i < 30000; ++i) big.push_back(char(i * 131 >> 3));
    write_file(dir.file("big"), big);
    write_file(dir.file("small"), "s");
    for (const char* method : {"0", "1"}) {
        SCOPED_TRACE(method);
        ProcessResult r = kobpack(dir, {"-m", method, "-V", "10k", "SET.KOB", "big", "small"});
        ASSERT_EQ(0, r.status) << r.err;
        std::string joined;
        int files = 0;
        for (const char* name : {"SET.KOB", "SET.K01", "SET.K02"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(std::filesystem::exists(dir.file(name)));
            EXPECT_LE(std::filesystem::file_size(dir.file(name)), 10240u);
            ParsedArchive a = parse_file(dir.file(name));
            ASSERT_TRUE(a.ok) << a.error;
            ++files;
            // Only stored parts can be joined to the original, so the content is compared for
            // method 0 alone.
            for (const ParsedHeader& h : a.entries)
                if (h.name == "big" && h.method == 0) joined += h.data;
            // FLAG_VOLUME in the main header says that another volume follows. Compressed, the set
            // may end early, and looking for the next name would then fail the test.
            if (!(a.main.flags & FLAG_VOLUME)) break;
        }
        if (std::string(method) == "0") {
            EXPECT_EQ(3, files);
            EXPECT_EQ(big, joined);
        }
        // Clears the later volumes, so that the next method cannot be judged by files left from
        // this one. A name that does not exist is no error for remove.
        std::filesystem::remove(dir.file("SET.K01"));
        std::filesystem::remove(dir.file("SET.K02"));
    }
}

TEST(Kobpack, SelfExtractorAndAttach) {
    TempDir dir;
    write_file(dir.file("f"), "inhalt");
    write_file(dir.file("other-stub"), "OTHER STUB BYTES");
    ProcessResult r = kobpack(dir, {"-s", "--stub", stub_path(), "SETUP.EXE", "f"});
    ASSERT_EQ(0, r.status) << r.err;
    std::string stub = read_file(stub_path());
    std::string sfx = read_file(dir.file("SETUP.EXE"));
    EXPECT_EQ(stub, sfx.substr(0, stub.size()));
    // The archive has to follow the stub directly, with nothing in between.
    EXPECT_EQ(int64_t(stub.size()), find_main(sfx));
    struct stat st;
    ASSERT_EQ(0, stat(dir.file("SETUP.EXE").c_str(), &st));
    // A self-extractor is a program, so it must come out executable.
    EXPECT_EQ(0755u, st.st_mode & 0777);

    // Another stub in front of the archive part of that self-extractor, and
    // of a plain archive.
    ASSERT_EQ(0, kobpack(dir, {"PLAIN.KOB", "f"}).status);
    // The first source has a stub that must be cut off, the second starts with the archive at
    // offset 0 and is taken whole. Either way the archive part must be carried over byte for byte.
    for (const char* source : {"SETUP.EXE", "PLAIN.KOB"}) {
        SCOPED_TRACE(source);
        r = kobpack(dir, {"--stub", "other-stub", "--attach", source, "NEW.EXE"});
        ASSERT_EQ(0, r.status) << r.err;
        std::string made = read_file(dir.file("NEW.EXE"));
        std::string original = read_file(dir.file(source));
        std::size_t archive_at = std::size_t(find_main(original));
        EXPECT_EQ("OTHER STUB BYTES" + original.substr(archive_at), made);
    }
    // The input f is no archive, so attaching must fail before an output appears.
    r = kobpack(dir, {"--stub", "other-stub", "--attach", "f", "NEW2.EXE"});
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("no KOB archive")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("NEW2.EXE")));
}

// kobpack finds the stubs in lib/viziraz beside its own folder, as in an
// installed tree: copied with one stub of its own, it uses that one.
TEST(Kobpack, TargetsPickTheStubBesideKobpack) {
    TempDir tree;
    std::filesystem::create_directories(tree.file("bin"));
    std::filesystem::create_directories(tree.file("lib/viziraz"));
    std::filesystem::copy_file(KOBPACK_BINARY, tree.file("bin/kobpack"));
    std::string own = std::string("viziraz-") + VIZIRAZ_HOST_TARGET;
    write_file(tree.file("lib/viziraz/" + own), "OWN STUB");
    write_file(tree.file("f"), "inhalt");
    auto packer = [&](std::vector<std::string> args) {
        ProcessOptions o = null_stdin();
        o.cwd = tree.path;
        return run_process(tree.file("bin/kobpack"), args, o);
    };

    ProcessResult r = packer({"-s", "SETUP.EXE", "f"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, read_file(tree.file("SETUP.EXE")).find("OWN STUB"));
    EXPECT_EQ("", r.err);
    // A stub with a note of what it needs (the program itself, where the
    // build had no musl): the note once, on standard error.
    write_file(tree.file("lib/viziraz/" + own + ".needs"), "is linked dynamically: ...\n");
    r = packer({"-s", "NOTED.EXE", "f"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string("kobpack: note: the self-extractor's stub for ") + VIZIRAZ_HOST_TARGET +
                  " is linked dynamically: ...\n",
              r.err);
    std::filesystem::remove(tree.file("lib/viziraz/" + own + ".needs"));
    r = packer({"--target", VIZIRAZ_HOST_TARGET, "--attach", "SETUP.EXE", "AGAIN.EXE"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(tree.file("SETUP.EXE")), read_file(tree.file("AGAIN.EXE")));

    // A target without a stub here: the message names it and where it looked.
    const char* other =
        std::string(VIZIRAZ_HOST_TARGET) == "linux-x86_64" ? "linux-aarch64" : "linux-x86_64";
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--target", other, "OTHER.EXE", "f"},
          {"--target", other, "--attach", "SETUP.EXE", "OTHER.EXE"}}) {
        r = packer(args);
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos,
                  r.err.find(std::string("no self-extractor stub for ") + other + ": looked for " +
                             tree.path + "/lib/viziraz/viziraz-" + other +
                             "; its toolchain comes with the packages g++-"))
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(tree.file("OTHER.EXE")));
    }
    r = packer({"--target", "windows-x86_64", "OTHER.EXE", "f"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.err.find("; its toolchain comes with the package g++-mingw-w64-x86-64-win32: "
                         "install it and build kobpack again"))
        << r.err;
    r = packer({"--target", "dos", "OTHER.EXE", "f"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("unknown target: dos (known: linux-x86_64")) << r.err;
    r = packer({"--help"});
    EXPECT_NE(std::string::npos, r.out.find("Targets (--target NAME; stubs in ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("stub here, this machine's (the default)")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(std::string(other) + "          no stub here"))
        << r.out;
}

// The stub of every target built here is a static program: nothing that a
// loader would have to find on the machine that runs it.
TEST(Kobpack, StubsNeedNothingOnTheTargetMachine) {
    for (const char* target : {"linux-x86_64", "linux-aarch64"}) {
        SCOPED_TRACE(target);
        std::string path = std::string(VIZIRAZ_STUB_DIR) + "/viziraz-" + target;
        if (!std::filesystem::exists(path)) continue;  // no toolchain for it here
        // Built without musl: the program itself, which says what it needs.
        if (target == std::string(VIZIRAZ_HOST_TARGET) &&
            std::string(VIZIRAZ_HOST_STUB_KIND) != "musl")
            continue;
        std::string elf = read_file(path);
        ASSERT_GT(elf.size(), 64u);
        ASSERT_EQ(0, elf.compare(0, 4,
                                 "\x7F"
                                 "ELF"));
        // The program headers: none of type PT_INTERP (3) or PT_DYNAMIC (2).
        auto word = [&](std::size_t at, int bytes) {
            uint64_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(elf[at + std::size_t(i)]);
            return v;
        };
        uint64_t phoff = word(0x20, 8), phentsize = word(0x36, 2), phnum = word(0x38, 2);
        ASSERT_LE(phoff + phnum * phentsize, elf.size());
        for (uint64_t i = 0; i < phnum; ++i) {
            uint64_t type = word(std::size_t(phoff + i * phentsize), 4);
            EXPECT_NE(3u, type) << "program interpreter";
            EXPECT_NE(2u, type) << "dynamic section";
        }
        // The budget the project holds the x86-64 stub to.
        if (std::string(target) == "linux-x86_64") {
            EXPECT_LE(elf.size(), 98304u) << "the stub's budget of 96 KiB";
        }
    }
}

// The Windows stub asks for no DLL beyond the system's: the names of the
// DLLs it imports, as they stand in its import table, are all Windows' own.
TEST(Kobpack, TheWindowsStubNeedsOnlyTheSystemsDlls) {
    std::string path = std::string(VIZIRAZ_STUB_DIR) + "/viziraz-windows-x86_64.exe";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no Windows toolchain here";
    std::string pe = read_file(path);
    ASSERT_GT(pe.size(), 64u);
    ASSERT_EQ(0, pe.compare(0, 2, "MZ"));
    EXPECT_LE(pe.size(), 98304u) << "the budget of the x86-64 stubs, 96 KiB";
    std::set<std::string> dlls;
    for (std::size_t at = 0; (at = pe.find(".dll", at)) != std::string::npos; at += 4) {
        std::size_t start = at;
        while (start > 0 && std::isalnum(uint8_t(pe[start - 1]))) --start;
        std::string name = pe.substr(start, at + 4 - start);
        for (char& c : name) c = char(std::tolower(uint8_t(c)));
        dlls.insert(name);
    }
    EXPECT_EQ((std::set<std::string>{"kernel32.dll", "msvcrt.dll", "shell32.dll"}), dlls);
}

// The stub obeys the command line in the archive's comment: --attach shows
// it, so that nobody hands a trusted stub to a foreign archive unawares.
TEST(Kobpack, AttachShowsTheCommandLineTheArchiveStores) {
    TempDir dir;
    write_file(dir.file("f"), "inhalt");
    write_file(dir.file("stub"), "STUB");
    // The command line is the first line only. The second one has to stay out of the message,
    // which is compared in full below.
    write_file(dir.file("comment"), "))-y -b ziel\\\nGrüße\n");
    ASSERT_EQ(0, kobpack(dir, {"-c", "comment", "WITH.KOB", "f"}).status);
    ASSERT_EQ(0, kobpack(dir, {"PLAIN.KOB", "f"}).status);
    ProcessResult r = kobpack(dir, {"--stub", "stub", "--attach", "WITH.KOB", "W.EXE"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("kobpack: the archive's comment sets the command line: ))-y -b ziel\\\n", r.err);
    r = kobpack(dir, {"--stub", "stub", "--attach", "PLAIN.KOB", "P.EXE"});
    EXPECT_EQ(0, r.status) << r.err;
    // Without a comment there is nothing to show, and the run must be silent.
    EXPECT_EQ("", r.err);
}

// No output file may be one of the inputs, whatever it is called: the
// arguments swapped, the same file twice, an old volume inside the tree.
TEST(Kobpack, NeverOverwritesAnInput) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("d"));
    write_file(dir.file("d/a.txt"), "the user's data");
    write_file(dir.file("same.kob"), "an old archive");
    write_file(dir.file("d/SET.K01"), "an old volume");
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    // The second case spells one file in two ways, so comparing the strings would not do. In the
    // last, the output named is no input, but its second volume would land on d/SET.K01, which is
    // in the tree.
    const Case cases[] = {
        {{"d/a.txt", "d"}, "d/a.txt is one of the inputs"},
        {{"./d//a.txt", "d/a.txt"}, "./d//a.txt is one of the inputs"},
        {{"same.kob", "same.kob"}, "same.kob is one of the inputs"},
        {{"-V", "1k", "d/SET.KOB", "d"}, "d/SET.K01 is one of the inputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        ProcessResult r = kobpack(dir, c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.named)) << r.err;
        // The cases share one directory, so all three files are looked at after each of them,
        // whichever it aimed at.
        EXPECT_EQ("the user's data", read_file(dir.file("d/a.txt")));
        EXPECT_EQ("an old archive", read_file(dir.file("same.kob")));
        EXPECT_EQ("an old volume", read_file(dir.file("d/SET.K01")));
    }
    // Stub, archive and output are the same file here, so attaching needs the check as well as
    // packing.
    ProcessResult r = kobpack(dir, {"--stub", "same.kob", "--attach", "same.kob", "same.kob"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("an old archive", read_file(dir.file("same.kob")));
}

// Killed in the middle, kobpack leaves no output and no temporary, and an
// archive of the same name that was there stays as it was.
TEST(Kobpack, ABreakLeavesAnExistingOutputAsItWas) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    // Eight files of 4 MiB, each from its own seed, hold 32 MiB of noise: enough for many volumes
    // of 3 MB, so that the signal arrives while kobpack is still writing.
    for (int i = 0; i < 8; ++i)
        write_file(dir.file("in/f" + std::to_string(i)), noise(4 << 20, uint32_t(i)));
    write_file(dir.file("OUT.KOB"), "the previous archive");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        LiveProcess p(KOBPACK_BINARY, {"-q", "-V", "3M", "OUT.KOB", "in"}, dir.path);
        // Until a temporary is there, and a volume or two.
        bool writing = false;
        // Looks up to 20000 times with half a millisecond between, so it waits ten seconds or a
        // little more before it gives up.
        for (int i = 0; i < 20000 && !writing; ++i) {
            for (const auto& e : std::filesystem::directory_iterator(dir.path))
                writing =
                    writing || e.path().filename().string().find(".kobpack-") != std::string::npos;
            if (!writing) {
                struct timespec pause = {0, 500000};
                nanosleep(&pause, nullptr);
            }
        }
        // A signal sent before anything was written would prove nothing about cleaning up.
        ASSERT_TRUE(writing);
        p.signal(sig);
        ProcessResult r = p.finish();
        // The process must end by the signal itself, not by an exit status, so that its parent can
        // see why it stopped.
        EXPECT_EQ(sig, r.signal);
        EXPECT_EQ("the previous archive", read_file(dir.file("OUT.KOB")));
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            left.push_back(e.path().filename().string());
        // A directory is listed in no fixed order. Sorted by bytes, the capital letters of OUT.KOB
        // come before "in".
        std::sort(left.begin(), left.end());
        EXPECT_EQ((std::vector<std::string>{"OUT.KOB", "in"}), left);
    }
}

namespace {
// The entries of an archive by name, and whether each is a link.
struct Stored {
    std::string data;
    bool link;
};
std::map<std::string, Stored> stored_entries(const std::string& path) {
    std::map<std::string, Stored> entries;
    for (const ParsedHeader& e : parse_file(path).entries) {
        PosixRecord r;
        bool link = false;
        for (const std::string& x : e.extended)
            if (parse_posix_record(reinterpret_cast<const uint8_t*>(x.data()), x.size(), &r))
                link = r.extras.is_link;
        entries[e.name] = {e.data, link};
    }
    return entries;
}
}  // namespace

// Links are stored as links, with their text as it is, and bring nothing
// they point to into the archive; -L packs what they point to instead, once
// for a link to a directory above it, and passes over a link to nothing.
TEST(Kobpack, StoresLinksAsLinksAndDereferencesOnlyWhenAsked) {
    TempDir dir, elsewhere;
    std::filesystem::create_directories(dir.file("in/sub"));
    write_file(dir.file("in/sub/file.txt"), "inside");
    write_file(elsewhere.file("secret.txt"), "outside the input");
    const std::pair<const char*, std::string> links[] = {
        {"in/rel", "sub/file.txt"}, {"in/abs", elsewhere.file("secret.txt")},
        {"in/dir", "sub"},          {"in/dangling", "nowhere"},
        {"in/sub/up", ".."},
    };
    for (const auto& [name, text] : links)
        ASSERT_EQ(0, symlink(text.c_str(), dir.file(name).c_str()));

    ProcessResult r = kobpack(dir, {"-m", "0", "OUT.KOB", "in"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    std::map<std::string, Stored> e = stored_entries(dir.file("OUT.KOB"));
    for (const auto& [name, text] : links) {
        std::string stored = name;
        for (char& c : stored)
            if (c == '/') c = '\\';
        SCOPED_TRACE(stored);
        ASSERT_EQ(1u, e.count(stored));
        EXPECT_TRUE(e[stored].link);
        EXPECT_EQ(text, e[stored].data);
    }
    EXPECT_EQ(std::string::npos, read_file(dir.file("OUT.KOB")).find("outside the input"));

    r = kobpack(dir, {"-m", "0", "-L", "DEREF.KOB", "in"});
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("in/dangling: symbolic link to nothing, passed over"))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("in/sub/up: a link to a directory that holds it"))
        << r.err;
    e = stored_entries(dir.file("DEREF.KOB"));
    EXPECT_EQ("outside the input", e["in\\abs"].data);
    EXPECT_EQ("inside", e["in\\rel"].data);
    EXPECT_EQ("inside", e["in\\dir\\file.txt"].data);
    EXPECT_EQ(0u, e.count("in\\dangling"));
    for (const auto& [name, entry] : e) EXPECT_FALSE(entry.link) << name;

    // An argument that is a link is one too, unless it ends with '/'.
    r = kobpack(dir, {"ARG.KOB", "in/dir"});
    ASSERT_EQ(0, r.status) << r.err;
    e = stored_entries(dir.file("ARG.KOB"));
    ASSERT_EQ(1u, e.size());
    EXPECT_TRUE(e["in\\dir"].link);
    r = kobpack(dir, {"ARG2.KOB", "in/dir/"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1u, stored_entries(dir.file("ARG2.KOB")).count("in\\dir\\file.txt"));
}

// -x leaves out what it matches: below the argument, or any name without '/'.
TEST(Kobpack, ExcludeLeavesOutWhatItMatches) {
    TempDir dir;
    for (const char* d : {"src/build", "src/lib"}) std::filesystem::create_directories(dir.file(d));
    for (const char* f : {"src/main.c", "src/main.o", "src/build/out.bin", "src/lib/x.c",
                          "src/lib/x.o", "src/README"})
        write_file(dir.file(f), f);
    ProcessResult r = kobpack(dir, {"-x", "*.o", "-x", "build", "-x", "lib/x.c", "OUT.KOB", "src"});
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> names;
    for (const ParsedHeader& e : parse_file(dir.file("OUT.KOB")).entries) names.push_back(e.name);
    // lib stays, emptied of what was left out.
    EXPECT_EQ((std::vector<std::string>{"src", "src\\README", "src\\lib", "src\\main.c"}), names);
}

// With SOURCE_DATE_EPOCH the same inputs give the same bytes, whenever and
// wherever they are packed, and no time is later than it.
TEST(Kobpack, SourceDateEpochMakesTheArchiveReproducible) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    write_file(dir.file("in/new.txt"), "written now");
    // The two runs differ only in the output's folder. The file name has to be the same, because
    // the main header stores it.
    auto pack = [&](const char* where) {
        ProcessOptions o = null_stdin();
        o.cwd = dir.path;
        return run_process("/usr/bin/env",
                           {"SOURCE_DATE_EPOCH=1600000000", KOBPACK_BINARY, "-q",
                            std::string(where) + "/X.KOB", "in"},
                           o);
    };
    ASSERT_EQ(0, pack("a").status);
    // DOS times count in steps of two seconds, so after a pause of 2.1 seconds a file time that
    // was not held back would show as a different value.
    struct timespec pause = {2, 100000000};
    nanosleep(&pause, nullptr);
    write_file(dir.file("in/new.txt"), "written now");  // a newer time
    ASSERT_EQ(0, pack("b").status);
    std::string first = read_file(dir.file("a/X.KOB"));
    EXPECT_TRUE(first == read_file(dir.file("b/X.KOB")));
    ParsedArchive parsed = parse_file(dir.file("a/X.KOB"));
    uint32_t epoch_dos = 0;
    {
        std::time_t t = 1600000000;
        std::tm tm{};
        localtime_r(&t, &tm);
        // The DOS format holds local time and counts years from 1980, tm_year from 1900: 2020 is
        // 120 there and 40 here. Months run from 1, and seconds are halved.
        epoch_dos = uint32_t(tm.tm_year - 80) << 25 | uint32_t(tm.tm_mon + 1) << 21 |
                    uint32_t(tm.tm_mday) << 16 | uint32_t(tm.tm_hour) << 11 |
                    uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
    }
    EXPECT_EQ(epoch_dos, parsed.main.timestamp);
    EXPECT_EQ(epoch_dos, parsed.main.packed_size);  // modified
    // new.txt was written long after the epoch, so its time must have been lowered to it.
    for (const ParsedHeader& e : parsed.entries) EXPECT_LE(e.timestamp, epoch_dos);
}

// On any number of cores the same bytes: small files by the dozen, a file
// of several segments with an index of pieces of two, text, a password, an
// incompressible file, an empty one; and what comes out is what went in.
TEST(Kobpack, EveryNumberOfCoresWritesTheSameArchive) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in/sub"));
    for (int i = 0; i < 40; ++i)
        write_file(dir.file("in/f" + std::to_string(i) + ".txt"),
                   std::string(std::size_t(100 + i * 37), char('a' + i % 26)) + "\r\nend\r\n");
    std::string big;
    for (int i = 0; big.size() < (4u << 20) + 12345; ++i)
        big += "line " + std::to_string(i % 977) + " of a large file\n";
    write_file(dir.file("in/sub/big.log"), big);
    write_file(dir.file("in/sub/noise.bin"), noise(1500000, 3));
    write_file(dir.file("in/sub/empty"), "");
    write_file(dir.file("pw"), "Geheim\n");
    std::string first;
    for (const char* jobs : {"1", "2", "7", "15"}) {
        SCOPED_TRACE(jobs);
        std::string out = std::string("J") + jobs;
        std::filesystem::create_directories(dir.file(out));
        ProcessResult r =
            run_process("/usr/bin/env",
                        {"SOURCE_DATE_EPOCH=1600000000", KOBPACK_BINARY, "-q", "-j", jobs, "-t",
                         "*.txt", "--password-file", "pw", out + "/A.KOB", "in"},
                        [&] {
                            ProcessOptions o = null_stdin();
                            o.cwd = dir.path;
                            return o;
                        }());
        ASSERT_EQ(0, r.status) << r.err;
        std::string bytes = read_file(dir.file(out + "/A.KOB"));
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "differs from -j 1";
    }
    // The big file in segments, and the noise stored: read back through the
    // real self-extractor.
    std::string sfx = read_file(stub_path()) + first;
    write_file(dir.file("X.EXE"), sfx, true);
    ProcessResult r =
        run_process(dir.file("X.EXE"), {"-y", "-gGeheim", dir.file("x") + "/"}, null_stdin());
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(big == read_file(dir.file("x/in/sub/big.log")));
    EXPECT_TRUE(noise(1500000, 3) == read_file(dir.file("x/in/sub/noise.bin")));
    EXPECT_EQ("", read_file(dir.file("x/in/sub/empty")));
}

// Memory stays bounded whatever the size: a file of 300 MB packs within
// 64 MiB (a whole-file compressor would hold the file and more), into one
// archive as into volumes, where each part is packed on its own.
TEST(Kobpack, ALargeFilePacksInBoundedMemory) {
    // The sanitizers' shadow memory and quarantine are no measure of it.
    if (VIZIRAZ_SANITIZED) GTEST_SKIP() << "a sanitized build";
    TempDir dir;
    {
        std::string chunk;
        // One chunk of about 1 MiB is built and written 300 times, so that the test itself needs
        // little memory for the big file.
        for (int i = 0; chunk.size() < (1u << 20); ++i) chunk += std::to_string(i % 10007) + ",";
        std::ofstream f(dir.file("big.csv"), std::ios::binary);
        for (int i = 0; i < 300; ++i) f << chunk;
    }
    const uint64_t size = std::filesystem::file_size(dir.file("big.csv"));
    for (const char* volumes : {"", "-V 50M"}) {
        SCOPED_TRACE(volumes);
        // The shell gets kobpack as $0 and the volume option as $1, left unquoted so that "-V 50M"
        // becomes two words and an empty one vanishes. The redirections send stderr into the pipe
        // and drop stdout, in that order; tail keeps the last line, where time writes the peak.
        ProcessResult r = run_process(
            "/bin/sh",
            {"-c",
             "/usr/bin/time -f %M \"$0\" -q -m 3 $1 OUT.KOB big.csv 2>&1 >/dev/null | tail -n 1",
             KOBPACK_BINARY, volumes},
            [&] {
                ProcessOptions o = null_stdin();
                o.cwd = dir.path;
                return o;
            }());
        // A line that does not begin with a digit is no measurement but, for example, the shell's
        // complaint that time is not there.
        if (r.out.empty() || !std::isdigit(uint8_t(r.out[0])))
            GTEST_SKIP() << "no /usr/bin/time: " << r.out;
        long kib = std::stol(r.out);
        EXPECT_LT(kib, 64 * 1024) << "peak " << kib << " KiB";
        uint64_t original = 0;
        int parts = 0;
        for (const char* name : {"OUT.KOB", "OUT.K01", "OUT.K02", "OUT.K03"}) {
            if (!std::filesystem::exists(dir.file(name))) break;
            ParsedArchive a = parse_file(dir.file(name));
            ASSERT_TRUE(a.ok) << name << ": " << a.error;
            // Every part gives the size of its own piece, so the sum over the volumes must be the
            // size of the whole file.
            for (const ParsedHeader& h : a.entries) original += h.original_size, ++parts;
            std::filesystem::remove(dir.file(name));
        }
        EXPECT_EQ(size, original);
        // Three parts for three volumes. The list above has a fourth name, so that one volume too
        // many would be counted and not overlooked.
        EXPECT_EQ(*volumes ? 3 : 1, parts);
    }
}

TEST(Kobpack, ErrorsLeaveNoOutput) {
    TempDir dir;
    write_file(dir.file("f"), "data");
    std::filesystem::resize_file(dir.file("f"), 0);
    write_file(dir.file("g"), "data");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"missing input", {"OUT.KOB", "g", "nichts"}, 1, "nichts"},
        {"volume too small", {"-V", "60", "OUT.KOB", "g"}, 1, "too small"},
        {"volume size zero", {"-V", "0", "OUT.KOB", "g"}, 2, "bad size"},
        {"volume size suffix", {"-V", "12x", "OUT.KOB", "g"}, 2, "bad size"},
        {"method", {"-m", "4", "OUT.KOB", "g"}, 2, "method"},
        {"no path", {"OUT.KOB"}, 2, "no PATH"},
        {"no output", {}, 2, "no OUTPUT"},
        {"unknown option", {"--frobnicate", "OUT.KOB", "g"}, 2, "unknown option"},
        {"password without a terminal", {"-p", "OUT.KOB", "g"}, 1, "terminal"},
        {"missing stub", {"--stub", "nostub", "OUT.KOB", "g"}, 1, "nostub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = kobpack(dir, c.args);
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.KOB")));
    }
}

// Files of 4 GiB and more are packed, with one warning a run: a reader
// without the extension record stops at their entries. (The run ends at the
// volume size, before any packing; the long tests pack such files whole.)
TEST(Kobpack, WarnsOnceARunOfFilesOfFourGigabytesAndMore) {
    TempDir dir;
    for (const char* name : {"huge1", "huge2"}) {
        write_file(dir.file(name), "");
        std::filesystem::resize_file(dir.file(name), uint64_t(1) << 32);
    }
    ProcessResult r = kobpack(dir, {"-V", "60", "OUT.KOB", "huge1", "huge2"});
    EXPECT_EQ(1, r.status) << r.err;
    const std::string warning =
        "kobpack: warning: huge1 is 4 GiB or larger: a reader without the POSIX extension record "
        "stops at its entry\n";
    EXPECT_EQ(0u, r.err.find(warning)) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("warning", warning.size())) << r.err;
    r = kobpack(dir, {"-q", "-V", "60", "OUT.KOB", "huge1"});
    EXPECT_EQ(std::string::npos, r.err.find("warning")) << r.err;
}

TEST(Kobpack, HelpAndVersion) {
    TempDir dir;
    ProcessResult r = kobpack(dir, {"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("Usage: kobpack [OPTION]... OUTPUT PATH..."));
    r = kobpack(dir, {"--version"});
    EXPECT_EQ(0, r.status);
    // Position 0 means that the output starts with the program's name.
    EXPECT_EQ(0u, r.out.find("kobpack "));
}

#endif
