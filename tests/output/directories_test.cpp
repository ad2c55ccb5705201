/*
 * Calls make_directories with DOS paths into a host test tree and checks three things: the result,
 * 0 for a path that is there or was made and 1 for one that was not, the directories that exist
 * afterwards, and the messages. Each place has two spellings, dos() for the call and host() for
 * the look at the disk. Permission to make directories comes from the second argument, from
 * yes_mkdir or from an answer read from std_in.
 */
#include "output/directories.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "fs/dos_path.h"
#include "fs/fs_fixture.h"
#include "run/run_state.h"

using MakeDirectoriesTest = FsTest;

TEST_F(MakeDirectoriesTest, MakesEveryDirectoryOfThePath) {
    struct Case {
        const char* path;
        int file_type;
        const char* made;      // must exist as a directory afterwards
        const char* not_made;  // must not exist
    };
    // For a file entry the last part is the file's own name and is not made; for a directory entry
    // it is made too, with or without a trailing backslash. The rows share one tree, so their
    // order counts: the last one finds A and B of the first row and adds only c.
    const Case cases[] = {
        {"A\\B\\F.TXT", TYPE_BINARY, "A/B", "A/B/F.TXT"}, {"C\\D", TYPE_DIRECTORY, "C/D", nullptr},
        {"E\\F\\", TYPE_DIRECTORY, "E/F", nullptr},       {"G.TXT", TYPE_TEXT, nullptr, "G.TXT"},
        {"a\\b\\c\\H", TYPE_BINARY, "A/B/c", "A/B/c/H"},  // existing ones found in any case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(0, make_directories(dos(c.path).c_str(), true, c.file_type));
        struct stat st;
        if (c.made) {
            EXPECT_EQ(0, stat(host(c.made).c_str(), &st));
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
        if (c.not_made) {
            EXPECT_NE(0, stat(host(c.not_made).c_str(), &st));
        }
    }
    EXPECT_EQ("", messages());
    // The drive and the leading prefixes are never made.
    EXPECT_EQ(0, make_directories("C:\\", true, TYPE_DIRECTORY));
}

TEST_F(MakeDirectoriesTest, AFileInTheWay) {
    write_file(host("A"), "a file");
    std::string path = dos("A\\F.TXT");
    EXPECT_EQ(1, make_directories(path.c_str(), true, TYPE_BINARY));
    EXPECT_EQ("Kann Verzeichnis " + dos("A") + " nicht anlegen\n", messages());

    std::string below = dos("A\\B\\F.TXT");
    // yes_mkdir gives the permission that the argument false withholds, so the failure comes from
    // the file A and not from an unanswered question.
    run_settings.yes_mkdir = 1;
    EXPECT_EQ(1, make_directories(below.c_str(), false, TYPE_BINARY));
    EXPECT_EQ("a file", read_file(host("A")));
}

// A device name stops the walk even where the host has a directory of that
// name and everything below it exists.
TEST_F(MakeDirectoriesTest, ADeviceNameInThePath) {
    mkdir(host("nul").c_str(), 0777);
    mkdir(host("nul/SUB").c_str(), 0777);
    EXPECT_EQ(1, make_directories(dos("NUL\\SUB\\F.TXT").c_str(), true, TYPE_BINARY));
    EXPECT_EQ("Kann Verzeichnis " + dos("NUL") + " nicht anlegen\n", messages());
}

// Without permission the user is asked once for the whole path.
TEST_F(MakeDirectoriesTest, AsksOnceForThePath) {
    struct Case {
        const char* answers;
        int result;
        bool made;
    };
    const Case cases[] = {{"J\n", 0, true}, {"N\n", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        // A fresh directory for each answer: X\Y made after J would otherwise still be there for
        // N.
        TempDir scratch;
        std::string answers = scratch.file("answers");
        write_file(answers, c.answers);
        Stream* saved_in = std_in;
        std_in = stream_adopt(::open(answers.c_str(), O_RDONLY | O_CLOEXEC), STREAM_READ, "CON");
        std::string path = dos_path_from_host(scratch.path.c_str()) + "\\X\\Y\\F.TXT";
        EXPECT_EQ(c.result, make_directories(path.c_str(), false, TYPE_BINARY));
        stream_close(std_in);
        std_in = saved_in;
        struct stat st;
        EXPECT_EQ(c.made, stat((scratch.path + "/X/Y").c_str(), &st) == 0);
        std::string said = messages();
        EXPECT_NE(std::string::npos, said.find(path + ", dieses Verzeichnis anlegen? "));
        EXPECT_EQ(said.find("anlegen?"), said.rfind("anlegen?"));  // asked once
        EXPECT_EQ(std::string::npos, said.find("Kann Verzeichnis"));
        // Empties the message file for the next answer. Text left from the first question would
        // make find and rfind differ in the second round.
        stream_close(run_state.msg_stream);
        run_state.msg_stream = stream_adopt(
            ::open(messages_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), STREAM_WRITE, "MSG");
    }
}
