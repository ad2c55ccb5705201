// Closes handed to the worker: done in order, each file written, dated and
// given its mode; a failed one handed back with what is still to do, the
// closes after it held back until it has been dealt with.
#include "fs/late_close.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/file_services.h"
#include "fs/file_services_faces.h"
#include "fs_fixture.h"
#include "support/test_data.h"

namespace {

struct Failure {
    std::string name;
    LateStep step;
    std::string pending;  // what the stream still held
    bool before_done;     // the file before it was closed and dated
    off_t after_size;     // the size of the file after it, then
};
std::vector<Failure> failures;
std::string before_host, after_host;
uint32_t stamp = 0;
uint8_t room[LATE_ROOM_BYTES];

void note_failure(const LateClose& job, LateStep step) {
    Stream* s = job.stream;
    struct stat before = {}, after = {};
    stat(before_host.c_str(), &before);
    stat(after_host.c_str(), &after);
    failures.push_back(
        {job.name, step,
         std::string(reinterpret_cast<char*>(s->buffer), std::size_t(s->next - s->buffer)),
         before.st_mtime == host_seconds(stamp), after.st_size});
    close_stream(s);
}

class LateCloseTest : public FsTest {
protected:
    void SetUp() override {
        FsTest::SetUp();
        failures.clear();
        late_close_failed = note_failure;
        lend_late_room(room);
    }
    void TearDown() override {
        settle_late_closes();
        late_close_failed = nullptr;
        FsTest::TearDown();
    }
};

TEST_F(LateCloseTest, FilesAreWrittenDatedAndClosedInOrder) {
    stamp = 0x5A6B7C8D;
    std::vector<std::string> data;
    for (int i = 0; i < 20; ++i) {
        std::string name = "F" + std::to_string(i) + ".BIN";
        data.push_back(noise(std::size_t(100 * i), uint32_t(i)));
        Stream* s = create(name, data.back());
        ASSERT_NE(nullptr, s);
        ASSERT_LE(0, close_later(s, dos(name).c_str(), stamp, i % 2 ? ATTR_READONLY : 0, 0640));
    }
    settle_late_closes();
    EXPECT_TRUE(failures.empty());
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        std::string file = host("F" + std::to_string(i) + ".BIN");
        EXPECT_EQ(data[std::size_t(i)], read_file(file));
        struct stat st = {};
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(host_seconds(stamp), st.st_mtime);
        EXPECT_EQ(mode_t((i % 2 ? 0440 : 0640) & ~umask_now()), st.st_mode & 07777);
    }
}

TEST_F(LateCloseTest, AFailedWriteComesBackWithItsBytesAndHoldsBackTheRest) {
    stamp = 0x5A6B7C8D;
    before_host = host("A.BIN");
    after_host = host("C.BIN");
    Stream* a = create("A.BIN", "first");
    Stream* b = create("B.BIN", "second");
    Stream* c = create("C.BIN", "third");
    ASSERT_TRUE(a && b && c);
    // The worker's write of B fails: its descriptor reads only.
    int read_only = ::open("/dev/null", O_RDONLY);
    ASSERT_LE(0, dup2(read_only, b->fd));
    ::close(read_only);
    ASSERT_LE(0, close_later(a, dos("A.BIN").c_str(), stamp, -1, -1));
    ASSERT_LE(0, close_later(b, dos("B.BIN").c_str(), stamp, -1, -1));
    ASSERT_LE(0, close_later(c, dos("C.BIN").c_str(), stamp, -1, -1));
    settle_late_closes();
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(dos("B.BIN"), failures[0].name);
    EXPECT_EQ(LateStep::write, failures[0].step);
    EXPECT_EQ("second", failures[0].pending);
    EXPECT_TRUE(failures[0].before_done);
    EXPECT_EQ(0, failures[0].after_size);
    EXPECT_EQ("third", read_file(host("C.BIN")));
}

TEST_F(LateCloseTest, OnlyAFreshPlainFileWithFewBytesIsTakenOver) {
    // Opened on an existing file: not made by this run.
    write_file(host("OLD.BIN"), "old");
    Stream* old = open_shared(dos("OLD.BIN").c_str(), "wb");
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(-1, close_later(old, dos("OLD.BIN").c_str(), 0, -1, -1));
    EXPECT_EQ(0, stream_close(old));
    // More pending than a job holds.
    Stream* big = create("BIG.BIN", "");
    ASSERT_NE(nullptr, big);
    stream_set_buffer(big, 16384);
    EXPECT_EQ(9000u, stream_write(big, std::string(9000, 'b').data(), 9000));
    EXPECT_EQ(-1, close_later(big, dos("BIG.BIN").c_str(), 0, -1, -1));
    EXPECT_EQ(0, stream_close(big));
    EXPECT_FALSE(late_closes_out());
}

}  // namespace
