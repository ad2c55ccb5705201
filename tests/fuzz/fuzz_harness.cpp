/*
 * Lets one process run input after input through the archive code. start_harness has to come
 * first, because it opens the null stream that reset_for_input then installs for each run.
 * memory_stream supplies the archive, and harness_failure aborts, which libFuzzer records as a
 * crash.
 */
#include "fuzz_harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "decode/huffman.h"
#include "frame/fatal.h"
#include "frame/startup.h"
#include "fs/file_services.h"
#include "run/run_state.h"

namespace {

Stream* null_stream = nullptr;

// The throw unwinds the code being run, so its locals are destroyed, but globals keep their values
// until reset_for_input.
void throw_fatal_end(int status) {
    throw FatalEnd{status};
}

// Five seconds per garbled bad table would stop the fuzzer in its tracks.
void no_pause(unsigned) {}

}  // namespace

void start_harness() {
    static bool started = false;
    if (started) return;
    started = true;
    init_std_streams();
    build_crc_table();
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) harness_failure("cannot open /dev/null");
    null_stream = stream_adopt(fd, STREAM_WRITE, "NUL");
    exit_hooks.end_process = throw_fatal_end;
    bad_table_pause = no_pause;
}

void reset_for_input() {
    reset_run();
    run_state.msg_stream = null_stream;
    run_state.banner_shown = true;  // the banner would only add a write per input
    entry_header = {};
    scan_state = {};
}

Stream* memory_stream(const uint8_t* data, std::size_t size) {
    int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0) harness_failure("memfd_create failed");
    std::size_t done = 0;
    // write may take fewer bytes than asked, so go on from done; with size 0 the file stays empty.
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) harness_failure("cannot fill the memory file");
        done += std::size_t(n);
    }
    // The writes left the shared file offset at size, where a read would meet end of file.
    lseek(fd, 0, SEEK_SET);
    return stream_adopt(fd, STREAM_READ, "ARCHIVE.EXE");
}

void harness_failure(const char* what) {
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}
