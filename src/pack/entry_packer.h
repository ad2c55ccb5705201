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
// whole entry (position 0, not continued) packed in independent segments
// gets its segment index.
PackedEntry pack_part(const EntrySource& source, const uint8_t* data, std::size_t n,
                      uint64_t position, bool continues);
// A part that holds `packed` as packed data produced by `method` from
// original bytes of the given size and CRC; garbles it. `more` follows the
// extended headers of part_header (the segment index).
PackedEntry packed_part(const EntrySource& source, int method, Bytes packed,
                        std::size_t original_size, uint32_t crc, uint64_t position, bool continues,
                        std::vector<ExtendedHeader> more = {});

// The compressed form of the data, or an empty vector when the method is
// not available or does not make the data smaller. `segment_bits` as for
// compress.
Bytes try_compress(int method, const uint8_t* data, std::size_t n, bool independent = false,
                   std::vector<uint64_t>* segment_bits = nullptr);

// Whether the entry's data is packed in independent segments: compressed,
// binary (a text entry's line ends are converted, so its output cannot be
// placed by its stored offsets) and not garbled (a password's position
// runs on over the whole entry).
bool independent_segments(const EntrySource& source);
// The segments whose index the header of the part at `position` of an
// entry of `size` stored bytes reserves room for: those of the whole entry
// in its first part when it is packed in independent segments and has two
// or more; 0 otherwise. The room is reserved before the data is packed, so
// that the header keeps its size when it is written again at the end.
std::size_t indexed_segments(const EntrySource& source, uint64_t position, uint64_t size);
// The index headers of `segments` segments, holding no index (version 0):
// what a part whose index could not be filled in keeps.
std::vector<ExtendedHeader> unfilled_segment_index(std::size_t segments);
// The index headers of the segments that begin at the given bits and have
// the given CRCs; the same sizes as unfilled_segment_index of their count.
std::vector<ExtendedHeader> segment_index_headers(const std::vector<uint64_t>& first_bits,
                                                  const std::vector<uint32_t>& crcs);
// The CRC-32 of each segment of data in memory.
std::vector<uint32_t> segment_crcs(const uint8_t* data, std::size_t n);
// The reserved index at the end of h.extended (`reserved` segments, from
// unfilled_segment_index) filled in with these segments; left unfilled when
// their count is another (the file changed its size while it was read).
void fill_segment_index(HeaderRecord& h, std::size_t reserved,
                        const std::vector<uint64_t>& first_bits, const std::vector<uint32_t>& crcs);

// Entries without data.
PackedEntry directory_entry(const std::string& name, uint32_t timestamp, uint16_t file_mode,
                            int permissions = -1, const std::string& host_name = "",
                            const PosixExtras& extras = {});
PackedEntry label_entry(const std::string& label, uint32_t timestamp);
