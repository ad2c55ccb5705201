/*
 * Feeds decoded bytes to write_output and checks what reaches the file, what goes into the
 * checksum and what a failing device does. The entry's file_type and host_os decide about
 * conversion, and the output stream's text mode about line ends. The checksum runs in the global
 * crc_register across calls, so a test must set it before the first write. Write errors end the
 * program, so they are tested in child processes.
 */
#include "output/output_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "archive/crc32.h"

#include "decode/decode_fixture.h"

using OutputWriterTest = EntryFixture;

TEST_F(OutputWriterTest, ConvertsOnlyTextFromForeignHostsAndAlwaysFeedsTheCrc) {
    struct Case {
        const char* name;
        int file_type, host_os;
        bool open, text_stream;
        std::string on_disk;
    };
    // Three bytes that show each change: the line feed becomes CR LF in a text stream, and 0xE9
    // without its top bit is 0x69, the letter i, which is expected for text from a foreign host
    // only.
    const std::string decoded = "a\n\xE9";
    const Case cases[] = {
        {"text from UNIX", TYPE_TEXT, 2, true, true, "a\r\ni"},
        {"binary from UNIX", TYPE_BINARY, 2, true, false, decoded},
        {"text from MS-DOS", TYPE_TEXT, 0, true, true, "a\r\n\xE9"},
        {"testing: nothing written", TYPE_TEXT, 2, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry_header.file_type = uint8_t(c.file_type);
        entry_header.host_os = uint8_t(c.host_os);
        // Starts from an empty file, so the case that opens no output does not find the text of
        // the case before.
        write_file(dir.file("out"), "");
        if (c.open) open_output(c.text_stream ? unsigned(STREAM_TEXT) : 0u);
        crc_register = 0xFFFFFFFF;
        // Split into one and two bytes to show that the checksum carries on from call to call.
        EXPECT_EQ(0, write_output(decoded.data(), 1));
        EXPECT_EQ(0, write_output(decoded.data() + 1, 2));
        // The checksum covers the bytes as decoded, before conversion, and is complete even when
        // nothing is written.
        EXPECT_EQ(crc32_of(decoded.data(), 3), crc_register ^ 0xFFFFFFFF);
        EXPECT_EQ(c.on_disk, output());
        close_stream_var(run_state.out_file);
    }
}

// EXPECT_EXIT matches the child's standard error, hence the message stream on a copy of descriptor
// 2. The closing std::exit(0) is reached only when the failure went unnoticed, and then misses the
// expected code 5.
TEST_F(OutputWriterTest, AFailedWriteIsFatalOnADeviceToo) {
    for (int type : {TYPE_BINARY, TYPE_TEXT}) {
        SCOPED_TRACE(type);
        EXPECT_EXIT(
            {
                run_state.msg_stream = stream_adopt(dup(2), STREAM_WRITE, "ERR");
                stream_set_buffer(run_state.msg_stream, 1);
                entry_header.file_type = uint8_t(type);
                entry_header.host_os = 2;
                // A descriptor open for reading only: every write fails.
                write_file(dir.file("ro"), "");
                run_state.out_file =
                    stream_adopt(open(dir.file("ro").c_str(), O_RDONLY), STREAM_WRITE, "RO");
                std::string big(100000, 'x');
                write_output(big.data(), big.size());
                stream_flush(run_state.out_file);
                std::exit(0);
            },
            testing::ExitedWithCode(5), "Kann Datei nicht schreiben. Evtl. Datentr");
    }
    // The full device refuses every byte with an error: a write error too.
    EXPECT_EXIT(
        {
            run_state.msg_stream = stream_adopt(dup(2), STREAM_WRITE, "ERR");
            stream_set_buffer(run_state.msg_stream, 1);
            entry_header.file_type = TYPE_BINARY;
            entry_header.host_os = 0;
            run_state.out_file = stream_adopt(open("/dev/full", O_WRONLY), STREAM_WRITE, "PRN");
            std::string big(100000, 'x');
            write_output(big.data(), big.size());
            std::exit(0);
        },
        testing::ExitedWithCode(5), "Kann Datei nicht schreiben. Evtl. Datentr");
    // The null device takes all.
    entry_header.file_type = TYPE_BINARY;
    run_state.out_file = stream_adopt(open("/dev/null", O_WRONLY), STREAM_WRITE, "NUL");
    std::string big(100000, 'x');
    EXPECT_EQ(0, write_output(big.data(), big.size()));
    // Bytes may still sit in the stream's buffer after write_output, so the flush has to succeed
    // as well.
    EXPECT_EQ(0, stream_flush(run_state.out_file));
}
