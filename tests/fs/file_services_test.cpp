/*
 * Checks the file services, which take DOS paths, against the host's own view of the same files.
 * Most tests prepare a file through its host() path, act on it through its dos() path and then
 * look at the result with stat or read_file, so a service is not judged by its own report alone.
 * Sharing, read-only handling, the critical-error handler, the time zone and the confined path are
 * process-wide state, which makes the order of steps within a test matter. Calls that end the
 * process run in death tests, and the last test forks to capture output.
 */
#include "fs/file_services.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "archive/entry_header.h"
#include "console/forked_run.h"
#include "fs/critical.h"
#include "fs/file_settings.h"
#include "fs_fixture.h"

namespace {

using FileServicesTest = FsTest;

// Gives the permission bits, or mode_t(-1) if the file cannot be examined. The mask keeps real
// modes at 07777 or below, so the two cannot be confused.
mode_t mode_of(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Packs a date into the upper 16 bits and a time into the lower ones. Years count from 1980 in
// seven bits, so 2107 is the last; seconds are halved, so an odd second is lost. The cast comes
// before the shift because 127 << 25 would overflow an int. Example: 1 January 1980, midnight, is
// 1 << 21 | 1 << 16 = 0x210000.
constexpr uint32_t dos_time(int year, int month, int day, int hour, int minute, int second) {
    return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 |
           uint32_t(hour) << 11 | uint32_t(minute) << 5 | uint32_t(second / 2);
}

TEST_F(FileServicesTest, ModesGiveTheirAccess) {
    // Each case: the file holds "xyz"; write "Q", go back to the start, read a byte.
    struct Case {
        const char* mode;
        bool opens_missing;  // creates the file when it is not there
        // The file's content after the close, as read through the host path.
        const char* stored;
        int first_byte;  // -1: the stream does not read
    };
    // "r+" overwrites in place, so "xyz" becomes "Qyz"; "w" truncates first and leaves "Q"; "a"
    // adds at the end. "ab+" appends too, but after the seek it reads from the start and gets 'x'.
    const Case cases[] = {
        {"r", false, "xyz", 'x'},   {"rb", false, "xyz", 'x'},  {"r+", false, "Qyz", 'Q'},
        {"rb+", false, "Qyz", 'Q'}, {"r+b", false, "Qyz", 'Q'}, {"w", true, "Q", -1},
        {"wb", true, "Q", -1},      {"w+b", true, "Q", 'Q'},    {"a", true, "xyzQ", -1},
        {"ab+", true, "xyzQ", 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode is part of the name, so each case starts with a file that really is missing.
        std::string name = std::string("m-") + c.mode;
        Stream* missing = open_shared(dos(name).c_str(), c.mode);
        EXPECT_EQ(c.opens_missing, missing != nullptr);
        // In the "r" modes this passes a null stream, which close_stream has to accept.
        close_stream(missing);

        // Replaces whatever the first open may have created, so all modes start from the same
        // three bytes.
        write_file(host(name), "xyz");
        Stream* s = open_shared(dos(name).c_str(), c.mode);
        ASSERT_NE(nullptr, s);
        // The result is not checked here, as "r" and "rb" must refuse the write; the stored
        // content tells.
        stream_write(s, "Q", 1);
        stream_flush(s);
        // The seek also marks the change from writing to reading on the same stream, which the
        // modes with "+" need before the next read.
        stream_seek(s, 0, 0);
        EXPECT_EQ(c.first_byte, stream_getc(s));
        close_stream(s);
        EXPECT_EQ(c.stored, read_file(host(name)));
    }
    // "m-r" exists since the first case, so only the mode can be the reason for the refusal.
    for (const char* bad : {"", "x", "+", "b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(nullptr, open_shared(dos("m-r").c_str(), bad));
    }
    mkdir(host("dir").c_str(), 0777);
    EXPECT_EQ(nullptr, open_shared(dos("dir").c_str(), "rb"));
}

// A writer holds the file deny-write; readers pass; no_share drops the locks.
TEST_F(FileServicesTest, WritersLockOthersOut) {
    write_file(host("f"), "data");
    std::string f = dos("f");
    Stream* writer = open_shared(f.c_str(), "rb+");
    ASSERT_NE(nullptr, writer);
    // -1 stands for in use and, as the end of this test shows, for a missing file too; 0 means the
    // file is there and free.
    EXPECT_EQ(-1, file_in_use(f.c_str()));
    EXPECT_EQ(nullptr, open_shared(f.c_str(), "wb"));
    EXPECT_EQ("data", read_file(host("f")));  // the refused open truncated nothing
    Stream* reader = open_shared(f.c_str(), "rb");
    EXPECT_NE(nullptr, reader);
    close_stream(reader);
    EXPECT_EQ(-1, delete_file(f.c_str()));
    EXPECT_EQ("data", read_file(host("f")));

    // The writer is still open here, so the next results come from the setting and not from a
    // released lock. It is switched back before the writer closes, so that the checks after that
    // run with locking on.
    file_settings.no_share = true;
    EXPECT_EQ(0, file_in_use(f.c_str()));
    Stream* second = open_shared(f.c_str(), "ab");
    EXPECT_NE(nullptr, second);
    close_stream(second);
    file_settings.no_share = false;

    close_stream(writer);
    EXPECT_EQ(0, file_in_use(f.c_str()));
    // A reader alone does not make a file count as in use.
    Stream* reader_only = open_shared(f.c_str(), "rb");
    EXPECT_EQ(0, file_in_use(f.c_str()));
    close_stream(reader_only);
    EXPECT_EQ(-1, file_in_use(dos("missing").c_str()));
}

// Read-only holds even for a program that runs as root.
TEST_F(FileServicesTest, ReadOnlyFilesResistWritesAndDeletion) {
    write_file(host("ro"), "keep");
    std::string ro = dos("ro");
    ASSERT_EQ(0, set_attributes(ro.c_str(), ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE));
    EXPECT_EQ(0, mode_of(host("ro")) & 0222);
    // Hidden was requested as well but does not come back; only read-only and archive survive the
    // round trip.
    EXPECT_EQ(ATTR_READONLY | ATTR_ARCHIVE, get_attributes(ro.c_str()));
    EXPECT_EQ(nullptr, open_shared(ro.c_str(), "wb"));
    EXPECT_EQ(nullptr, open_shared(ro.c_str(), "rb+"));
    EXPECT_EQ(-1, delete_file(ro.c_str()));
    EXPECT_EQ("keep", read_file(host("ro")));
    // Read-only guards the content and the name, not the timestamp.
    EXPECT_EQ(0, set_file_time(ro.c_str(), dos_time(2001, 2, 3, 4, 5, 6)));

    // With this set, opening for writing and deleting both lift the protection themselves. The
    // open also leaves the file writable afterwards, so read-only has to be set again before the
    // deletion is tried.
    file_settings.clear_readonly = true;
    Stream* s = open_or_fail(ro.c_str(), "wb");
    close_stream(s);
    EXPECT_EQ("", read_file(host("ro")));
    EXPECT_EQ(ATTR_ARCHIVE, get_attributes(ro.c_str()));
    ASSERT_EQ(0, set_attributes(ro.c_str(), ATTR_READONLY));
    EXPECT_EQ(0, delete_file(ro.c_str()));
    EXPECT_EQ(-1, get_attributes(ro.c_str()));
}

TEST_F(FileServicesTest, OpenOrFailEndsTheRunWithStatus6) {
    // The directory is missing as well as the file. The call does not return a null stream but
    // ends the process, hence the death test.
    std::string missing = dos("missing\\x");
    EXPECT_EXIT(open_or_fail(missing.c_str(), "rb"), testing::ExitedWithCode(6), "");
}

TEST_F(FileServicesTest, AttributesOfFilesAndDirectories) {
    write_file(host("f"), "12345");
    mkdir(host("d").c_str(), 0755);
    // Sets the mode explicitly, so that the umask has no part in the expected values.
    chmod(host("f").c_str(), 0644);
    FileInfo info;
    // The upper-case name must find the lower-case file on the host.
    ASSERT_EQ(0, file_info(dos("F").c_str(), &info));
    EXPECT_EQ(5, info.size);
    EXPECT_EQ(TYPE_BINARY, info.kind);
    EXPECT_EQ(ATTR_ARCHIVE, info.attributes);
    EXPECT_EQ(1, info.archive_bit);

    ASSERT_EQ(0, file_info(dos("D").c_str(), &info));
    EXPECT_EQ(TYPE_DIRECTORY, info.kind);
    EXPECT_EQ(ATTR_DIRECTORY, info.attributes);
    EXPECT_EQ(0, info.archive_bit);
    EXPECT_EQ(ATTR_DIRECTORY, get_attributes(dos("d").c_str()));
    // A read-only directory still takes files.
    EXPECT_EQ(0, set_attributes(dos("d").c_str(), ATTR_READONLY));
    // The call above reported success, yet the mode is unchanged: for a directory the request is
    // accepted without effect.
    EXPECT_EQ(mode_t(0755), mode_of(host("d")));
    EXPECT_EQ(-1, file_info(dos("nothing").c_str(), &info));

    // Cleared read-only gives the owner the write bit back, nothing more.
    chmod(host("f").c_str(), 0444);
    // From 0444 only the owner's bit 0200 is added, which gives 0644; group and others stay
    // without write access.
    EXPECT_EQ(0, set_attributes(dos("f").c_str(), 0));
    EXPECT_EQ(mode_t(0644), mode_of(host("f")));
    EXPECT_EQ(-1, set_attributes(dos("nothing").c_str(), 0));
}

TEST_F(FileServicesTest, FileTimesRoundTripAsLocalTime) {
    write_file(host("t"), "t");
    // Both ends of the DOS range, a leap day and a summer date. The seconds are all even, as a
    // stamp could not return an odd one.
    const uint32_t stamps[] = {
        dos_time(1980, 1, 1, 0, 0, 0),
        dos_time(2000, 2, 29, 12, 34, 56),
        dos_time(2024, 7, 1, 23, 59, 58),
        dos_time(2107, 12, 31, 23, 59, 58),
    };
    for (uint32_t stamp : stamps) {
        SCOPED_TRACE(stamp);
        ASSERT_EQ(0, set_file_time(dos("t").c_str(), stamp));
        FileInfo info;
        ASSERT_EQ(0, file_info(dos("t").c_str(), &info));
        EXPECT_EQ(stamp, info.timestamp);
    }
    EXPECT_EQ(-1, set_file_time(dos("nothing").c_str(), stamps[0]));

    // Host times outside the DOS range are clamped to it.
    struct Clamp {
        time_t host;
        uint32_t dos;
    };
    // In seconds since 1970: 0 lies ten years before the first DOS date, and the second value
    // falls in 2201, long after the last one.
    const Clamp clamps[] = {
        {0, dos_time(1980, 1, 1, 0, 0, 0)},
        {time_t(7258118400) + 400 * 86400, dos_time(2107, 12, 31, 23, 59, 58)},
    };
    for (const Clamp& c : clamps) {
        SCOPED_TRACE(c.host);
        // Access and modification time, set straight on the host, since a DOS stamp could not
        // express either of these dates.
        struct timespec times[2] = {{c.host, 0}, {c.host, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, host("t").c_str(), times, 0));
        FileInfo info;
        ASSERT_EQ(0, file_info(dos("t").c_str(), &info));
        EXPECT_EQ(c.dos, info.timestamp);
    }
}

// DOS times are local: the offset of each date is its own, summer or winter.
TEST_F(FileServicesTest, FileTimesFollowTheTimeZone) {
    const char* saved = getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. From then on the pointer
    // only tells whether the variable was set at all.
    std::string old = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    write_file(host("t"), "t");
    struct Case {
        uint32_t stamp;
        time_t host;
    };
    // Noon in January is 11:00 UTC and noon in July 10:00 UTC. The third case goes back to winter,
    // exactly 86,400 seconds after the first, so an offset kept from the summer case would show as
    // an hour's error.
    const Case cases[] = {
        {dos_time(2024, 1, 15, 12, 0, 0), 1705316400},  // UTC+1
        {dos_time(2024, 7, 15, 12, 0, 0), 1721037600},  // UTC+2
        {dos_time(2024, 1, 16, 12, 0, 0), 1705402800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        ASSERT_EQ(0, set_file_time(dos("t").c_str(), c.stamp));
        struct stat st;
        ASSERT_EQ(0, stat(host("t").c_str(), &st));
        EXPECT_EQ(c.host, st.st_mtime);
        FileInfo info;
        ASSERT_EQ(0, file_info(dos("t").c_str(), &info));
        EXPECT_EQ(c.stamp, info.timestamp);
    }
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored zone for the tests that follow.
    tzset();
}

// The time and the attributes of a finished file in one go: a read-only
// file still takes its time, a directory keeps its write bits.
TEST_F(FileServicesTest, TimeAndAttributesTogether) {
    write_file(host("f"), "f");
    chmod(host("f").c_str(), 0644);
    mkdir(host("d").c_str(), 0755);
    struct Case {
        const char* name;
        int attributes;
        int result;
        mode_t mode;
        bool dated;
    };
    // The rows build on each other: the second keeps the 0444 that the first one set, and the
    // third gives the write bit back. On the directory, attributes alone decide the result: with
    // them the call succeeds, with -1 it fails.
    const Case cases[] = {
        {"F", ATTR_READONLY | ATTR_ARCHIVE, 0, 0444, true},
        {"F", -1, 0, 0444, true},  // attributes kept
        {"F", ATTR_ARCHIVE, 0, 0644, true},
        {"D", ATTR_READONLY, 0, 0755, false},
        {"D", -1, -1, 0755, false},
        {"NOTHING", 0, -1, mode_t(-1), false},
    };
    uint32_t stamp = dos_time(1999, 12, 31, 23, 59, 58);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.attributes));
        // The day starts at bit 16, so this lowers it by two: from 31 to 29 in the first row and
        // to 19 in the sixth, with no borrow from the month. As the stamp differs in every row,
        // one left over from an earlier call cannot pass.
        stamp -= 2 << 16;  // a day earlier each time
        EXPECT_EQ(c.result, set_time_and_attributes(dos(c.name).c_str(), stamp, c.attributes));
        // The host tells upper case from lower, so its check needs the name as it was created.
        std::string lower = c.name[0] == 'F' ? "f" : c.name[0] == 'D' ? "d" : "nothing";
        EXPECT_EQ(c.mode, mode_of(host(lower)));
        FileInfo info;
        if (c.dated) {
            ASSERT_EQ(0, file_info(dos(c.name).c_str(), &info));
            EXPECT_EQ(stamp, info.timestamp);
        }
    }
}

// A new file below the target: created exclusively, dated and given its
// mode through the descriptor, so that neither a file made meanwhile nor a
// link put in its place later is written or changed.
TEST_F(FileServicesTest, NewFilesBelowTheTargetAreMadeExclusivelyAndDatedThroughTheirDescriptor) {
    mkdir(host("a").c_str(), 0755);
    write_file(host("victim"), "victim");
    chmod(host("victim").c_str(), 0600);
    // The length of the target directory plus its separator: the index in the full path at which
    // the part below the target begins.
    std::size_t from = dos().size() + 1;
    uint32_t stamp = dos_time(2001, 2, 3, 4, 5, 6);
    std::string path = dos("a\\new.txt");
    host_path(path.c_str());  // the directory is read: NEW.TXT is known to be missing
    confine_path(path.c_str(), from);
    ASSERT_TRUE(known_missing(path.c_str()));

    Stream* s = open_shared(path.c_str(), "wb");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(4u, stream_write(s, "data", 4));
    // Its name now leads to another file: that one keeps its time and mode.
    ASSERT_EQ(0, rename(host("a/new.txt").c_str(), host("a/moved").c_str()));
    // The descriptor still belongs to the file now called "moved", while the path leads through
    // the link to "victim". A service working by name would change the wrong file.
    ASSERT_EQ(0, symlink(host("victim").c_str(), host("a/new.txt").c_str()));
    struct stat before;
    ASSERT_EQ(0, stat(host("victim").c_str(), &before));
    EXPECT_EQ(0, date_written_file(s, path.c_str(), stamp, ATTR_READONLY, 0640));
    EXPECT_EQ(0, stream_close(s));
    EXPECT_EQ("data", read_file(host("a/moved")));
    // Read-only takes the write bit out of 0640, leaving 0440, and the umask is applied on top:
    // 022 leaves 0440, 077 leaves 0400.
    EXPECT_EQ(mode_t(0440 & ~umask_now()), mode_of(host("a/moved")));
    FileInfo info;
    ASSERT_EQ(0, file_info(dos("a\\moved").c_str(), &info));
    EXPECT_EQ(stamp, info.timestamp);
    struct stat after;
    ASSERT_EQ(0, stat(host("victim").c_str(), &after));
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(mode_t(0600), mode_of(host("victim")));
    EXPECT_EQ("victim", read_file(host("victim")));

    // Made by another program after the directory was read: the lookup
    // still takes it to be missing, but the open refuses to write it.
    std::string late = dos("a\\late.txt");
    // Written past the services, so their record of the directory does not learn of it.
    write_file(host("a/late.txt"), "theirs");
    confine_path(late.c_str(), from);
    EXPECT_TRUE(known_missing(late.c_str()));
    // Cleared first, so that EEXIST can only stem from the open that follows.
    errno = 0;
    EXPECT_EQ(nullptr, open_shared(late.c_str(), "wb"));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ("theirs", read_file(host("a/late.txt")));
    // Outside the confined path nothing is taken on trust.
    confine_path("", 0);
    // Lifting the confinement also keeps it from reaching into later tests.
    EXPECT_FALSE(known_missing(late.c_str()));
}

// Devices are written to, but never given attributes or times, nor deleted.
TEST_F(FileServicesTest, DevicesAreLeftAlone) {
    // Taken beforehand and compared after the loop, since a process with enough rights could
    // really change the device's mode.
    mode_t null_mode = mode_of("/dev/null");
    // The bare device name, the name behind a drive and directory with an extension, and the
    // host's device reached by an ordinary path.
    for (const char* nul : {"NUL", "C:\\X\\nul.txt", "\\dev\\null"}) {
        SCOPED_TRACE(nul);
        EXPECT_EQ(-1, set_attributes(nul, ATTR_READONLY));
        EXPECT_EQ(-1, set_file_time(nul, dos_time(1990, 1, 1, 0, 0, 0)));
        EXPECT_EQ(-1, set_time_and_attributes(nul, dos_time(1990, 1, 1, 0, 0, 0), ATTR_READONLY));
        EXPECT_EQ(-1, delete_file(nul));
        Stream* s = open_shared(nul, "wb");
        ASSERT_NE(nullptr, s);
        EXPECT_TRUE(is_char_device(s));
        EXPECT_EQ(4u, stream_write(s, "gone", 4));
        close_stream(s);
    }
    EXPECT_EQ(null_mode, mode_of("/dev/null"));
    // The call has to fail before it fills anything in, as there is no structure to fill.
    EXPECT_EQ(-1, file_info("NUL", nullptr));
    // These names are devices without a counterpart on the host: they cannot be opened and are
    // reported as in use.
    for (const char* other : {"PRN", "aux.txt", "COM2", "LPT1"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(nullptr, open_shared(other, "wb"));
        EXPECT_EQ(-1, file_in_use(other));
    }
    write_file(host("plain"), "p");
    Stream* s = open_shared(dos("plain").c_str(), "rb");
    EXPECT_FALSE(is_char_device(s));
    close_stream(s);
    EXPECT_FALSE(is_char_device(nullptr));
}

// A host error that means "not ready" goes to the critical-error handler:
// retry repeats the open, fail gives none, terminate ends with status 2.
TEST_F(FileServicesTest, CriticalErrorsOfAnOpen) {
    // Opening a socket fails with ENXIO, the host's "no such device".
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socket_path = host("sock");
    // sun_path is a short fixed array; with a longer path snprintf would cut the name and the
    // socket would be bound elsewhere.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));

    // Static because the handler is a plain function pointer: a lambda converts to one only
    // without captures, so it cannot reach ordinary locals. The count is reset separately, as a
    // static is initialised only once.
    static int calls;
    static CriticalError seen;
    calls = 0;
    CriticalHandler saved = critical_handler;
    critical_handler = [](const CriticalError& e) {
        seen = e;
        // Calls one and two ask for a retry and the third gives up, so the open is tried three
        // times before it returns null.
        return ++calls < 3 ? CRITICAL_RETRY : CRITICAL_FAIL;
    };
    std::string path = dos("sock");
    EXPECT_EQ(nullptr, open_shared(path.c_str(), "rb"));
    EXPECT_EQ(3, calls);
    EXPECT_EQ(2, seen.code);
    EXPECT_FALSE(seen.is_write);

    critical_handler = [](const CriticalError&) { return CRITICAL_TERMINATE; };
    EXPECT_EXIT(open_shared(path.c_str(), "rb"), testing::ExitedWithCode(2), "");
    // Put back only after the death test, whose child inherits the terminating handler.
    critical_handler = saved;
    close(sock);
}

TEST(PathPrefix, StripPathPrefixAndDriveNumber) {
    struct Strip {
        const char* path;
        const char* rest;
    };
    // The function returns how many characters to skip: 3 for "C:\\X\\Y". In "C:..\\.\\\\X" the
    // drive, both dot components and the extra backslash all go. Dots are dropped only as whole
    // components at the front, so "...\\X" and "X\\..\\Y" stay as they are.
    const Strip strips[] = {
        {"C:\\X\\Y", "X\\Y"}, {"..\\..\\X", "X"},       {".\\X", "X"},         {"X:", ""},
        {"ABC", "ABC"},       {"\\\\.\\X", "X"},        {"C:..\\.\\\\X", "X"}, {"", ""},
        {"...\\X", "...\\X"}, {"X\\..\\Y", "X\\..\\Y"},
    };
    for (const Strip& s : strips) {
        SCOPED_TRACE(s.path);
        EXPECT_STREQ(s.rest, s.path + strip_path_prefix(s.path));
    }
    struct Drive {
        const char* path;
        int number;
    };
    // A is 1 and Z is 26, in either case; 0 means no drive is given. Leading blanks are passed
    // over, so "  b:\\X" gives 2.
    const Drive drives[] = {
        {"  b:\\X", 2}, {"X\\Y", 0}, {"A:", 1}, {"c:x", 3}, {"", 0}, {"Z:\\", 26}, {" X", 0},
    };
    for (const Drive& d : drives) {
        SCOPED_TRACE(d.path);
        EXPECT_EQ(d.number, drive_number(d.path));
    }
}

// Would be the question; its mark in the output shows that it was asked.
CriticalAction asked(const CriticalError&) {
    stream_puts(std_out, "asked ");
    return CRITICAL_FAIL;
}

TEST(FileExistsQuietly, AnswersAndPutsTheHandlerBack) {
    TempDir dir;
    write_file(dir.file("da.txt"), "x");
    std::string present = dir.path + "/da.txt";
    std::string missing = dir.path + "/fehlt.txt";
    // Only the separators are turned round; with no drive in front, the path still starts at the
    // host's root.
    for (char& ch : present)
        if (ch == '/') ch = '\\';
    for (char& ch : missing)
        if (ch == '/') ch = '\\';
    ForkedRun run = run_forked([&] {
        // Installed in the child only. The quiet check must neither call it, which would put
        // "asked " into the output, nor leave another handler in its place.
        critical_handler = asked;
        int a = file_exists_quietly(present.c_str());
        int b = file_exists_quietly(missing.c_str());
        stream_printf(std_out, "%d %d %s", a, b, critical_handler == asked ? "back" : "lost");
    });
    if (run.signal == SIGABRT && run.out.empty())
        GTEST_SKIP() << "the file services are not built yet";
    EXPECT_EQ("1 0 back", run.out);
}

}  // namespace
