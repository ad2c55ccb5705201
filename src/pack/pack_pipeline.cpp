#include "pack/pack_pipeline.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "pack/compress.h"
#include "pack/compress_pool.h"
#include "pack/huff_block.h"
#include "pack/lz_match.h"
#include "pack/segment_reader.h"

namespace {

// Where a segment of a part ends: its bits counted from the part's start,
// the last bits % 8 of them (the byte not yet complete there), and the CRC
// of the stored bytes so far.
struct SegmentEnd {
    Mark start;  // of the segment
    uint64_t bits = 0;
    uint32_t tail = 0;
    uint32_t crc = 0xFFFFFFFF;
    uint32_t segment_crc = 0;  // of the segment alone, for the index
    std::size_t count = 0;     // of its bytes
};

// The writing side of one part of a file entry. Its packed bytes go into
// the volume as they come, as far as the room reaches; behind that they are
// only counted: the whole is needed to decide where the part ends, and the
// bytes that fit are kept, so that a part cut short needs only its last
// segment packed again.
struct PartInWriting {
    uint64_t position = 0;  // of the part in its entry's stored form
    uint64_t room = 0;
    StreamedEntry entry;
    uint32_t crc = 0xFFFFFFFF;
    uint64_t original = 0;
    uint64_t produced = 0;  // whole bytes out of `bits`, written or past the room
    std::size_t password_pos = 0;
    std::vector<uint8_t> bytes;
    BitWriter bits{&bytes};
    std::vector<SegmentEnd> ends;
    IndexShape indexed;  // the index the header has room for, and the priming
};

// One file entry, in parts where volumes need them, each part packed on
// its own (the extractor starts every part afresh). Where a part ends is
// decided as it is for data in memory (longest_packed_prefix), from the
// packed size of everything from the part's start to the file's end.
class FileEntryWriter {
public:
    FileEntryWriter(ArchiveWriter& w, Pool& pool, unsigned threads)
        : w_(w), pool_(pool), threads_(threads) {}

    // The first part from the file's first segment, which the reader
    // primed as index_shape of the size it found says.
    int begin(const PipelineItem& it, const Unit& first) {
        it_ = &it;
        probe_.close();
        return begin_part(0, first.count > 0, index_shape(it.source, 0, first.left));
    }

    // The next segment of the current part.
    int feed(const Unit& u) {
        PartInWriting& p = part_;
        std::size_t n = u.count;
        p.crc = u.crc;
        p.original += n;
        if (n == 0) return 0;
        append_bits(p.bits, u.packed);
        uint64_t bits = (p.produced + p.bytes.size()) * 8 + p.bits.count;
        uint32_t tail = uint32_t(p.bits.bits & ((1u << (bits % 8)) - 1));
        p.ends.push_back({u.start, bits, tail, p.crc, u.segment_crc, n});
        return put_bytes();
    }

    // After the last segment: the part finished, and the parts after it.
    int finish() {
        for (;;) {
            Mark cut;
            int r = end_part(&cut);
            if (r <= 0) return r;
            if (next_volume(w_) != 0 || begin_part(cut.stored, true) != 0 || pack_from(cut) != 0)
                return -1;
        }
    }

private:
    ArchiveWriter& w_;
    Pool& pool_;
    unsigned threads_;
    const PipelineItem* it_ = nullptr;
    PartInWriting part_;
    StoredStream probe_;  // reads the file again where a part is cut

    int method() const { return it_->source.method; }

    int begin_part(uint64_t position, bool has_data, const IndexShape& indexed = {}) {
        PartInWriting& p = part_;
        p.position = position;
        p.crc = 0xFFFFFFFF;
        p.original = p.produced = 0;
        p.password_pos = 0;
        p.bytes.clear();
        p.bits = BitWriter{&p.bytes};
        p.ends.clear();
        p.indexed = indexed;
        return begin_streamed_part(w_, it_->source, position, has_data, &p.room, &p.entry, indexed);
    }

    // The whole bytes out of `bits`, garbled, into the volume as far as the
    // room reaches.
    int put_bytes() {
        PartInWriting& p = part_;
        uint64_t fit = p.produced < p.room ? p.room - p.produced : 0;
        std::size_t n = std::size_t(std::min<uint64_t>(fit, p.bytes.size()));
        p.produced += p.bytes.size();
        garble(p.bytes.data(), n, it_->source.password, p.entry.header.garble_modifier,
               &p.password_pos);
        int r = stream_packed(w_, p.entry, p.bytes.data(), n);
        p.bytes.clear();
        return r;
    }

    bool fail_reading() {
        w_.error = "cannot read " + it_->host_path + ": " +
                   (errno != 0 ? std::strerror(errno) : "it changed while it was packed");
        return false;
    }

    // The probe at stored offset `at` of the current part's segments.
    bool probe_at(uint64_t at) {
        if (!probe_.is_open() && !probe_.open(it_->host_path, it_->source.file_type == TYPE_TEXT))
            return fail_reading();
        const std::vector<SegmentEnd>& ends = part_.ends;
        std::size_t k = std::size_t((at - part_.position) / SEGMENT_BYTES);
        if (k >= ends.size()) k = ends.size() - 1;
        errno = 0;
        if (!probe_.seek(ends[k].start) || !probe_.skip(at - ends[k].start.stored))
            return fail_reading();
        return true;
    }

    // The bits of the part's first `length` bytes (fewer than the whole):
    // the segments before the last one as counted, the last one packed.
    struct Prefix {
        std::size_t length = 0;
        PackedBits last;  // the last, incomplete segment; none when length ends one
        uint32_t crc = 0;
    };
    bool pack_prefix(std::size_t length, Prefix* out, uint64_t* bits) {
        const std::vector<SegmentEnd>& ends = part_.ends;
        std::size_t k = length / SEGMENT_BYTES, n = length % SEGMENT_BYTES;
        *bits = k > 0 ? ends[k - 1].bits : 0;
        uint32_t crc = k > 0 ? ends[k - 1].crc : 0xFFFFFFFF;
        out->length = length;
        out->last = {};
        if (n > 0) {
            // Primed as the whole part's packing primed it; a segment has
            // at least the window's bytes before it.
            std::size_t prefix = segment_primed(part_.indexed.log2, k) ? DISTANCE_MAX : 0;
            uint64_t from = part_.position + k * uint64_t(SEGMENT_BYTES) - prefix;
            std::vector<uint8_t> data(prefix + n);
            if (!probe_at(from)) return false;
            for (std::size_t have = 0; have < data.size();) {
                errno = 0;
                long got = probe_.read(data.data() + have, data.size() - have);
                if (got <= 0) return fail_reading();
                have += std::size_t(got);
            }
            out->last = compress_segment(method(), data.data(), prefix, n);
            *bits += out->last.bit_count;
            crc = crc32_continue(crc, data.data() + prefix, n);
        }
        out->crc = ~crc;
        return true;
    }

    // 0: the entry is complete; 1: it goes on at *cut in the next volume.
    int end_part(Mark* cut) {
        PartInWriting& p = part_;
        uint64_t total_bits = p.ends.empty() ? 0 : p.ends.back().bits;
        uint64_t whole = (total_bits + 7) / 8;
        bool packs = p.original > 0 && whole < p.original;  // else stored
        if (p.original <= p.room || (packs && whole <= p.room)) {
            if (!packs) return store(p.original, false);
            p.bits.flush();
            if (put_bytes() != 0) return -1;
            fill_index();
            return finish_streamed_entry(w_, p.entry, method(), p.original, ~p.crc);
        }
        std::size_t length = 0;
        Prefix best;
        bool failed = false;
        if (packs) {
            auto packed_size = [&](std::size_t n) -> std::size_t {
                Prefix attempt;
                uint64_t bits = 0;
                if (failed || !pack_prefix(n, &attempt, &bits)) {
                    failed = true;
                    return 0;
                }
                std::size_t size = std::size_t((bits + 7) / 8);
                if (size >= n) return 0;  // not smaller: stored
                if (size <= p.room && n > best.length) best = std::move(attempt);
                return size;
            };
            length = longest_packed_prefix(std::size_t(p.original), std::size_t(p.room),
                                           std::size_t(whole), packed_size);
            if (failed) return -1;
        }
        if (length == 0) {
            length = std::size_t(p.room);
            if (store(length, true) != 0) return -1;
        } else if (write_prefix(best) != 0) {
            return -1;
        }
        if (!probe_at(p.position + length)) return -1;
        *cut = probe_.mark();
        return 1;
    }

    // The whole entry in one part: its index, where the header has room for
    // as many segments as it has, each made of the packing segments from
    // one that was not primed to the next. A part cut short keeps the room
    // unfilled.
    void fill_index() {
        PartInWriting& p = part_;
        if (p.indexed.segments == 0) return;
        std::vector<SegmentSpan> spans;
        for (std::size_t i = 0; i < p.ends.size(); ++i) {
            const SegmentEnd& e = p.ends[i];
            if (!segment_primed(p.indexed.log2, i))
                spans.push_back({i > 0 ? p.ends[i - 1].bits : 0, e.segment_crc});
            else
                spans.back().crc = crc32_combine(spans.back().crc, e.segment_crc, e.count);
        }
        fill_segment_index(p.entry.header, p.indexed, spans);
    }

    // The part as the prefix `best`: the bytes of its whole segments are in
    // the volume already; the rest is cut off and its last segment added.
    int write_prefix(const Prefix& best) {
        PartInWriting& p = part_;
        std::size_t k = best.length / SEGMENT_BYTES;
        uint64_t bits = k > 0 ? p.ends[k - 1].bits : 0;
        if (cut_streamed_entry(w_, p.entry, bits / 8) != 0) return -1;
        p.produced = bits / 8;
        p.password_pos = std::size_t(bits / 8);
        p.bytes.clear();
        p.bits = BitWriter{&p.bytes};
        if (bits % 8) p.bits.put(p.ends[k - 1].tail, unsigned(bits % 8));
        append_bits(p.bits, best.last);
        p.bits.flush();
        if (put_bytes() != 0) return -1;
        return finish_streamed_entry(w_, p.entry, method(), best.length, best.crc, true);
    }

    // The part stored: `length` bytes from its start.
    int store(uint64_t length, bool continues) {
        PartInWriting& p = part_;
        if (drop_streamed_entry(w_, p.entry) != 0) return -1;
        if (length > 0 && !probe_at(p.position)) return -1;
        EntrySource stored = it_->source;
        stored.method = 0;
        return write_stored_part(w_, stored, ByteSource{read_stream, &probe_}, p.position, length,
                                 continues);
    }

    // The current part packed from `from` to the file's end, segment by
    // segment on the pool's workers, a few segments ahead.
    int pack_from(const Mark& from) {
        SegmentReader reader;
        if (!reader.open(it_->host_path, it_->source.file_type == TYPE_TEXT) ||
            !reader.seek(from)) {
            fail_reading();
            return -1;
        }
        reader.prime_as(part_.indexed.log2);
        std::deque<std::unique_ptr<Unit>> flight;
        bool more = true;
        int result = 0;
        while (result == 0 && (more || !flight.empty())) {
            while (more && flight.size() < threads_ + 2) {
                auto u = std::make_unique<Unit>();
                errno = 0;
                if (!reader.next(*u)) {
                    fail_reading();
                    result = -1;
                    break;
                }
                more = !u->last;
                Unit* raw = u.get();
                flight.push_back(std::move(u));
                if (raw->count > 0)
                    pool_.submit(raw, method());
                else
                    raw->done = true;
            }
            if (flight.empty()) break;
            pool_.wait(flight.front().get());
            if (result == 0) result = feed(*flight.front());
            flight.pop_front();
        }
        // Nothing may stay with the workers: they write into the units.
        for (const auto& u : flight) pool_.wait(u.get());
        return result;
    }
};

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
    FileEntryWriter writing(w, pool, threads);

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
            // The size found here is the one the writer reserves the index
            // for (the first unit's `left`).
            reader.prime_as(index_shape(it.source, 0, reader.left()).log2);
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
        bytes_ahead += raw->prefix + raw->count;
        pending.push_back(std::move(u));
        if (raw->count > 0)
            pool.submit(raw, items[raw->item].source.method);
        else
            raw->done = true;  // an empty file
        return 0;
    };

    auto write_unit = [&](Unit& u) -> int {
        const PipelineItem& it = items[u.item];
        if (u.first) before_item(u.item);
        if (it.host_path.empty()) return write_packed(w, *it.ready);
        if (it.source.method == 0) {
            StoredStream in;
            if (!in.open(it.host_path, it.source.file_type == TYPE_TEXT)) {
                w.error = "cannot open " + it.host_path + ": " + std::strerror(errno);
                return -1;
            }
            return write_stored_stream(w, it.source, ByteSource{read_stream, &in});
        }
        if (u.first && writing.begin(it, u) != 0) return -1;
        if (writing.feed(u) != 0) return -1;
        return u.last ? writing.finish() : 0;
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
        bytes_ahead -= oldest->prefix + oldest->count;
        pending.pop_front();
    }
}
