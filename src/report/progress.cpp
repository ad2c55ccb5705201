#include "report/progress.h"

#include "cmdline/run_settings.h"
#include "fs/stream.h"
#include "host/run_end.h"
#include "report/listing.h"
#include "run/run_state.h"

uint64_t progress_total = 0;

namespace {
constexpr int64_t PROGRESS_STEP = 20480;
// Far enough below 0 that the first count after the start is always shown.
constexpr int64_t NOT_SHOWN = -2000000;
constexpr char BACK5[] = "\b\b\b\b\b";
constexpr char BACK10[] = "\b\b\b\b\b\b\b\b\b\b";

int64_t last_shown = NOT_SHOWN;
}  // namespace

void show_progress(uint64_t done) {
    poll_console();
    show_progress_figure(done);
}

void show_progress_figure(uint64_t done) {
    int mode = run_settings.progress_mode;
    if (mode != 0 && mode != 2) return;
    Stream* out = run_state.msg_stream;
    if (done == 0) last_shown = NOT_SHOWN;
    if (progress_total > uint64_t(INT32_MAX)) {
        // Entries of 2 GiB and more, whose 32-bit size would read as
        // negative: a byte count, in full.
        if (done == 0) stream_printf(out, "          %s", BACK10);
        stream_printf(out, "%10llu%s", static_cast<unsigned long long>(done), BACK10);
        return;
    }
    if (mode == 2) return;
    if (done == 0) {
        stream_printf(out, "     %s", BACK5);
        stream_printf(out, "   0%%%s", BACK5);
        return;
    }
    if (int64_t(done) < last_shown + PROGRESS_STEP) return;
    last_shown = int64_t(done);
    int percent = size_ratio(done, progress_total) / 10;
    stream_printf(out, "%4d%%%s", percent, BACK5);
}
