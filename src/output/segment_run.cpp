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

struct Slot {
    uint32_t done = 0;  // the segment's number + 1 once it is decoded
    bool right = false;
    uint32_t crc = 0;
    unsigned count_n = 0;
    uint64_t counts[COUNTS_MAX] = {};
};

// The words of the entry at hand. The main thread sets the job up while
// every worker waits for the next generation, and the workers only read it.
struct Job {
    uint32_t generation = 0;  // one more for each entry handed out
    uint32_t next = 0;        // the next segment to take
    uint32_t stop = 0;        // 1: take none, and end the one at hand
    uint32_t busy = 0;        // workers not yet done with the entry
    uint32_t consumed = 0;    // segments the main thread has taken in
    uint32_t count = 0;
    const SegmentRun* run = nullptr;
    bool ahead = false;  // the items are whole entries into memory (ahead[])
    int archive_fd = -1;
};

constinit Job job{};
constinit Slot ring[RING]{};
unsigned workers = 0;
bool workers_tried = false;
// Whether the workers may still be on the last batch of entries decoded
// ahead; written by the main thread only.
bool batch_out = false;

struct AheadItem {
    AheadEntry e;
    uint8_t* bytes = nullptr;
    uint32_t done = 0;  // 1 once decoded
    bool right = false;
    unsigned count_n = 0;
    uint64_t counts[COUNTS_MAX] = {};
};
constinit AheadItem ahead[AHEAD_ENTRIES]{};
uint8_t* ahead_room = nullptr;

// What one worker's segment goes through: its slot, where its next byte
// goes, its CRC register.
struct Task {
    Slot* slot;
    int64_t at;
    uint32_t crc;
    bool too_many_counts;
};

// Up to n bytes from byte `at` of packed data of `packed_size` bytes that
// begins at `data_at` in the archive file: how many there were.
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

std::size_t to_file(void* to, const uint8_t* bytes, std::size_t n) {
    Task& t = *static_cast<Task*>(to);
    if (load_word(&job.stop)) return 0;
    t.crc = crc32_continue(t.crc, bytes, n);
    const SegmentRun& r = *job.run;
    std::size_t put = r.out_fd < 0 ? n : 0;
    while (put < n) {
        long k = worker_pwrite(r.out_fd, bytes + put, n - put, t.at + int64_t(put));
        if (k <= 0) return put;
        put += std::size_t(k);
    }
    t.at += int64_t(n);
    return n;
}

void to_counts(void* to, uint64_t done) {
    Task& t = *static_cast<Task*>(to);
    Slot& s = *t.slot;
    if (s.count_n < COUNTS_MAX)
        s.counts[s.count_n++] = done;
    else
        t.too_many_counts = true;
}

void decode_one(Decoder& d, uint32_t i) {
    const SegmentRun& r = *job.run;
    const SegmentIndex& x = *r.index;
    Slot& slot = ring[i % RING];
    slot.count_n = 0;
    uint64_t at = uint64_t(i) << x.log2_size;
    bool last = i + 1 == x.count;
    Task t{&slot, r.out_at + int64_t(at), 0xFFFFFFFF, false};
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
    Decoded verdict = decode_segment(d, s);
    // The entry's decoder takes the packed data up to two bytes past its
    // last bit: bytes beyond those would be left over, a damaged entry.
    slot.crc = ~t.crc;
    slot.right = verdict == Decoded::ok && !t.too_many_counts && slot.crc == x.spans[i].crc &&
                 (!last || (used + 23) / 8 >= r.packed_size);
    store_word(&slot.done, i + 1);
    wake_word(&slot.done);
}

// An entry decoded ahead into its room, as the decoder of entries decodes
// it: from its first bit, its windows from its first byte.
struct AheadSink {
    AheadItem* item;
    std::size_t made;
    bool too_many_counts;
};
std::size_t read_entry(void* from, uint8_t* into, std::size_t n, uint64_t at) {
    const AheadEntry& e = static_cast<AheadItem*>(from)->e;
    return read_packed_span(job.archive_fd, e.data_at, e.packed_size, into, n, at);
}
std::size_t to_memory(void* to, const uint8_t* bytes, std::size_t n) {
    AheadSink& k = *static_cast<AheadSink*>(to);
    if (load_word(&job.stop)) return 0;
    std::memcpy(k.item->bytes + k.made, bytes, n);
    k.made += n;
    return n;
}
void to_ahead_counts(void* to, uint64_t done) {
    AheadSink& k = *static_cast<AheadSink*>(to);
    AheadItem& a = *k.item;
    if (a.count_n < COUNTS_MAX)
        a.counts[a.count_n++] = done;
    else
        k.too_many_counts = true;
}

void decode_ahead(Decoder& d, uint32_t i) {
    AheadItem& a = ahead[i];
    a.count_n = 0;
    AheadSink k{&a, 0, false};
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
    a.right = verdict == Decoded::ok && !k.too_many_counts &&
              crc32_of(a.bytes, std::size_t(a.e.original_size)) == a.e.crc &&
              (used + 23) / 8 >= a.e.packed_size;
    store_word(&a.done, 1);
    wake_word(&a.done);
}

void work(void* arg) {
    Decoder& d = *static_cast<Decoder*>(arg);
    uint32_t seen = 0;
    for (;;) {
        uint32_t generation = load_word(&job.generation);
        if (generation == seen) {
            wait_word(&job.generation, generation);
            continue;
        }
        seen = generation;
        while (!load_word(&job.stop)) {
            uint32_t i = take_word(&job.next, 1);
            if (i >= job.count) break;
            if (job.ahead) {
                decode_ahead(d, i);
                continue;
            }
            for (uint32_t c; i >= (c = load_word(&job.consumed)) + RING && !load_word(&job.stop);)
                wait_word(&job.consumed, c);
            if (load_word(&job.stop)) break;
            decode_one(d, i);
        }
        if (take_word(&job.busy, uint32_t(-1)) == 1) wake_word(&job.busy);
    }
}

// Once, at the first entry that has segments: a decoder each, made on the
// main thread, which is the one that allocates, and made then, so that a
// run without segments keeps to its own memory, in address space too.
bool start_workers() {
    if (workers_tried) return workers > 0;
    workers_tried = true;
    unsigned limit = decoding_worker_limit();
    for (unsigned k = 0; k < limit; ++k) {
        void* room = std::malloc(sizeof(Decoder));
        if (!room) break;
        Decoder* d = new (room) Decoder;
        if (!keep_segment_buffers(*d)) {
            std::free(room);
            break;
        }
        if (!start_decoding_worker(k, work, d)) {
            release_segment_buffers(*d);
            std::free(room);
            break;
        }
        ++workers;
    }
    return workers > 0;
}
// The workers off the batch decoded ahead, if one is out: what they have
// not begun is dropped.
void call_batch_in() {
    if (!batch_out) return;
    store_word(&job.stop, 1);
    for (uint32_t b; (b = load_word(&job.busy)) != 0;) wait_word(&job.busy, b);
    batch_out = false;
    for (AheadItem& a : ahead)
        if (a.done == 0) a.bytes = nullptr;
}

void hand_out(uint32_t count, bool entries) {
    job.count = count;
    job.ahead = entries;
    store_word(&job.next, 0);
    store_word(&job.stop, 0);
    store_word(&job.consumed, 0);
    store_word(&job.busy, workers);
    add_word(&job.generation, 1);
    wake_word(&job.generation);
}
}  // namespace

bool ahead_possible() {
    return !break_came() && start_workers();
}

bool ahead_start(int fd, const AheadEntry* entries, unsigned n) {
    if (!ahead_possible()) return false;
    call_batch_in();
    if (!ahead_room) ahead_room = static_cast<uint8_t*>(std::malloc(AHEAD_ROOM));
    if (!ahead_room) return false;
    std::size_t at = 0;
    unsigned k = 0;
    for (; k < n && k < AHEAD_ENTRIES; ++k) {
        if (entries[k].original_size > AHEAD_ROOM - at) break;
        ahead[k].e = entries[k];
        ahead[k].bytes = ahead_room + at;
        ahead[k].done = 0;
        at += std::size_t(entries[k].original_size);
    }
    for (unsigned j = k; j < AHEAD_ENTRIES; ++j) ahead[j].bytes = nullptr;
    if (k == 0) return false;
    job.archive_fd = fd;
    hand_out(k, true);
    batch_out = true;
    return true;
}

bool ahead_taken(const AheadEntry& e, bool* right, AheadBytes* out) {
    for (unsigned k = 0; k < AHEAD_ENTRIES; ++k) {
        AheadItem& a = ahead[k];
        if (a.bytes == nullptr || a.e.data_at != e.data_at || a.e.packed_size != e.packed_size ||
            a.e.original_size != e.original_size || a.e.crc != e.crc)
            continue;
        *right = false;
        for (uint32_t v; (v = load_word(&a.done)) != 1;) {
            if (break_came()) return true;
            wait_word(&a.done, v);
        }
        *right = a.right;
        *out = {a.bytes, a.counts, a.count_n};
        return true;
    }
    return false;
}

int run_segments(SegmentRun& r) {
    r.counts_shown = 0;
    if (r.index->log2_size > SEGMENT_RUN_LOG2_MAX || break_came() || !start_workers()) return 0;
    const SegmentIndex& x = *r.index;
    call_batch_in();
    // Every worker is waiting for the next generation: nothing reads these.
    job.run = &r;
    for (Slot& s : ring) s.done = 0;
    hand_out(uint32_t(x.count), false);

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
        for (unsigned k = 0; right && k < slot.count_n; ++k) {
            if (break_came()) {
                right = false;
                break;
            }
            r.progress(slot.counts[k]);
            ++r.counts_shown;
        }
        if (!right) break;
        uint64_t bytes = i + 1 == job.count ? r.original_size - (uint64_t(i) << x.log2_size)
                                            : uint64_t(1) << x.log2_size;
        crc = i == 0 ? slot.crc : crc32_combine(crc, slot.crc, bytes);
        store_word(&job.consumed, i + 1);
        wake_word(&job.consumed);
    }
    if (!right) {
        store_word(&job.stop, 1);
        wake_word(&job.consumed);
    }
    for (uint32_t b; (b = load_word(&job.busy)) != 0;) wait_word(&job.busy, b);
    r.crc = crc;
    return right ? 1 : -1;
}
