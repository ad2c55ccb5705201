/*
 * Turns the original bytes of an entry into a header and its packed data. pack_part takes the CRC
 * of the plain bytes, asks index_shape whether they are to be cut into independent pieces and
 * tries to compress them. The result, or a plain copy where compression gains nothing, goes to
 * packed_part, which builds the header, sets the sizes, garbles the data and runs the adjust hook
 * last. A segment index can also be reserved unfilled and filled in place later, which works
 * because both forms are split into headers alike.
 */
#include "pack/entry_packer.h"

#include <algorithm>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/posix_record.h"
#include "archive/segment_index.h"
#include "pack/compress.h"

// A CR is held back until the next byte is known, so CR CR LF gives CR LF. With a CR pending from
// the previous chunk the output can be one byte longer than the input: `out` needs room for n + 1
// bytes.
std::size_t text_to_stored(const uint8_t* in, std::size_t n, uint8_t* out, bool* pending_cr) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t c = in[i];
        if (*pending_cr) {
            *pending_cr = false;
            if (c != '\n') out[o++] = '\r';
        }
        if (c == '\r')
            *pending_cr = true;
        else
            out[o++] = c;
    }
    return o;
}

Bytes text_to_stored(const std::string& text) {
    Bytes out(text.size() + 1);
    bool cr = false;
    std::size_t n =
        text_to_stored(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data(), &cr);
    // No byte follows, so a CR still held back stood alone and is kept.
    if (cr) out[n++] = '\r';
    out.resize(n);
    return out;
}

void garble(uint8_t* data, std::size_t n, const std::string& password, uint8_t modifier,
            std::size_t* password_pos) {
    // Without a password the data stays as it is, and the modulo below would divide by zero.
    if (password.empty()) return;
    std::size_t pos = *password_pos % password.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The sum wraps at 256: modifier 200 and character 100 give the key byte 44.
        data[i] ^= uint8_t(modifier + uint8_t(password[pos]));
        if (++pos == password.size()) pos = 0;
    }
    *password_pos = pos;
}

HeaderRecord part_header(const EntrySource& source, uint64_t position, bool continues, bool wide) {
    HeaderRecord h;
    h.flags = uint8_t((source.password.empty() ? 0 : FLAG_GARBLED) | (continues ? FLAG_VOLUME : 0) |
                      (position > 0 ? FLAG_EXTFILE : 0));
    h.file_type = source.file_type;
    h.garble_modifier = source.password.empty() ? 0 : source.garble_modifier;
    h.timestamp = source.timestamp;
    h.file_mode = source.file_mode;
    // Only the low 32 bits fit here. A position of 5 GiB, 0x140000000, leaves 0x40000000 in this
    // field, and the 1 above it goes into resume_high when the entry has a POSIX record.
    h.extended_position = uint32_t(position);
    h.name = source.name;
    h.comment = source.comment;
    if (source.permissions >= 0) {
        PosixExtras extras = source.extras;
        extras.has_high = extras.has_high || wide;
        if (position > UINT32_MAX) extras.resume_high = uint32_t(position >> 32);
        std::string record =
            encode_posix_record(unsigned(source.permissions), source.host_name, extras);
        h.extended.push_back({Bytes(record.begin(), record.end()), {}});
    }
    return h;
}

bool set_part_sizes(HeaderRecord& h, uint64_t original_size, uint64_t packed_size) {
    h.original_size = uint32_t(original_size);
    h.packed_size = uint32_t(packed_size);
    auto original_high = uint32_t(original_size >> 32), packed_high = uint32_t(packed_size >> 32);
    // Small sizes leave the record as part_header made it: high words of 0,
    // or what a test asked for.
    if ((original_high | packed_high) == 0) return true;
    // The record may stand among index headers, so each extended header is tried until one takes
    // the high words. The low words are already set by then, even if the result is false.
    for (ExtendedHeader& e : h.extended)
        if (set_posix_high_words(e.data.data(), e.data.size(), original_high, packed_high))
            return true;
    return false;
}

bool independent_segments(const EntrySource& source) {
    return source.method >= 1 && source.method <= 3 && source.file_type == TYPE_BINARY &&
           source.password.empty();
}

IndexShape index_shape(const EntrySource& source, uint64_t position, uint64_t size) {
    if (position != 0 || !independent_segments(source) || size <= INDEXED_ABOVE) return {};
    unsigned log2 = SEGMENT_LOG2;
    // Rounded up, so a short last segment counts, and evaluated anew for each log2. 5 MiB make 20
    // segments at 2^18, over the 16 aimed at, and 10 at 2^19: the shape is {19, 10}. 100 MiB stop
    // at the cap of 2^20 with 100 segments.
    auto count = [&] { return (size + (uint64_t(1) << log2) - 1) >> log2; };
    while (log2 < INDEX_LOG2_MAX && count() > INDEX_SEGMENTS_AIMED) ++log2;
    return {log2, std::size_t(count())};
}

namespace {

// One header holds at most SEGMENT_INDEX_SPANS_MAX spans, so a longer index is split, each header
// carrying the number of its first segment. Null `spans` gives the unfilled form.
std::vector<ExtendedHeader> index_headers(unsigned log2, const SegmentSpan* spans,
                                          std::size_t segments) {
    std::vector<ExtendedHeader> out;
    for (std::size_t first = 0; first < segments; first += SEGMENT_INDEX_SPANS_MAX) {
        std::size_t count = std::min(SEGMENT_INDEX_SPANS_MAX, segments - first);
        std::string data =
            encode_segment_index(log2, uint32_t(first), spans ? spans + first : nullptr, count);
        out.push_back({Bytes(data.begin(), data.end()), {}});
    }
    return out;
}

}  // namespace

std::vector<ExtendedHeader> unfilled_segment_index(const IndexShape& shape) {
    return index_headers(shape.log2, nullptr, shape.segments);
}

std::vector<ExtendedHeader> segment_index_headers(unsigned log2,
                                                  const std::vector<SegmentSpan>& spans) {
    return index_headers(log2, spans.data(), spans.size());
}

std::vector<SegmentSpan> segment_spans(unsigned log2, const uint8_t* data, std::size_t n,
                                       const std::vector<uint64_t>& segment_bits) {
    // An index segment covers `step` packing segments: at log2 20 that is 4, so the second span
    // takes its first bit from segment_bits[4]. log2 must be at least SEGMENT_LOG2, or step would
    // be 0 and every span would get the first position.
    const std::size_t size = std::size_t(1) << log2, step = size / SEGMENT_BYTES;
    std::vector<SegmentSpan> spans;
    for (std::size_t at = 0, k = 0; at < n; at += size, k += step)
        spans.push_back({segment_bits[k], crc32_of(data + at, std::min(size, n - at))});
    return spans;
}

void fill_segment_index(HeaderRecord& h, const IndexShape& reserved,
                        const std::vector<SegmentSpan>& spans) {
    if (reserved.segments == 0 || spans.size() != reserved.segments) return;
    std::vector<ExtendedHeader> index = segment_index_headers(reserved.log2, spans);
    // Overwrites the last headers of the list, so nothing may be appended behind the reserved
    // index before this call.
    std::copy(index.begin(), index.end(), h.extended.end() - std::ptrdiff_t(index.size()));
}

Bytes try_compress(int method, const uint8_t* data, std::size_t n, unsigned independent_log2,
                   std::vector<uint64_t>* segment_bits) {
    if (method < 1 || method > 3 || n == 0) return {};
    // `segment_bits` may be filled even when the result is dropped below; it has a meaning only
    // beside a non-empty return.
    Bytes packed = compress(method, data, n, independent_log2, segment_bits);
    // An empty result for data is the compressor saying it cannot do it.
    if (packed.size() >= n) return {};
    return packed;
}

PackedEntry packed_part(const EntrySource& source, int method, Bytes packed,
                        std::size_t original_size, uint32_t crc, uint64_t position, bool continues,
                        std::vector<ExtendedHeader> more) {
    PackedEntry e;
    // The OR of both sizes exceeds 32 bits exactly when one of them does.
    bool wide = (uint64_t(original_size) | packed.size()) > UINT32_MAX;
    e.header = part_header(source, position, continues, wide);
    // The index goes behind the POSIX record, at the end, where fill_segment_index expects it.
    e.header.extended.insert(e.header.extended.end(), more.begin(), more.end());
    e.header.method = uint8_t(method);
    // Has to read the packed size before `packed` is moved from below.
    set_part_sizes(e.header, original_size, packed.size());
    e.header.file_crc = crc;
    e.data = std::move(packed);
    // The extractor starts the password afresh for every part it decodes.
    std::size_t pos = 0;
    garble(e.data.data(), e.data.size(), source.password, e.header.garble_modifier, &pos);
    // Runs last, so the hook sees the final header and the garbled bytes, and nothing here
    // overwrites its changes.
    if (source.adjust) source.adjust(e);
    return e;
}

PackedEntry pack_part(const EntrySource& source, const uint8_t* data, std::size_t n,
                      uint64_t position, bool continues) {
    uint32_t crc = crc32_of(data, n);
    // A part cut short here has no index, so nothing to gain from pieces.
    IndexShape shape = continues ? IndexShape{} : index_shape(source, position, n);
    std::vector<uint64_t> bits;
    Bytes packed = try_compress(source.method, data, n, shape.log2, &bits);
    if (!packed.empty()) {
        std::vector<ExtendedHeader> index;
        if (shape.segments != 0)
            index = segment_index_headers(shape.log2, segment_spans(shape.log2, data, n, bits));
        return packed_part(source, source.method, std::move(packed), n, crc, position, continues,
                           std::move(index));
    }
    // Empty data ends here too, as try_compress returns nothing for it: directories and labels
    // become method 0 with no bytes, whatever the source's default method.
    return packed_part(source, 0, Bytes(data, data + n), n, crc, position, continues);
}

PackedEntry directory_entry(const std::string& name, uint32_t timestamp, uint16_t file_mode,
                            int permissions, const std::string& host_name,
                            const PosixExtras& extras) {
    EntrySource s;
    s.name = name;
    s.file_type = TYPE_DIRECTORY;
    s.timestamp = timestamp;
    s.file_mode = file_mode;
    s.permissions = permissions;
    s.host_name = host_name;
    s.extras = extras;
    return pack_part(s, nullptr, 0, 0, false);
}

// Permissions keep their default of -1, so part_header adds no POSIX record to a label.
PackedEntry label_entry(const std::string& label, uint32_t timestamp) {
    EntrySource s;
    s.name = label;
    s.file_type = TYPE_LABEL;
    s.timestamp = timestamp;
    s.file_mode = 0x08;
    return pack_part(s, nullptr, 0, 0, false);
}
