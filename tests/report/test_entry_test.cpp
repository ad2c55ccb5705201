/*
 * Runs test_entry on small archives built in memory and checks its verdict, the counters and where
 * the archive stream stands afterwards. An entry passes if the CRC agrees and no packed bytes are
 * left over. Good or bad, a tested entry returns 1 and leaves the stream behind its packed data; a
 * refused one returns 0.
 */
#include "report/test_entry.h"

#include <gtest/gtest.h>

#include "archive/crc32.h"
#include "decode/decode_fixture.h"
#include "decode/stream_builder.h"
#include "runtime/cp437.h"

using TestEntryTest = EntryFixture;

// Stored entries: the data, its CRC as stored, and packed bytes beyond the
// data that the stored copy takes (or, for a directory, never reads).
TEST_F(TestEntryTest, VerdictFromTheCrcAndTheBytesLeft) {
    struct Case {
        const char* name;
        int file_type;
        std::string data;
        int crc_delta;  // added to the right CRC
        int status_before;
        const char* verdict;
        int status_after;
    };
    // A CRC error sets the exit status to 3 only if it was 0: after a warning the 1 stays. The
    // last directory has the right CRC of 0 and fails just for its 3 unread bytes.
    const Case cases[] = {
        {"good", TYPE_BINARY, "some data", 0, 0, "OK        \n", 0},
        {"empty with CRC 0", TYPE_BINARY, "", 0, 0, "OK        \n", 0},
        {"wrong CRC", TYPE_TEXT, "some data", 1, 0, "CRC Fehler!\n", 3},
        {"wrong CRC after a warning", TYPE_BINARY, "x", 1, 1, "CRC Fehler!\n", 1},
        {"directory: the preset against CRC 0", TYPE_DIRECTORY, "", 0, 0, "OK        \n", 0},
        {"directory with packed bytes left", TYPE_DIRECTORY, "abc", 0, 0, "CRC Fehler!\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_state.exit_status = int16_t(c.status_before);
        run_state.error_count = 0;
        open_archive(std::vector<uint8_t>(c.data.begin(), c.data.end()));
        entry_header.method = 0;
        entry_header.file_type = uint8_t(c.file_type);
        entry_header.packed_size = entry_header.original_size = uint32_t(c.data.size());
        bool has_data = c.file_type != TYPE_DIRECTORY;
        // No data is decoded for a directory, so the CRC to match is 0 even when packed bytes
        // follow.
        entry_header.file_crc =
            (has_data ? crc32_of(c.data.data(), c.data.size()) : 0) + c.crc_delta;
        std::strcpy(entry_header.entry_name, "NAME.DAT");
        std::size_t seen = messages().size();
        EXPECT_EQ(1, test_entry());
        EXPECT_EQ(std::string("Teste NAME.DAT       ") + c.verdict, messages().substr(seen));
        EXPECT_EQ(c.status_after, run_state.exit_status);
        EXPECT_EQ(c.verdict[0] == 'O' ? 0 : 1, run_state.error_count);
        // Holds for the unread bytes of a directory too; otherwise the next header would be looked
        // for in the wrong place.
        EXPECT_EQ(data_start + int64_t(c.data.size()), stream_tell(run_state.arc_file));
        close_stream_var(run_state.arc_file);
    }
}

TEST_F(TestEntryTest, PackedBytesLeftAfterDecodingFail) {
    // A block of one literal symbol for 10 characters, then bytes no code reads.
    std::string data(10, 'a');
    std::vector<uint8_t> packed = build_stream({{literals_of({data.begin(), data.end()})}});
    // Fills up to 40 bytes, which must be more than the built block takes. The ten characters and
    // their CRC are right, so the leftover alone brings the error.
    packed.resize(40, 0x55);
    open_archive(packed);
    entry_header.method = 1;
    entry_header.file_type = TYPE_BINARY;
    entry_header.packed_size = uint32_t(packed.size());
    entry_header.original_size = 10;
    entry_header.file_crc = crc32_of(data.data(), data.size());
    EXPECT_EQ(1, test_entry());
    EXPECT_EQ("Teste " + std::string(13, ' ') + "  CRC Fehler!\n", messages());
    // What remains of packed_size after decoding is the count of unread bytes, so the header field
    // does not survive the test.
    EXPECT_NE(0u, entry_header.packed_size);
    EXPECT_EQ(3, run_state.exit_status);
    EXPECT_EQ(data_start + 40, stream_tell(run_state.arc_file));
}

TEST_F(TestEntryTest, ARefusedEntryIsNeitherTestedNorCounted) {
    open_archive(std::vector<uint8_t>(20, 0));
    // Garbled, with no password set here: the entry is skipped with a message, and neither the
    // error count nor the exit status changes.
    entry_header.entry_garbled = true;
    entry_header.packed_size = 20;
    std::strcpy(entry_header.entry_name, "SECRET");
    EXPECT_EQ(0, test_entry());
    EXPECT_EQ(std::string("Datei ist Paßwort-geschützt, Überspringe SECRET\n"_cp), messages());
    EXPECT_EQ(0, run_state.error_count);
    EXPECT_EQ(0, run_state.exit_status);
}
