// The gate of the host calls: which of them wait for the closes handed to
// the worker. (The faults that tests put in through its table are in
// tests/frame/startup_test.cpp: the worker must not have been started in
// the process that forks the runs.)
#include "fs/host_calls.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fs/file_services.h"
#include "fs/late_close.h"
#include "fs_fixture.h"

namespace {

// At namespace scope, so the memory lent in SetUp outlives each test object.
uint8_t room[LATE_ROOM_BYTES];

// A job handed back still has its stream open, so the handler has to close it.
void close_again(const LateClose& job, LateStep) {
    close_stream(job.stream);
}

class HostCallsTest : public FsTest {
protected:
    void SetUp() override {
        FsTest::SetUp();
        late_close_failed = close_again;
        lend_late_room(room);
    }
    void TearDown() override {
        // Settled while the handler is still set, as a failed close is reported through it.
        settle_late_closes();
        late_close_failed = nullptr;
        FsTest::TearDown();
    }
};

TEST_F(HostCallsTest, OnlyCallsThatCouldSeeAFileWaitForTheClosesHandedOver) {
    struct Case {
        const char* trace;
        std::function<void()> call;
        bool settles;
    };
    // Each call runs while the close of A.BIN is still out; `settles` says whether it must have
    // waited for that close.
    const Case cases[] = {
        {"an existing file opened",
         [this] { close_stream(open_shared(dos("OLD.TXT").c_str(), "rb")); }, true},
        {"a read",
         [this] {
             char c;
             // Opened and closed past the gate, so that gate_read alone decides the result.
             int fd = ::open(host("OLD.TXT").c_str(), O_RDONLY | O_CLOEXEC);
             gate_read(fd, &c, 1);
             ::close(fd);
         },
         false},
        {"the exclusive creation of a new file", [this] { close_stream(create("NEW.BIN", "")); },
         false},
        {"a write of data",
         [this] {
             int fd = ::open(host("OLD.TXT").c_str(), O_WRONLY | O_CLOEXEC);
             gate_write(fd, "x", 1);
             ::close(fd);
         },
         true},
        {"the attributes of a file", [this] { get_attributes(dos("A.BIN").c_str()); }, true},
        {"the free space", [this] { disk_free_bytes(dos().c_str()); }, true},
        {"a directory made", [this] { make_directory(dos("SUB").c_str()); }, true},
        {"a file deleted", [this] { delete_file(dos("OLD.TXT").c_str()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        write_file(host("OLD.TXT"), "old");
        Stream* s = create("A.BIN", "data");
        ASSERT_NE(nullptr, s);
        ASSERT_LE(0, close_later(s, dos("A.BIN").c_str(), 0x5A6B7C8D, -1, -1));
        // Checked before the call, so that a change seen afterwards is the call's doing.
        ASSERT_TRUE(late_closes_out());
        c.call();
        // For "a read", `settles` is false and the close must still be out; for "the free space"
        // it must be gone.
        EXPECT_EQ(c.settles, !late_closes_out());
        // Cases that did not wait leave A.BIN pending, so it is settled before its contents are
        // read.
        settle_late_closes();
        EXPECT_EQ("data", read_file(host("A.BIN")));
        // close_later takes only files newly made, so A.BIN must be gone before the next case
        // creates it; names a case never made simply fail to unlink.
        for (const char* name : {"A.BIN", "NEW.BIN", "OLD.TXT"}) ::unlink(host(name).c_str());
        ::rmdir(host("SUB").c_str());
        // The files were removed behind the lookup's back, so what it remembers of the directory
        // is stale.
        forget_directory_cache();
    }
}

}  // namespace
