#pragma once
// The close of a small file just extracted, done on the worker thread
// (host/worker.h): its last bytes written, its time and mode set and its
// descriptor closed, while the main thread goes on with the next file.
//
// Every host call that could see such a file, that changes the file
// system or that writes data (the gate, fs/host_calls.h), and whatever
// shows what the run has reported so far, first waits for the closes
// handed over (settle_late_closes): a failure is met in the order in which
// the program would have met it closing the file itself, and the
// extraction's hook redoes that close from the step that failed, as if it
// had never been handed over.
#include <cstddef>
#include <cstdint>

#include "fs/file_services.h"

struct Stream;

inline constexpr unsigned LATE_SLOTS = 8;
// A job holds the last bytes of its file, this many at most, in its piece
// of a room that the extraction lends: the tail of its shared output
// buffer, which large files fill anyway (a room of its own took the stub's
// peak memory past 1 MiB on a corpus of 7,390 files).
inline constexpr std::size_t LATE_JOB_BYTES = 8192;
inline constexpr std::size_t LATE_ROOM_BYTES = LATE_SLOTS * LATE_JOB_BYTES;

// All zero to begin with, so that a table of them costs the stubs no bytes.
struct LateClose {
    Stream* stream;   // pending bytes, position and descriptor as they stood
    char name[512];   // the file's DOS path
    FileTime time;    // the time it takes
    int attributes;   // DOS attributes, or -1
    int permissions;  // POSIX permission bits, or -1
    unsigned slot;    // 0..LATE_SLOTS-1, as close_later returned it
};

// The step of a close that failed on the worker. The job's stream holds
// what is still to do: its pending bytes when the write failed; none when
// the dating failed; for a failed close its descriptor is gone (-1).
enum class LateStep { write, date, close };

// Takes over the close of `s`: a plain file that this run created, whose
// pending bytes are few; `name` is shorter than LateClose::name. -1 when it does not (the caller
// closes the file itself), else the job's slot.
int close_later(Stream* s, const char* name, const FileTime& time, int attributes, int permissions);
// Lends the room for the jobs' bytes (LATE_ROOM_BYTES); until then no close
// is taken over. Whoever writes into the room again takes it back first
// (take_back_late_room).
void lend_late_room(uint8_t* room);
// Whether a close handed over is not yet taken back.
bool late_closes_out();
// Waits for every close handed over, and hands each one that failed to
// late_close_failed. Nothing to do when none is out.
void settle_late_closes();
// What the run has reported so far shows, and the run ends, only once the
// closes handed over before are done: a failed one cuts the report back to
// where its file's line stood, and its own end comes first.
inline void settle_before_report() {
    settle_late_closes();
}
// The lent room back for its lender: the bytes of the closes in it are
// written first.
inline void take_back_late_room() {
    settle_late_closes();
}
// Installed by the extraction: redoes the close of `job` from `step`;
// it may end the run. Without it no close is taken over.
extern void (*late_close_failed)(const LateClose& job, LateStep step);
// The run ends while closes are out (a failed one ended it): the files
// that the worker has not closed lose their bytes and are deleted, as they
// would never have been made.
void drop_late_closes();
