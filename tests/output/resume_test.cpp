/*
 * Checks that position_continued_file leaves a stream where the next write continues the entry's
 * data. Binary positions are byte offsets, while text positions count characters after CR LF has
 * become LF, so the byte offset has to be found by reading. A text that ends before the position
 * must stop the program with exit code 2.
 */
#include "output/resume.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive/entry_header.h"
#include "frame/fatal.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "support/run_process.h"

namespace {

// Opens `path` for update the way a resumed entry is opened.
Stream* open_for_update(const std::string& path, bool text) {
    // Neither created nor truncated: the file must exist, and its old content has to survive for
    // the comparison.
    int fd = open(path.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    return stream_adopt(fd, STREAM_READ | STREAM_WRITE | (text ? STREAM_TEXT : 0u), "PART");
}

std::string lines_of_ab(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "ab\r\n";
    return text;
}

TEST(PositionContinuedFile, NextWriteLandsWhereTheDataResumes) {
    struct Case {
        const char* trace;
        bool text;
        std::string content;
        int64_t position;
        std::string result;  // after writing "X"
    };
    const std::string long_text = lines_of_ab(20000);  // several rounds of the read buffer
    std::string long_result = long_text;
    long_result[16667 * 4] = 'X';  // 50,001 characters: 16,667 lines of "ab\n"
    // In the CR case, position 4 covers a, b, LF and c, which take five bytes on disk, so X
    // replaces the d at offset 5.
    const Case cases[] = {
        {"binary: a seek", false, "ABCD\r\nEFGH", 6, "ABCD\r\nXFGH"},
        {"binary: position 0 is the start", false, "ABCD", 0, "XBCD"},
        {"binary: a negative position is the start", false, "ABCD", -5, "XBCD"},
        {"text: CR is not counted", true, "ab\r\ncd\r\nef", 4, "ab\r\ncX\r\nef"},
        {"text: the whole data", true, "ab\r\n", 3, "ab\r\nX"},
        {"text: position 0 reads nothing", true, "ab\r\n", 0, "Xb\r\n"},
        {"text: longer than the read buffer", true, long_text, 50001, long_result},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        TempDir dir;
        std::string path = dir.file("PART");
        write_file(path, c.content);
        // The global file type and the stream's text flag are set from the same field, so they
        // agree in each case.
        entry_header.file_type = c.text ? TYPE_TEXT : TYPE_BINARY;
        Stream* s = open_for_update(path, c.text);
        // Starting at offset 2 shows that positions 0 and below really go back to the start.
        stream_seek(s, 2, 0);  // wherever the open left it
        position_continued_file(c.position, s);
        stream_putc(s, 'X');
        // Close before reading back, so that a buffered X has reached the file.
        EXPECT_EQ(0, stream_close(s));
        EXPECT_EQ(c.result, read_file(path));
    }
}

TEST(PositionContinuedFile, TextShorterThanThePositionIsFatal) {
    struct Case {
        const char* content;
        int64_t position;
        const char* message;
    };
    // Each position is one past the end: CR LF counts once, giving 3 characters, and Ctrl-Z leaves
    // 2.
    const Case cases[] = {
        {"ab\r\n", 4, "Kann nicht zu Position 4 der Datei springen"},
        {"ab\x1A"
         "cdefgh",
         3, "Kann nicht zu Position 3 der Datei springen"},  // Ctrl-Z ends the data
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("PART");
        write_file(path, c.content);
        // The statement runs in a child process, so its exit and its changes to the globals don't
        // reach the test.
        EXPECT_EXIT(
            {
                init_std_streams();
                std::atexit(on_exit_handler);
                run_state.msg_stream = std_err;
                entry_header.file_type = TYPE_TEXT;
                position_continued_file(c.position, open_for_update(path, true));
            },
            testing::ExitedWithCode(2), c.message);
    }
}

}  // namespace
