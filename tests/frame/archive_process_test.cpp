/*
 * Checks how volume names are numbered and how a whole archive run behaves under changed settings.
 * The name functions are called directly on tables of names. The archive run goes through
 * run_forked: the child sets up the globals, lets the case adjust them, processes a one-entry
 * archive and prints a bar followed by the case's own figures. The parent compares the text from
 * the last bar on, which is how values of the child's globals get back to it.
 */
#include "frame/archive_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/crc32.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "console/forked_run.h"
#include "frame/critical_error.h"
#include "frame/startup.h"
#include "frame/volume_set.h"
#include "fs/critical.h"
#include "fs/host_services.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "support/fixture.h"

namespace {

TEST(VolumeFileName, LastTwoCharactersBecomeTheNumber) {
    struct Case {
        const char* name;
        int number;
        const char* result;
    };
    const Case cases[] = {
        {"C:\\SETUP.EXE", 1, "C:\\SETUP.E01"},
        {"C:\\SETUP.E09", 10, "C:\\SETUP.E10"},
        {"SETUP.E99", 0, "SETUP.E00"},  // 100 has wrapped to 0
        {"X", 3, "03"},                 // too short to keep anything
        {"", 7, "07"},
    };
    for (const Case& c : cases) {
        char name[512];
        // The name is rewritten in place: SETUP.E09 with 10 keeps SETUP.E and gets 10 as its end.
        // Names shorter than two characters come out longer, so the buffer needs room beyond the
        // name; the empty one grows to 07.
        std::strcpy(name, c.name);
        volume_file_name(name, c.number);
        EXPECT_STREQ(c.result, name) << c.name;
    }
}

TEST(VolumeNumberOf, ReadsTheDigitsTheLastTwoCharactersStartWith) {
    struct Case {
        const char* name;
        int number;
    };
    // Reading stops at the first character that is no digit: 7X gives 7, while X7 gives 0 because
    // it starts with none. A name of one character is read whole.
    const Case cases[] = {
        {"C:\\SETUP.EXE", 0}, {"SETUP.E01", 1}, {"SETUP.E42", 42}, {"SETUP.E7X", 7},
        {"SETUP.EX7", 0},     {"5", 5},         {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.number, volume_number_of(c.name)) << c.name;
}

// Tests the one-entry archive SETUP.EXE of `dir` with process_archive, in
// this process as start-up would, after `adjust` changed the settings; what
// `report` prints stands behind the output.
ForkedRun test_archive(const std::string& dir, const std::function<void()>& adjust,
                       const std::function<void()>& report) {
    ForkOptions options;
    options.input = Input::Null;
    return run_forked(
        [&] {
            // The archive name set below is relative, so the child has to stand in the fixture's
            // directory.
            if (chdir(dir.c_str()) != 0) std::abort();
            build_crc_table();
            init_name_store(&selection_list, SELECTION_LIMIT, false);
            critical_handler = on_critical_error;
            reset_run();
            run_state.msg_stream = std_out;
            run_state.banner_shown = true;
            run_settings.cmd_test = 1;
            run_settings.progress_mode = 1;
            // The case's changes come after the defaults, so they win, and before the run that
            // they are meant for. The archive name is set later still and is the same for every
            // case.
            adjust();
            std::snprintf(run_state.archive_name, sizeof run_state.archive_name, "SETUP.EXE");
            process_archive();
            stream_puts(std_out, "|");
            report();
        },
        options);
}

FixtureArchive one_entry() {
    FixtureArchive a;
    a.with_stub = false;
    a.entries = {{.name = "EINS.TXT", .data = "Daten\n"}};
    return a;
}

// The archive stream's buffer, seen while the archive is open: the cluster
// size of the target directory is asked for then (-d).
std::size_t buffer_seen = 0;
// Stands in for the disk space query and reports 1 GiB free in clusters of 4,096 bytes. It notes 0
// when no archive is open, and a later call overwrites what an earlier one noted.
int disk_space_seeing_buffer(const char*, DiskSpace* space) {
    buffer_seen = run_state.arc_file ? run_state.arc_file->capacity : 0;
    space->free_bytes = 1u << 30;
    space->cluster_bytes = 4096;
    return 0;
}

TEST(ProcessArchive, DebugLetterBSetsTheArchiveBuffer) {
    struct Case {
        const char* trace;
        bool debug_on;
        const char* letters;
        const char* buffer;
    };
    // A b without digits gives a capacity of 1, and the entry is still expected to test OK through
    // that one-byte buffer.
    const Case cases[] = {
        {"no letters", false, "", "8192"},
        {"other letters", true, "xy", "8192"},
        {"the number behind b", true, "xb512y", "512"},
        {"b needs no debug switch", false, "b512", "512"},
        {"no number", true, "b", "1"},
    };
    Fixture f(one_entry());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        ForkedRun run = test_archive(
            f.dir.path,
            [&] {
                run_settings.debug_on = c.debug_on;
                run_settings.debug_letters = c.letters;
                run_settings.check_space = 1;
                host_services.disk_space = disk_space_seeing_buffer;
            },
            [] { stream_printf(std_out, "%zu", buffer_seen); });
        EXPECT_EQ(0, run.status);
        EXPECT_NE(std::string::npos, run.out.find("Teste EINS.TXT       OK")) << run.out;
        EXPECT_EQ(std::string("|") + c.buffer, run.out.substr(run.out.rfind('|')));
    }
}

// The last volume of a set in which nothing was processed counts an error;
// a set with entries processed never does, however many there were.
TEST(ProcessArchive, NothingProcessedInTheWholeSetIsAnError) {
    struct Case {
        const char* trace;
        int processed_before;  // in earlier volumes
        bool selected;
        const char* result;  // set_processed, exit status, errors
    };
    // The last case starts at the largest int16_t: one more entry leaves 32767 instead of wrapping
    // to a negative count.
    const Case cases[] = {
        {"one entry tested", 0, true, "1 0 0"},
        {"the entry not selected", 0, false, "0 1 1"},
        {"earlier volumes processed", 5, false, "5 0 0"},
        {"a count at the top of 16 bits", 32767, true, "32767 0 0"},
    };
    Fixture f(one_entry());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        ForkedRun run = test_archive(
            f.dir.path,
            [&] {
                volume_set.set_processed = int16_t(c.processed_before);
                // Static, because the settings hold this pointer after the function that sets it
                // has returned.
                static char other[] = "ANDERE.TXT";
                if (!c.selected) {
                    run_settings.file_specs[0] = other;
                    run_settings.file_spec_count = 1;
                }
            },
            [] {
                stream_printf(std_out, "%d %d %d", volume_set.set_processed, run_state.exit_status,
                              run_state.error_count);
            });
        EXPECT_EQ(std::string("|") + c.result, run.out.substr(run.out.rfind('|')));
    }
}

}  // namespace
