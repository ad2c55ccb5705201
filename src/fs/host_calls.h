#pragma once
// The gate of the host calls that the streams and the file services make.
// Each face routes them through one table of its own (host_calls_posix.h,
// host_calls_win32.h), which starts with the host's calls and which tests
// swap to fake a full disk, a read error or a call cut short by a signal.
//
// The gate keeps the rule of the closes done on the worker
// (fs/late_close.h): a call that writes data, changes the file system or
// looks at a file that this run may have made settles them first, so that
// their bytes take their room on the disk before anything else does, and
// whatever sees such a file sees it closed and dated. Reads of an open file
// settle nothing: a file handed over is no stream's any more; nor
// does the exclusive creation of a new file, which no close can touch, nor
// the lookups of names and directories (fs/dos_path.h, fs/beneath.h), which
// only ask what is there; a place found for a file call is found after the
// closes (find_place). Outside the gate stay the worker's own calls
// (host/worker.h), the console's keys and the messages written straight to
// standard output.
#include <cstddef>
#include <cstdint>

#include "fs/host_services.h"

// The streams' reads and writes, the same on every host (host/descriptor.h).
// Their seeks, sizes and closes go straight to the host: they settle
// nothing, and no test fakes them.
std::ptrdiff_t gate_read(int fd, void* data, std::size_t n);         // settles nothing
std::ptrdiff_t gate_write(int fd, const void* data, std::size_t n);  // settles
// The space of the file system that holds `host` (fs/host_services.h);
// settles, for the space that the closes take.
int gate_disk_space(const char* host, DiskSpace* space);
// Settles the closes, as a write does, and says whether the streams' reads
// and writes are the host's own: only then may the decoding workers, whose
// positioned calls go around the gate (host/worker.h), read and write the
// files that the streams have open. A test that fakes a call then sees it
// made, on the main thread.
bool gate_lets_workers_in();
// The same question without the settling, for workers that only read.
bool gate_is_the_hosts();
