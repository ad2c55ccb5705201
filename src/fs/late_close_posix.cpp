#include "fs/late_close.h"

#include <cstring>

#include "fs/file_services.h"
#include "fs/file_services_faces.h"
#include "fs/stream.h"
#include "host/run_end.h"
#include "host/worker.h"

void (*late_close_failed)(const LateClose& job, LateStep step) = nullptr;

namespace {

// A file's last bytes go with it, into its piece of the lent room: the
// stream's buffer (the shared output buffer, or its own) is free at once.
// A file with more pending is closed the usual way.
uint8_t* room = nullptr;

// What the worker does for a job, and how it went.
struct Job {
    LateClose close;
    int fd;
    uint32_t size;
    int64_t position;
    int64_t seconds;  // the time as the host's, made on the main thread
    uint32_t nanoseconds;
    int failed;      // 0, or 1 + the LateStep that failed
    uint8_t* bytes;  // its piece of the room
};

// Jobs go round the slots in order: job n is jobs[n % LATE_SLOTS]. The main
// thread hands them over (`handed`) and takes them back (`taken`, its own);
// the worker counts those it has done in `done`, and stops at a failure
// until the main thread has dealt with it (`stopped`).
Job jobs[LATE_SLOTS];
uint32_t handed = 0;
uint32_t done = 0;
uint32_t stopped = 0;
uint32_t taken = 0;
// The worker sleeps on `bell`, which the main thread rings when there is
// work; the main thread sleeps on `done` when it waits, till `done` reaches
// `main_wants` or the worker stops.
uint32_t bell = 0;
uint32_t worker_asleep = 0;
uint32_t main_waits = 0;
uint32_t main_wants = 0;

// The worker is woken once this many jobs wait for it, so that each of
// its sleeps and wakes (two system calls) serves several files.
constexpr uint32_t BATCH = 2;

enum WorkerState { not_started, running, unavailable };
WorkerState worker = not_started;
bool settling = false;

// 0, or the failed step + 1.
int run_job(Job& j) {
    for (uint32_t at = 0; at < j.size;) {
        // No signal reaches the worker to cut a call short.
        long put = worker_pwrite(j.fd, j.bytes + at, j.size - at, j.position + at);
        if (put <= 0) return 1 + int(LateStep::write);
        at += uint32_t(put);
    }
    unsigned mode = 0;
    if (worker_file_mode(j.fd, &mode) != 0 || worker_set_mtime(j.fd, j.seconds, j.nanoseconds) != 0)
        return 1 + int(LateStep::date);
    if (j.close.attributes >= 0 || j.close.permissions >= 0) {
        unsigned new_mode = dated_file_mode(mode, j.close.attributes, j.close.permissions);
        if (new_mode != (mode & 07777) && worker_chmod(j.fd, new_mode) != 0)
            return 1 + int(LateStep::date);
    }
    return worker_close(j.fd) != 0 ? 1 + int(LateStep::close) : 0;
}

void worker_loop() {
    for (;;) {
        uint32_t ring = load_word(&bell);
        uint32_t next = load_word(&done);
        if (next == load_word(&handed) || load_word(&stopped)) {
            store_word(&worker_asleep, 1);
            if (load_word(&bell) == ring) wait_word(&bell, ring);
            store_word(&worker_asleep, 0);
            continue;
        }
        Job& j = jobs[next % LATE_SLOTS];
        j.failed = run_job(j);
        if (j.failed) store_word(&stopped, 1);
        store_word(&done, next + 1);
        if (load_word(&main_waits) && (j.failed || next + 1 == load_word(&main_wants)))
            wake_word(&done);
    }
}

void ring_worker() {
    add_word(&bell, 1);
    if (load_word(&worker_asleep)) wake_word(&bell);
}

// Until the worker has done job `want` - 1, or stopped at a failure.
void wait_done(uint32_t want) {
    if (int32_t(load_word(&done) - want) >= 0 || load_word(&stopped)) return;
    ring_worker();
    store_word(&main_wants, want);
    for (uint32_t d; int32_t((d = load_word(&done)) - want) < 0 && !load_word(&stopped);) {
        store_word(&main_waits, 1);
        if (load_word(&done) == d && !load_word(&stopped)) wait_word(&done, d);
        store_word(&main_waits, 0);
    }
}

// The oldest job not taken back, once done, well or not.
Job& wait_oldest() {
    wait_done(taken + 1);
    return jobs[taken % LATE_SLOTS];
}

// Takes the oldest job back once done: done well, its stream goes; failed,
// the extraction redoes it, the worker stopped meanwhile, so that the
// closes after it wait as they would have.
void take_back() {
    Job& j = wait_oldest();
    ++taken;
    Stream* s = j.close.stream;
    if (j.failed) {
        auto step = LateStep(j.failed - 1);
        // Written: nothing is pending any more.
        if (step != LateStep::write) {
            s->buffer_pos += s->next - s->buffer;
            s->next = s->buffer;
        }
        if (step == LateStep::close) s->fd = -1;
        late_close_failed(j.close, step);
        store_word(&stopped, 0);
    } else {
        stream_forget(s);
    }
}

}  // namespace

int close_later(Stream* s, const char* name, const FileTime& time, int attributes,
                int permissions) {
    if (!late_close_failed || settling || s->failed || (!s->writing && s->next != s->end) ||
        (s->flags & (STREAM_FRESH | STREAM_PLAIN_FILE)) != (STREAM_FRESH | STREAM_PLAIN_FILE))
        return -1;
    std::size_t size = s->writing ? std::size_t(s->next - s->buffer) : 0;
    if (!room || size > LATE_JOB_BYTES) return -1;
    if (worker == not_started) {
        dated_file_mode(0, -1, 0);  // reads the umask once, on this thread
        worker = start_worker(worker_loop) ? running : unavailable;
    }
    if (worker != running) return -1;
    uint32_t n = handed;
    Job& j = jobs[n % LATE_SLOTS];
    if (n - taken == LATE_SLOTS) {
        // Half of them at a time, so that the worker wakes this thread once
        // for several files when it is the slower one.
        wait_done(taken + LATE_SLOTS / 2);
        // A failed close is redone when the closes are settled, with the
        // stream of this file still the one being written.
        while (taken != load_word(&done) && !jobs[taken % LATE_SLOTS].failed) take_back();
        if (n - taken == LATE_SLOTS) return -1;
    }
    j.close.stream = s;
    std::strcpy(j.close.name, name);  // as long as the file's name may be
    j.close.time = time;
    j.close.attributes = attributes;
    j.close.permissions = permissions;
    j.close.slot = n % LATE_SLOTS;
    j.fd = s->fd;
    j.size = uint32_t(size);
    j.position = s->buffer_pos;
    j.seconds = host_seconds(time, &j.nanoseconds);
    j.bytes = room + n % LATE_SLOTS * LATE_JOB_BYTES;
    std::memcpy(j.bytes, s->buffer, size);
    // The stream keeps its bytes pending in the job, for a redo.
    if (!(s->flags & STREAM_LENT_BUFFER)) far_free(s->buffer);
    s->flags |= STREAM_LENT_BUFFER;
    s->buffer = j.bytes;
    s->capacity = LATE_JOB_BYTES;
    s->next = j.bytes + size;
    s->writing = true;
    store_word(&handed, n + 1);
    if (n + 1 - load_word(&done) >= BATCH) ring_worker();
    return int(n % LATE_SLOTS);
}

void lend_late_room(uint8_t* lent) {
    room = lent;
}

bool late_closes_out() {
    return !settling && handed != taken;
}

void settle_late_closes() {
    if (!late_closes_out()) return;
    settling = true;
    while (taken != handed) take_back();
    settling = false;
}

void drop_late_closes() {
    if (handed == taken) return;
    settling = true;
    // Stopped at the failure that ended the run; else the worker finishes.
    wait_done(handed);
    for (; taken != handed; ++taken) {
        Job& j = jobs[taken % LATE_SLOTS];
        Stream* s = j.close.stream;
        bool ran = int32_t(load_word(&done) - taken) > 0;
        if (ran && !j.failed) {
            stream_forget(s);  // closed whole: it stays
            continue;
        }
        if (ran && LateStep(j.failed - 1) == LateStep::close) s->fd = -1;
        discard_output(s, j.close.name, 0);
    }
    settling = false;
}
