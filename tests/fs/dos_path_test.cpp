#include "fs/dos_path.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Below where set_linux_names puts their start, the components are Linux
// names: found by their exact spelling only, never devices; the directory
// above is the user's and found as ever. What a lookup of DOS names learnt
// of a directory leads no Linux name elsewhere, nor the other way round.
TEST_F(DosPathTest, LinuxNamesAreFoundByTheirExactSpellingOnly) {
    struct Case {
        const char* dos;  // below the test's directory
        bool linux_names;
        const char* host;
        bool missing;
    };
    const Case cases[] = {
        {"DOCS\\README.TXT", false, "Docs/Readme.txt", false},
        {"DOCS\\README.TXT", true, "DOCS/README.TXT", true},
        {"Docs\\README.TXT", true, "Docs/README.TXT", true},
        {"Docs\\Readme.txt", true, "Docs/Readme.txt", false},
        {"DOCS\\README.TXT", false, "Docs/Readme.txt", false},
        {"Abc", true, "Abc", true},
        {"abc", true, "abc", false},
        {"Docs\\aux.c", true, "Docs/aux.c", true},
        {"Docs\\nul", true, "Docs/nul", true},
        {"Docs\\nul", false, "/dev/null", false},
    };
    std::string top = dos() + "\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dos) + (c.linux_names ? " (Linux)" : ""));
        std::string path = top + c.dos;
        if (c.linux_names)
            set_linux_names(path.c_str(), top.size());
        else
            end_linux_names();
        bool missing = false;
        std::string h = host_path(path.c_str(), &missing);
        if (h.compare(0, dir.path.size() + 1, dir.path + "/") == 0)
            h = h.substr(dir.path.size() + 1);
        EXPECT_EQ(c.host, h);
        EXPECT_EQ(c.missing, missing);
        EXPECT_EQ(c.linux_names || c.host[0] != '/', dos_device(path.c_str()) == DosDevice::none);
    }
    end_linux_names();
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

// A host name from an extension record stands for the DOS name only where
// it spells it; '_' stands for what code page 437 lacks, and for nothing else.
TEST(HostNameSpells, OnlyTheSameCharactersWithUnderscoreForTheMissing) {
    struct Case {
        const char* host;
        const char* dos;
        bool spells;
    };
    const Case cases[] = {
        {"€uro.txt", "_uro.txt", true},
        {"dir€/a.txt", "dir_\\a.txt", true},
        {"Über",
         "\x9A"
         "ber",
         true},
        {"a_b", "a_b", true},
        {"", "", true},
        {".bashrc", "README.TXT", false},
        {"€uro.txt", "_URO.TXT", false},  // the case as stored
        {"Über", "_ber", false},          // code page 437 has Ü
        {"€uro.txt", "?uro.txt", false},
        {"€uro.txt", "_uro.txt.bak", false},
        {"€uro.txt.bak", "_uro.txt", false},
        {"a/b", "a/b", false},  // '/' of the host is '\\' of the DOS name
        {"D:/victim.txt", "_\\V.TXT", false},
        {"\xC1\xAF", "o", false},  // overlong forms
        {"\xC0\xAF", "\\", false},
        {"\xE0\x83\xA9", "\x82", false},
        {"\xF0\x82\x82\xAC", "_", false},
        {"\x80x", "_x", true},  // a malformed byte is a character code page 437 lacks
        {"\xE2\x82", "__", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(c.spells, host_name_spells(c.host, c.dos));
    }
}

TEST(RefusedByWindows, DevicesStreamsAndNamesTheHostAlters) {
    struct Case {
        const char* component;
        bool refused;
    };
    const Case cases[] = {
        {"A.TXT", false}, {".", false},        {"..", false},       {".hidden", false},
        {"COM", false},   {"COM10", false},    {"LPTX", false},     {"CONFIG.SYS", false},
        {"NULL", false},  {"con_", false},     {"€uro", false},     {" lead", false},
        {"CON", true},    {"prn.txt", true},   {"Aux", true},       {"NUL.tar.gz", true},
        {"COM0", true},   {"com5", true},      {"COM9.LOG", true},  {"LPT0", true},
        {"lpt9.x", true}, {"COM¹", true},      {"LPT².TXT", true},  {"com³", true},
        {"CONIN$", true}, {"conout$.x", true}, {"COM1 .TXT", true}, {"AUX  ", true},
        {"a.", true},     {"...", true},       {"x ", true},        {"COM1:", true},
        {"a:b", true},    {"D:", true},        {"a*b", true},       {"a?b", true},
        {"a<b", true},    {"a>b", true},       {"a|b", true},       {"a\"b", true},
        {"TAB\tX", true}, {"\x1B[2J", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(c.refused, refused_by_windows(c.component));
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

// A lookup that reports a path missing spares its callers a stat: it must
// be sure that the stat would fail, and never say so of what exists.
TEST_F(DosPathTest, KnowsWhatCannotExist) {
    struct Case {
        const char* dos;
        bool missing;
    };
    const Case cases[] = {
        {"Docs\\Readme.txt", false},
        {"DOCS\\README.TXT", false},
        {"DOCS\\", false},
        {"DOCS\\NOTHING", true},
        {"NOTHING\\README.TXT", true},
        {"DOCS\\README.TXT\\X", true},  // a file as directory
        {"NOTHING\\..\\ABC", true},
        {"DOCS\\..\\ABC", false},
        {"NUL", false},
        {"DOCS\\CON.TXT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        bool missing = !c.missing;
        std::string h = host_path(dos(c.dos).c_str(), &missing);
        EXPECT_EQ(c.missing, missing);
        struct stat st;
        if (missing) {
            EXPECT_NE(0, stat(h.c_str(), &st));
        }
    }
}

// A tree larger than the cache holds: directories are forgotten and read
// again, never the ones on the path being looked up, relative or absolute.
TEST_F(DosPathTest, LargeTreesOutgrowTheCache) {
    const int directories = 3, files = 1500;
    for (int d = 0; d < directories; ++d) {
        std::string sub = host("many" + std::to_string(d));
        mkdir(sub.c_str(), 0777);
        for (int f = 0; f < files; ++f) write_file(sub + "/f" + std::to_string(f), "");
    }
    struct BackHome {
        char cwd[4096] = {};
        BackHome() { EXPECT_NE(nullptr, getcwd(cwd, sizeof cwd)); }
        ~BackHome() { EXPECT_EQ(0, chdir(cwd)); }
    } back_home;
    for (bool relative : {false, true}) {
        SCOPED_TRACE(relative);
        forget_directory_cache();
        if (relative) {
            ASSERT_EQ(0, chdir(dir.path.c_str()));
        }
        std::string base = relative ? "" : dos() + "\\";
        std::string host_base = relative ? "" : dir.path + "/";
        for (int round = 0; round < 3; ++round) {
            for (int d = 0; d < directories; ++d) {
                std::string n = std::to_string(d), f = std::to_string(round * 700);
                EXPECT_EQ(host_base + "many" + n + "/f" + f,
                          host_path((base + "MANY" + n + "\\F" + f).c_str()));
            }
        }
        // What the services make in a forgotten directory is found still.
        close_stream(open_shared((base + "MANY0\\NEW").c_str(), "wb"));
        EXPECT_EQ(host_base + "many0/NEW", host_path((base + "many0\\new").c_str()));
        ASSERT_EQ(0, delete_file((base + "MANY0\\NEW").c_str()));
    }
}

}  // namespace
