#include "output/entry_data.h"

#include <gtest/gtest.h>

#include <regex>

#include "archive/crc32.h"
#include "decode/decode_fixture.h"
#include "decode/stream_builder.h"

using EntryDataTest = EntryFixture;

// The whole entry: CRC preset and fed, unread packed bytes skipped so the
// archive stands at the next header, the memory line after the tables are
// made and the ticks line at the very end.
TEST_F(EntryDataTest, DecodesSkipsTheRestAndPrintsTheDebugLines) {
    struct Case {
        const char* name;
        int method, file_type;
        const char* debug;
        const char* lines;  // as a pattern
    };
    const Case cases[] = {
        {"method 1 with t and v", 1, TYPE_BINARY, "tv",
         R"(\(near=38911, far=646656\)  *[0-9]+ Ticks, )"},
        {"stored with v", 0, TYPE_TEXT, "v", R"(\(near=40959, far=655360\) )"},
        {"directory: nothing decoded", 1, TYPE_DIRECTORY, "t", R"( *[0-9]+ Ticks, )"},
        {"no letters", 1, TYPE_BINARY, "", ""},
    };
    std::string data = "decode me, decode me, decode me";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed =
            c.method == 0 ? std::vector<uint8_t>(data.begin(), data.end())
                          : build_stream({{literals_of({data.begin(), data.end()})}});
        packed.resize(packed.size() + 50, 0x77);  // never read by the decoder
        open_archive(packed);
        ReferenceInput in = input_of(packed, uint32_t(data.size()));
        set_entry(in, c.method);
        entry_header.file_type = uint8_t(c.file_type);
        run_settings.debug_on = c.debug[0] != 0;
        run_settings.debug_letters = c.debug;
        std::size_t seen = messages().size();
        decode_current_entry();
        EXPECT_TRUE(std::regex_match(messages().substr(seen), std::regex(c.lines)))
            << messages().substr(seen);
        uint32_t expect_crc =
            c.file_type == TYPE_DIRECTORY ? 0 : crc32_of(data.data(), data.size());
        if (c.method == 0) expect_crc = crc32_of(packed.data(), packed.size());
        EXPECT_EQ(expect_crc, crc_register ^ 0xFFFFFFFF);
        EXPECT_EQ(data_start + int64_t(packed.size()), stream_tell(run_state.arc_file));
        close_stream_var(run_state.arc_file);
    }
}

// Entries of 2 GiB and more decode whole: 0x80000100 bytes of 'Q' from one
// literal and matches of 256 with codes of no bits.
TEST_F(EntryDataTest, EntriesOfTwoGigabytesAndMoreDecodeWhole) {
    const uint32_t size = 0x80000100u;
    BitWriter w;
    put_block(w, {{literal('Q'), literal('Q')}});
    uint32_t made = 2;
    while (made < size) {
        std::vector<StreamToken> tokens(65536, match(256, 0));
        put_block(w, {tokens, {}, {}, 0});
        made += 65536u * 256u;
    }
    std::vector<uint8_t> packed = w.finish();
    open_archive(packed);
    ReferenceInput in = input_of(packed, size);
    set_entry(in, 1);
    entry_header.file_type = TYPE_BINARY;
    run_settings.progress_mode = 0;
    std::size_t seen = messages().size();
    decode_current_entry();
    std::string shown = messages().substr(seen);
    // The count at the last full window, then the final figure.
    std::vector<uint64_t> counts;
    for (std::size_t at = 0; (at = shown.find_first_of("0123456789", at)) != std::string::npos;) {
        std::size_t end = shown.find_first_not_of("0123456789", at);
        counts.push_back(std::stoull(shown.substr(at, end - at)));
        at = end;
    }
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(size, counts.back());
    EXPECT_GE(counts[counts.size() - 2], uint64_t(size) - WINDOW_SIZE);
    EXPECT_EQ(0u, entry_header.packed_size);
}

// The decoder's failures end the run with their messages: a write that the
// output refuses (status 5), an archive that ends in stored data (status 2).
TEST_F(EntryDataTest, AFailedWriteOrAShortArchiveEndsTheRun) {
    EXPECT_EXIT(
        {
            stream_set_buffer(run_state.msg_stream, 1);
            open_archive(std::vector<uint8_t>(100000, 9), 100);
            run_state.out_file = stream_adopt(open("/dev/full", O_WRONLY), STREAM_WRITE, "FULL");
            set_entry(input_of(std::vector<uint8_t>(100000, 9), 100000), 0);
            entry_header.file_type = TYPE_BINARY;
            decode_current_entry();
        },
        testing::ExitedWithCode(5), "");
    EXPECT_NE(std::string::npos, messages().find("Kann Datei nicht schreiben")) << messages();
    EXPECT_EXIT(
        {
            stream_set_buffer(run_state.msg_stream, 1);
            open_truncated(std::vector<uint8_t>(5000, 1));
            ReferenceInput in = input_of({}, 9000);
            in.packed_size = 9000;
            set_entry(in, 0);
            entry_header.file_type = TYPE_BINARY;
            decode_current_entry();
        },
        testing::ExitedWithCode(2), "");
    EXPECT_NE(std::string::npos,
              messages().find("Kann Datei nicht lesen oder unerwartetes Ende der Datei"))
        << messages();
}
