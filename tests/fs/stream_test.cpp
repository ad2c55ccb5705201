/*
 * Drives streams over real files in the test's directory and compares the results with the raw
 * bytes on the host. dos() and host() name the same file, once for the stream and once for the
 * check. The tests cover text translation, the position that tell reports and changes between
 * reading, writing and seeking, mostly with small buffers so that refills fall inside the data.
 */
#include "fs/stream.h"

#include <random>
#include <string>
#include <vector>

#include "fs/file_services.h"
#include "fs_fixture.h"

namespace {

using StreamTest = FsTest;

// The files read with these sizes are 10 and 12 bytes long: up to 8 the data does not fit the
// buffer at once, while 8192 has room for all of it.
const std::size_t BUFFER_SIZES[] = {0, 1, 3, 8, 8192};

// Stops at the first negative result, so in text mode it returns what stands before a Ctrl-Z.
std::string read_all(Stream* s) {
    std::string out;
    for (int c; (c = stream_getc(s)) >= 0;) out.push_back(char(c));
    return out;
}

TEST_F(StreamTest, TextModeWritesLfAsCrLf) {
    struct Case {
        const char* mode;
        const char* before;  // nullptr: no file yet
        const char* stored;
    };
    // The "w" case with old content shows that the file is emptied, the "a" case that a CR LF
    // already stored is not translated again. The b may stand before or after the plus sign.
    const Case cases[] = {
        {"w", nullptr, "a\r\nb"},          {"wb", nullptr, "a\nb"},  {"w", "old", "a\r\nb"},
        {"a", "old\r\n", "old\r\na\r\nb"}, {"ab", "old", "olda\nb"}, {"w+", nullptr, "a\r\nb"},
        {"wb+", nullptr, "a\nb"},          {"w+b", nullptr, "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string name = std::string("out-") + c.mode;
        // Both "w" cases use the file out-w, so the one that expects no file has to come first.
        if (c.before) write_file(host(name), c.before);
        Stream* s = open_shared(dos(name).c_str(), c.mode);
        ASSERT_NE(nullptr, s);
        // The count is of the caller's bytes: 3, even where a CR makes it 4 in the file.
        EXPECT_EQ(3u, stream_write(s, "a\nb", 3));
        EXPECT_EQ(0, close_stream(s));
        EXPECT_EQ(c.stored, read_file(host(name)));
    }
}

// Text mode drops CR and ends at Ctrl-Z, which stays unread: a seek by 0
// from where the reader stands lands on it, whatever the buffer size.
TEST_F(StreamTest, TextModeReadingEndsAtCtrlZ) {
    // The literal is split because the a and f of "after" are hex digits and would otherwise be
    // taken into the \x escape. The Ctrl-Z stands at offset 6 of 12 bytes.
    write_file(host("t"), std::string("a\r\nb\rc\x1A"
                                      "after"));
    for (std::size_t size : BUFFER_SIZES) {
        SCOPED_TRACE(size);
        Stream* s = open_shared(dos("t").c_str(), "r");
        ASSERT_NE(nullptr, s);
        stream_set_buffer(s, size);
        EXPECT_EQ("a\nbc", read_all(s));
        EXPECT_TRUE(stream_eof(s));
        EXPECT_EQ(-1, stream_getc(s));  // still at the Ctrl-Z
        // The position counts bytes of the file, so the two dropped CRs are included although only
        // four characters came back.
        EXPECT_EQ(6, stream_tell(s));
        EXPECT_EQ(0, stream_seek(s, 0, 1));
        EXPECT_EQ(6, stream_tell(s));
        // Steps over the Ctrl-Z to offset 7; the end reported before must not stop the reading
        // that follows.
        EXPECT_EQ(0, stream_seek(s, 1, 1));
        EXPECT_EQ("after", read_all(s));
        close_stream(s);

        s = open_shared(dos("t").c_str(), "rb");
        stream_set_buffer(s, size);
        char block[16] = {};
        EXPECT_EQ(12u, stream_read(s, block, sizeof block));
        EXPECT_EQ(std::string("a\r\nb\rc\x1A"
                              "after"),
                  std::string(block, 12));
        close_stream(s);
    }
}

// Reading and writing by turns on one stream: every byte lands where tell
// said the stream stood.
TEST_F(StreamTest, ReadWriteSwitchesKeepThePosition) {
    for (std::size_t size : BUFFER_SIZES) {
        SCOPED_TRACE(size);
        // Written afresh for each size, since the pass before has changed it.
        write_file(host("rw"), "0123456789");
        Stream* s = open_shared(dos("rw").c_str(), "rb+");
        ASSERT_NE(nullptr, s);
        stream_set_buffer(s, size);
        char got[4] = {};
        EXPECT_EQ(3u, stream_read(s, got, 3));
        EXPECT_EQ("012", std::string(got, 3));
        // Must land at offset 3, where the caller stopped reading, even if the buffer has already
        // read further ahead. The file is then 012AB56789.
        EXPECT_EQ(2u, stream_write(s, "AB", 2));
        EXPECT_EQ(5, stream_tell(s));
        EXPECT_EQ('5', stream_getc(s));  // pending output is written before reading
        EXPECT_EQ(6, stream_tell(s));
        // Two before the end of 10 bytes is offset 8; after the '8' is read, X replaces the '9',
        // and Y is added at offset 10.
        EXPECT_EQ(0, stream_seek(s, -2, 2));
        EXPECT_EQ('8', stream_getc(s));
        EXPECT_EQ(1u, stream_write(s, "X", 1));
        EXPECT_EQ(0, stream_seek(s, 0, 2));
        EXPECT_EQ(10, stream_tell(s));
        EXPECT_EQ(1u, stream_write(s, "Y", 1));
        EXPECT_EQ(0, stream_seek(s, 1, 0));
        EXPECT_EQ('1', stream_getc(s));
        EXPECT_EQ(0, close_stream(s));
        EXPECT_EQ("012AB5678XY", read_file(host("rw")));
    }
}

// A seek from the end into bytes already buffered must not lose the
// descriptor's place for the bytes after them.
TEST_F(StreamTest, SeekFromTheEndIntoTheBuffer) {
    write_file(host("s"), "abcdefghijklmnopqrst");
    Stream* s = open_shared(dos("s").c_str(), "rb");
    stream_set_buffer(s, 8);
    EXPECT_EQ('a', stream_getc(s));
    // 20 - 15 = 5, the 'f'. With 8 bytes buffered, f to h are already there and i to k have to
    // come from the descriptor.
    EXPECT_EQ(0, stream_seek(s, -15, 2));
    char got[7] = {};
    EXPECT_EQ(6u, stream_read(s, got, 6));
    EXPECT_STREQ("fghijk", got);
    EXPECT_EQ(11, stream_tell(s));
    close_stream(s);
}

TEST_F(StreamTest, LargeBlocksPassThroughUnchanged) {
    std::mt19937 random(7);
    std::string data(1 << 20, '\0');
    for (char& c : data) c = char(random());
    // One byte below, at and above the buffer size, and blocks many times larger.
    const std::size_t pieces[] = {1, 4095, 4096, 4097, 70000, 3, 300000};
    Stream* s = open_shared(dos("big").c_str(), "wb");
    stream_set_buffer(s, 4096);
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        std::size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
        ASSERT_EQ(n, stream_write(s, data.data() + at, n));
        at += n;
        ASSERT_EQ(int64_t(at), stream_tell(s));
    }
    EXPECT_EQ(0, close_stream(s));
    EXPECT_EQ(data, read_file(host("big")));

    s = open_shared(dos("big").c_str(), "rb");
    stream_set_buffer(s, 4096);
    std::string back;
    std::vector<char> block(300000);
    for (std::size_t i = 0;; ++i) {
        // Starting at the fourth piece makes the reads break at other places than the writes did.
        // The block is as long as the largest piece.
        std::size_t n = stream_read(s, block.data(), pieces[(i + 3) % std::size(pieces)]);
        if (n == 0) break;
        back.append(block.data(), n);
        ASSERT_EQ(int64_t(back.size()), stream_tell(s));
    }
    // A count of 0 alone does not tell the end of the file from a failed read.
    EXPECT_TRUE(stream_eof(s));
    EXPECT_FALSE(stream_error(s));
    EXPECT_EQ(data, back);
    close_stream(s);
}

}  // namespace
