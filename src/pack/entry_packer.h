#pragma once
// Entries built from their data: compressed where it pays and stored where
// it does not, text with LF line ends, garbled with a password; and the
// directory and volume-label entries that carry no data.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/posix_record.h"
#include "archive/segment_index.h"
#include "pack/compress.h"
#include "pack/header_encoder.h"

// A header and the packed bytes behind it.
struct PackedEntry {
    HeaderRecord header;
    Bytes data;
};

// What an entry is made of, apart from its data.
struct EntrySource {
    std::string name;  // code page 437, '\\' between directories
    uint8_t file_type = 0;
    int method = 1;  // 0 stored, 1..3 compressed (stored where that does not pay)
    uint32_t timestamp = 0;
    uint16_t file_mode = 0x20;
    std::string comment;
    std::string password;  // not empty: the data is garbled
    uint8_t garble_modifier = 0;
    // The POSIX extension record behind every part's header: permission
    // bits (-1: no record), and the host name in UTF-8 where the code page
    // 437 name cannot spell it (empty otherwise).
    int permissions = -1;
    std::string host_name;
    PosixExtras extras;  // the record's time, link and high size words
    // Applied to every finished part (header and data) before it is
    // written: the tests' way to set any field or spoil any byte.
    std::function<void(PackedEntry&)> adjust;
};

// CR LF becomes LF; a CR alone stays. `pending_cr` carries a CR that ended
// the previous chunk (false before the first); flush it with `flush`.
std::size_t text_to_stored(const uint8_t* in, std::size_t n, uint8_t* out, bool* pending_cr);
Bytes text_to_stored(const std::string& text);

// XORs every byte with modifier + the password character at *password_pos,
// which runs on over the password and starts again behind its end. The
// same call undoes it.
void garble(uint8_t* data, std::size_t n, const std::string& password, uint8_t modifier,
            std::size_t* password_pos);

// The header of one part of an entry, every field but the sizes, CRC and
// method. `position` > 0 marks a continuation, `continues` a part that goes
// on in the next volume. `wide`: the record gets room for the high size
// words, as source.extras.has_high asks for every part of a file of 4 GiB
// and more.
HeaderRecord part_header(const EntrySource& source, uint64_t position, bool continues,
                         bool wide = false);
// The part's sizes: their low words in the header, their high words in its
// POSIX record; false when they need high words and the record has no room
// for them (or there is no record).
bool set_part_sizes(HeaderRecord& h, uint64_t original_size, uint64_t packed_size);

// One part from the original (already text-converted) bytes: compressed
// with source.method when that gives fewer bytes, else stored; garbled. A
// whole entry (not continued) gets the index that index_shape gives it.
PackedEntry pack_part(const EntrySource& source, const uint8_t* data, std::size_t n,
                      uint64_t position, bool continues);
// A part that holds `packed` as packed data produced by `method` from
// original bytes of the given size and CRC; garbles it. `more` follows the
// extended headers of part_header (the segment index).
PackedEntry packed_part(const EntrySource& source, int method, Bytes packed,
                        std::size_t original_size, uint32_t crc, uint64_t position, bool continues,
                        std::vector<ExtendedHeader> more = {});

// The compressed form of the data, or an empty vector when the method is
// not available or does not make the data smaller. `independent_log2` and
// `segment_bits` as for compress.
Bytes try_compress(int method, const uint8_t* data, std::size_t n, unsigned independent_log2 = 0,
                   std::vector<uint64_t>* segment_bits = nullptr);

// Whether the entry's data is packed in independent segments: compressed,
// binary (a text entry's line ends are converted, so its output cannot be
// placed by its stored offsets) and not garbled (a password's position
// runs on over the whole entry).
bool independent_segments(const EntrySource& source);

// Only an entry of more bytes than this gets an index: the self-extractor
// decodes smaller ones whole on its workers, ahead of their turn, so that
// pieces would cost their unprimed windows for nothing. Its room for them
// is 1 MiB: two entries of more than half of it never stand in it side by
// side, and would be decoded one by one.
inline constexpr uint64_t INDEXED_ABOVE = uint64_t(1) << 19;
// The segments of an index: at most this many where they can be as small
// as a packing segment, so that a dozen cores or so are busy while the
// reader waits for the first, which is small; and at most 2^20 bytes, so
// that a large entry pays for an unprimed window (about 600 bytes where
// the data compresses) every MiB, not every packing segment. Readers take
// segments of up to 2^20 bytes.
inline constexpr uint64_t INDEX_SEGMENTS_AIMED = 16;
inline constexpr unsigned INDEX_LOG2_MAX = 20;
static_assert(SEGMENT_LOG2 <= INDEX_LOG2_MAX);

// The index that the header of a part reserves room for: the packed data
// is primed as segment_primed(log2, k) says, and the index describes
// `segments` segments of 2^log2 bytes.
struct IndexShape {
    unsigned log2 = 0;  // 0: no index, every packing segment but the first primed
    std::size_t segments = 0;
};
// The index of the part at `position` of an entry of `size` stored bytes:
// that of the whole entry in its first part when it is packed in
// independent segments and has more than INDEXED_ABOVE bytes, its
// segments of the smallest 2^log2 bytes (log2 from SEGMENT_LOG2 to
// INDEX_LOG2_MAX) that makes them at most INDEX_SEGMENTS_AIMED; none
// otherwise. The room is reserved before the data is packed, so that the
// header keeps its size when it is written again at the end; where the
// part is cut short, the room stays unfilled and the data stays primed as
// the shape says.
IndexShape index_shape(const EntrySource& source, uint64_t position, uint64_t size);
// The index headers of the shape, holding no index (version 0): what a
// part whose index could not be filled in keeps.
std::vector<ExtendedHeader> unfilled_segment_index(const IndexShape& shape);
// The index headers of these segments of 2^log2 bytes; the same sizes as
// unfilled_segment_index of their count.
std::vector<ExtendedHeader> segment_index_headers(unsigned log2,
                                                  const std::vector<SegmentSpan>& spans);
// The segments of 2^log2 bytes of data in memory packed by compress with
// that log2: their first bits from those of the packing segments that
// begin them (`segment_bits`, as compress gives them), their CRCs.
std::vector<SegmentSpan> segment_spans(unsigned log2, const uint8_t* data, std::size_t n,
                                       const std::vector<uint64_t>& segment_bits);
// The reserved index at the end of h.extended (`reserved`, from
// unfilled_segment_index) filled in with these segments; left unfilled when
// their count is another (the file changed its size while it was read).
void fill_segment_index(HeaderRecord& h, const IndexShape& reserved,
                        const std::vector<SegmentSpan>& spans);

// Entries without data.
PackedEntry directory_entry(const std::string& name, uint32_t timestamp, uint16_t file_mode,
                            int permissions = -1, const std::string& host_name = "",
                            const PosixExtras& extras = {});
PackedEntry label_entry(const std::string& label, uint32_t timestamp);
