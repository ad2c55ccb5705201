/*
 * Checks the text and the sums that the listing code produces for archive entries. Some tests call
 * the pure helpers for ratios, dates and attributes with tables of values. The others fill the
 * global entry_header, call list_entry and print_list_totals, and compare the bytes that reach
 * run_state.msg_stream with literal lines. Everything passes through globals, so the fixture
 * resets them before a test, and the table tests repeat that reset for each row. A change to a
 * column width or a German text in the listing must be matched in these literals.
 */
#include "report/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "fs/host_services.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "support/run_process.h"

namespace {

// Packs a date the MS-DOS way: years since 1980 from bit 25, month from 21, day from 16, hour from
// 11, minute from 5, and seconds halved, so an odd second is lost. Nothing is masked or checked,
// which lets tests build month 0 or hour 31; a value too wide for its field would spill into the
// next one.
uint32_t dos_time(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                  unsigned second) {
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2;
}

// Messages go to a file of the test's own, read back as written.
class ListingTest : public testing::Test {
protected:
    // Must stand before path, whose initializer calls dir.file: members are initialized in the
    // order of their declaration.
    TempDir dir;
    std::string path = dir.file("out");

    void SetUp() override {
        run_settings = {};
        // Must come before msg_stream is set below, since clearing the whole structure also clears
        // that pointer.
        run_state = {};
        entry_header = {};
        listing_totals = {};
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        run_state.msg_stream = stream_adopt(fd, STREAM_WRITE, "OUT");
    }
    void TearDown() override {
        stream_close(run_state.msg_stream);
        run_state.msg_stream = nullptr;
    }
    std::string output() {
        // The stream may still hold text in its buffer, and read_file sees just what reached the
        // disk. The result is all output since SetUp, not what came after the last call, so a test
        // that wants the newest part has to cut it off itself.
        stream_flush(run_state.msg_stream);
        return read_file(path);
    }
    // A binary MS-DOS entry of 1,000 bytes packed to 523 with method 1.
    static void plain_entry(const char* name) {
        // Sets just these fields. The type, flags, host and name_start keep what they had, which
        // is zero after SetUp; a test that calls this twice gets method 1 back and must set
        // another method again.
        EntryHeader& h = entry_header;
        std::strcpy(h.entry_name, name);
        h.original_size = 1000;
        h.packed_size = 523;
        h.timestamp = dos_time(1999, 12, 31, 23, 59, 58);
        h.file_crc = 0x1234ABCD;
        h.file_mode = 0x20;
        h.method = 1;
        h.archiver_version = 11;
    }
};

const char* const SHORT_HEADER =
    "Dateiname      Original    Gepackt Ratio letzte \x8Enderung   CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";

TEST(RatioThousandths, RoundsAndScalesWithinThirtyTwoBits) {
    struct Case {
        int32_t part, whole;
        uint16_t ratio;
    };
    // The result has 16 bits. For 100000 to 1 the thousandths are 100000000, and 100000000 - 1525
    // * 65536 = 57600 is what remains. In the row above it, 214748364 * 10 = 2147483640 is just
    // below the signed limit of 2147483647, so a part larger by one could no longer be scaled even
    // once.
    const Case cases[] = {
        {0, 0, 0},
        {500, 0, 0},         // nothing to compare with: 0.000 whatever was packed
        {1234, 1234, 1000},  // stored
        {523, 1000, 523},
        {1, 3, 333},
        {2, 3, 667},                     // rounded to nearest
        {1000000000, 1000000000, 1000},  // too large to scale: the whole shrinks instead
        {2000000000, 2000000000, 1000},
        // Scaled once, then the whole shrinks twice; part + whole / 2 would
        // overflow, so both are halved first.
        {214748364, 2000000000, 107},
        {100000, 1, 57600},  // 100000000 keeps its low 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part << " / " << c.whole);
        EXPECT_EQ(c.ratio, ratio_thousandths(c.part, c.whole));
    }
}

TEST(RatioThousandths, SizesFromTwoGigabytesUpEndWithoutFault) {
    // Negative as signed numbers: the steps must wrap, not trap (UBSan run).
    const int32_t big[] = {int32_t(0x80000000u), int32_t(0xC0000000u), -1, int32_t(0xFFFFFFFEu)};
    // The results are thrown away: the test asks only that every pair returns. The lowest 32-bit
    // number divided by -1 is the hard one, as its quotient does not fit and the division itself
    // can trap.
    for (int32_t part : big)
        for (int32_t whole : big) (void)ratio_thousandths(part, whole);
    (void)ratio_thousandths(int32_t(0x80000000u), -1);
}

TEST(SizeRatio, TheThirtyTwoBitStepsBelowTwoGigabytesSixtyFourBitsAbove) {
    struct Case {
        uint64_t part, whole;
        unsigned ratio;
    };
    // 3u << 30 is 3221225472, above the signed 32-bit limit, so both sides would turn negative
    // there. UINT64_MAX times 1000 does not fit in 64 bits either, so a plain multiplication
    // before the division would fail that row.
    const Case cases[] = {
        {523, 1000, 523},               // as ratio_thousandths
        {214748365, 2000000000, 107},   // its scaled-down whole, too
        {3u << 30, 3u << 30, 1000},     // negative as 32-bit numbers
        {1ull << 40, 3ull << 40, 333},  // past 32 bits
        {UINT64_MAX, UINT64_MAX, 1000},
        {5ull << 30, 0, 0},
        {0, 5ull << 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part << " / " << c.whole);
        EXPECT_EQ(c.ratio, size_ratio(c.part, c.whole));
    }
}

TEST(FormatTimestamp, PrintsTheFieldsAsDecoded) {
    struct Case {
        uint32_t timestamp;
        const char* text;
    };
    // Fields are printed without a check. With all bits set the year is 1980 + 127 = 2107, the
    // month 15, day and hour 31, the minute 63 and the second 31 * 2 = 62.
    const Case cases[] = {
        {dos_time(1980, 1, 1, 0, 0, 0), "1980-01-01 00:00:00"},
        {dos_time(2005, 3, 1, 12, 0, 0), "2005-03-01 12:00:00"},
        {dos_time(1999, 12, 31, 23, 59, 58), "1999-12-31 23:59:58"},
        {dos_time(1990, 0, 0, 31, 0, 0), "1990-00-00 31:00:00"},  // out of range, as stored
        {0xFFFFFFFF, "2107-15-31 31:63:62"},
    };
    for (const Case& c : cases) {
        char buffer[20];
        // Filled with a letter so that a missing end shows: the text takes 19 characters, and the
        // zero in the twentieth byte has to come from format_timestamp.
        std::memset(buffer, 'x', sizeof buffer);
        format_timestamp(buffer, c.timestamp);
        EXPECT_STREQ(c.text, buffer);
    }
}

TEST(FormatAttributes, MarksEachDosBit) {
    struct Case {
        int mode;
        const char* text;
    };
    // 0x20 gives A, 0x04 S, 0x02 H, and 0x01 turns the last letter from W to R. So 0x27 sets all
    // four, while 0x10, the directory bit, leaves no mark.
    const Case cases[] = {
        {0x00, "---W"}, {0x21, "A--R"}, {0x27, "ASHR"}, {0x06, "-SHW"}, {0x10, "---W"},
    };
    for (const Case& c : cases) {
        char buffer[5];
        format_attributes(buffer, c.mode);
        EXPECT_STREQ(c.text, buffer) << c.mode;
    }
}

TEST_F(ListingTest, ShortLinesShowEveryColumn) {
    struct Case {
        const char* trace;
        void (*adjust)(EntryHeader&);
        const char* line;
    };
    // The end of a line reads by the heading's letters: four attributes, then backup (*), type,
    // path (+), method, and G, V, X for garbled, volume and extended file. "A--W*T 3GVX" is thus a
    // backup text entry without a path, packed with method 3. The + right behind the ratio is
    // another mark, for years from 2000 on.
    const Case cases[] = {
        {"12-character name stays on the line",
         [](EntryHeader&) { std::strcpy(entry_header.entry_name, "ABCDEFGH.TXT"); },
         "ABCDEFGH.TXT       1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W B 1   \n"},
        {"13-character name moves the numbers to the next line",
         [](EntryHeader& h) { std::strcpy(h.entry_name, "ABCDEFGHI.TXT"); },
         "ABCDEFGHI.TXT \n                   1000        523 0.523 99-12-31 23:59:58 1234ABCD "
         "A--W B 1   \n"},
        {"path: the plain name and P",
         [](EntryHeader& h) {
             std::strcpy(h.entry_name, "DIR\\SUB\\FILE.TXT");
             // "DIR\SUB\" has 8 characters, so the plain name starts at index 8.
             h.name_start = 8;
         },
         "FILE.TXT           1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W B+1   \n"},
        {"year 2000 on: century mark; stored ratio",
         [](EntryHeader& h) {
             h.timestamp = dos_time(2005, 3, 1, 12, 0, 0);
             h.packed_size = 1000;
             h.method = 0;
             h.file_mode = 0x21;
         },
         "README.TXT         1000       1000 1.000+05-03-01 12:00:00 1234ABCD A--R B 0   \n"},
        {"foreign host: no attributes",
         [](EntryHeader& h) {
             h.host_os = 2;
             // Octal 644, a Unix mode. Read as DOS bits it would show A and S, so the blank column
             // proves that the host is looked at first.
             h.file_mode = 0x1A4;
         },
         "README.TXT         1000        523 0.523 99-12-31 23:59:58 1234ABCD      B 1   \n"},
        {"every flag, text",
         [](EntryHeader& h) {
             h.flags = FLAG_BACKUP | FLAG_GARBLED | FLAG_VOLUME | FLAG_EXTFILE;
             h.file_type = TYPE_TEXT;
             h.method = 3;
         },
         "README.TXT         1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W*T 3GVX\n"},
        {"directory", [](EntryHeader& h) { h.file_type = TYPE_DIRECTORY; },
         "README.TXT         1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W D 1   \n"},
        {"label", [](EntryHeader& h) { h.file_type = TYPE_LABEL; },
         "README.TXT         1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W V 1   \n"},
        {"unknown type shows D", [](EntryHeader& h) { h.file_type = 9; },
         "README.TXT         1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W D 1   \n"},
        {"empty entry: ratio 0",
         [](EntryHeader& h) {
             h.original_size = 0;
             h.file_crc = 0;
         },
         "README.TXT            0        523 0.000 99-12-31 23:59:58 00000000 A--W B 1   \n"},
        {"sizes from 2 GiB up are unsigned",
         [](EntryHeader& h) {
             h.original_size = 0xC0000000;
             h.packed_size = 0xFFFFFFFF;
         },
         nullptr},
        {"foreign name_start past the name",
         [](EntryHeader& h) {
             std::strcpy(h.entry_name, "AB");
             h.host_os = 3;
             // Far behind the end of "AB". The name column must come out blank instead of showing
             // whatever bytes lie at index 40.
             h.name_start = 40;
         },
         "                   1000        523 0.523 99-12-31 23:59:58 1234ABCD      B+1   \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Closes the stream of the fixture or of the row before, then starts with an empty file
        // and cleared globals, so that no row sees another's flags or text. The framework's own
        // TearDown closes the last one.
        TearDown();
        SetUp();
        plain_entry("README.TXT");
        c.adjust(entry_header);
        EXPECT_TRUE(list_entry(1, 1));
        std::string out = output();
        // A row without a line checks just the start of the output, up to the two sizes:
        // 0xC0000000 and 0xFFFFFFFF must appear as 3221225472 and 4294967295, not as negative
        // numbers.
        if (c.line)
            EXPECT_EQ(c.line, out);
        else
            EXPECT_EQ(0u, out.find("README.TXT   3221225472 4294967295 ")) << out;
    }
}

TEST_F(ListingTest, FirstEntryOfAFileGetsTheHeader) {
    plain_entry("A.TXT");
    // A first argument of 0 asks for the heading, any other value in these tests leaves it out.
    EXPECT_TRUE(list_entry(0, 1));
    EXPECT_TRUE(list_entry(1, 2));
    std::string line =
        "A.TXT              1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W B 1   \n";
    EXPECT_EQ(SHORT_HEADER + line + line, output());
}

TEST_F(ListingTest, VerboseBlockShowsPathVersionAndHost) {
    run_settings.verbose_list = true;
    plain_entry("DIR\\FILE.TXT");
    entry_header.name_start = 4;
    // The second argument is the sequence number, padded with zeros to three digits. The full path
    // is shown here, yet the + still follows from name_start.
    EXPECT_TRUE(list_entry(0, 7));
    entry_header.host_os = 7;  // no name: eight blanks
    entry_header.archiver_version = 3;
    EXPECT_TRUE(list_entry(1, 12));
    EXPECT_EQ(
        "Sequenz/Pfadname/Kommentar\n"
        "Rev Rechner    Original    Gepackt Ratio letzte \x8Enderung   CRC-32   AttrBTPMGVX\n"
        "------------ ---------- ---------- ----- ----------------- -------- -----------\n"
        "007) DIR\\FILE.TXT\n"
        "11  MS-DOS         1000        523 0.523 99-12-31 23:59:58 1234ABCD A--W B+1   \n"
        "012) DIR\\FILE.TXT\n"
        " 3                 1000        523 0.523 99-12-31 23:59:58 1234ABCD      B+1   \n",
        output());
}

TEST_F(ListingTest, TotalsAddUpPerFileAndForTheSet) {
    plain_entry("A.TXT");
    list_entry(0, 1);
    entry_header.original_size = 3000;
    entry_header.packed_size = 1477;
    list_entry(1, 2);
    EXPECT_EQ(4000, listing_totals.original_total);
    EXPECT_EQ(2000, listing_totals.packed_total);
    print_list_totals(2);
    std::string first = output();
    // 83 characters are the rule of 41 and the totals line of 42, line ends included. The
    // comparison starts there to pass over the heading and entry lines.
    EXPECT_EQ(
        "------------ ---------- ---------- -----\n"
        "    2 Dateien      4000       2000 0.500 \n",
        first.substr(first.size() - 83));

    // The next volume: its own sums, then the set's.
    listing_totals.original_total = 0;
    // The caller clears the sums of one archive file between volumes; those of the whole set go
    // on. Hence 2 + 1 = 3 files, 4000 + 1000 and 2000 + 1000 bytes in the last line.
    listing_totals.packed_total = 0;
    entry_header.original_size = 1000;
    entry_header.packed_size = 1000;
    list_entry(0, 1);
    print_list_totals(1);
    std::string second = output().substr(first.size());
    EXPECT_EQ(
        "------------ ---------- ---------- -----\n"
        "    1 Dateien      1000       1000 1.000 \n"
        "    3 Dateien      5000       3000 0.600 \n",
        second.substr(second.size() - 125));
}

TEST_F(ListingTest, SizesAndSumsPastThirtyTwoBitsAreShownInFull) {
    plain_entry("BIG.DAT");
    entry_header.original_size = (12ull << 30) + 5;
    entry_header.packed_size = 2ull << 30;
    list_entry(0, 1);
    plain_entry("MID.DAT");
    entry_header.original_size = entry_header.packed_size = 3ull << 30;
    // Has to follow plain_entry, which sets the method to 1.
    entry_header.method = 0;
    list_entry(1, 2);
    print_list_totals(2);
    // The longer figures push the columns behind them right.
    EXPECT_EQ(
        std::string(SHORT_HEADER) +
            "BIG.DAT      12884901893 2147483648 0.167 99-12-31 23:59:58 1234ABCD A--W B 1   \n"
            "MID.DAT      3221225472 3221225472 1.000 99-12-31 23:59:58 1234ABCD A--W B 0   \n"
            "------------ ---------- ---------- -----\n"
            "    2 Dateien16106127365 5368709120 0.333 \n",
        output());
}

TEST_F(ListingTest, EmptyFileShowsOnlyTotals) {
    print_list_totals(0);
    EXPECT_EQ(
        "------------ ---------- ---------- -----\n"
        "    0 Dateien         0          0 0.000 \n",
        output());
}

TEST_F(ListingTest, SpaceNeededIsCountedInWholeClusters) {
    run_settings.check_space = 1;
    listing_totals.cluster_bytes = 2048;
    plain_entry("A.TXT");
    const uint32_t sizes[] = {1, 4096, 0, 2049};
    for (uint32_t size : sizes) {
        entry_header.original_size = size;
        list_entry(1, 1);
    }
    // With clusters of 2048 bytes, 1 byte takes 2048, 4096 stays as it is, an empty file takes
    // nothing and 2049 needs two clusters: 10240 in all.
    EXPECT_EQ(2048u + 4096 + 0 + 4096, listing_totals.space_total);
}

TEST_F(ListingTest, NewOnlyPassesOverEntriesThatExistBelowTheTarget) {
    // Deep enough that the joined path is far beyond 80 characters.
    std::string deep = dir.path + "/" + std::string(60, 'd') + "/" + std::string(40, 'e');
    std::filesystem::create_directories(deep + "/SUB");
    write_file(deep + "/SUB/OLD.TXT", "x");
    std::string target = deep + "/";
    // The target is given with backslashes, as in DOS paths, while the files were made with
    // slashes. OLD.TXT is found only if the joined path is translated for the host.
    for (char& c : target)
        if (c == '/') c = '\\';
    std::strcpy(run_settings.target_dir, target.c_str());
    run_settings.new_only = 1;
    plain_entry("SUB\\OLD.TXT");
    // A passed-over entry returns false and leaves no trace: no heading, although the first
    // argument is 0, and nothing added to the sums.
    EXPECT_FALSE(list_entry(0, 1));
    EXPECT_EQ("", output());
    EXPECT_EQ(0, listing_totals.original_total);
    std::strcpy(entry_header.entry_name, "SUB\\NEW.TXT");
    EXPECT_TRUE(list_entry(0, 2));
    EXPECT_EQ(1000, listing_totals.original_total);
}

TEST_F(ListingTest, ShortfallOfSpaceIsReportedAndCounted) {
    struct Case {
        uint64_t free_bytes;
        uint32_t reserve;
        const char* line;  // behind the totals; empty: none
        uint64_t space = 8192;
    };
    // The shortfall is space plus reserve minus free bytes. In the last row 0xFFFFF000 + 0x2000
    // would wrap to 4096 in 32 bits and seem to fit into 8192. The literals are split after \x9A
    // and \x81 because the b and e that follow are hex digits and would be read as part of the
    // escape.
    const Case cases[] = {
        {8192, 0, ""},  // exactly enough
        {8191, 0,
         "Nicht genug Platz zum Entpacken. \x9A"
         "berlauf um \x81"
         "ber 1 Bytes.\n"},
        {8192, 100,
         "Nicht genug Platz zum Entpacken. \x9A"
         "berlauf um \x81"
         "ber 100 Bytes.\n"},
        {uint64_t(1) << 40, 0, ""},  // more than 32 bits can say: not a full disk
        {5ull << 30, 0,
         "Nicht genug Platz zum Entpacken. \x9A"
         "berlauf um \x81"
         "ber 1073741824 Bytes.\n",
         6ull << 30},
        {uint64_t(1) << 40, 0, "", 6ull << 30},
        // A reserve that would wrap a 32-bit need to a small one.
        {8192, 0x2000,
         "Nicht genug Platz zum Entpacken. \x9A"
         "berlauf um \x81"
         "ber 4294963200 Bytes.\n",
         0xFFFFF000},
    };
    // Static, so that the lambda below can read it without a capture; only such a lambda converts
    // to a plain function pointer.
    static uint64_t free_bytes;
    HostServices saved = host_services;
    host_services.disk_space = [](const char*, DiskSpace* space) {
        space->free_bytes = free_bytes;
        space->cluster_bytes = 4096;
        return 0;
    };
    Stream* saved_out = std_out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free_bytes);
        TearDown();
        SetUp();
        std_out = run_state.msg_stream;  // the shortfall goes to standard output itself
        free_bytes = c.free_bytes;
        run_settings.check_space = 1;
        run_settings.space_reserve = c.reserve;
        listing_totals.space_total = c.space;
        print_list_totals(0);
        EXPECT_EQ(std::string("------------ ---------- ---------- -----\n"
                              "    0 Dateien         0          0 0.000 \n") +
                      c.line,
                  output());
        EXPECT_EQ(c.line[0] ? 1 : 0, run_state.error_count);
    }
    // SetUp does not restore these two globals. Left alone, std_out would point to a stream that
    // TearDown closes right after this.
    std_out = saved_out;
    host_services = saved;
}

}  // namespace
