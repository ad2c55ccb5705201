#pragma once
// One archive header as bytes: signature, size word, basic header, its CRC
// and the extended headers. Every field can be given any value, so that the
// tests can build the damaged headers that the reader must survive; the
// fields left unset are computed the way a sound header has them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t ARCHIVER_VERSION = 6;  // 6 and up: the main header has a modification time
inline constexpr uint8_t MIN_VERSION = 1;
inline constexpr int FIXED_PART_SIZE = 30;     // offsets 0..29
inline constexpr int FIXED_PART_EXTFILE = 34;  // with extended_position at 30

struct ExtendedHeader {
    Bytes data;
    std::optional<uint32_t> crc;  // unset: the CRC-32 of data
};

struct HeaderRecord {
    uint16_t signature = 0xEA60;
    std::optional<uint16_t> header_size;  // unset: the length of the basic header
    // unset: FIXED_PART_SIZE, or FIXED_PART_EXTFILE with FLAG_EXTFILE. The
    // fixed fields are cut or padded with zeros to this size; the name follows.
    std::optional<uint8_t> first_header_size;
    uint8_t archiver_version = ARCHIVER_VERSION;
    uint8_t min_version = MIN_VERSION;
    uint8_t host_os = 0;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t file_type = 0;
    uint8_t garble_modifier = 0;
    uint32_t timestamp = 0;
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint32_t file_crc = 0;
    std::optional<uint16_t> name_start;  // unset: just behind the last '\\', '/' or ':'
    uint16_t file_mode = 0;
    uint16_t host_data = 0;
    uint32_t extended_position = 0;  // written with FLAG_EXTFILE
    std::string name;                // raw bytes
    std::string comment;             // raw bytes
    bool name_terminated = true;
    bool comment_terminated = true;
    std::optional<uint32_t> header_crc;  // unset: the CRC-32 of the basic header
    std::vector<ExtendedHeader> extended;
    bool extended_terminated = true;      // the 0 word that ends the extended headers
    std::optional<Bytes> basic_override;  // the basic header verbatim
};

// Offset of the plain name in a stored name.
uint16_t plain_name_offset(const std::string& name);
Bytes encode_basic_header(const HeaderRecord& h);
Bytes encode_header(const HeaderRecord& h);
// The signature followed by a size word of 0.
Bytes end_marker();

void put16(Bytes& b, uint32_t v);
void put32(Bytes& b, uint32_t v);
void append(Bytes& b, const Bytes& more);
