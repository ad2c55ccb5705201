#include "fs/dos_path.h"

#include <sys/stat.h>

#include "fs/file_services.h"
#include "fs_fixture.h"

namespace {

class DosPathTest : public FsTest {
protected:
    void SetUp() override {
        FsTest::SetUp();
        mkdir(host("Docs").c_str(), 0777);
        write_file(host("Docs/Readme.txt"), "r");
        write_file(host("abc"), "lower");
        write_file(host("ABC"), "upper");
        write_file(host("Über.txt"), "u");
        write_file(host("Ære"), "ae");
    }
    // The host path below the test's directory, or the whole one when the
    // result lies elsewhere.
    std::string below(const std::string& dos_relative) {
        std::string h = host_path(dos(dos_relative).c_str());
        std::string prefix = dir.path + "/";
        return h.compare(0, prefix.size(), prefix) == 0 ? h.substr(prefix.size()) : h;
    }
};

TEST_F(DosPathTest, FindsExistingComponentsWithoutRegardToCase) {
    struct Case {
        const char* dos;
        const char* host;
    };
    const Case cases[] = {
        {"DOCS\\README.TXT", "Docs/Readme.txt"},
        {"docs\\readme.txt", "Docs/Readme.txt"},
        {"Docs/README.txt", "Docs/Readme.txt"},     // DOS takes '/' too
        {"DOCS\\\\README.TXT", "Docs/Readme.txt"},  // an empty component
        {"DOCS\\.\\README.TXT", "Docs/Readme.txt"},
        {"DOCS\\", "Docs/"},
        // Exact spelling first; else the smallest of the names that match.
        {"abc", "abc"},
        {"ABC", "ABC"},
        {"Abc", "ABC"},
        // New components keep the spelling they were given.
        {"DOCS\\New\\File.TXT", "Docs/New/File.TXT"},
        {"Missing\\docs", "Missing/docs"},
        // Code page 437 from 0x80 up: Ü 0x9A, ü 0x81, Æ 0x92, æ 0x91, ä 0x84.
        {"\x9A"
         "BER.TXT",
         "Über.txt"},
        {"\x81"
         "ber.txt",
         "Über.txt"},
        {"\x91"
         "RE",
         "Ære"},
        {"\x84"
         "pfel",
         "äpfel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(c.host, below(c.dos));
    }
}

TEST_F(DosPathTest, DriveLettersNameTheOneFileSystem) {
    struct Case {
        const char* dos;
        const char* host;
    };
    const Case cases[] = {
        {"C:\\", "/"},
        {"\\", "/"},
        {"c:\\no-such-dir-1\\X", "/no-such-dir-1/X"},
        {"D:no-such-file-2", "no-such-file-2"},
        {"no-such-file-3", "no-such-file-3"},
        {"C:", "."},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(c.host, host_path(c.dos));
    }
}

TEST_F(DosPathTest, DeviceNamesInTheLastComponent) {
    struct Case {
        const char* dos;
        DosDevice device;
        const char* host;  // nullptr: an ordinary path
    };
    const Case cases[] = {
        {"NUL", DosDevice::nul, "/dev/null"},     {"C:\\OUT\\nul.txt", DosDevice::nul, "/dev/null"},
        {"X\\Con", DosDevice::con, "/dev/tty"},   {"con.", DosDevice::con, "/dev/tty"},
        {"PRN.DAT", DosDevice::other, ""},        {"aux", DosDevice::other, ""},
        {"COM1", DosDevice::other, ""},           {"com4.x", DosDevice::other, ""},
        {"LPT3", DosDevice::other, ""},           {"COM5", DosDevice::none, nullptr},
        {"LPT4", DosDevice::none, nullptr},       {"NULL", DosDevice::none, nullptr},
        {"CONFIG.SYS", DosDevice::none, nullptr}, {"NUL\\X", DosDevice::none, nullptr},
        {"XNUL", DosDevice::none, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(c.device, dos_device(c.dos));
        if (c.host) {
            EXPECT_EQ(c.host, host_path(c.dos));
        }
    }
}

TEST_F(DosPathTest, HostPathsBecomeDosPaths) {
    EXPECT_EQ("\\srv\\app\\", dos_path_from_host("/srv/app/"));
    EXPECT_EQ(
        "\\tmp\\\x8Epfel\\\x9A"
        "ber",
        dos_path_from_host("/tmp/Äpfel/Über"));
    EXPECT_EQ("a?b", dos_path_from_host("a€b"));
}

// The lookup remembers directories; what the services themselves create or
// remove must show at once.
TEST_F(DosPathTest, LookupFollowsFilesCreatedAndRemoved) {
    EXPECT_EQ("Docs/NEW.TXT", below("DOCS\\NEW.TXT"));  // the directory is now known
    close_stream(open_shared(dos("DOCS\\NEW.TXT").c_str(), "wb"));
    EXPECT_EQ("Docs/NEW.TXT", below("docs\\new.txt"));

    ASSERT_EQ(0, make_directory(dos("DOCS\\SUB").c_str()));
    EXPECT_EQ("Docs/SUB/x", below("docs\\sub\\x"));

    // Made by another program after the directory was read.
    mkdir(host("Later").c_str(), 0777);
    write_file(host("Later/Inner.txt"), "i");
    EXPECT_EQ("Later/Inner.txt", below("Later\\INNER.TXT"));

    ASSERT_EQ(0, delete_file(dos("docs\\new.txt").c_str()));
    write_file(host("Docs/new.txt"), "n");
    EXPECT_EQ("Docs/new.txt", below("DOCS\\NEW.TXT"));
}

}  // namespace
