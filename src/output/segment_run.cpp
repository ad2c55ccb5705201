#include "output/segment_run.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/crc32.h"
#include "decode/decode_segment.h"
#include "decode/decoder.h"
#include "host/break_signal.h"
#include "host/worker.h"

namespace {
// The segments decoded and not yet taken in by the main thread: a worker
// takes segment i only once i - RING has been taken in, so that a slot is
// never written while it is read.
constexpr unsigned RING = 32;
static_assert(RING >= 2 * MAX_DECODING_WORKERS, "every worker finds a slot ahead");
// The counts of one segment: a window's worth of bytes at least between
// two, and one more for a segment that starts and ends inside a window.
constexpr unsigned COUNTS_MAX = (1u << SEGMENT_RUN_LOG2_MAX) / WINDOW_SIZE + 2;
// The counts a decoder handed its progress, as many as were handed: more
// than COUNTS_MAX make the decoding wrong, since they cannot be shown.
struct Counts {
    unsigned n = 0;
    uint64_t at[COUNTS_MAX] = {};
};
void note_count(Counts& c, uint64_t done) {
    if (c.n < COUNTS_MAX) c.at[c.n] = done;
    ++c.n;
}
// The entry's decoder takes the packed data up to two bytes past its last
// bit: bytes beyond those would be left over, a damaged entry.
bool takes_all_packed(uint64_t used_bits, uint64_t packed_size) {
    return (used_bits + 23) / 8 >= packed_size;
}

struct Slot {
    uint32_t done = 0;  // the segment's number + 1 once it is decoded
    bool right = false;
    uint32_t crc = 0;
    Counts counts;
};

// The entry whose segments are out. The main thread sets it up while no
// worker is inside (busy 0, open 0), and the workers only read it.
struct SegmentJob {
    uint32_t open = 0;      // 1: segments may be taken; 0 also ends the one at hand
    uint32_t next = 0;      // the next segment to take
    uint32_t busy = 0;      // workers looking at the job
    uint32_t consumed = 0;  // segments the main thread has taken in
    uint32_t count = 0;
    const SegmentRun* run = nullptr;
};

// The entries decoded ahead: sequence numbers from `next` to `published`
// are handed out and not yet taken; a worker takes one by moving `next`.
struct AheadQueue {
    uint32_t open = 0;  // 1: entries may be taken; 0 also ends the one at hand
    uint32_t next = 0;
    uint32_t published = 0;
    uint32_t busy = 0;  // workers looking at the queue
};

constinit SegmentJob job{};
constinit AheadQueue queue{};
// One more whenever work is handed out: a worker that found nothing to do
// sleeps on it, counted in `sleepers`, so that a hand-out with nobody
// asleep costs no call.
uint32_t work_word = 0;
uint32_t sleepers = 0;
constinit Slot ring[RING]{};
unsigned workers = 0;
bool workers_tried = false;

struct AheadItem {
    AheadEntry e;
    uint8_t* bytes = nullptr;
    uint8_t* packed = nullptr;  // its packed bytes behind `bytes`, if the main thread had them
    uint64_t room_at = 0;       // where its bytes begin in the room, counted on and on
    uint32_t done = 0;          // its sequence number + 1 once decoded
    bool right = false;
    Counts counts;
};
static_assert((AHEAD_ENTRIES & (AHEAD_ENTRIES - 1)) == 0, "sequence numbers wrap onto the items");
constinit AheadItem ahead[AHEAD_ENTRIES]{};
// The entry the main thread sleeps on, its sequence number + 1 (0: none):
// a worker wakes it only then, which saves a call for nearly every entry.
uint32_t ahead_waiting = 0;
uint8_t* ahead_room = nullptr;
// The main thread's side of the queue: the oldest entry still held (the
// one found last, or one handed out), and where the room's next free byte
// is. An entry's bytes never straddle the room's end.
uint32_t ahead_head = 0;
uint64_t room_tail = 0;
uint32_t found = 0;            // the entry ahead_find found
uint32_t handed_out = 0;       // the workers were told of the entries before this
uint64_t room_handed_out = 0;  // and of the room's bytes before this

// What each worker has of its own: its decoder, and a room where the
// bytes of its segment gather for one write. A write takes the file's lock
// and dates the file whatever its length: with 14 workers on one file,
// writes of a window's 26 KiB took 1.6 times as long per byte as writes of
// 64 KiB (ext4).
constexpr std::size_t HELD_BYTES = std::size_t(32) << 10;
struct WorkerRoom {
    Decoder decoder;
    uint8_t* held = nullptr;
};
// The workers' memory with the room of the entries ahead, beside the 0.5
// to 0.7 MiB that a run holds itself: the stub stays below 4 MiB.
static_assert(MAX_DECODING_WORKERS * (SEGMENT_DECODER_BYTES + HELD_BYTES + DECODING_STACK_BYTES) +
                      AHEAD_ROOM <=
                  std::size_t(3328) * 1024,
              "the workers and the entries ahead fit their share of memory");

// What one worker's segment goes through: its slot, where the bytes held
// go, its CRC register.
struct Task {
    Slot* slot;
    int64_t at;
    uint32_t crc;
    uint8_t* held;
    std::size_t held_n;
};

std::size_t read_packed_span(int fd, int64_t data_at, uint64_t packed_size, uint8_t* into,
                             std::size_t n, uint64_t at) {
    if (at >= packed_size) return 0;
    if (n > packed_size - at) n = std::size_t(packed_size - at);
    std::size_t got = 0;
    while (got < n) {
        long k = worker_pread(fd, into + got, n - got, data_at + int64_t(at + got));
        if (k <= 0) break;
        got += std::size_t(k);
    }
    return got;
}

std::size_t read_packed(void*, uint8_t* into, std::size_t n, uint64_t at) {
    const SegmentRun& r = *job.run;
    return read_packed_span(r.archive_fd, r.data_at, r.packed_size, into, n, at);
}

bool write_held(Task& t) {
    int fd = job.run->out_fd;
    for (std::size_t put = 0; put < t.held_n;) {
        long k = worker_pwrite(fd, t.held + put, t.held_n - put, t.at + int64_t(put));
        if (k <= 0) return false;
        put += std::size_t(k);
    }
    t.at += int64_t(t.held_n);
    t.held_n = 0;
    return true;
}

std::size_t to_file(void* to, const uint8_t* bytes, std::size_t n) {
    Task& t = *static_cast<Task*>(to);
    if (!load_word(&job.open)) return 0;
    t.crc = crc32_continue(t.crc, bytes, n);
    if (job.run->out_fd < 0) return n;
    for (std::size_t k = 0; k < n;) {
        std::size_t m = n - k < HELD_BYTES - t.held_n ? n - k : HELD_BYTES - t.held_n;
        std::memcpy(t.held + t.held_n, bytes + k, m);
        t.held_n += m;
        k += m;
        if (t.held_n == HELD_BYTES && !write_held(t)) return 0;
    }
    return n;
}

void to_counts(void* to, uint64_t done) {
    note_count(static_cast<Task*>(to)->slot->counts, done);
}

void decode_one(WorkerRoom& w, uint32_t i) {
    const SegmentRun& r = *job.run;
    const SegmentIndex& x = *r.index;
    Slot& slot = ring[i % RING];
    slot.counts.n = 0;
    uint64_t at = uint64_t(i) << x.log2_size;
    bool last = i + 1 == x.count;
    Task t{&slot, r.out_at + int64_t(at), 0xFFFFFFFF, w.held, 0};
    Segment s;
    s.read = read_packed;
    s.first_bit = x.spans[i].first_bit;
    s.end_bit = last ? r.packed_size * 8 : x.spans[i + 1].first_bit;
    s.next_follows = !last;
    s.original_size = uint32_t(last ? r.original_size - at : uint64_t(1) << x.log2_size);
    s.sink = to_file;
    s.to = &t;
    s.at_byte = at;
    s.progress = to_counts;
    uint64_t used = 0;
    s.end_bit_used = &used;
    Decoded verdict = decode_segment(w.decoder, s);
    bool written = verdict != Decoded::ok || t.held_n == 0 || write_held(t);
    slot.crc = ~t.crc;
    slot.right = verdict == Decoded::ok && written && slot.counts.n <= COUNTS_MAX &&
                 slot.crc == x.spans[i].crc && (!last || takes_all_packed(used, r.packed_size));
    store_word(&slot.done, i + 1);
    wake_word(&slot.done);
}

// An entry decoded ahead into its room, as the decoder of entries decodes
// it: from its first bit, its windows from its first byte.
struct AheadSink {
    AheadItem* item;
    std::size_t made;
};
std::size_t read_entry(void* from, uint8_t* into, std::size_t n, uint64_t at) {
    const AheadItem& a = *static_cast<AheadItem*>(from);
    const AheadEntry& e = a.e;
    if (!a.packed) return read_packed_span(e.fd, e.data_at, e.packed_size, into, n, at);
    if (at >= e.packed_size) return 0;
    if (n > e.packed_size - at) n = std::size_t(e.packed_size - at);
    std::memcpy(into, a.packed + at, n);
    return n;
}
std::size_t to_memory(void* to, const uint8_t* bytes, std::size_t n) {
    AheadSink& k = *static_cast<AheadSink*>(to);
    if (!load_word(&queue.open)) return 0;
    std::memcpy(k.item->bytes + k.made, bytes, n);
    k.made += n;
    return n;
}
void to_ahead_counts(void* to, uint64_t done) {
    note_count(static_cast<AheadSink*>(to)->item->counts, done);
}

void decode_ahead(Decoder& d, uint32_t seq) {
    AheadItem& a = ahead[seq % AHEAD_ENTRIES];
    a.counts.n = 0;
    AheadSink k{&a, 0};
    Segment s;
    s.read = read_entry;
    s.from = &a;
    s.first_bit = 0;
    s.end_bit = a.e.packed_size * 8;
    s.original_size = uint32_t(a.e.original_size);
    s.sink = to_memory;
    s.to = &k;
    s.progress = to_ahead_counts;
    uint64_t used = 0;
    s.end_bit_used = &used;
    Decoded verdict = decode_segment(d, s);
    a.right = verdict == Decoded::ok && a.counts.n <= COUNTS_MAX &&
              crc32_of(a.bytes, std::size_t(a.e.original_size)) == a.e.crc &&
              takes_all_packed(used, a.e.packed_size);
    store_word(&a.done, seq + 1);
    if (load_word(&ahead_waiting) == seq + 1) wake_word(&a.done);
}

// A worker off the job or the queue: the main thread, once it has closed
// one, waits for its `busy` to come to 0, and only then is woken.
void leave(uint32_t* busy, const uint32_t* open) {
    if (take_word(busy, uint32_t(-1)) == 1 && !load_word(open)) wake_word(busy);
}

// The next segment of the entry whose segments are out, unless it would
// take a slot not yet taken in.
bool try_segment(WorkerRoom& w) {
    // Nothing out, the common case: no count taken, so no wake either.
    if (!load_word(&job.open)) return false;
    add_word(&job.busy, 1);
    bool did = false;
    if (load_word(&job.open)) {
        uint32_t i = load_word(&job.next);
        if (i < job.count && i < load_word(&job.consumed) + RING &&
            swap_word(&job.next, i, i + 1)) {
            decode_one(w, i);
            did = true;
        }
    }
    leave(&job.busy, &job.open);
    return did;
}

bool try_ahead(Decoder& d) {
    add_word(&queue.busy, 1);
    bool did = false;
    if (load_word(&queue.open)) {
        uint32_t n = load_word(&queue.next);
        if (n != load_word(&queue.published) && swap_word(&queue.next, n, n + 1)) {
            decode_ahead(d, n);
            did = true;
        }
    }
    leave(&queue.busy, &queue.open);
    return did;
}

// The segments first, for the main thread waits for them; the entries
// ahead when there are none to take.
void work(void* arg) {
    WorkerRoom& room = *static_cast<WorkerRoom*>(arg);
    for (;;) {
        uint32_t w = load_word(&work_word);
        if (try_segment(room) || try_ahead(room.decoder)) continue;
        add_word(&sleepers, 1);
        if (load_word(&work_word) == w) wait_word(&work_word, w);
        add_word(&sleepers, uint32_t(-1));
    }
}

// Tells the workers that there are `n` new things to do: a sleeper that
// counted itself in before this reads the new word, or is woken.
void hand_out_work(unsigned n) {
    add_word(&work_word, 1);
    if (load_word(&sleepers) != 0) wake_some(&work_word, n);
}

// Closes a job or the queue and waits until no worker looks at it.
void close_to_workers(uint32_t* open, uint32_t* busy) {
    store_word(open, 0);
    for (uint32_t b; (b = load_word(busy)) != 0;) wait_word(busy, b);
}

// Once, at the first entry that has segments: a decoder each, made on the
// main thread, which is the one that allocates, and made then, so that a
// run without segments keeps to its own memory, in address space too.
bool start_workers() {
    if (workers_tried) return workers > 0;
    workers_tried = true;
    unsigned limit = decoding_worker_limit();
    for (unsigned k = 0; k < limit; ++k) {
        void* room = std::malloc(sizeof(WorkerRoom));
        if (!room) break;
        WorkerRoom* w = new (room) WorkerRoom;
        w->held = static_cast<uint8_t*>(std::malloc(HELD_BYTES));
        if (!w->held || !keep_segment_buffers(w->decoder)) {
            std::free(w->held);
            std::free(room);
            break;
        }
        if (!start_decoding_worker(k, work, w)) {
            release_segment_buffers(w->decoder);
            std::free(w->held);
            std::free(room);
            break;
        }
        ++workers;
    }
    if (workers > 0) store_word(&queue.open, 1);
    return workers > 0;
}

// Waits until entry `seq` is decoded; false when a break came first and
// `break_ends` says to stop at one.
bool wait_for(uint32_t seq, bool break_ends) {
    AheadItem& a = ahead[seq % AHEAD_ENTRIES];
    store_word(&ahead_waiting, seq + 1);
    bool done = true;
    for (uint32_t v; (v = load_word(&a.done)) != seq + 1;) {
        if (break_ends && break_came()) {
            done = false;
            break;
        }
        wait_word(&a.done, v);
    }
    store_word(&ahead_waiting, 0);
    return done;
}

// Lets go of the entries before `seq`. One that no worker has taken yet
// the main thread takes itself, and drops; one taken may still be being
// written, so its room is given back once it is done.
void release_before(uint32_t seq) {
    for (; ahead_head != seq; ++ahead_head) {
        if (!swap_word(&queue.next, ahead_head, ahead_head + 1)) wait_for(ahead_head, false);
    }
}
}  // namespace

bool ahead_possible() {
    return !break_came() && start_workers();
}

bool ahead_add(const AheadEntry& e, const uint8_t* packed) {
    uint64_t packed_here = packed ? e.packed_size : 0;
    if (!ahead_possible() || e.original_size + packed_here > AHEAD_ROOM) return false;
    if (!ahead_room) ahead_room = static_cast<uint8_t*>(std::malloc(AHEAD_ROOM));
    if (!ahead_room) return false;
    uint32_t seq = queue.published;
    if (seq - ahead_head >= AHEAD_ENTRIES) return false;
    std::size_t size = std::size_t(e.original_size + packed_here);
    uint64_t at = room_tail;
    if (at % AHEAD_ROOM + size > AHEAD_ROOM) at += AHEAD_ROOM - at % AHEAD_ROOM;
    uint64_t held_from = seq == ahead_head ? at : ahead[ahead_head % AHEAD_ENTRIES].room_at;
    if (at + size - held_from > AHEAD_ROOM) return false;
    AheadItem& a = ahead[seq % AHEAD_ENTRIES];
    a.e = e;
    a.room_at = at;
    a.bytes = ahead_room + at % AHEAD_ROOM;
    a.packed = nullptr;
    if (packed) {
        a.packed = a.bytes + e.original_size;
        std::memcpy(a.packed, packed, std::size_t(packed_here));
    }
    room_tail = at + size;
    store_word(&queue.published, seq + 1);
    return true;
}

bool ahead_wants_more() {
    uint32_t held = queue.published - ahead_head;
    uint64_t bytes = held ? room_tail - ahead[ahead_head % AHEAD_ENTRIES].room_at : 0;
    return held <= AHEAD_ENTRIES / 2 && bytes <= AHEAD_ROOM / 2;
}

// A worker woken for each 64 KiB of entries handed out: one decodes them
// in a fraction of the time the main thread takes to write them, and a
// worker woken for nothing costs two calls (20,000 small files: 0.4 each).
constexpr uint64_t BYTES_PER_WAKE = 65536;

void ahead_hand_out() {
    if (workers > 0 && queue.published != handed_out)
        hand_out_work(unsigned((room_tail - room_handed_out) / BYTES_PER_WAKE) + 1);
    handed_out = queue.published;
    room_handed_out = room_tail;
}

bool ahead_find(const AheadEntry& e) {
    for (uint32_t seq = ahead_head; seq != queue.published; ++seq) {
        if (!(ahead[seq % AHEAD_ENTRIES].e == e)) continue;
        release_before(seq);
        found = seq;
        return true;
    }
    return false;
}

int ahead_wait(AheadBytes* out) {
    // Not yet begun: the main thread decodes it itself rather than wait.
    if (swap_word(&queue.next, found, found + 1)) {
        ahead_head = found + 1;
        return -1;
    }
    if (!wait_for(found, true)) return 0;
    AheadItem& a = ahead[found % AHEAD_ENTRIES];
    *out = {a.bytes, a.counts.at, a.counts.n};
    return a.right ? 1 : 0;
}

void ahead_drop() {
    if (workers == 0) return;
    close_to_workers(&queue.open, &queue.busy);
    // What no worker took is taken by none now.
    store_word(&queue.next, queue.published);
    ahead_head = queue.published;
    store_word(&queue.open, 1);
}

int run_segments(SegmentRun& r) {
    r.counts_shown = 0;
    if (r.index->log2_size > SEGMENT_RUN_LOG2_MAX || break_came() || !start_workers()) return 0;
    const SegmentIndex& x = *r.index;
    // No worker looks at the job: it was closed at the end of the last.
    job.run = &r;
    for (Slot& s : ring) s.done = 0;
    job.count = uint32_t(x.count);
    job.next = 0;
    job.consumed = 0;
    store_word(&job.open, 1);
    hand_out_work(job.count < RING ? job.count : RING);

    r.progress(0);
    r.counts_shown = 1;
    bool right = true;
    uint32_t crc = 0;
    // A break cuts a wait short (the workers hold every signal blocked);
    // it is left pending for the caller, who acts on it as ever.
    for (uint32_t i = 0; right && i < job.count; ++i) {
        Slot& slot = ring[i % RING];
        for (uint32_t v; right && (v = load_word(&slot.done)) != i + 1;) {
            if (break_came())
                right = false;
            else
                wait_word(&slot.done, v);
        }
        right = right && slot.right;
        for (unsigned k = 0; right && k < slot.counts.n; ++k) {
            if (break_came()) {
                right = false;
                break;
            }
            r.progress(slot.counts.at[k]);
            ++r.counts_shown;
        }
        if (!right) break;
        uint64_t bytes = i + 1 == job.count ? r.original_size - (uint64_t(i) << x.log2_size)
                                            : uint64_t(1) << x.log2_size;
        crc = i == 0 ? slot.crc : crc32_combine(crc, slot.crc, bytes);
        store_word(&job.consumed, i + 1);
        if (i + RING < job.count) hand_out_work(1);
    }
    close_to_workers(&job.open, &job.busy);
    r.crc = crc;
    return right ? 1 : -1;
}
