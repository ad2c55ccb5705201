// The header scan and reader over an arbitrary file: the executable image
// skipped, the main header found and read, then entry header after entry
// header with their packed data passed over, as the archive processing
// walks one volume.
//
// Input: one byte of settings, then the file.
//   bits 0-1  repair mode (3 counts as 0)
//   bits 2-3  archive buffer: the stream's default, 1, 512 or 4096 bytes
//   bit 4     a volume after the first: no image, the scan starts at 0
#include <cstring>

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "fs/file_services.h"
#include "fuzz_harness.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "run/run_state.h"

namespace {

constexpr std::size_t BUFFER_SIZES[] = {0, 1, 512, 4096};

void walk_volume(Stream* arc, bool first_volume) {
    const char* name = run_state.archive_name;
    if (first_volume) skip_exe_image(arc);
    int64_t origin = stream_tell(arc);
    if (find_header(false, arc) < 0) report_fatal(fatal::not_an_archive, name);
    require(stream_tell(arc) >= origin, "the scan moved back before its start");
    read_header(true, arc, name);
    while (true) {
        int64_t before = stream_tell(arc);
        if (read_header(false, arc, name) == 0) break;
        // A header read takes at least its signature, size, fixed part, CRC
        // and closing word, so the walk always ends.
        require(stream_tell(arc) > before, "an entry header did not move the stream");
        require(std::strlen(entry_header.entry_name) < sizeof entry_header.entry_name,
                "entry name without its terminator");
        require(std::strlen(entry_header.comment_buffer) < sizeof entry_header.comment_buffer,
                "comment without its terminator");
        const PosixRecord& r = entry_header.posix;
        require(!r.present || (r.permissions <= 0777 && r.extras.nanoseconds < 1000000000 &&
                               std::strlen(r.host_name) < sizeof r.host_name),
                "an extension record out of its bounds");
        skip_entry_data();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    start_harness();
    reset_for_input();
    uint8_t settings = data[0];
    run_settings.repair_mode = int16_t((settings & 3) == 3 ? 0 : settings & 3);
    std::strcpy(run_state.archive_name, "C:\\SETUP.EXE");
    Stream* arc = memory_stream(data + 1, size - 1);
    std::size_t buffer = BUFFER_SIZES[(settings >> 2) & 3];
    if (buffer) stream_set_buffer(arc, buffer);
    run_state.arc_file = arc;
    bool first_volume = !(settings & 0x10);
    run_to_end([&] { walk_volume(arc, first_volume); });
    close_stream(arc);
    run_state.arc_file = nullptr;
    return 0;
}
