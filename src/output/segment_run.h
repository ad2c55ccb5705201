#pragma once
// An entry packed in independent segments, decoded on the decoding workers
// (host/worker.h) at once: each takes the next segment, reads its packed
// bytes from the archive file, decodes it with a decoder of its own, writes
// its bytes where they belong in the output file and checks its CRC
// against the index. The main thread waits for the segments in order and
// hands on the progress counts of each as the entry's decoder would have
// shown them. Anything that goes wrong stops the workers; the caller then
// decodes the entry as a whole, which gives what that gives.
#include <cstdint>

#include "archive/segment_index.h"

struct SegmentRun {
    const SegmentIndex* index = nullptr;
    int archive_fd = -1;
    int64_t data_at = 0;  // the packed data's first byte in the archive file
    uint64_t packed_size = 0;
    uint64_t original_size = 0;
    int out_fd = -1;     // -1: no file (the test): the CRCs alone
    int64_t out_at = 0;  // where the entry's first byte goes in it
    // Each count that the entry's decoder would have handed its progress,
    // in order, 0 first; called on the main thread, never with a break
    // pending.
    void (*progress)(uint64_t done) = nullptr;
    // What came of it: the entry's CRC-32 (complemented) when every segment
    // was right; the counts handed to progress in any case.
    uint32_t crc = 0;
    unsigned counts_shown = 0;
};

// Segments of at most 2^20 bytes; an index of larger ones is not for us.
inline constexpr unsigned SEGMENT_RUN_LOG2_MAX = 20;

// 1: every segment decoded, written and right. 0: nothing was done (no
// workers here). -1: a segment was wrong, a read or a write failed, or a
// break came: the workers have stopped, and what they wrote is still there.
int run_segments(SegmentRun& r);

// Small entries decoded ahead: while the main thread writes one entry, the
// workers decode the entries behind it into memory, which the main thread
// then writes as though it had decoded them itself. The entries are handed
// out one by one in the archive's order and taken in that order; the
// workers keep at them while an entry's segments are out too, after those.
inline constexpr uint64_t AHEAD_ENTRY_MAX = uint64_t(1) << 20;
inline constexpr std::size_t AHEAD_ROOM = std::size_t(1) << 20;  // the bytes of all handed out
inline constexpr unsigned AHEAD_ENTRIES = 64;                    // and their number

// Where an entry's packed data is and what the header says of it.
struct AheadEntry {
    int fd = 0;  // the archive file (0 here, so that a table of them takes no bytes of the stub)
    int64_t data_at = 0;
    uint64_t packed_size = 0;
    uint64_t original_size = 0;
    uint32_t crc = 0;
    bool operator==(const AheadEntry&) const = default;
};
// What came of one: its bytes, and the counts that the entry's decoder
// hands its progress after the 0 of its start, one before each window of
// WINDOW_SIZE bytes that it writes.
struct AheadBytes {
    const uint8_t* bytes;
    const uint64_t* counts;
    unsigned count_n;
};

// Whether there are workers to decode ahead (started at the first call).
bool ahead_possible();
// Hands `e` out behind the entries handed out before; false when there is
// no room for it (or no workers), which the entries taken in make. The
// workers are told of what was added at ahead_hand_out(). `packed`: its
// packed bytes, where the caller has them at hand, copied into the room,
// so that no worker reads them; nullptr: a worker reads them by position.
bool ahead_add(const AheadEntry& e, const uint8_t* packed = nullptr);
void ahead_hand_out();
// Whether so few entries or bytes are handed out that more should be: a
// few at a time, so that telling the workers costs little.
bool ahead_wants_more();
// True when `e` was handed out: the entries before it are dropped, and
// ahead_wait() waits for it.
bool ahead_find(const AheadEntry& e);
// The entry found: 1 when its bytes came out right (then `*out` holds them
// until the next ahead_find); 0 when they did not or a break came first;
// -1 when no worker had begun it, and now none will. The caller decodes it
// itself but for 1.
int ahead_wait(AheadBytes* out);
// Drops everything handed out, once the workers are off it.
void ahead_drop();
