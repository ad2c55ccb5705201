/*
 * Tests how an entry gets its place on disk: the DOS path that build_target_name forms from the
 * target directory and the stored name, and the free-space check that extract_entry makes before
 * it writes. The name tests call the function directly and set run_settings and entry_header by
 * hand. The extract_entry tests run in a child process, which appends its result and error_count
 * to the output, so that one string shows both the messages and the outcome.
 */
#include "output/extract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "console/forked_run.h"
#include "fs/host_services.h"
#include "fs/stream.h"
#include "report/listing.h"
#include "run/run_state.h"
#include "runtime/cp437.h"

namespace {

struct NameCase {
    const char* name;
    const char* target_dir;
    const char* stored;  // entry_name as the header reader leaves it
    bool strip_paths;    // command e
    const char* expected;
};

// Every stored form must land below the target directory.
const NameCase NAME_CASES[] = {
    {"relative, x keeps the case", "OUT\\", "src\\main.c", false, "OUT\\src\\main.c"},
    {"target and stored part as given", "out\\", "a.txt", false, "out\\a.txt"},
    {"empty target directory", "", "src\\main.c", false, "src\\main.c"},
    {"absolute", "OUT\\", "\\etc\\x.txt", false, "OUT\\etc\\x.txt"},
    {"drive", "OUT\\", "C:\\X.TXT", false, "OUT\\X.TXT"},
    {"drive, empty target", "", "C:\\X.TXT", false, "X.TXT"},
    {"drive without root", "", "C:X.TXT", false, "X.TXT"},
    {"leading parents", "OUT\\", "..\\..\\X.TXT", false, "OUT\\X.TXT"},
    {"dot prefix", "OUT\\", ".\\X.TXT", false, "OUT\\X.TXT"},
    {"parents inside", "OUT\\", "A\\..\\..\\X.TXT", false, "OUT\\A\\X.TXT"},
    {"slashes climb no higher", "OUT\\", "A/../../X", false, "OUT\\A\\X"},
    {"slash root", "", "/etc/passwd", false, "etc\\passwd"},
    {"a second drive after the first", "", "C:C:\\X", false, "X"},
    {"a drive behind parents", "", "\\..\\D:\\X", false, "X"},
    {"trailing parent", "OUT\\", "A\\..", false, "OUT\\A"},
    {"three dots are a name", "OUT\\", "...\\X", false, "OUT\\...\\X"},
    {"code page 437 small letters", "", "\x84rger.txt", false, "\x84rger.txt"},
    {"e keeps the plain name as stored", "OUT\\", "SRC\\main.c", true, "OUT\\main.c"},
    {"e with a slash name", "OUT\\", "A/../../X", true, "OUT\\A\\X"},
};

class TargetName : public testing::Test {
protected:
    // Both are globals that the tests change, and one_file_name is even pointed at a local array
    // of one test, so each test starts from cleared values.
    void SetUp() override {
        run_settings = {};
        entry_header = {};
    }
    // Only a backslash or a colon moves name_start: SRC\main.c gives 4, the index of main.c.
    // Slashes do not count, so A/../../X keeps 0 and command e still has the whole name to clean,
    // which ends as OUT\A\X.
    void set_entry(const char* stored) {
        std::strcpy(entry_header.entry_name, stored);
        entry_header.name_start = 0;
        // As the header reader finds it for an MS-DOS name.
        for (const char* c = stored; *c; ++c)
            if (*c == '\\' || *c == ':') entry_header.name_start = uint16_t(c - stored + 1);
    }
};

TEST_F(TargetName, EveryStoredFormLandsBelowTheTargetDirectory) {
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        std::strcpy(run_settings.target_dir, c.target_dir);
        run_settings.strip_paths = c.strip_paths;
        set_entry(c.stored);
        char target[TARGET_SIZE];
        ASSERT_TRUE(build_target_name(target));
        EXPECT_STREQ(c.expected, target);
    }
}

// A stored name that reduces to nothing names the target directory itself
// (or the current one): refused, as a name that cannot be made.
TEST_F(TargetName, ANameThatReducesToNothingIsRefused) {
    for (const char* target_dir : {"OUT\\", ""})
        for (const char* stored : {"..\\..", ".", "", "\\", "C:", "C:.\\", ".\\.\\", "A\\.."}) {
            SCOPED_TRACE(std::string(target_dir) + "|" + stored);
            std::strcpy(run_settings.target_dir, target_dir);
            set_entry(stored);
            char target[TARGET_SIZE];
            // A\.. is the one name here that leaves something: the parent step is dropped and A
            // remains, so success is expected for it and refusal for the others.
            EXPECT_EQ(std::strcmp(stored, "A\\..") == 0, build_target_name(target));
        }
}

TEST_F(TargetName, WriteOneFileTakesTheNameUnchanged) {
    char name[] = "c:\\tmp\\One.Bin";
    run_settings.write_one_file = 1;
    // The given name wins over both the target directory and the stored name, and its drive, root
    // and letter case stay, though a stored name would lose drive and root.
    run_settings.one_file_name = name;
    std::strcpy(run_settings.target_dir, "OUT\\");
    set_entry("..\\A.TXT");
    char target[TARGET_SIZE];
    ASSERT_TRUE(build_target_name(target));
    EXPECT_STREQ("c:\\tmp\\One.Bin", target);
}

TEST_F(TargetName, ForeignNameStartBeyondTheNameGivesAnEmptyPlainNameRefused) {
    std::strcpy(run_settings.target_dir, "OUT\\");
    run_settings.strip_paths = true;
    std::strcpy(entry_header.entry_name, "a/b");
    entry_header.host_os = 2;
    // Far behind the three characters of a/b. With command e the plain name starts at this offset,
    // so it has to count as empty and must not be looked for in memory beyond the name.
    entry_header.name_start = 60000;
    char target[TARGET_SIZE];
    EXPECT_FALSE(build_target_name(target));
}

TEST_F(TargetName, ANameTooLongIsRefusedNotCut) {
    // 500 letters and the backslash make 501 characters, which leaves 10 for the name before the
    // terminator fills the buffer.
    std::string dir(500, 'D');
    dir += '\\';
    std::strcpy(run_settings.target_dir, dir.c_str());
    char target[TARGET_SIZE];
    set_entry("SHORT.TXT");  // 501 + 9 = 510 characters: fits
    EXPECT_TRUE(build_target_name(target));
    EXPECT_EQ(510u, std::strlen(target));
    set_entry("LONGER.TXT");  // 511: fits exactly
    EXPECT_TRUE(build_target_name(target));
    set_entry("LONGEST.TXT");  // 512: one too many
    EXPECT_FALSE(build_target_name(target));
    // Even after a refusal the buffer holds a terminated string.
    EXPECT_LT(std::strlen(target), TARGET_SIZE);
    // A 511-character stored name behind a dropped prefix still fits.
    run_settings.target_dir[0] = '\0';
    std::string stored = "..\\" + std::string(507, 'N');
    set_entry(stored.c_str());
    EXPECT_TRUE(build_target_name(target));
    EXPECT_EQ(507u, std::strlen(target));
}

}  // namespace

// --- The disk-space check, against a faked free space. A label entry
// shows which way it went without any data to decode: past the check,
// setting the label fails on this host.

namespace {

uint64_t fake_free = 0;
// Reports the row's free space, but a cluster size of 512 whatever the row says; the row's own
// size goes in through listing_totals.
int fake_disk_space(const char*, DiskSpace* space) {
    space->free_bytes = fake_free;
    space->cluster_bytes = 512;
    return 0;
}

struct SpaceCase {
    const char* name;
    uint64_t free_bytes;
    uint32_t cluster_bytes;
    uint64_t original_size;
    uint32_t reserve;
    bool fits;
};

// An entry fits when its size, rounded up to whole clusters, plus the unrounded reserve is no more
// than the free space. 1000 bytes take 1024, so with 1500 free a reserve of 476 just fits and 477
// needs 1501. In the wrap row with the reserve, 4096 + 0xFFFFF000 is exactly 2^32, which is 0 in
// 32 bits.
const SpaceCase SPACE_CASES[] = {
    {"1000 bytes take two clusters of 512", 1000, 512, 1000, 0, false},
    {"two clusters free", 1024, 512, 1000, 0, true},
    {"a whole cluster needs no more", 1024, 512, 1024, 0, true},
    {"the reserve counts", 1500, 512, 1000, 477, false},
    {"the reserve just fits", 1500, 512, 1000, 476, true},
    {"empty entry, nothing free", 0, 512, 0, 0, true},
    // Rounded up, nearly 4 GiB would wrap to 0 in 32 bits and pass on a full disk.
    {"no wrap near 4 GiB", 4096, 4096, 0xFFFFF001, 0, false},
    {"a big disk takes nearly 4 GiB", uint64_t(1) << 40, 4096, 0xFFFFF001, 0, true},
    {"no wrap with the reserve", 4096, 4096, 4096, 0xFFFFF000, false},
    // Free space in full: 5 GiB are weighed against what the disk has.
    {"5 GiB on a disk of 6 GiB", 6ull << 30, 4096, 5ull << 30, 0, true},
    {"5 GiB on a disk of 5 GiB less a cluster", (5ull << 30) - 4096, 4096, 5ull << 30, 0, false},
};

TEST(ExtractEntry, DiskSpaceCheckRoundsToClustersWithoutWrapping) {
    for (const SpaceCase& c : SPACE_CASES) {
        SCOPED_TRACE(c.name);
        // The faked service and the settings are changed in the child only, so no row has to undo
        // them for the next.
        ForkedRun run = run_forked([&] {
            host_services.disk_space = fake_disk_space;
            fake_free = c.free_bytes;
            listing_totals.cluster_bytes = c.cluster_bytes;
            run_settings.check_space = 1;
            run_settings.extract_label = 1;
            run_settings.space_reserve = c.reserve;
            entry_header.file_type = TYPE_LABEL;
            entry_header.original_size = c.original_size;
            std::strcpy(entry_header.entry_name, "DISK1");
            bool done = extract_entry();
            stream_printf(std_out, "=%d/%d", done, run_state.error_count);
        });
        EXPECT_EQ(0, run.status);
        // Both ways end in =0/1, because the label cannot be set here either; only the message
        // tells whether the space check let the entry through.
        if (c.fits)
            EXPECT_EQ("Entpacke DISK1          Fehler beim Setzen des Labels!\n=0/1", run.out);
        else
            EXPECT_EQ("Nicht genügend Platz auf dem Datenträger, Überspringe DISK1\n=0/1", run.out);
    }
}

TEST(ExtractEntry, LabelEntryIsSkippedSilentlyUnlessAsked) {
    ForkedRun run = run_forked([&] {
        entry_header.file_type = TYPE_LABEL;
        std::strcpy(entry_header.entry_name, "DISK1");
        // extract_label is not set here. The result is false as for a failure, but error_count
        // stays 0 and nothing is printed.
        bool done = extract_entry();
        stream_printf(std_out, "=%d/%d", done, run_state.error_count);
    });
    EXPECT_EQ("=0/0", run.out);
}

}  // namespace
