#pragma once
// A file as kobpack packs it: read in its stored form (a text file's CR LF
// as LF) from any mark on, segment by segment, with the window before each
// segment kept for the next, so that memory stays bounded whatever the
// file's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/compress.h"

// A place in a file's stored form (text: CR LF as LF), with what it takes
// to read on from there: the host offset and a CR read but not yet decided.
struct Mark {
    uint64_t stored = 0;
    uint64_t host = 0;
    bool pending_cr = false;
};

// One segment of one item, compressed by a worker, written by the main
// thread in the items' order.
struct Unit {
    std::size_t item = 0;
    bool first = false, last = false;
    Mark start;  // of the segment's first byte
    // The window before the segment, then the segment; let go once packed.
    std::vector<uint8_t> data;
    std::size_t prefix = 0;
    std::size_t count = 0;      // bytes of the segment
    uint32_t crc = 0xFFFFFFFF;  // of the stored bytes from the reader's start to the segment's end
    uint32_t segment_crc = 0;   // of the segment's bytes alone, complemented; set by the worker
    // The stored bytes from the segment's start to the file's end, as far
    // as the file's size when it was opened tells (text: at most this).
    uint64_t left = 0;
    PackedBits packed;
    bool done = false;  // guarded by the pool's mutex
};

// A file in its stored form, read from any mark on.
class StoredStream {
public:
    StoredStream() = default;
    StoredStream(const StoredStream&) = delete;
    StoredStream& operator=(const StoredStream&) = delete;
    ~StoredStream() { close(); }

    bool open(const std::string& path, bool text);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // At most this many stored bytes are left, unless the file grows.
    uint64_t left() const {
        return (host_size_ > mark_.host ? host_size_ - mark_.host : 0) + mark_.pending_cr;
    }
    const Mark& mark() const { return mark_; }
    bool seek(const Mark& m);
    // Up to n stored bytes: the count, 0 at the end, -1 on a read error.
    long read(uint8_t* out, std::size_t n);
    // 1 at the end, 0 when more follows, -1 on a read error.
    int at_end() {
        if (at_ == end_ && !refill()) return -1;
        return at_ == end_ && !mark_.pending_cr ? 1 : 0;
    }
    // Passes over n stored bytes; false on a read error or a file that
    // became shorter.
    bool skip(uint64_t n) {
        uint8_t scratch[4096];
        while (n > 0) {
            long got = read(scratch, n < sizeof scratch ? std::size_t(n) : sizeof scratch);
            if (got <= 0) return false;
            n -= uint64_t(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    bool text_ = false, eof_ = false;
    uint64_t host_size_ = 0;
    Mark mark_;  // of the next stored byte
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 16);
    std::size_t at_ = 0, end_ = 0;
    // A sparse file is read from its data only: up to hole_end_ the host
    // offsets are a hole (zeros, not read), then data up to data_end_,
    // where the next hole is looked for.
    uint64_t hole_end_ = 0, data_end_ = 0;

    bool refill();
};

// The callback of a streamed write: a StoredStream's read.
long read_stream(void* context, uint8_t* buffer, std::size_t n);

// A file segment by segment, with the window before each segment kept for
// the next.
class SegmentReader {
public:
    bool open(const std::string& path, bool text) {
        window_.clear();
        crc_ = 0xFFFFFFFF;
        segment_ = 0;
        independent_log2_ = 0;
        return stream_.open(path, text);
    }
    // From a mark on, as a part that starts there: without a window.
    bool seek(const Mark& m) {
        window_.clear();
        crc_ = 0xFFFFFFFF;
        segment_ = 0;
        return stream_.seek(m);
    }
    void close() { stream_.close(); }
    // At most this many stored bytes are left (StoredStream::left).
    uint64_t left() const { return stream_.left(); }
    // The segments from the open or the seek on, counted from 0, are primed
    // as segment_primed(independent_log2, k) says; every one but the first
    // until this is called.
    void prime_as(unsigned independent_log2) { independent_log2_ = independent_log2; }
    // The next segment into `u` (window, then up to SEGMENT_BYTES); false on
    // a read error. `u.last` tells whether the file ends with it.
    bool next(Unit& u);

private:
    StoredStream stream_;
    std::vector<uint8_t> window_;  // the bytes before the next segment
    uint64_t segment_ = 0;         // of the next segment
    unsigned independent_log2_ = 0;
    uint32_t crc_ = 0xFFFFFFFF;
};
