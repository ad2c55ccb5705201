// A file split over the volumes of a set: handed from one volume to the
// next, checked part by part, and resumed from a later start volume.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "archive/posix_record.h"
#include "support/fixture.h"
#include "support/run_process.h"
#include "support/test_data.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Yields 0 when the stub cannot be found, which would leave split_archive with a volume size of
// just ROOM.
std::size_t stub_size() {
    struct stat st;
    return stat(stub_path().c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
}

std::string lines(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "Zeile " + std::to_string(i) + "\n";
    return s;
}

// What a text entry must look like on disk: a CR in front of each LF, so the 4000 bytes of
// lines(4000) with their 411 line ends grow to 4411.
std::string with_crlf(const std::string& text) {
    std::string s;
    for (char c : text) {
        if (c == '\n') s += '\r';
        s += c;
    }
    return s;
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// The first volume holds ROOM bytes behind the program, every later one
// the stub's size more.
constexpr std::size_t ROOM = 3000;

// The volume size counts the stub, which only the first volume carries; that is why the first has
// ROOM bytes left for headers and data. AFTER.TXT comes behind the split file, so finding it
// extracted proves that the run went on past the continuation.
FixtureArchive split_archive(const std::string& data, uint8_t file_type = TYPE_BINARY) {
    return {.entries = {{.name = "SPLIT.BIN", .data = data, .file_type = file_type},
                        {.name = "AFTER.TXT", .data = "after"}},
            .volume_size = stub_size() + ROOM};
}

// Empty text means no input at all rather than an empty answer, so a case without questions gets
// the null standard input.
ProcessOptions input(const char* text, const std::string& cwd = "") {
    ProcessOptions o = *text ? with_input(text) : null_stdin();
    o.cwd = cwd;
    return o;
}

// Large contents compared without printing them.
::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    // Stops at the length of the shorter string when one is the beginning of the other; the
    // message then gives that length as the first difference.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got "
                                         << actual.size() << ", first difference at " << at;
}

struct SetCase {
    const char* name;
    std::size_t size;
    // The number of volumes the size must lead to; the expected message counts are worked out from
    // it.
    std::size_t volumes;
    std::vector<std::string> switches;
    const char* input;
};

// 4000 bytes exceed the 3000 of the first volume and spill into a second. The last size fills ROOM
// plus stub size plus ROOM, all that two volumes can hold, and its 1000 further bytes force a
// third.
const SetCase SET_CASES[] = {
    {"two volumes, -zv", 4000, 2, {"-zvm"}, ""},
    {"two volumes, question answered", 4000, 2, {"-zm"}, "j\n"},
    {"three volumes, -y", 2 * ROOM + stub_size() + 1000, 3, {"-y"}, ""},
};

TEST(SplitFile, PassesFromVolumeToVolumeAndEndsWhole) {
    for (const SetCase& c : SET_CASES) {
        SCOPED_TRACE(c.name);
        std::string data = noise(c.size);
        Fixture f = make_fixture(split_archive(data));
        // Must hold before the run, since a set of another length would make the counts below
        // meaningless.
        ASSERT_EQ(c.volumes, f.volumes.size());
        std::vector<std::string> args = c.switches;
        args.push_back(f.dir.path + "/");
        ProcessResult r = run_process(f.program, args, input(c.input));
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_TRUE(same_bytes(data, read_file(f.dir.file("SPLIT.BIN"))));
        EXPECT_EQ("after", read_file(f.dir.file("AFTER.TXT")));
        // Every part but the last hands the file on; every later part
        // resumes it without a question; each part has its own verdict.
        EXPECT_EQ(c.volumes - 1, count(r.out, "Im nächsten Volume fortgesetzt, OK        \n"))
            << r.out;
        EXPECT_EQ(c.volumes - 1, count(r.out, " ab Position ")) << r.out;
        // The verdict of a part handed on ends in the same text, so this counts each part of
        // SPLIT.BIN once and AFTER.TXT once: with two volumes 1 + 1 + 1 = 3.
        EXPECT_EQ(c.volumes + 1, count(r.out, "OK        \n")) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("anhängen?"));
        struct stat st;
        ASSERT_EQ(0, stat(f.dir.file("SPLIT.BIN").c_str(), &st));
        // Unsigned subtraction, so a file too short gives a huge number and fails just as one too
        // long does.
        EXPECT_EQ(0u, st.st_size - data.size());
    }
}

TEST(SplitFile, ContinuationOfAnotherNameIsAWrongVolumeOrder) {
    FixtureArchive archive = split_archive(noise(4000));
    archive.entries[0].adjust = [](PackedEntry& e) {
        // Renames only the continuation, which carries this flag; the first part keeps SPLIT.BIN,
        // and the two volumes no longer agree on the file.
        if (e.header.flags & FLAG_EXTFILE) e.header.name = "OTHER.BIN";
    };
    Fixture f = make_fixture(archive);
    ProcessResult r = run_process(f.program, {"-y", f.dir.path + "/"}, null_stdin());
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nUngültige Volume-Reihenfolge\n")) << r.out;
    // AFTER.TXT stands behind the renamed part, so its absence shows that the run stopped there
    // instead of skipping one entry.
    EXPECT_FALSE(exists(f.dir.file("AFTER.TXT")));
}

// A damaged part is never completed into a file reported good.
TEST(SplitFile, PartWithACrcErrorGivesTheFileUp) {
    std::string data = noise(4000);
    FixtureArchive archive = split_archive(data);
    archive.entries[0].adjust = [](PackedEntry& e) {
        // Hits only the part that is continued in another volume. One bit of the stored CRC
        // changes while the data stays intact, which lets the repair run below still compare
        // against the full contents.
        if (e.header.flags & FLAG_VOLUME) e.header.file_crc ^= 1;
    };
    {
        Fixture f = make_fixture(archive);
        ProcessResult r = run_process(f.program, {"-y", f.dir.path + "/"}, null_stdin());
        EXPECT_EQ(3, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("Im nächsten Volume fortgesetzt, CRC Fehler!\n"));
        // The first part was removed after its CRC error, so the second finds nothing to continue
        // and is skipped. The run itself goes on, as AFTER.TXT shows.
        EXPECT_NE(std::string::npos,
                  r.out.find("SPLIT.BIN existiert nicht, Überspringe SPLIT.BIN\n"))
            << r.out;
        EXPECT_FALSE(exists(f.dir.file("SPLIT.BIN")));
        EXPECT_EQ("after", read_file(f.dir.file("AFTER.TXT")));
    }
    {
        // Repair mode keeps what there is and goes on writing into it.
        Fixture f = make_fixture(archive);
        ProcessResult r = run_process(f.program, {"-yr", f.dir.path + "/"}, null_stdin());
        EXPECT_EQ(3, r.status) << r.out;
        // Complete although the status reports the error: only the CRC was wrong, and both parts
        // were written.
        EXPECT_TRUE(same_bytes(data, read_file(f.dir.file("SPLIT.BIN"))));
    }
}

// A continuation's own record may not lead the file's name elsewhere: with
// a bad CRC, its failure deletes the file that the run was writing, never
// a user's file that the record spells.
TEST(SplitFile, AFailedContinuationDeletesOnlyTheFileItWrote) {
    FixtureArchive archive = split_archive(noise(4000));
    archive.entries[0].adjust = [](PackedEntry& e) {
        if (!(e.header.flags & FLAG_EXTFILE)) return;
        std::string record = encode_posix_record(0644, "victim.txt");
        e.header.extended.push_back({Bytes(record.begin(), record.end()), {}});
        e.header.file_crc ^= 1;
    };
    Fixture f = make_fixture(archive);
    std::string out = f.dir.file("out");
    mkdir(out.c_str(), 0755);
    write_file(out + "/victim.txt", "the user's");
    ProcessResult r = run_process(f.program, {"-y", out + "/"}, null_stdin());
    EXPECT_EQ(3, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" ab Position 2")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("CRC Fehler!\n")) << r.out;
    EXPECT_EQ("the user's", read_file(out + "/victim.txt"));
    EXPECT_FALSE(exists(out + "/SPLIT.BIN"));
    EXPECT_EQ("after", read_file(out + "/AFTER.TXT"));
}

// A part must resume where the file stands: a volume inserted twice (the
// third a copy of the second) is refused, and the file keeps the parts
// before it, nothing appended.
TEST(SplitFile, AVolumeInsertedTwiceIsAWrongVolumeOrder) {
    std::string data = noise(2 * ROOM + stub_size() + 1000);
    Fixture f = make_fixture(split_archive(data));
    ASSERT_EQ(3u, f.volumes.size());
    write_file(f.volumes[2], read_file(f.volumes[1]));
    ProcessResult r = run_process(f.program, {"-y", f.dir.path + "/"}, null_stdin());
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nUngültige Volume-Reihenfolge\n")) << r.out;
    std::string kept = read_file(f.dir.file("SPLIT.BIN"));
    EXPECT_EQ(2u, count(r.out, "Im nächsten Volume fortgesetzt, OK        \n")) << r.out;
    EXPECT_LT(kept.size(), data.size());
    EXPECT_TRUE(same_bytes(data.substr(0, kept.size()), kept));
    EXPECT_FALSE(exists(f.dir.file("AFTER.TXT")));
}

// One way of meeting the continuation at a later start volume: the state of the first part on
// disk, the switches and answers of the second run, and what must come of it.
struct ResumeCase {
    const char* name;
    uint8_t file_type;
    bool first_part_on_disk;
    // Needs first_part_on_disk as well, because setting the time of a missing file fails the test.
    bool touched;  // the first part's time changed since
    std::vector<std::string> switches;
    const char* input;
    int status;
    const char* shown;
    bool whole;  // the file ends complete
};

// The message shown tells the ways of refusing apart, since status 2 stands for both a declined
// question and a differing time. Declining takes two answers, one for appending and one for
// another name.
const ResumeCase RESUME_CASES[] = {
    {"-za appends", TYPE_BINARY, true, false, {"-za"}, "", 0, " ab Position ", true},
    {"append question, yes",
     TYPE_BINARY,
     true,
     false,
     {},
     "j\n",
     0,
     "SPLIT.BIN     existiert, An Position ",
     true},
    {"append question, no, no other name",
     TYPE_BINARY,
     true,
     false,
     {},
     "n\nn\n",
     2,
     "anhängen? Unter neuem Namen speichern? Überspringe SPLIT.BIN\n",
     false},
    {"-y, same time", TYPE_BINARY, true, false, {"-y"}, "", 0, " ab Position ", true},
    {"-y, another time",
     TYPE_BINARY,
     true,
     true,
     {"-y"},
     "",
     2,
     "SPLIT.BIN     hat nicht das gleiche Datum/Uhrzeit, Überspringe SPLIT.BIN\n",
     false},
    {"-y -c, another time", TYPE_BINARY, true, true, {"-yc"}, "", 0, " ab Position ", true},
    {"first part missing",
     TYPE_BINARY,
     false,
     false,
     {"-y"},
     "",
     0,
     "SPLIT.BIN     existiert nicht, Überspringe SPLIT.BIN\n",
     false},
    {"text, placed by reading through",
     TYPE_TEXT,
     true,
     false,
     {"-za"},
     "",
     0,
     " ab Position ",
     true},
};

// The set ended after its first volume once (the next one declined); a
// later run starts at the second volume.
TEST(SplitFile, StartVolumeResumesTheFileOnDisk) {
    for (const ResumeCase& c : RESUME_CASES) {
        SCOPED_TRACE(c.name);
        std::string data = c.file_type == TYPE_TEXT ? lines(4000) : noise(4000);
        // Noise is stored and written unchanged, while text gains CRs on disk, so a position in
        // the file differs from one in the data.
        std::string on_disk = c.file_type == TYPE_TEXT ? with_crlf(data) : data;
        Fixture f = make_fixture(split_archive(data, c.file_type));
        ASSERT_EQ(2u, f.volumes.size());
        std::string target = f.dir.file("SPLIT.BIN");

        // Extracted in the working directory, so that the reasons show the plain name.
        ProcessResult first = run_process(f.program, {"-zm"}, input("n\n", f.dir.path));
        // Declining the second volume gives status 1 and leaves just the first part behind, the
        // state that each resume case begins with.
        ASSERT_EQ(1, first.status) << first.out;
        std::string part = read_file(target);
        // An empty part would match any beginning and make the comparisons below pass without
        // proving anything.
        ASSERT_GT(part.size(), 0u);
        ASSERT_TRUE(same_bytes(on_disk.substr(0, part.size()), part));
        if (!c.first_part_on_disk) unlink(target.c_str());
        if (c.touched) {
            // A fixed time in 2001, chosen to differ from the time stored with the entry.
            struct utimbuf times = {1000000000, 1000000000};
            ASSERT_EQ(0, utime(target.c_str(), &times));
        }

        // The start number 1 means the second volume. The switches of the case are added behind
        // the shared ones.
        std::vector<std::string> args = {"-zvm", "-#1"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        ProcessResult r = run_process(f.program, args, input(c.input, f.dir.path));
        EXPECT_EQ(c.status, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
        if (c.whole) {
            EXPECT_TRUE(same_bytes(on_disk, read_file(target)));
        } else if (c.first_part_on_disk) {
            // A refused continuation must leave the first part byte for byte as it was, neither
            // cut nor extended.
            EXPECT_TRUE(same_bytes(part, read_file(target)));
        } else {
            EXPECT_FALSE(exists(target));
        }
        // Holds in every case: skipping SPLIT.BIN, even with status 2, does not keep the rest of
        // the volume from being extracted.
        EXPECT_EQ("after", read_file(f.dir.file("AFTER.TXT")));
    }
}

struct ForeignPartCase {
    const char* name;
    int change;    // bytes added to (or, negative, cut from) the first part on disk
    bool bad_crc;  // the continuation fails its check
    int status;
    const char* shown;
};

const ForeignPartCase FOREIGN_PART_CASES[] = {
    {"a failed continuation takes back only its own part", 0, true, 3, "CRC Fehler!\n"},
    {"a file longer than where the part resumes", 100, false, 2,
     "\nUngültige Volume-Reihenfolge\n"},
    {"a file shorter than where the part resumes", -100, false, 2,
     "\nUngültige Volume-Reihenfolge\n"},
};

// A file resumed from the disk is the run's own only from where the part
// resumes: a failure cuts it back to the bytes it held, and a file that
// does not end there is refused as a wrong volume order, unchanged.
TEST(SplitFile, AFileResumedFromTheDiskKeepsWhatTheRunDidNotWrite) {
    for (const ForeignPartCase& c : FOREIGN_PART_CASES) {
        SCOPED_TRACE(c.name);
        FixtureArchive archive = split_archive(noise(4000));
        if (c.bad_crc)
            archive.entries[0].adjust = [](PackedEntry& e) {
                if (e.header.flags & FLAG_EXTFILE) e.header.file_crc ^= 1;
            };
        Fixture f = make_fixture(archive);
        std::string target = f.dir.file("SPLIT.BIN");
        ProcessResult first = run_process(f.program, {"-zm"}, input("n\n", f.dir.path));
        ASSERT_EQ(1, first.status) << first.out;
        std::string part = read_file(target);
        if (c.change > 0) part += noise(std::size_t(c.change), 7);
        if (c.change < 0) part.resize(part.size() - std::size_t(-c.change));
        write_file(target, part);
        ProcessResult r = run_process(f.program, {"-zvm", "-#1", "-za"}, input("", f.dir.path));
        EXPECT_EQ(c.status, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
        EXPECT_TRUE(same_bytes(part, read_file(target)));
    }
}

}  // namespace
