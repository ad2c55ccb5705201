/*
 * Feeds hand-built archive bytes to read_header and checks its return value, what it leaves in the
 * global entry_header, and where the stream then stands. A test fills a Fields, turns it into
 * bytes with entry, or with basic_header and framed, and reads them through an ArchiveFile. A
 * return of 1 means a header was decoded and the packed data comes next; 0 means the end marker.
 * Outside repair mode, malformed input ends the process with a status and a message, so those
 * cases run as death tests. The skip functions take no arguments and need run_state set up first.
 */
#include "archive/header_reader.h"

#include <cstring>

#include "archive/archive_fixture.h"
#include "runtime/cp437.h"

using testing::ExitedWithCode;
using namespace std::string_literals;

// The multi-byte values are built from differing bytes, so a wrong offset or a wrong byte order
// changes the decoded number.
TEST_F(ReaderTest, DecodesEveryFixedField) {
    Fields f;
    // 34 is the 30-byte fixed part plus the four bytes of extended_position, which FLAG_EXTFILE
    // announces.
    f.first_header_size = 34;
    f.archiver_version = 6;
    f.min_version = 2;
    f.host_os = 1;
    f.flags = FLAG_GARBLED | FLAG_EXTFILE | FLAG_BACKUP;
    f.method = 3;
    f.file_type = 1;
    f.garble_modifier = 0xA5;
    f.timestamp = 0x2C4A6B31;
    f.packed_size = 0x00012345;
    // The top bit is set here and in file_crc, so a signed 32-bit step on the way into a wider
    // field would show up as a sign-extended value.
    f.original_size = 0x89ABCDEF;
    f.file_crc = 0xFEDCBA98;
    f.name_start = 0x0102;
    f.file_mode = 0x0021;
    f.host_data = 0xBEEF;
    f.extended_position = 0x76543210;
    f.name = "NOTE.TXT";
    f.comment = "Hallo";
    ArchiveFile a(entry(f) + "DATA");
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    // This refers to the global record and is no copy: another read_header call would change what
    // h shows.
    const EntryHeader& h = entry_header;
    EXPECT_EQ(34, h.first_header_size);
    EXPECT_EQ(6, h.archiver_version);
    EXPECT_EQ(2, h.min_version);
    EXPECT_EQ(1, h.host_os);
    EXPECT_EQ(FLAG_GARBLED | FLAG_EXTFILE | FLAG_BACKUP, h.flags);
    EXPECT_EQ(3, h.method);
    EXPECT_EQ(1, h.file_type);
    EXPECT_EQ(0xA5, h.garble_modifier);
    EXPECT_EQ(0x2C4A6B31u, h.timestamp);
    EXPECT_EQ(0x00012345u, h.packed_size);
    EXPECT_EQ(0x89ABCDEFu, h.original_size);
    EXPECT_EQ(0xFEDCBA98u, h.file_crc);
    EXPECT_EQ(0x0102, h.name_start);
    EXPECT_EQ(0x0021, h.file_mode);
    EXPECT_EQ(0xBEEF, h.host_data);
    EXPECT_EQ(0x76543210u, h.extended_position);
    // The size counts the header data alone, without signature, size word or CRC: 34 fixed bytes,
    // 8 + 1 for "NOTE.TXT" with its zero, and 5 + 1 for "Hallo", which makes 49.
    EXPECT_EQ(size_t(34 + 9 + 6), size_t(h.header_size));
    // Both booleans are derived from the flags: FLAG_GARBLED gives entry_garbled, and FLAG_EXTFILE
    // gives entry_is_continuation.
    EXPECT_TRUE(h.entry_garbled);
    EXPECT_TRUE(h.entry_is_continuation);
    EXPECT_STREQ("NOTE.TXT", h.entry_name);
    EXPECT_STREQ("Hallo", h.comment_buffer);
    EXPECT_EQ("DATA", a.rest());  // the stream stands at the packed data
}

TEST_F(ReaderTest, NamesAreConvertedByHost) {
    struct Case {
        const char* what;
        // stored_name_start is what the header carries; the name_start below is what the reader
        // must report. They differ where the reader works the start out again from the converted
        // name.
        unsigned host_os, flags, first_header_size, stored_name_start;
        std::string name;
        const char* entry_name;
        unsigned name_start;
    };
    // For host 0 the start is recomputed: in "dir\sub\a.c" the last backslash is at index 7, so
    // the stored 3 becomes 8, and in "C:A.C" the colon at index 1 gives 2. Host 2 keeps its 3.
    // Host 3 has its names masked to seven bits, so 0x81 becomes 0x01 and 0xE1 becomes 0x61. The
    // literals are split after \x81 because the letters b and e would otherwise be read as further
    // hex digits.
    const Case cases[] = {
        {"UNIX slashes keep the stored start", 2, FLAG_PATHSYM, 30, 3, "dir/sub/a.c",
         "dir\\sub\\a.c", 3},
        {"MS-DOS start follows the last backslash", 0, FLAG_PATHSYM, 30, 3, "dir/sub/a.c",
         "dir\\sub\\a.c", 8},
        {"MS-DOS start follows a drive colon", 0, 0, 30, 7, "C:A.C", "C:A.C", 2},
        {"MS-DOS name without a path starts at 0", 0, 0, 30, 9, "A.C", "A.C", 0},
        {"slashes stay without PATHSYM", 2, 0, 30, 0, "d/a", "d/a", 0},
        {"foreign hosts lose the high bit", 3, 0, 30, 0,
         "\x81"
         "ber\xE1",
         "\x01"
         "ber\x61",
         0},
        {"MS-DOS keeps the high bit", 0, 0, 30, 0,
         "\x81"
         "ber\xE1",
         "\x81"
         "ber\xE1",
         0},
        {"the name starts at first_header_size", 0, 0, 36, 0, "A.C", "A.C", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields f;
        f.host_os = c.host_os;
        f.flags = c.flags;
        f.first_header_size = c.first_header_size;
        f.name_start = c.stored_name_start;
        f.name = c.name;
        // A comment follows the name in each case, to show that converting the name does not upset
        // the search for the text behind it.
        f.comment = "note";
        ArchiveFile a(entry(f));
        ASSERT_EQ(1, read_header(false, a.s, "X"));
        EXPECT_STREQ(c.entry_name, entry_header.entry_name);
        EXPECT_EQ(c.name_start, entry_header.name_start);
        EXPECT_STREQ("note", entry_header.comment_buffer);
    }
}

TEST_F(ReaderTest, LongTextIsCutAndTheCommentStillFound) {
    struct Case {
        const char* what;
        std::string name, comment, entry_name, comment_buffer;
    };
    // The limits leave room for a closing zero: 511 characters of a name and 2047 of a comment.
    // The comment has to be looked for behind the name's real end. A reader that went on from the
    // cut would take the remaining 600 - 511 = 89 letters n for the comment instead of "tail".
    const Case cases[] = {
        {"name", std::string(600, 'n'), "tail", std::string(511, 'n'), "tail"},
        {"comment", "A", std::string(2400, 'c'), "A", std::string(2047, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields f;
        f.host_os = 2;
        f.name = c.name;
        f.comment = c.comment;
        ArchiveFile a(entry(f));
        ASSERT_EQ(1, read_header(false, a.s, "X"));
        EXPECT_EQ(c.entry_name, entry_header.entry_name);
        EXPECT_EQ(c.comment_buffer, entry_header.comment_buffer);
    }
}

// The header ends inside the name or the comment: the text stops at the
// header's end, and no byte of an earlier, longer header shows through.
TEST_F(ReaderTest, UnterminatedTextEndsWithTheHeader) {
    // This header only fills the text buffers. If the next one were copied over it without a new
    // terminator, the name would read "OPENIER-AND-LONGER.NAME".
    Fields earlier;
    earlier.name = "EARLIER-AND-LONGER.NAME";
    earlier.comment = "an earlier comment";
    Fields open_name;
    open_name.name = "OPEN";
    open_name.name_terminated = false;  // the name's last byte ends the header
    open_name.comment_terminated = false;
    Fields open_comment;
    open_comment.comment = "rest";
    open_comment.comment_terminated = false;
    // Only the 30 fixed bytes remain, with neither name nor comment. Byte 0 holds
    // first_header_size, so 200 points far past the end, and the reader must give two empty
    // strings without reading there.
    std::string beyond = basic_header(Fields{}).substr(0, 30);
    beyond[0] = char(200);  // the name would start behind the header

    // The headers stand directly behind one another with no packed data between them, so
    // successive read_header calls meet them in this order without any skipping.
    ArchiveFile a(entry(earlier) + entry(open_name) + entry(open_comment) + framed(beyond));
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    EXPECT_STREQ("OPEN", entry_header.entry_name);
    // The name used up the header's last byte, so nothing is left in which a comment could begin.
    EXPECT_STREQ("", entry_header.comment_buffer);
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    EXPECT_STREQ("FILE.TXT", entry_header.entry_name);
    EXPECT_STREQ("rest", entry_header.comment_buffer);
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    EXPECT_STREQ("", entry_header.entry_name);
    EXPECT_STREQ("", entry_header.comment_buffer);
}

TEST_F(ReaderTest, VolumeFlagGoesToItsOwnRecordField) {
    Fields f;
    f.flags = FLAG_VOLUME;
    // Both of the first two headers are of TYPE_MAIN. It is the first argument of read_header, not
    // the stored type, that decides which record field receives FLAG_VOLUME.
    f.file_type = TYPE_MAIN;
    ArchiveFile a(entry(f) + entry(f) + entry(Fields{}));
    ASSERT_EQ(1, read_header(true, a.s, "X"));
    EXPECT_TRUE(entry_header.archive_continues);
    EXPECT_FALSE(entry_header.entry_continues);
    // Cleared by hand, since the main header has just set it. Only then does the later check prove
    // that reading an entry leaves it alone.
    entry_header.archive_continues = false;
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    EXPECT_TRUE(entry_header.entry_continues);
    EXPECT_FALSE(entry_header.archive_continues);
    // The third header has none of the flags, so entry_continues, true until now, must go back to
    // false and not linger from the entry before.
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    EXPECT_FALSE(entry_header.entry_continues);
    EXPECT_FALSE(entry_header.entry_is_continuation);
    EXPECT_EQ(0u, entry_header.extended_position);
}

TEST_F(ReaderTest, ExtendedHeadersAreSkippedWhateverTheyHold) {
    std::string extended;
    // The size word counts the data only; the four CRC bytes come on top. The reader must
    // therefore pass 2 + 5 + 4 bytes, then 2 + 1 + 4, then the 0 word that closes the chain, 20
    // bytes in all, to arrive at "DATA".
    put16(extended, 5);
    extended += "\x60\xEA\0\0\x01"s;  // looks like an end marker
    extended += "ZZZZ";               // a CRC that is not checked
    put16(extended, 1);
    extended +=
        "\xFF"
        "abcd";
    put16(extended, 0);
    ArchiveFile a(framed(basic_header(Fields{}), 0, extended) + "DATA" + END_MARKER);
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    EXPECT_EQ("DATA", a.rest().substr(0, 4));
}

// The POSIX extension record is taken when its tag, version and CRC are
// right, wherever it stands among the extended headers; anything else is
// passed over and leaves no record.
TEST_F(ReaderTest, PosixRecordIsTakenOnlyWhenItsTagVersionAndCrcAreRight) {
    // Wraps data as one extended header: size word, data, CRC of the data. A crc_delta other than
    // 0 stores a wrong CRC while leaving the data intact. The closing 0 word is not added here, so
    // that several headers can be chained.
    auto extended_header = [](const std::string& data, uint32_t crc_delta = 0) {
        std::string e;
        put16(e, unsigned(data.size()));
        e += data;
        put32(e, crc32_of(data.data(), data.size()) + crc_delta);
        return e;
    };
    // Four tag bytes, version 1, the permissions as a little-endian word (0x01ED is octal 0755),
    // and then the name in UTF-8 up to the end of the data.
    const std::string record = "VZPX\x01\xED\x01"s + "\xE2\x82\xACuro.txt";
    struct Case {
        const char* name;
        std::string extended;  // without the 0 word
        bool taken;
    };
    // Seven bytes are the least a version 1 record can have; the "too short" case stops after six,
    // in the middle of the permissions.
    const Case cases[] = {
        {"alone", extended_header(record), true},
        {"behind a foreign header", extended_header("XYZW1234") + extended_header(record), true},
        {"without a name", extended_header("VZPX\x01\xA4\x01"s), true},
        {"CRC spoiled", extended_header(record, 1), false},
        {"another tag", extended_header("VZPY" + record.substr(4)), false},
        {"a later version", extended_header("VZPX\x03" + record.substr(5)), false},
        {"too short", extended_header("VZPX\x01\xED"s), false},
        {"a zero byte in the name", extended_header(record + "\0x"s), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFile a(framed(basic_header(Fields{}), 0, c.extended + std::string(2, '\0')) +
                      "DATA" + END_MARKER);
        ASSERT_EQ(1, read_header(false, a.s, "X"));
        // Checked for refused records too: whether or not a record is taken, its bytes must be
        // consumed, or the packed data would be read from the wrong place.
        EXPECT_EQ("DATA", a.rest().substr(0, 4));
        EXPECT_EQ(c.taken, entry_header.posix.present);
        // The record without a name carries 0644 and an empty name, so the values expected below
        // do not apply to it.
        if (c.taken && std::string(c.name) != "without a name") {
            EXPECT_EQ(0755u, entry_header.posix.permissions);
            EXPECT_STREQ("\xE2\x82\xACuro.txt", entry_header.posix.host_name);
        }
    }
    // A main header's record is no entry's.
    ArchiveFile m(
        framed(basic_header(Fields{}), 0, extended_header(record) + std::string(2, '\0')) +
        END_MARKER);
    ASSERT_EQ(1, read_header(true, m.s, "X"));
    EXPECT_FALSE(entry_header.posix.present);
}

TEST_F(ReaderTest, HighSizeWordsComeOnlyFromARecordWhoseCrcIsRight) {
    // Unlike the helper in the test above, this one also appends the 0 word, so its result is a
    // complete chain holding one record.
    auto record = [](const PosixExtras& x, uint32_t crc_delta = 0) {
        std::string data = encode_posix_record(0644, "", x);
        std::string e;
        put16(e, unsigned(data.size()));
        e += data;
        put32(e, crc32_of(data.data(), data.size()) + crc_delta);
        return e + std::string(2, '\0');
    };
    // Each high word counts units of 2^32. With the 32-bit sizes 7 and 5 set below, an
    // original_high of 1 gives 0x100000007 and a packed_high of 2 gives 0x200000005.
    const PosixExtras high{.original_high = 1, .packed_high = 2, .resume_high = 3};
    // Only a continuation has a resume position. Here 3 * 2^32 + 0x10 gives 0x300000010, while the
    // plain header in the first case reports 0 although its record holds the same resume_high.
    Fields continued;
    continued.flags = FLAG_EXTFILE;
    continued.first_header_size = 34;
    continued.extended_position = 0x10;
    struct Case {
        const char* name;
        Fields fields;
        std::string extended;
        uint64_t original, packed, resume;
    };
    const Case cases[] = {
        {"the record's words on top of the header's", Fields{}, record(high), 0x100000007,
         0x200000005, 0},
        {"a continuation resumes past 4 GiB", continued, record(high), 0x100000007, 0x200000005,
         0x300000010},
        {"a record with high words of 0", Fields{}, record({.has_high = true}), 7, 5, 0},
        // Without a record the 32-bit sizes rule, as on DOS.
        {"the record's CRC spoiled", continued, record(high, 1), 7, 5, 0x10},
        {"no record", continued, std::string(2, '\0'), 7, 5, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields f = c.fields;
        f.original_size = 7;
        f.packed_size = 5;
        ArchiveFile a(framed(basic_header(f), 0, c.extended) + "DATA" + END_MARKER);
        ASSERT_EQ(1, read_header(false, a.s, "X"));
        EXPECT_EQ(c.original, entry_header.original_size);
        EXPECT_EQ(c.packed, entry_header.packed_size);
        EXPECT_EQ(c.resume, entry_header.extended_position);
    }
}

TEST_F(ReaderTest, EndMarkerEndsTheArchive) {
    Fields f;
    f.packed_size = 3;
    ArchiveFile a(entry(f) + "abc" + END_MARKER);
    // skip_entry_data takes no stream, so the archive has to be in run_state before the call. It
    // moves past the packed_size of 3 bytes, and the next read then starts exactly at the end
    // marker.
    run_state.arc_file = a.s;
    ASSERT_EQ(1, read_header(false, a.s, "X"));
    skip_entry_data();
    EXPECT_EQ(0, read_header(false, a.s, "X"));
    // The stream belongs to the local ArchiveFile, so the global pointer must not outlive this
    // test.
    run_state.arc_file = nullptr;
}

// Repair mode 1 takes a bare end marker where it stands; both modes scan
// onward for a header with a valid CRC.
TEST_F(ReaderTest, RepairModesSearchForTheNextHeader) {
    // A signature and a size of 0 form the bare marker; the four bytes of 0xFF stand where mode 2
    // wants the CRC.
    const std::string spoiled_end("\x60\xEA\0\0\xFF\xFF\xFF\xFF", 8);  // no zero CRC behind it
    Fields second;
    second.name = "SECOND";
    struct Case {
        const char* what;
        int mode;
        std::string bytes;
        int result;
        const char* name;
    };
    // In the first case a stray signature sits right before the real one. Its size word would be
    // the bytes 60 EA of the next signature, or 60000, so the scan must drop that candidate and
    // still find the header beginning two bytes later.
    const Case cases[] = {
        {"mode 1 skips junk", 1, "junk\x60\xEA" + entry(second), 1, "SECOND"},
        {"mode 2 skips junk", 2, "junk" + entry(second), 1, "SECOND"},
        {"mode 1 takes a bare end marker", 1, spoiled_end + entry(second), 0, ""},
        {"mode 2 needs the marker's zero CRC", 2, spoiled_end + entry(second), 1, "SECOND"},
        {"mode 2 finds a true end marker", 2, "junk" + END_MARKER + std::string(4, '\0'), 0, ""},
        {"mode 1 passes a spoiled header", 1, framed(basic_header(Fields{}), 1) + entry(second), 1,
         "SECOND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, because an end marker is expected with an empty name, and
        // "SECOND" from the case before would otherwise still be there. The scan state is reset so
        // that one search cannot influence the next.
        entry_header = {};
        scan_state = {};
        run_settings.repair_mode = int16_t(c.mode);
        ArchiveFile a(c.bytes);
        EXPECT_EQ(c.result, read_header(false, a.s, "X"));
        EXPECT_STREQ(c.name, entry_header.entry_name);
    }
}

TEST_F(ReaderTest, BadHeadersEndTheRun) {
    // One byte less than the fixed 30. The header below is cut to 33, one byte less than the 34
    // needed once FLAG_EXTFILE asks for a resume position.
    std::string short_basic = basic_header(Fields{}).substr(0, 29);
    Fields ext;
    ext.flags = FLAG_EXTFILE;
    std::string short_ext = basic_header(ext).substr(0, 33);
    std::string too_big = "\x60\xEA";
    put16(too_big, HEADER_SIZE_MAX + 1);
    // Enough zeros follow to cover the announced body and its CRC, so the run ends because of the
    // size and not because the file is too short.
    too_big += std::string(HEADER_SIZE_MAX + 8, '\0');
    std::string whole = entry(Fields{});

    struct Case {
        const char* what;
        std::string bytes;
        bool is_main;
        int repair_mode;
        int status;
        const char* message;
    };
    // The whole entry ends with a four-byte CRC and a two-byte 0 word. Dropping four bytes
    // therefore breaks off inside the CRC, and dropping one breaks off inside the 0 word. A
    // missing signature gives status 9 for a main header but 2 for an entry, and a wrong CRC gives
    // 3.
    const Case cases[] = {
        {"main header without signature", "MZ" + whole, true, 0, 9, "ARC.EXE ist kein KOB Archiv"},
        {"entry header without signature", "MZ" + whole, false, 0, 2, "Ungültiger Kopf"},
        {"size above the maximum", too_big, false, 0, 2, "Ungültiger Kopf"},
        {"shorter than the fixed part", framed(short_basic), false, 0, 2, "Ungültiger Kopf"},
        {"too short for the resume position", framed(short_ext), false, 0, 2, "Ungültiger Kopf"},
        {"spoiled CRC", framed(basic_header(Fields{}), 1), false, 0, 3, "Header CRC Fehler!"},
        {"repair finds nothing",
         "\x60\xEA"
         "no header here",
         false, 1, 2, "Ungültiger Kopf"},
        {"file ends in the body", whole.substr(0, 20), false, 0, 2,
         "Kann Datei nicht lesen oder unerwartetes Ende der Datei"},
        {"file ends in the CRC", whole.substr(0, whole.size() - 4), false, 0, 2,
         "Kann Datei nicht lesen oder unerwartetes Ende der Datei"},
        {"file ends in the extended headers", whole.substr(0, whole.size() - 1), false, 0, 2,
         "Kann Datei nicht lesen oder unerwartetes Ende der Datei"},
        {"no end marker", "", false, 0, 2,
         "Kann Datei nicht lesen oder unerwartetes Ende der Datei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in every round, since the repair case would otherwise pass its mode on to the cases
        // behind it.
        run_settings.repair_mode = int16_t(c.repair_mode);
        EXPECT_EXIT(expect_fatal_run([&] {
                        ArchiveFile a(c.bytes);
                        read_header(c.is_main, a.s, "ARC.EXE");
                    }),
                    ExitedWithCode(c.status), c.message);
    }
}

TEST_F(ReaderTest, SkippingLeavesTheStreamBehindThePackedData) {
    // The sizes cover no data at all, both sides of 4096, and a length that no longer fits in 16
    // bits.
    for (uint32_t packed : {0u, 10u, 4095u, 4096u, 70000u}) {
        SCOPED_TRACE(packed);
        Fields f;
        f.name = "SKIP\x81.ME";
        f.packed_size = packed;
        ArchiveFile a(entry(f) + std::string(packed, 'p') + "NEXT");
        TempDir out;
        Stream* msg = stream_adopt(open(out.file("msg").c_str(), O_WRONLY | O_CREAT, 0600),
                                   STREAM_WRITE, "M");
        // skip_entry reads from run_state.arc_file and reports to run_state.msg_stream, so both
        // must be set before it is called.
        run_state.msg_stream = msg;
        run_state.arc_file = a.s;
        ASSERT_EQ(1, read_header(false, a.s, "X"));
        skip_entry();
        EXPECT_EQ("NEXT", a.rest());
        // Closing comes before the comparison below, because the message may still be in the
        // stream's buffer until then.
        stream_close(msg);
        run_state.msg_stream = nullptr;
        run_state.arc_file = nullptr;
        // The message is written in code page 437, so the expected German word is converted, while
        // the name's byte 0x81 is expected just as it was stored.
        EXPECT_EQ(std::string("Überspringe "_cp) + "SKIP\x81.ME\n", read_file(out.file("msg")));
    }
}

TEST(ReadBytes, WordsAndDwordsAreLittleEndian) {
    // The three reads share one stream position: the byte takes 01, the word takes 02 03, and the
    // dword takes 04 to 07, with the lowest byte first each time.
    ArchiveFile a(std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
    EXPECT_EQ(0x01, read_byte(a.s));
    EXPECT_EQ(0x0302, read_word(a.s));
    EXPECT_EQ(0x07060504u, read_dword(a.s));
}
