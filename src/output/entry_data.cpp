#include "output/entry_data.h"

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "fs/stream.h"
#include "host/clock.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "output/output_writer.h"
#include "report/progress.h"
#include "run/run_state.h"

static_assert(OUTPUT_BUFFER_SIZE >= SINK_BUFFER_SIZE, "the stored copy reads into it");

namespace {
std::size_t to_output(void*, const uint8_t* bytes, std::size_t n) {
    return put_output(bytes, n);
}
uint8_t* output_room(void*, uint64_t reach) {
    return output_buffer(reach);
}
void to_progress(void*, uint64_t done) {
    show_progress(done);
}
}  // namespace

DecodeIo current_entry_io() {
    const EntryHeader& h = entry_header;
    DecodeIo io;
    io.in = run_state.arc_file;
    io.packed_size = h.packed_size;
    io.original_size = h.original_size;
    io.password = h.entry_garbled ? run_settings.password : nullptr;
    io.garble_modifier = h.garble_modifier;
    io.report = run_state.msg_stream;
    io.show_memory = debug_letter('v');
    io.sink = to_output;
    io.sink_buffer = output_room;
    io.sink_position = run_state.out_file ? stream_tell(run_state.out_file) : 0;
    io.progress = to_progress;
    return io;
}

bool decode_current_entry(DecodeIo& io) {
    EntryHeader& h = entry_header;
    progress_total = h.original_size;
    crc_register = 0xFFFFFFFF;
    bool timed = debug_letter('t');
    int32_t t0 = timed ? tick_clock() : 0;
    bool whole = true;
    if (h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT) {
        Decoded verdict = decode_entry(io, h.method);
        h.packed_size = io.packed_size;
        if (verdict == Decoded::write_failed) output_failed();
        if (verdict == Decoded::read_failed) report_fatal(fatal::cannot_read);
        whole = verdict != Decoded::used_up;
    }
    show_progress(h.original_size);
    if (h.packed_size != 0) skip_entry_data();
    if (timed) stream_printf(run_state.msg_stream, "%6ld Ticks, ", long(tick_clock() - t0));
    return whole;
}
