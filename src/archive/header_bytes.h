#pragma once
// A header held in memory, byte by byte: where the fields of a basic header
// stand (the header reader takes them from there, the archive writer puts
// them there in this order), and the search for a main header in the bytes
// of a file, as a writer does that reads back an archive it did not write.
#include <cstddef>
#include <cstdint>

// Offsets into the basic header, which follows the id and its size word.
namespace header_field {
inline constexpr std::size_t first_header_size = 0;
inline constexpr std::size_t archiver_version = 1;
inline constexpr std::size_t min_version = 2;
inline constexpr std::size_t host_os = 3;
inline constexpr std::size_t flags = 4;
inline constexpr std::size_t method = 5;
inline constexpr std::size_t file_type = 6;
inline constexpr std::size_t garble_modifier = 7;
inline constexpr std::size_t timestamp = 8;
inline constexpr std::size_t packed_size = 12;
inline constexpr std::size_t original_size = 16;
inline constexpr std::size_t file_crc = 20;
inline constexpr std::size_t name_start = 24;
inline constexpr std::size_t file_mode = 26;
inline constexpr std::size_t host_data = 28;
inline constexpr std::size_t extended_position = 30;  // with FLAG_EXTFILE only
}  // namespace header_field
inline constexpr std::size_t HEADER_PREFIX = 4;  // the id and the size word

// The little-endian words of a header.
inline uint16_t word_at(const uint8_t* b) {
    return uint16_t(b[0] | b[1] << 8);
}
inline uint32_t dword_at(const uint8_t* b) {
    return word_at(b) | uint32_t(word_at(b + 2)) << 16;
}

// The basic header of the header whose id stands at `at`, when it lies whole
// within `size` bytes and its CRC is right; nullptr otherwise.
struct BasicHeader {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
};
BasicHeader basic_header_at(const uint8_t* data, std::size_t size, uint64_t at);

// The position of the first main header (a good header of file type 2) at
// or behind `from`, or -1.
int64_t find_main_header(const uint8_t* data, std::size_t size, uint64_t from);
