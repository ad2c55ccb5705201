#include "frame/volume_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "console/forked_run.h"
#include "frame/critical_error.h"
#include "frame/fatal.h"
#include "frame/startup.h"
#include "fs/critical.h"
#include "fs/host_services.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "support/fixture.h"
#include "support/run_process.h"

namespace {

// One whole entry per volume; every volume but the last says that another
// one follows.
FixtureArchive volume(const char* file_name, const char* entry, bool last) {
    FixtureArchive a;
    a.file_name = file_name;
    a.with_stub = false;
    a.entries = {{.name = entry, .data = "Daten\n"}};
    // The flag goes into the main header of volumes one and two; without it on the third, the set
    // ends there.
    if (!last) a.adjust_main = [](HeaderRecord& h) { h.flags |= FLAG_VOLUME; };
    return a;
}

struct ThreeVolumes {
    // Members are initialised before the constructor body runs, so first.dir.path is there when
    // the other two volumes are written beside the first.
    Fixture first{volume("SETUP.EXE", "EINS.TXT", false)};
    ThreeVolumes() {
        write_fixture(volume("SETUP.E01", "ZWEI.TXT", false), first.dir.path);
        write_fixture(volume("SETUP.E02", "DREI.TXT", true), first.dir.path);
    }
};

// The medium the fake reports, and how often it was asked about which file.
int fake_medium = 0;
// Counted inside the child and printed there, as changes to globals in a forked process never
// reach the parent.
int medium_queries = 0;
std::string medium_file;
int fake_removable_media(const char* host) {
    ++medium_queries;
    medium_file = host;
    return fake_medium;
}

// Runs the set in this process as start-up would, in the set's directory,
// the settings changed by `adjust`; prints the error count behind the output.
ForkedRun run_set(const ThreeVolumes& set, int medium, void (*adjust)(RunSettings&),
                  const std::string& answers) {
    ForkOptions options;
    options.input = Input::Pipe;
    options.data = answers;
    const std::string dir = set.first.dir.path;
    return run_forked(
        [&] {
            if (chdir(dir.c_str()) != 0) std::abort();
            build_crc_table();
            init_name_store(&selection_list, SELECTION_LIMIT, false);
            critical_handler = on_critical_error;
            reset_run();
            run_state.msg_stream = std_out;
            run_state.banner_shown = true;
            run_settings.cmd_test = 1;
            run_settings.progress_mode = 1;  // the verdict right behind the name
            adjust(run_settings);
            fake_medium = medium;
            medium_queries = 0;
            host_services.removable_media = fake_removable_media;
            std::snprintf(run_state.archive_name, sizeof run_state.archive_name, "SETUP.EXE");
            process_volume_set();
            stream_printf(std_out, "|%d errors, medium asked %d times for %s",
                          run_state.error_count, medium_queries, medium_file.c_str());
        },
        options);
}

TEST(ProcessVolumeSet, RemovableMediaAreAskedForUnlessEveryVolumeIsPreset) {
    const std::string head = "Bearbeite Archiv: SETUP.EXE\n";
    const std::string eins = "Teste EINS.TXT       OK        \n    1 Dateien\n";
    const std::string zwei = "Teste ZWEI.TXT       OK        \n    1 Dateien\n";
    const std::string drei = "Teste DREI.TXT       OK        \n    1 Dateien\n";
    // The volume counted from 1, the J of the yes word between double quotes.
    const std::string disk_2 =
        "Diskette mit nächstem Volume (2) einlegen. Taste \"J\" wenn bereit: ";
    const std::string disk_3 =
        "Diskette mit nächstem Volume (3) einlegen. Taste \"J\" wenn bereit: ";
    // A BEL precedes each prompt, and one more follows the last volume.
    const std::string all_three = eins + "\a" + disk_2 + zwei + "\a" + disk_3 + drei + "\a";
    struct Case {
        const char* trace;
        int medium;  // 1 removable, 0 fixed
        void (*adjust)(RunSettings&);
        // One line for each prompt expected; cases that must not ask supply none.
        std::string answers;
        std::string after_report;  // the output from the first entry on
        int status;
        int errors;
    };
    // Traced for "J\nN\n": the first yes opens volume 2, whose entry is tested; the no at the
    // prompt for volume 3 ends the run with one error and status 1, so DREI.TXT never appears.
    const Case cases[] = {
        {"removable: asked for each volume", 1, [](RunSettings&) {}, "J\nJ\n", all_three, 0, 0},
        {"removable under -y: still asked", 1, [](RunSettings& s) { s.yes_all = 1; }, "J\nJ\n",
         all_three, 0, 0},
        {"removable under -zv: never asked", 1, [](RunSettings& s) { s.yes_next_volume = 1; }, "",
         eins + "\a" + zwei + "\a" + drei + "\a", 0, 0},
        {"fixed under -y: not asked", 0, [](RunSettings& s) { s.yes_all = 1; }, "",
         eins + "\a" + zwei + "\a" + drei + "\a", 0, 0},
        // Declined: no further volume; the closing BEL only once a later one was opened.
        {"removable, the second declined", 1, [](RunSettings&) {}, "J\nN\n",
         eins + "\a" + disk_2 + zwei + "\a" + disk_3 + "\a", 1, 1},
        {"removable under -y, the first declined", 1, [](RunSettings& s) { s.yes_all = 1; }, "N\n",
         eins + "\a" + disk_2, 1, 1},
    };
    ThreeVolumes set;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        ForkedRun run = run_set(set, c.medium, c.adjust, c.answers);
        EXPECT_EQ(c.status, run.status);
        std::size_t report = run.out.find(head);
        ASSERT_NE(std::string::npos, report) << run.out;
        // Whatever stands between the heading and the first tested entry is skipped, so the
        // comparison does not depend on it.
        std::size_t entries = run.out.find("Teste ", report);
        ASSERT_NE(std::string::npos, entries) << run.out;
        // The same count holds for all cases: the medium is queried once per set, with the name of
        // the first volume, not once per volume.
        const std::string tail =
            "|" + std::to_string(c.errors) + " errors, medium asked 1 times for SETUP.EXE";
        EXPECT_EQ(c.after_report + tail, run.out.substr(entries));
    }
}

}  // namespace
