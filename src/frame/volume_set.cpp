#include "frame/volume_set.h"

#include <cstdio>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "console/prompt.h"
#include "frame/archive_process.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/format.h"

namespace {

constexpr char YES_LETTER = 'J';  // of the yes word "JA"

// The next volume may come: false when the user declined it.
bool next_volume_wanted() {
    const RunSettings& s = run_settings;
    // On a removable drive yes_all alone still asks, because the diskette has to be changed first.
    if (s.yes_next_volume || (!volume_set.removable_drive && s.yes_all)) return true;
    // A first name ending in no digit leaves volume_number at 1, so the question shows 2.
    int shown = volume_set.volume_number + 1;
    if (volume_set.removable_drive)
        format_text(run_state.message_buffer, sizeof run_state.message_buffer,
                    "Diskette mit nächstem Volume (%d) einlegen. Taste \"%c\" wenn bereit: "_cp,
                    shown, YES_LETTER);
    else
        format_text(run_state.message_buffer, sizeof run_state.message_buffer,
                    "Nächstes Volume/Diskette bearbeiten (%d)? "_cp, shown);
    return ask_yes_no(0, run_state.message_buffer) != 0;
}

}  // namespace

void process_volume_set() {
    VolumeSet& set = volume_set;
    set = {};
    entry_header.comment_buffer[0] = 0;
    entry_header.archive_continues = false;
    entry_header.entry_continues = false;

    process_archive();
    // Determined after the first volume, because take_named_archive may have replaced archive_name
    // during it.
    set.removable_drive = is_removable_drive(run_state.archive_name) != 0;
    set.later_volume = true;
    // process_archive sets the flag before opening, so a volume that cannot be opened brings the
    // same question again.
    while (entry_header.archive_continues) {
        stream_putc(run_state.msg_stream, 7);
        if (!next_volume_wanted()) {
            count_error(1);
            break;
        }
        process_archive();
    }
    if (set.volume_number > 1) stream_putc(run_state.msg_stream, 7);

    if (set.split_file) {
        close_stream(set.split_file);
        set.split_file = nullptr;
        // Follows the close, which may still write buffered data and so change the file time.
        set_file_time(set.split_name, set.split_timestamp);
    }
    set.split_name[0] = 0;
}

int is_removable_drive(const char* path) {
    while (*path == ' ') ++path;
    // Any answer other than 1 counts as not removable.
    return media_is_removable(path) == 1 ? 1 : 0;
}
