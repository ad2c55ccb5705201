// What the extension record brings beyond names and modes: exact times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/fixture.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

PosixExtras at(int64_t seconds, uint32_t nanoseconds) {
    return {.has_time = true, .seconds = seconds, .nanoseconds = nanoseconds};
}

// The record's time, not the header's DOS time, whatever the zone; small
// files (closed on the worker) and large ones alike, and times that no DOS
// time holds.
TEST(ExactTimes, TheRecordsTimeComesBackToTheNanosecond) {
    struct Case {
        const char* name;
        std::string data;
        int64_t seconds;
        uint32_t nanoseconds;
    };
    const Case cases[] = {
        {"SMALL.TXT", "klein\n", 1700000000, 123456789},
        {"LARGE.DAT", std::string(300000, 'x'), 1700000001, 987654321},
        {"BEFORE.TXT", "1969\n", -1000000, 999999999},
        {"AFTER.TXT", "2128\n", 5000000000, 1},
    };
    FixtureArchive a;
    for (const Case& c : cases)
        a.entries.push_back({.name = c.name,
                             .data = c.data,
                             .permissions = 0644,
                             .extras = at(c.seconds, c.nanoseconds)});
    // Without the time in the record the DOS time stands, as before.
    a.entries.push_back({.name = "DOS.TXT", .data = "dos\n", .permissions = 0644});
    Fixture f = make_fixture(a);
    ProcessOptions o = null_stdin();
    o.cwd = f.dir.path;
    ProcessResult r = run_process(f.program, {"-y", "out/"}, o);
    ASSERT_EQ(0, r.status) << r.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st;
        ASSERT_EQ(0, stat(f.dir.file(std::string("out/") + c.name).c_str(), &st));
        EXPECT_EQ(c.seconds, int64_t(st.st_mtim.tv_sec));
        // Windows keeps steps of 100 ns.
        uint32_t step = testing_windows_stub() ? 100 : 1;
        EXPECT_EQ(c.nanoseconds / step * step, uint32_t(st.st_mtim.tv_nsec));
    }
    struct stat st;
    ASSERT_EQ(0, stat(f.dir.file("out/DOS.TXT").c_str(), &st));
    EXPECT_EQ(local_time_of(FIXTURE_TIME), st.st_mtime);
}

}  // namespace
