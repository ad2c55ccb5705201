#include "decode/decode_segment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "decode/decode_entry.h"
#include "decode/stream_builder.h"
#include "fs/stream.h"
#include "host/worker.h"
#include "pack/compress.h"
#include "support/run_process.h"

namespace {

// Text with repeats, runs and stretches of noise, so that every segment has
// literals, near and far matches and long codes.
std::vector<uint8_t> sample(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"Datei ", "Archiv ", "Fehler ", "entpacke ",
                                  "\r\n",   "0x7F ",   "KOB "};
    std::vector<uint8_t> out;
    while (out.size() < n) {
        unsigned kind = rng() % 8;
        if (kind < 5) {
            const char* w = words[rng() % 7];
            out.insert(out.end(), w, w + std::strlen(w));
        } else if (kind == 5) {
            out.insert(out.end(), 40 + rng() % 300, uint8_t(rng()));
        } else {
            for (unsigned i = 0, k = 20 + rng() % 200; i < k; ++i) out.push_back(uint8_t(rng()));
        }
    }
    out.resize(n);
    return out;
}

// An entry's packed data made of segments packed apart, and its index.
struct Packed {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> first_bits;  // one per segment, then the stream's end
    std::vector<std::size_t> starts;   // where each segment's bytes start
};

uint64_t bits_written(const BitWriter& w) {
    return uint64_t(w.bytes.size()) * 8 + uint64_t(w.pending_bits);
}

// `lead` bits of ones first, as though the data started within a byte.
Packed pack_segments(int method, const std::vector<uint8_t>& data, std::size_t segment,
                     unsigned lead = 0) {
    Packed p;
    BitWriter w;
    w.put((1u << lead) - 1, int(lead));
    for (std::size_t at = 0; at < data.size(); at += segment) {
        std::size_t n = std::min(segment, data.size() - at);
        PackedBits part = compress_segment(method, data.data() + at, 0, n);
        p.first_bits.push_back(bits_written(w));
        p.starts.push_back(at);
        for (uint64_t i = 0; i < part.bit_count / 8; ++i) w.put(part.bytes[i], 8);
        unsigned rest = unsigned(part.bit_count % 8);
        if (rest) w.put(part.bytes[part.bit_count / 8] >> (8 - rest), int(rest));
    }
    p.first_bits.push_back(bits_written(w));
    p.starts.push_back(data.size());
    p.bytes = w.finish();
    return p;
}

// The packed data in a file behind a few bytes of something else, read by
// position as a worker reads the archive.
struct ArchiveFile {
    int fd = -1;
    int64_t data_at = 0;
};
std::size_t read_archive(void* from, uint8_t* into, std::size_t n, uint64_t at) {
    const ArchiveFile& a = *static_cast<const ArchiveFile*>(from);
    std::size_t got = 0;
    while (got < n) {
        long r = worker_pread(a.fd, into + got, n - got, a.data_at + int64_t(at + got));
        if (r <= 0) break;
        got += std::size_t(r);
    }
    return got;
}

// One segment's decoding, and what it made: into a buffer of its own with
// its CRC taken on the way, as the workers of an extraction will.
struct Job {
    Segment segment;
    std::vector<uint8_t> out;  // sized before, never grown on a worker
    std::size_t made = 0;
    std::size_t refuse_after = SIZE_MAX;  // a sink that fails past this
    uint32_t crc_state = 0xFFFFFFFF;
    Decoded verdict = Decoded::ok;
    unsigned worker = ~0u;
    std::vector<uint64_t> counts;  // the progress counts, room reserved before
};
void count_to_job(void* to, uint64_t done) {
    static_cast<Job*>(to)->counts.push_back(done);
}
std::size_t to_job(void* to, const uint8_t* bytes, std::size_t n) {
    Job& j = *static_cast<Job*>(to);
    std::size_t room = std::min(j.out.size(), j.refuse_after) - j.made;
    std::size_t take = n < room ? n : room;
    std::memcpy(j.out.data() + j.made, bytes, take);
    j.made += take;
    j.crc_state = crc32_continue(j.crc_state, bytes, take);
    return take;
}

// Decoding workers that live as long as the test program, each with its
// decoder: a batch of jobs is shared out by index, worker k taking jobs k,
// k + n, ..., and the main thread waits until every worker has done its
// share.
constexpr unsigned POOL_WORKERS = 4;
static_assert(POOL_WORKERS <= MAX_DECODING_WORKERS);
struct Pool {
    uint32_t batch = 0;     // rung for every new batch
    uint32_t finished = 0;  // workers done with the batch
    std::vector<Job>* jobs = nullptr;
    Decoder* decoders[POOL_WORKERS] = {};
    unsigned ids[POOL_WORKERS] = {};
};
Pool pool;

void pool_worker(void* arg) {
    unsigned id = *static_cast<unsigned*>(arg);
    uint32_t seen = 0;
    for (;;) {
        uint32_t ring = load_word(&pool.batch);
        if (ring == seen) {
            wait_word(&pool.batch, ring);
            continue;
        }
        seen = ring;
        std::vector<Job>& jobs = *pool.jobs;
        for (std::size_t i = id; i < jobs.size(); i += POOL_WORKERS) {
            jobs[i].worker = id;
            jobs[i].verdict = decode_segment(*pool.decoders[id], jobs[i].segment);
        }
        add_word(&pool.finished, 1);
        wake_word(&pool.finished);
    }
}

void run_on_workers(std::vector<Job>& jobs) {
    static bool started = false;
    if (!started) {
        started = true;
        for (unsigned k = 0; k < POOL_WORKERS; ++k) {
            pool.decoders[k] = new Decoder();
            ASSERT_TRUE(keep_segment_buffers(*pool.decoders[k]));
            pool.ids[k] = k;
            ASSERT_TRUE(start_decoding_worker(k, pool_worker, &pool.ids[k]));
        }
    }
    pool.jobs = &jobs;
    store_word(&pool.finished, 0);
    add_word(&pool.batch, 1);
    wake_word(&pool.batch);
    for (uint32_t f; (f = load_word(&pool.finished)) < POOL_WORKERS;) wait_word(&pool.finished, f);
}

class SegmentTest : public testing::Test {
protected:
    TempDir dir;
    ArchiveFile archive;
    std::string path;

    static void SetUpTestSuite() { build_crc_table(); }
    void TearDown() override {
        if (archive.fd >= 0) close(archive.fd);
    }
    // The packed data behind 3 bytes of a header, perhaps cut short.
    void write_archive(const std::vector<uint8_t>& packed, std::size_t keep = SIZE_MAX) {
        std::string bytes = "HDR";
        bytes.append(packed.begin(), packed.begin() + std::min(keep, packed.size()));
        path = dir.file("arc");
        write_file(path, bytes);
        if (archive.fd >= 0) close(archive.fd);
        archive.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        archive.data_at = 3;
    }
    std::vector<Job> jobs_of(const Packed& p) {
        std::vector<Job> jobs(p.first_bits.size() - 1);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Job& j = jobs[i];
            Segment& s = j.segment;
            s.read = read_archive;
            s.from = &archive;
            s.first_bit = p.first_bits[i];
            s.end_bit = p.first_bits[i + 1];
            s.next_follows = i + 1 < jobs.size();
            s.original_size = uint32_t(p.starts[i + 1] - p.starts[i]);
            s.sink = to_job;
            s.to = &j;
            s.at_byte = p.starts[i];
            s.progress = count_to_job;
            j.out.assign(s.original_size + 512, 0);
            j.counts.reserve(s.original_size / 26624 + 2);
        }
        return jobs;
    }
    // The whole packed data through the decoder of the entries, one after
    // another.
    std::vector<uint8_t> decode_sequentially(const Packed& p, std::size_t original_size,
                                             std::vector<uint64_t>* counts = nullptr) {
        Stream* in = stream_adopt(open(path.c_str(), O_RDONLY | O_CLOEXEC), STREAM_READ, "ARC");
        stream_seek(in, archive.data_at, 0);
        Job whole;
        whole.out.assign(original_size, 0);
        DecodeIo io;
        io.in = in;
        io.packed_size = p.bytes.size();
        io.original_size = original_size;
        io.sink = to_job;
        io.progress = count_to_job;
        io.to = &whole;
        EXPECT_EQ(Decoded::ok, decode_entry(io, 1));
        stream_close(in);
        whole.out.resize(whole.made);
        if (counts) *counts = whole.counts;
        return whole.out;
    }
    static void expect_segment(const Job& j, const std::vector<uint8_t>& data, std::size_t at) {
        std::size_t n = j.segment.original_size;
        ASSERT_EQ(n, j.made);
        EXPECT_TRUE(
            std::equal(data.begin() + long(at), data.begin() + long(at + n), j.out.begin()));
        EXPECT_EQ(crc32_of(data.data() + at, n), ~j.crc_state);
    }
};

TEST_F(SegmentTest, SegmentsDecodedOnSeveralWorkersAtOnceGiveTheSequentialBytes) {
    struct Case {
        const char* name;
        int method;
        std::size_t size;
        std::size_t segment;
        unsigned lead;  // bits before the first segment
    };
    const Case cases[] = {
        {"best, several windows a segment, a short last one", 1, 700000, 150000, 0},
        {"lazy, segments shorter than a window, within a byte", 2, 160000, 9000, 5},
        {"fast, one segment", 3, 90000, 1u << 20, 3},
        {"best, the data one segment long and a byte more", 1, 65537, 65536, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = sample(c.size, unsigned(c.size));
        Packed p = pack_segments(c.method, data, c.segment, c.lead);
        write_archive(p.bytes);
        std::vector<Job> jobs = jobs_of(p);
        run_on_workers(jobs);
        bool several = false;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Decoded::ok, jobs[i].verdict);
            expect_segment(jobs[i], data, p.starts[i]);
            several |= jobs[i].worker != jobs[0].worker;
        }
        EXPECT_EQ(jobs.size() > 1, several);
        // The sequential decoder reads the stream from its first bit on.
        // Its progress counts are those of the segments one after another,
        // after its 0 at the start: the same windows, the same last match
        // of each.
        if (c.lead == 0) {
            std::vector<uint64_t> counts, of_segments = {0};
            EXPECT_TRUE(decode_sequentially(p, data.size(), &counts) == data);
            for (const Job& j : jobs)
                of_segments.insert(of_segments.end(), j.counts.begin(), j.counts.end());
            EXPECT_EQ(counts, of_segments);
            EXPECT_LT(data.size() / 26624, counts.size());
        }
    }
}

TEST_F(SegmentTest, ADamagedSegmentGetsItsVerdictAndTheOthersTheirBytes) {
    std::vector<uint8_t> data = sample(300000, 11);
    const std::size_t hit = 2;  // the damaged one, of six
    // It ends in a run, so that its last code is a long match.
    std::fill(data.begin() + 150000 - 300, data.begin() + 150000, 'Z');
    const Packed p = pack_segments(1, data, 50000);
    struct Case {
        const char* name;
        Decoded verdict;
        void (*damage)(Packed& p, Job& j);
    };
    const Case cases[] = {
        {"a block header whose pre-tree has 31 lengths", Decoded::bad_table,
         [](Packed& q, Job& j) {
             uint64_t from = j.segment.first_bit / 8 + 1;
             std::memset(q.bytes.data() + from, 0xFF, 8);
         }},
        {"an index that puts the next segment a byte late", Decoded::bad_end,
         [](Packed&, Job& j) { j.segment.end_bit += 8; }},
        // The next block header is read from the zeros behind its bits.
        {"an index that says a byte more", Decoded::used_up,
         [](Packed&, Job& j) { j.segment.original_size += 1; }},
        {"an index that says a byte less, within the last match", Decoded::bad_end,
         [](Packed&, Job& j) { j.segment.original_size -= 1; }},
        {"an end before its start", Decoded::bad_end,
         [](Packed&, Job& j) { j.segment.end_bit = j.segment.first_bit - 1; }},
        {"its bits cut short, nothing said to follow", Decoded::used_up,
         [](Packed&, Job& j) {
             j.segment.end_bit -= (j.segment.end_bit - j.segment.first_bit) / 2;
             j.segment.next_follows = false;
         }},
        {"a sink that takes too little", Decoded::write_failed,
         [](Packed&, Job& j) { j.refuse_after = 30000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Packed q = p;
        std::vector<Job> jobs = jobs_of(q);
        c.damage(q, jobs[hit]);
        write_archive(q.bytes);
        run_on_workers(jobs);
        EXPECT_EQ(c.verdict, jobs[hit].verdict);
        // Nothing past its end, where the next segment's bytes go.
        EXPECT_LE(jobs[hit].made, jobs[hit].segment.original_size);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (i == hit) continue;
            SCOPED_TRACE(i);
            EXPECT_EQ(Decoded::ok, jobs[i].verdict);
            expect_segment(jobs[i], data, p.starts[i]);
        }
    }
}

TEST_F(SegmentTest, AnArchiveCutShortWithinTheLastSegmentIsAFailedRead) {
    std::vector<uint8_t> data = sample(120000, 5);
    Packed p = pack_segments(2, data, 40000);
    write_archive(p.bytes, p.bytes.size() - 10);
    std::vector<Job> jobs = jobs_of(p);
    run_on_workers(jobs);
    EXPECT_EQ(Decoded::read_failed, jobs[2].verdict);
    for (std::size_t i = 0; i < 2; ++i) expect_segment(jobs[i], data, p.starts[i]);
}

// Every bit of a byte as the first: the lead bits of the case, then the
// segment, then the first bits of something else.
TEST_F(SegmentTest, ASegmentStartsAtAnyBitOfAByte) {
    std::vector<uint8_t> data = sample(40000, 3);
    Decoder* d = new Decoder();
    ASSERT_TRUE(keep_segment_buffers(*d));
    for (unsigned lead = 0; lead < 8; ++lead) {
        SCOPED_TRACE(lead);
        Packed p = pack_segments(1, data, data.size(), lead);
        p.bytes.push_back(0xA5);
        write_archive(p.bytes);
        std::vector<Job> jobs = jobs_of(p);
        ASSERT_EQ(1u, jobs.size());
        EXPECT_EQ(lead, jobs[0].segment.first_bit);
        jobs[0].segment.next_follows = true;  // its codes end before the padding
        EXPECT_EQ(Decoded::ok, decode_segment(*d, jobs[0].segment));
        expect_segment(jobs[0], data, 0);
    }
    release_segment_buffers(*d);
    delete d;
}

TEST(DecodingWorkers, AreBoundedByTheCoresTheProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
    EXPECT_EQ(unsigned(CPU_COUNT(&before)), usable_cores());
    unsigned limit = decoding_worker_limit();
    EXPECT_LE(limit, MAX_DECODING_WORKERS);
    EXPECT_LE(limit, usable_cores());
    cpu_set_t one;
    CPU_ZERO(&one);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    CPU_SET(first, &one);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
    EXPECT_EQ(1u, usable_cores());
    EXPECT_EQ(0u, decoding_worker_limit());
    ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
}

}  // namespace
