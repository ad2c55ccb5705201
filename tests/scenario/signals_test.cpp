// Ctrl-Break and its kin, SIGTERM and SIGHUP, at the moments that matter:
// in the middle of a large entry, while a question waits for its answer,
// and while an archive file is being opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/live_process.h"
#include "support/run_ending.h"
#include "support/run_process.h"
#include "support/test_data.h"
#include "support/tree_snapshot.h"
#include "support/zero_stream.h"

namespace {

namespace fs = std::filesystem;

std::string signal_name(int sig) {
    return sig == SIGINT    ? "SIGINT"
           : sig == SIGTERM ? "SIGTERM"
           : sig == SIGHUP  ? "SIGHUP"
                            : "signal " + std::to_string(sig);
}

constexpr uint32_t BIG = 256u << 20;

// FIRST.TXT, then BIG.BIN of BIG zero bytes: stored (its data a hole in
// the archive file) or packed with method 1 (a few hundred bytes).
FixtureArchive zeros_archive(int method) {
    return {.entries = {{.name = "FIRST.TXT", .data = "first"},
                        {.raw = zero_entry("BIG.BIN", method, BIG)}},
            .with_end_marker = method != 0};
}

struct MidEntryCase {
    int sig;
    int method;
};

// Every signal whose default would end the process acts as the break.
const MidEntryCase MID_ENTRY_CASES[] = {
    {SIGTERM, 0}, {SIGHUP, 0},  {SIGINT, 1},  {SIGTERM, 1}, {SIGHUP, 1},
    {SIGUSR1, 0}, {SIGALRM, 1}, {SIGQUIT, 1}, {SIGXFSZ, 0}, {SIGRTMIN + 3, 1},
};

TEST(Signals, InTheMiddleOfALargeEntryRemoveOnlyThatFile) {
    for (const MidEntryCase& c : MID_ENTRY_CASES) {
        SCOPED_TRACE(signal_name(c.sig) + (c.method ? ", compressed" : ", stored"));
        Fixture f(zeros_archive(c.method));
        ASSERT_TRUE(c.method != 0 || end_behind_hole(f.program, BIG));
        bool caught = false;
        for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
            std::string work = f.dir.file("try" + std::to_string(attempt));
            fs::create_directories(work);
            std::string big = work + "/BIG.BIN";
            LiveProcess p(f.program, {"-y", work + "/"});
            // Stopped while the file is partly there, the signal comes in the
            // middle of its data.
            struct stat st = {};
            for (int i = 0; i < 2000000; ++i)
                if (stat(big.c_str(), &st) == 0 && st.st_size > 0) break;
            p.signal(SIGSTOP);
            caught = stat(big.c_str(), &st) == 0 && st.st_size > 0 && st.st_size < off_t(BIG);
            p.signal(c.sig);
            p.signal(SIGCONT);
            ProcessResult r = p.finish();
            if (!caught) continue;
            EXPECT_EQ("", ending_problem(r));
            EXPECT_EQ(2, r.status) << r.out;
            EXPECT_TRUE(r.out.ends_with("\nAbbruch signalisiert!\n")) << r.out;
            EXPECT_EQ((std::map<std::string, std::string>{{"FIRST.TXT", "first"}}), files_in(work));
        }
        if (!caught) ADD_FAILURE() << "the entry was always written before the signal came";
    }
}

constexpr std::size_t ROOM = 3000;

FixtureArchive split_set(const std::string& data) {
    std::size_t stub = read_file(stub_path()).size();
    return {.entries = {{.name = "FIRST.TXT", .data = "first"},
                        {.name = "SPLIT.BIN", .data = data},
                        {.name = "AFTER.TXT", .data = "after"}},
            .volume_size = stub + ROOM};
}

struct QuestionCase {
    const char* name;
    std::vector<std::string> args;  // the target directory follows
    const char* question;
};

const QuestionCase QUESTION_CASES[] = {
    {"continue", {"-c"}, "Extraktion fortsetzen? "},
    {"overwrite", {"-zm"}, "überschreiben? "},
    {"next volume", {"-zmc"}, "Nächstes Volume/Diskette bearbeiten (2)? "},
};

TEST(Signals, WhileAQuestionWaitsEndTheRunWithTheBreakMessage) {
    std::string data = noise(6000, 4711);
    for (const QuestionCase& c : QUESTION_CASES) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(c.name + (", " + signal_name(sig)));
            bool volumes = std::string(c.name) == "next volume";
            Fixture f(volumes ? split_set(data)
                              : FixtureArchive{.entries = {{.name = "F.TXT", .data = "new"}}});
            std::string out = f.dir.file("OUT");
            fs::create_directories(out);
            if (!volumes) write_file(out + "/F.TXT", "old");
            std::vector<std::string> args = c.args;
            args.push_back(out + "/");
            LiveProcess p(f.program, args);
            ASSERT_TRUE(p.wait_for(c.question)) << p.output();
            p.signal(sig);
            ProcessResult r = p.finish();
            EXPECT_EQ("", ending_problem(r));
            EXPECT_EQ(2, r.status) << r.out;
            EXPECT_TRUE(r.out.ends_with("\nAbbruch signalisiert!\n")) << r.out;
            std::map<std::string, std::string> left = files_in(out);
            if (volumes) {
                // The file handed on to the next volume stays as far as it
                // came, so that a later start volume can resume it.
                ASSERT_EQ(2u, left.size());
                EXPECT_EQ("first", left["FIRST.TXT"]);
                EXPECT_TRUE(data.starts_with(left["SPLIT.BIN"]));
            } else {
                EXPECT_EQ((std::map<std::string, std::string>{{"F.TXT", "old"}}), left);
            }
        }
    }
}

// A wrong password pauses before its message, to keep guessing slow; a
// break during the pause ends the run there, before the message, not
// after it.
TEST(Signals, DuringThePauseAfterAWrongPasswordEndTheRunAtOnce) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "Zeile " + std::to_string(i % 97) + " des Textes\n";
    Fixture f = make_fixture(
        {.entries = {{.name = "G.TXT", .data = text, .method = 1, .password = "richtig"}}});
    {
        // Without a break: the pause, then the message.
        ProcessResult r = run_process(f.program, {"-t", "-gfalsch"}, null_stdin());
        ASSERT_NE(std::string::npos, r.out.find("Korrupte Daten oder ungültiges Paßwort, "))
            << r.out;
    }
    LiveProcess p(f.program, {"-t", "-gfalsch"});
    std::string where;
    for (int i = 0; i < 3000 && where.find("nanosleep") == std::string::npos; ++i) {
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
        where = sleeping_in(p.pid);
    }
    if (where.find("nanosleep") == std::string::npos)
        GTEST_SKIP() << "the host does not tell where the run waits: " << where;
    p.signal(SIGINT);
    ProcessResult r = p.finish();
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nAbbruch signalisiert!\n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Korrupte Daten")) << r.out;
}

// Until the process waits in the open of a FIFO (up to 6 s); false when the
// host never says so, with what it said in `where`.
bool waits_in_fifo_open(pid_t pid, std::string* where) {
    auto in_fifo = [&] {
        return where->find("partner") != std::string::npos ||
               where->find("fifo") != std::string::npos;
    };
    for (int i = 0; i < 3000 && !in_fifo(); ++i) {
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
        *where = sleeping_in(pid);
    }
    return in_fifo();
}

// While the second volume is being opened: its file is a FIFO without a
// writer, so the open waits until the signal comes.
TEST(Signals, WhileAnArchiveIsOpenedEndTheRunAtOnceWithStatusOne) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_name(sig));
        Fixture f = make_fixture(split_set(noise(6000, 4711)));
        ASSERT_EQ(2u, f.volumes.size());
        ASSERT_EQ(0, unlink(f.volumes[1].c_str()));
        ASSERT_EQ(0, mkfifo(f.volumes[1].c_str(), 0600));
        LiveProcess p(f.program, {"-y", f.dir.file("OUT") + "/"});
        std::string where;
        if (!waits_in_fifo_open(p.pid, &where))
            GTEST_SKIP() << "the host does not tell where the open waits: " << where;
        p.signal(sig);
        ProcessResult r = p.finish();
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("Abbruch")) << r.out;
        EXPECT_EQ("", r.err);
    }
}

// A W file that is a FIFO without a reader holds the open: the break must
// end it all the same.
TEST(Signals, EndEvenAnOpenThatWaitsForever) {
    Fixture f = make_fixture({.entries = {{.name = "A.TXT", .data = "a"}}});
    std::string fifo = f.dir.file("W.FIFO");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    LiveProcess p(f.program, {"-y", "-w" + fifo});
    std::string where;
    if (!waits_in_fifo_open(p.pid, &where))
        GTEST_SKIP() << "the host does not tell where the open waits: " << where;
    p.signal(SIGTERM);
    ProcessResult r = p.finish();
    EXPECT_EQ(0, r.signal) << "the open went on waiting: " << r.out;
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nAbbruch signalisiert!\n")) << r.out;
}

// A reader of the report that goes away (| head) ends the run as a failed
// write does: status 5, and the file being written is gone, not half there.
TEST(Signals, AReportWhoseReaderIsGoneEndsTheRunAsAFailedWrite) {
    FixtureArchive archive;
    for (int i = 0; i < 300; ++i)
        archive.entries.push_back(
            {.name = "F" + std::to_string(i) + ".BIN", .data = noise(20000, uint32_t(i))});
    Fixture f(archive);
    std::string out = f.dir.file("out");
    fs::create_directories(out);
    std::vector<std::string> args = {
        "-c", "\"$@\" | head -c 300 >/dev/null; echo \"status ${PIPESTATUS[0]}\"", "bash"};
    for (const std::string& w : command_words(f.program, {"-y", out + "/"})) args.push_back(w);
    ProcessResult r = run_process("/bin/bash", args, null_stdin());
    EXPECT_EQ("status 5\n", r.out) << r.err;
    for (const auto& [name, content] : files_in(out)) {
        SCOPED_TRACE(name);
        int i = std::stoi(name.substr(1));
        EXPECT_TRUE(content == noise(20000, uint32_t(i)));
    }
}

// Without standard input the archive file would become descriptor 0 and
// its bytes the answers: the program reads /dev/null instead, and input
// that ends at a question ends the run.
TEST(Signals, ClosedStandardDescriptorsAreNoFilesOfTheRun) {
    // Behind the entry asked about, answers planted in the archive: read
    // ahead, the archive's descriptor stands among them.
    std::string planted;
    for (int i = 0; i < 200000; ++i) planted += "j\n";
    Fixture f = make_fixture(
        {.entries = {{.name = "F.TXT", .data = "new"}, {.name = "J.TXT", .data = planted}}});
    std::string out = f.dir.file("out");
    fs::create_directories(out);
    write_file(out + "/F.TXT", "old");
    ProcessOptions o;
    o.stdin_closed = true;
    ProcessResult r = run_process(f.program, {"-zm", out + "/"}, o);
    EXPECT_EQ(2, r.status) << r.out;
    EXPECT_EQ(1u, [&] {
        std::size_t n = 0;
        for (std::size_t at = r.out.find("überschreiben?"); at != std::string::npos;
             at = r.out.find("überschreiben?", at + 1))
            ++n;
        return n;
    }()) << r.out;
    EXPECT_EQ("old", read_file(out + "/F.TXT"));
    EXPECT_FALSE(fs::exists(out + "/J.TXT"));
}

}  // namespace
