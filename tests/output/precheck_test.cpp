/*
 * Runs entry_supported over a table of entry headers and checks its verdict, the message it adds
 * and where the archive stream stands afterwards. The fixture opens an archive, the test fills the
 * shared entry_header and run_settings, and the call reads them from there.
 */
#include "output/precheck.h"

#include <gtest/gtest.h>

#include "decode/decode_fixture.h"
#include "runtime/cp437.h"

using PrecheckTest = EntryFixture;

TEST_F(PrecheckTest, RefusesInOrderAndSkipsTheData) {
    struct Case {
        const char* name;
        int min_version, method, file_type;
        bool garbled, password;
        const char* reason;  // null: accepted
    };
    // The refused rows carry further faults on purpose, so the one message shows the order:
    // version, password, method, file type. Row two has method 9 and type 7 as well, yet only the
    // password is named.
    const Case cases[] = {
        {"version 6 before everything", 6, 9, 7, true, false, "Unbekannte Version: 6, "},
        {"garbled without a password", 5, 9, 7, true, false, "Datei ist Paßwort-geschützt, "},
        {"method 4", 5, 4, 7, true, true, "Unbekannte Methode: 4, "},
        {"a second main header", 1, 1, TYPE_MAIN, false, false, "Unbekannter Dateityp: 2, "},
        {"garbled with a password", 5, 3, TYPE_TEXT, true, true, nullptr},
        {"directory", 1, 0, TYPE_DIRECTORY, false, false, nullptr},
        {"volume label", 1, 0, TYPE_LABEL, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_archive(std::vector<uint8_t>(300, 1));
        entry_header.min_version = uint8_t(c.min_version);
        entry_header.method = uint8_t(c.method);
        entry_header.file_type = uint8_t(c.file_type);
        entry_header.entry_garbled = c.garbled;
        run_settings.garble = c.password;
        entry_header.packed_size = 300;
        std::strcpy(entry_header.entry_name, "DIR\\FILE.TXT");
        // Messages pile up over the cases, so only what this call adds is compared.
        std::size_t seen = messages().size();
        int verdict = entry_supported();
        std::string said = messages().substr(seen);
        if (c.reason) {
            EXPECT_EQ(-1, verdict);
            EXPECT_EQ(utf8_to_cp437(c.reason) + utf8_to_cp437("Überspringe DIR\\FILE.TXT\n"), said);
            // A refusal moves past all 300 packed bytes; an accepted entry leaves them unread.
            EXPECT_EQ(data_start + 300, stream_tell(run_state.arc_file));
        } else {
            EXPECT_EQ(0, verdict);
            EXPECT_EQ("", said);
            EXPECT_EQ(data_start, stream_tell(run_state.arc_file));
        }
        EXPECT_EQ(0, run_state.error_count);
        close_stream_var(run_state.arc_file);
    }
}
