#include "decode/decode_entry.h"

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "decode/window.h"
#include "frame/fatal.h"
#include "frame/run_state.h"
#include "fs/stream.h"
#include "host/clock.h"
#include "report/progress.h"

std::size_t password_pos = 0;

bool decode_entry() {
    EntryHeader& h = entry_header;
    progress_total = int32_t(h.original_size);
    crc_register = 0xFFFFFFFF;
    bool timed = debug_letter('t');
    int32_t t0 = timed ? tick_clock() : 0;
    bool whole = true;
    if (h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT) {
        if (h.method == 0)
            copy_stored();
        else
            whole = decode_window() != Decoded::used_up;
    }
    show_progress(int32_t(h.original_size));
    if (h.packed_size != 0) skip_entry_data();
    if (timed) stream_printf(run_state.msg_stream, "%6ld Ticks, ", long(tick_clock() - t0));
    return whole;
}

// There is no near and far heap here: the figures are what a 64 KiB data
// area and 640 KiB of memory would have left beside the entry's buffers.
void show_memory() {
    if (!debug_letter('v')) return;
    unsigned near_free_bytes = 65535 - decode_memory.near_in_use;
    unsigned long far_free_bytes = 655360 - decode_memory.far_in_use;
    stream_printf(run_state.msg_stream, "(near=%5u, far=%6lu) ", near_free_bytes, far_free_bytes);
}
