#include <sys/statvfs.h>

#include <string>

#include "fs/file_services.h"
#include "fs/host_services.h"
#include "fs_fixture.h"

namespace {

// Fakes of the host services: whatever the test sets, and the host path
// they were asked about.
DiskSpace fake_space;
int fake_result = 0;
std::string asked;

int fake_disk_space(const char* host, DiskSpace* space) {
    asked = host;
    *space = fake_space;
    return fake_result;
}

int fake_removable(const char* host) {
    asked = host;
    return fake_result;
}

class MediaTest : public FsTest {
protected:
    HostServices saved = host_services;
    void TearDown() override {
        host_services = saved;
        FsTest::TearDown();
    }
};

TEST_F(MediaTest, FreeSpaceAndClusterSizeFromTheHost) {
    host_services.disk_space = fake_disk_space;
    struct Case {
        const char* name;
        int result;
        uint64_t free_bytes, cluster_bytes;
        uint64_t free_reported;
        uint32_t cluster_reported;
    };
    const Case cases[] = {
        {"small", 0, 123456, 4096, 123456, 4096},
        {"full", 0, 0, 512, 0, 512},
        {"exactly 32 bits", 0, 0xFFFFFFFF, 4096, 0xFFFFFFFF, 4096},
        // Free space in full, for entries of 4 GiB and more; a cluster
        // size saturated.
        {"past 32 bits", 0, 5ull << 32, 1ull << 33, 5ull << 32, 0xFFFFFFFF},
        {"unknown", -1, 0, 0, 0x7FFFFFFF, 1024},
        {"no cluster size", 0, 100, 0, 100, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_result = c.result;
        fake_space = {c.free_bytes, c.cluster_bytes};
        EXPECT_EQ(c.free_reported, disk_free_bytes("C:\\OUT\\"));
        EXPECT_EQ(c.cluster_reported, cluster_size("C:\\OUT\\"));
    }
    disk_free_bytes("C:\\OUT\\");
    EXPECT_EQ("/OUT/", asked);  // measured on the host path
}

// A target directory is measured before it is made: by the nearest
// directory that exists.
TEST_F(MediaTest, RealSpaceOfAPathNotYetMade) {
    struct statvfs vfs;
    ASSERT_EQ(0, statvfs(dir.path.c_str(), &vfs));
    std::string target = dos("NOT\\YET\\MADE\\");
    EXPECT_EQ(uint32_t(vfs.f_frsize), cluster_size(target.c_str()));
    EXPECT_NE(0x7FFFFFFFu, disk_free_bytes(target.c_str()));
    EXPECT_NE(0u, disk_free_bytes(target.c_str()));
    EXPECT_EQ(uint32_t(vfs.f_frsize), cluster_size(""));  // the current directory
}

TEST_F(MediaTest, RemovableMediaOnlyWhenTheHostSaysSo) {
    host_services.removable_media = fake_removable;
    const std::pair<int, int> answers[] = {{1, 1}, {0, 0}, {-1, 0}};
    for (auto [host_answer, reported] : answers) {
        SCOPED_TRACE(host_answer);
        fake_result = host_answer;
        EXPECT_EQ(reported, media_is_removable("A:\\SET.EXE"));
        EXPECT_EQ("/SET.EXE", asked);
    }
    host_services = saved;
    int real = media_is_removable(dos().c_str());
    EXPECT_TRUE(real == 0 || real == 1);
}

}  // namespace
