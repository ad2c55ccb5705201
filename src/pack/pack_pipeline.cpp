#include "pack/pack_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "pack/compress.h"
#include "pack/huff_block.h"
#include "pack/lz_match.h"

namespace {

// One segment of one item, compressed by a worker, written by the main
// thread in the items' order.
struct Unit {
    std::size_t item = 0;
    bool first = false, last = false;
    std::vector<uint8_t> data;  // the window before the segment, then the segment
    std::size_t prefix = 0;
    PackedBits packed;
    bool done = false;  // guarded by the pool's mutex
};

class Pool {
public:
    explicit Pool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    void submit(Unit* u, int method) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            todo_.push_back({u, method});
        }
        wake_.notify_one();
    }
    void wait(Unit* u) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [u] { return u->done; });
    }

private:
    struct Job {
        Unit* unit;
        int method;
    };
    std::vector<std::thread> workers_;
    std::deque<Job> todo_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    bool stopping_ = false;

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
                if (todo_.empty()) return;
                job = todo_.front();
                todo_.pop_front();
            }
            Unit& u = *job.unit;
            PackedBits bits =
                compress_segment(job.method, u.data.data(), u.prefix, u.data.size() - u.prefix);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                u.packed = std::move(bits);
                u.done = true;
            }
            finished_.notify_all();
        }
    }
};

// A file in its stored form (text: CR LF as LF), segment by segment, with
// the window before each segment kept for the next.
class SegmentReader {
public:
    bool open(const std::string& path, bool text) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        text_ = text;
        pending_cr_ = false;
        ahead_.clear();
        window_.clear();
        eof_ = false;
        return fd_ >= 0;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // The next segment into `u` (window, then up to SEGMENT_BYTES); false on
    // a read error. `u.last` tells whether the file ends with it.
    bool next(Unit& u) {
        if (!fill()) return false;
        std::size_t n = ahead_.size() < SEGMENT_BYTES ? ahead_.size() : SEGMENT_BYTES;
        u.prefix = window_.size();
        u.data.assign(window_.begin(), window_.end());
        u.data.insert(u.data.end(), ahead_.begin(), ahead_.begin() + std::ptrdiff_t(n));
        ahead_.erase(ahead_.begin(), ahead_.begin() + std::ptrdiff_t(n));
        // The window for the next segment: the last bytes coded so far.
        std::size_t keep = u.data.size() < DISTANCE_MAX ? u.data.size() : DISTANCE_MAX;
        window_.assign(u.data.end() - std::ptrdiff_t(keep), u.data.end());
        if (!fill()) return false;
        u.last = ahead_.empty();
        return true;
    }

private:
    int fd_ = -1;
    bool text_ = false, pending_cr_ = false, eof_ = false;
    std::vector<uint8_t> ahead_;   // read, not yet in a segment
    std::vector<uint8_t> window_;  // the bytes before the next segment

    // Until a whole segment and one byte more are there, or the end.
    bool fill() {
        uint8_t in[1 << 16], out[1 << 16];
        while (!eof_ && ahead_.size() <= SEGMENT_BYTES) {
            ssize_t got = ::read(fd_, in, sizeof in);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) {
                eof_ = true;
                if (pending_cr_) ahead_.push_back('\r');
                pending_cr_ = false;
                break;
            }
            if (!text_) {
                ahead_.insert(ahead_.end(), in, in + got);
            } else {
                std::size_t n = text_to_stored(in, std::size_t(got), out, &pending_cr_);
                ahead_.insert(ahead_.end(), out, out + n);
            }
        }
        return true;
    }
};

// The writing side of one file entry.
struct EntryInWriting {
    StreamedEntry entry;
    uint32_t crc = 0xFFFFFFFF;
    uint64_t original = 0;
    std::size_t password_pos = 0;
    std::vector<uint8_t> bytes;
    BitWriter bits{&bytes};
};

struct StoredReader {
    SegmentReader segments;
    Unit piece;
    std::size_t offset = 0;
    bool more = true;
};

long read_stored(void* context, uint8_t* buffer, std::size_t n) {
    auto* r = static_cast<StoredReader*>(context);
    for (;;) {
        std::size_t have = r->piece.data.size() - r->piece.prefix - r->offset;
        if (have > 0) {
            std::size_t take = have < n ? have : n;
            std::memcpy(buffer, r->piece.data.data() + r->piece.prefix + r->offset, take);
            r->offset += take;
            return long(take);
        }
        if (!r->more) return 0;
        if (!r->segments.next(r->piece)) return -1;
        r->offset = 0;
        r->more = !r->piece.last;
    }
}

}  // namespace

int pack_items(ArchiveWriter& w, const std::vector<PipelineItem>& items, unsigned threads,
               const std::function<void(std::size_t)>& before_item) {
    if (threads == 0) threads = 1;
    // Before the pool: the pool's end waits for the workers, which may still
    // hold units of an archive given up.
    std::deque<std::unique_ptr<Unit>> pending;
    Pool pool(threads);
    // Units read ahead: enough to keep every worker busy while the oldest
    // is written, and no more, so that memory stays bounded: small files
    // by the hundred, segments of large ones a few per worker.
    constexpr std::size_t BYTES_AHEAD = 8u << 20;
    const std::size_t units_ahead = 64 * std::size_t(threads);
    std::size_t bytes_ahead = 0;
    std::size_t next_item = 0;
    SegmentReader reader;
    bool reading = false;  // a file of next_item - 1 has segments to come
    EntryInWriting writing;

    auto produce = [&]() -> int {
        auto u = std::make_unique<Unit>();
        if (!reading) {
            u->item = next_item++;
            u->first = true;
            const PipelineItem& it = items[u->item];
            if (it.host_path.empty() || it.source.method == 0) {
                // Written as it is, or stored by the writer: nothing to compress.
                u->last = u->done = true;
                pending.push_back(std::move(u));
                return 0;
            }
            if (!reader.open(it.host_path, it.source.file_type == TYPE_TEXT)) {
                w.error = "cannot open " + it.host_path + ": " + std::strerror(errno);
                return -1;
            }
            reading = true;
        } else {
            u->item = next_item - 1;
        }
        if (!reader.next(*u)) {
            w.error = "cannot read " + items[u->item].host_path + ": " + std::strerror(errno);
            return -1;
        }
        if (u->last) {
            reader.close();
            reading = false;
        }
        Unit* raw = u.get();
        bytes_ahead += raw->data.size();
        pending.push_back(std::move(u));
        if (raw->data.size() > raw->prefix)
            pool.submit(raw, items[raw->item].source.method);
        else
            raw->done = true;  // an empty file
        return 0;
    };

    auto write_stored = [&](const PipelineItem& it) {
        EntrySource stored = it.source;
        stored.method = 0;
        StoredReader r;
        if (!r.segments.open(it.host_path, it.source.file_type == TYPE_TEXT)) {
            w.error = "cannot open " + it.host_path + ": " + std::strerror(errno);
            return -1;
        }
        int result = write_stored_stream(w, stored, ByteSource{read_stored, &r});
        r.segments.close();
        return result;
    };

    auto write_unit = [&](Unit& u) -> int {
        const PipelineItem& it = items[u.item];
        if (u.first) before_item(u.item);
        if (it.host_path.empty()) return write_packed(w, it.ready);
        if (it.source.method == 0) return write_stored(it);
        EntryInWriting& e = writing;
        if (u.first) {
            e.crc = 0xFFFFFFFF;
            e.original = 0;
            e.password_pos = 0;
            e.bytes.clear();
            e.bits = BitWriter{&e.bytes};
            if (begin_streamed_entry(w, it.source, &e.entry) != 0) return -1;
        }
        std::size_t n = u.data.size() - u.prefix;
        e.crc = crc32_continue(e.crc, u.data.data() + u.prefix, n);
        e.original += n;
        if (e.original > UINT32_MAX) {
            w.error = it.host_path + " is 4 GiB or larger, more than an archive entry can hold";
            return -1;
        }
        if (n > 0) append_bits(e.bits, u.packed);
        if (u.last) e.bits.flush();
        // Whole bytes go out as they come; the garbling runs on over them.
        garble(e.bytes.data(), e.bytes.size(), it.source.password, e.entry.header.garble_modifier,
               &e.password_pos);
        if (stream_packed(w, e.entry, e.bytes.data(), e.bytes.size()) != 0) return -1;
        e.bytes.clear();
        if (!u.last) return 0;
        // Stored when packing did not make it smaller.
        if (e.original == 0 || e.entry.packed >= e.original) {
            if (drop_streamed_entry(w, e.entry) != 0) return -1;
            return write_stored(it);
        }
        return finish_streamed_entry(w, e.entry, it.source.method, e.original, ~e.crc);
    };

    for (;;) {
        while ((pending.size() < threads + 2 ||
                (pending.size() < units_ahead && bytes_ahead < BYTES_AHEAD)) &&
               (reading || next_item < items.size()))
            if (produce() != 0) return -1;
        if (pending.empty()) return 0;
        Unit* oldest = pending.front().get();
        pool.wait(oldest);
        if (write_unit(*oldest) != 0) return -1;
        bytes_ahead -= oldest->data.size();
        pending.pop_front();
    }
}
