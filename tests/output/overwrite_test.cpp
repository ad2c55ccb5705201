/*
 * Tests the questions asked before a file is written: decide_overwrite, which weighs the entry
 * against what is on disk, and ask_new_name, which offers another name. Each run has its own child
 * process and directory: prepare() sets up the file, the entry header and the switches, the row's
 * input supplies the typed answers, and the child prints the result behind the program's own text.
 * Comparing the whole output therefore checks the wording, the order of the questions and the
 * outcome together.
 */
#include "output/overwrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "console/forked_run.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "run/run_state.h"

namespace {

// Packs a time as MS-DOS does: years since 1980 from bit 25, then month, day, hour, minute and the
// seconds halved, so 56 s is stored as 28 and an odd second is lost. The largest unit stands
// highest, so a later time is also the larger number.
constexpr uint32_t dos_time(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi,
                            unsigned s) {
    return uint32_t(y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2;
}
// 2023-05-17 12:34:56, the time of the file on disk.
constexpr uint32_t DISK_TIME = dos_time(2023, 5, 17, 12, 34, 56);
// Fits only rows with a delta of 2 and the sizes that prepare() sets, 100 for the entry and 5 on
// disk. It has to stand before the tables, which copy it while they are initialised in order of
// definition.
const std::string LINE_NEWER =
    "KOB        100 23-05-17 12:34:58, DISK          5 23-05-17 12:34:56\n";

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Letters: F freshen, U update, N new_only, C skip_time_check, Y yes_all,
// A yes_append, O yes_overwrite, M yes_mkdir.
void apply_switches(const char* letters) {
    // A letter without a case is passed over silently, so a mistyped one in a row just leaves its
    // switch off.
    for (const char* c = letters; *c; ++c) {
        switch (*c) {
            case 'F':
                run_settings.freshen = 1;
                break;
            case 'U':
                run_settings.update = 1;
                break;
            case 'N':
                run_settings.new_only = 1;
                break;
            case 'C':
                run_settings.skip_time_check = 1;
                break;
            case 'Y':
                run_settings.yes_all = 1;
                break;
            case 'A':
                run_settings.yes_append = 1;
                break;
            case 'O':
                run_settings.yes_overwrite = 1;
                break;
            case 'M':
                run_settings.yes_mkdir = 1;
                break;
        }
    }
}

// In the child, inside `dir`: F.TXT (5 bytes, DISK_TIME) when `file_on_disk`,
// the entry F.TXT with its time `delta` seconds off the file's.
void prepare(const std::string& dir, bool file_on_disk, int delta, bool continuation,
             const char* letters) {
    // The rows use relative names, which must meet this directory. A step of the preparation that
    // fails ends the child before the call under test.
    if (chdir(dir.c_str()) != 0) std::abort();
    if (file_on_disk) {
        write_file("F.TXT", "12345");
        // After the writing, which sets the file's time to now.
        if (set_file_time("F.TXT", DISK_TIME) != 0) std::abort();
    }
    std::strcpy(entry_header.entry_name, "F.TXT");
    // A delta of 2 adds one unit, 28 to 29, and the entry shows 12:34:58; -2 takes one off, which
    // shows 12:34:54.
    entry_header.timestamp = DISK_TIME + uint32_t(delta / 2);  // the low bits count 2 s
    if (delta < 0) entry_header.timestamp = DISK_TIME - uint32_t(-delta / 2);
    entry_header.original_size = 100;
    entry_header.entry_is_continuation = continuation;
    // The position that the append question names.
    entry_header.extended_position = continuation ? 1234 : 0;
    apply_switches(letters);
}

// The rows show these results: 0 to go ahead, 1 for a skip because of a switch or a missing
// target, 2 for a continuation with another time under yes-to-all, and -1 for a no to the append
// or overwrite question. A no to the directory question still gives 0.
struct DecisionCase {
    const char* name;
    bool file_on_disk;
    const char* target;
    int delta;  // the entry's time minus the file's, in seconds
    bool continuation;
    const char* letters;
    const char* input;
    std::string output;  // then "=result/yes_all"
};

const DecisionCase DECISION_CASES[] = {
    // A missing target: nothing to freshen, nothing to continue.
    {"freshen, missing", false, "SUB\\F.TXT", 0, false, "F", "",
     "SUB\\F.TXT" + std::string(18, ' ') + "existiert nicht, =1/0"},
    {"continuation, missing", false, "F.TXT", 0, true, "Y", "",
     "F.TXT         existiert nicht, =1/1"},
    // Otherwise the directories of its path are made, after the question.
    {"missing, directory made silently", false, "SUB\\F.TXT", 0, false, "M", "", "=0/0"},
    {"missing, directory declined", false, "SUB\\F.TXT", 0, false, "", "n\n",
     "SUB\\F.TXT, dieses Verzeichnis anlegen? =0/0"},
    // New-only comes before any date.
    {"new only", true, "F.TXT", 20, false, "NUY", "", "F.TXT         existiert, =1/1"},
    // Update and freshen replace only what is older.
    {"update, same time", true, "F.TXT", 0, false, "UY", "",
     "F.TXT         ist gleich oder neuer, =1/1"},
    {"freshen, entry older", true, "F.TXT", -2, false, "FY", "",
     "F.TXT         ist gleich oder neuer, =1/1"},
    {"update, entry newer by 2 s", true, "F.TXT", 2, false, "UY", "", "=0/1"},
    {"update without time check asks", true, "F.TXT", 2, false, "UC", "j\n",
     LINE_NEWER + "F.TXT         existiert, überschreiben? =0/0"},
    // Under yes-to-all, a continuation must match the file's time.
    {"yes all, continuation of another time", true, "F.TXT", 2, true, "Y", "",
     "F.TXT         hat nicht das gleiche Datum/Uhrzeit, =2/1"},
    {"yes all, continuation without time check", true, "F.TXT", 2, true, "YC", "", "=0/1"},
    // Preset answers: no output.
    {"yes all", true, "F.TXT", -2, false, "Y", "", "=0/1"},
    {"yes append, continuation", true, "F.TXT", 2, true, "A", "", "=0/0"},
    {"yes overwrite", true, "F.TXT", -2, false, "O", "", "=0/0"},
    // The append question; yes_overwrite does not answer it.
    {"append, same time, no", true, "F.TXT", 0, true, "O", "n\n",
     "F.TXT         existiert, An Position 1234 anhängen? =-1/0"},
    {"append, other time, global", true, "F.TXT", 2, true, "C", "g\n",
     "F.TXT         hat nicht das gleiche Datum/Uhrzeit, An Position 1234 anhängen? =0/1"},
    // The comparison line and the overwrite question.
    {"overwrite newer, yes", true, "F.TXT", 2, false, "", "ja\n",
     LINE_NEWER + "F.TXT         existiert, überschreiben? =0/0"},
    {"overwrite older, no", true, "F.TXT", -2, false, "", "n\n",
     "KOB        100 23-05-17 12:34:54, DISK          5 23-05-17 12:34:56\n"
     "F.TXT         ist gleich oder neuer, überschreiben? =-1/0"},
    {"overwrite, global", true, "F.TXT", 2, false, "", "G\n",
     LINE_NEWER + "F.TXT         existiert, überschreiben? =0/1"},
    {"overwrite, ? then no", true, "F.TXT", 2, false, "", "?\nn\n",
     LINE_NEWER + "F.TXT         existiert, überschreiben? "
                  "Ja, Nein, Abbruch, Immer, Überspringen, Global, Kommando? =-1/0"},
    {"overwrite, empty line then yes", true, "F.TXT", 2, false, "", "\nj\n",
     LINE_NEWER + "F.TXT         existiert, überschreiben? \aJa, Nein, oder Abbruch? =0/0"},
};

TEST(DecideOverwrite, EachCaseWithItsReasonQuestionAndResult) {
    for (const DecisionCase& c : DECISION_CASES) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ForkOptions options;
        options.data = c.input;
        ForkedRun run = run_forked(
            [&] {
                prepare(dir.path, c.file_on_disk, c.delta, c.continuation, c.letters);
                int result = decide_overwrite(c.target);
                // yes_all is printed because the answer g switches it on: the two global rows
                // start without Y and end in =0/1.
                stream_printf(std_out, "=%d/%d", result, run_settings.yes_all);
            },
            options);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(c.output, run.out);
        if (std::strchr(c.target, '\\')) {
            // Freshen and a declined question make nothing; otherwise the path is made.
            bool made = std::string(c.letters).find('M') != std::string::npos;
            EXPECT_EQ(made, exists(dir.file("SUB")));
            // Only the directories are made here, not the file itself.
            EXPECT_FALSE(exists(dir.file("SUB/F.TXT")));
        }
    }
}

TEST(DecideOverwrite, SizesShowUnsignedAndAbbruchEndsTheRun) {
    TempDir dir;
    ForkOptions options;
    options.data = "a\n";
    ForkedRun run = run_forked(
        [&] {
            prepare(dir.path, true, 2, false, "");
            // Would show as -1 if it were printed as a signed 32-bit number.
            entry_header.original_size = 0xFFFFFFFF;
            decide_overwrite("F.TXT");
            // Must not appear in the output compared below: the answer a ends the run inside
            // decide_overwrite.
            stream_puts(std_out, "returned");
        },
        options);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(
        "KOB 4294967295 23-05-17 12:34:58, DISK          5 23-05-17 12:34:56\n"
        "F.TXT         existiert, überschreiben? ",
        run.out);

    // A file on disk of 5 GiB (a hole, no space taken) shows its full size,
    // not one cut to 31 or 32 bits.
    TempDir big;
    run = run_forked(
        [&] {
            prepare(big.path, true, 2, false, "");
            // 5 * 2^30 + 5 = 5368709125 bytes; cut to 32 bits it would show as 1073741829.
            if (truncate("F.TXT", (int64_t(5) << 30) + 5) != 0) std::abort();
            // Changing the length also changed the file's time, so it is set again for the
            // expected line.
            if (set_file_time("F.TXT", DISK_TIME) != 0) std::abort();
            decide_overwrite("F.TXT");
        },
        options);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(
        "KOB        100 23-05-17 12:34:58, DISK 5368709125 23-05-17 12:34:56\n"
        "F.TXT         existiert, überschreiben? ",
        run.out);
}

struct NewNameCase {
    const char* name;
    const char* letters;
    const char* input;
    std::string output;  // then "=result/target/error_count"
};

// A skip counts one error and names the entry, F.TXT, whatever was typed in between. Declining the
// offer leaves the target as it was, while an empty line at the name question leaves it empty,
// hence =0//1.
const NewNameCase NEW_NAME_CASES[] = {
    {"offer declined", "", "n\n", "Unter neuem Namen speichern? Überspringe F.TXT\n=0/F.TXT/1"},
    {"a free name", "", "j\nneu.txt\n",
     "Unter neuem Namen speichern? Bitte neuen Dateinamen eingeben (RETURN überspringt): "
     "=1/neu.txt/0"},
    {"the host's separator", "M", "j\nsub/neu.txt\n",
     "Unter neuem Namen speichern? Bitte neuen Dateinamen eingeben (RETURN überspringt): "
     "=1/sub\\neu.txt/0"},
    // A taken name brings back the name question, not the offer; the name
    // is found whatever its case, and shown as typed.
    {"taken, declined, then empty", "", "j\nf.txt\nn\n\n",
     "Unter neuem Namen speichern? Bitte neuen Dateinamen eingeben (RETURN überspringt): " +
         LINE_NEWER +
         "f.txt         existiert, überschreiben? "
         "Bitte neuen Dateinamen eingeben (RETURN überspringt): Überspringe F.TXT\n=0//1"},
    {"taken under new only, then free", "N", "j\nF.TXT\nB.TXT\n",
     "Unter neuem Namen speichern? Bitte neuen Dateinamen eingeben (RETURN überspringt): "
     "F.TXT         existiert, "
     "Bitte neuen Dateinamen eingeben (RETURN überspringt): =1/B.TXT/0"},
};

TEST(AskNewName, OfferNameLoopAndSkip) {
    for (const NewNameCase& c : NEW_NAME_CASES) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ForkOptions options;
        options.data = c.input;
        ForkedRun run = run_forked(
            [&] {
                prepare(dir.path, true, 2, false, c.letters);
                // Goes in with the name that is taken and comes back with the accepted one, in DOS
                // form: sub/neu.txt returns as sub\neu.txt. M in that row lets SUB's counterpart
                // be made without a further question.
                char target[512] = "F.TXT";
                bool result = ask_new_name(target);
                stream_printf(std_out, "=%d/%s/%d", result, target, run_state.error_count);
            },
            options);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(c.output, run.out);
    }
}

TEST(AskNewName, EndOfInputWhileWaitingForANameIsFatal) {
    TempDir dir;
    ForkOptions options;
    // The input stops after the yes to the offer, so the name question meets the end of input.
    // That is not taken as an empty line, which would skip the entry, but ends the run with status
    // 2.
    options.data = "j\n";
    ForkedRun run = run_forked(
        [&] {
            prepare(dir.path, true, 2, false, "");
            char target[512] = "F.TXT";
            ask_new_name(target);
        },
        options);
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos,
              run.out.find("\nKann Datei nicht lesen oder unerwartetes Ende der Datei\n"));
}

}  // namespace
