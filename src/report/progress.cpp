#include "report/progress.h"

#include "cmdline/run_settings.h"
#include "fs/stream.h"
#include "host/run_end.h"
#include "report/listing.h"
#include "run/run_state.h"

int32_t progress_total = 0;

namespace {
constexpr int32_t PROGRESS_STEP = 20480;
// Far enough below 0 that the first count after the start is always shown.
constexpr int32_t NOT_SHOWN = -2000000;
constexpr char BACK5[] = "\b\b\b\b\b";
constexpr char BACK10[] = "\b\b\b\b\b\b\b\b\b\b";

int32_t last_shown = NOT_SHOWN;
}  // namespace

void show_progress(int32_t done) {
    poll_console();
    int mode = run_settings.progress_mode;
    if (mode != 0 && mode != 2) return;
    Stream* out = run_state.msg_stream;
    if (done == 0) last_shown = NOT_SHOWN;
    if (progress_total < 0) {
        // Entries of 2 GiB and more: a byte count, read as unsigned so that
        // it does not turn negative halfway.
        if (done == 0) stream_printf(out, "          %s", BACK10);
        stream_printf(out, "%10lu%s", static_cast<unsigned long>(uint32_t(done)), BACK10);
        return;
    }
    if (mode == 2) return;
    if (done == 0) {
        stream_printf(out, "     %s", BACK5);
        stream_printf(out, "   0%%%s", BACK5);
        return;
    }
    if (int64_t(done) < int64_t(last_shown) + PROGRESS_STEP) return;
    last_shown = done;
    int percent = ratio_thousandths(done, progress_total) / 10;
    stream_printf(out, "%4d%%%s", percent, BACK5);
}
