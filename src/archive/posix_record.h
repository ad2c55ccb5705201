#pragma once
// The POSIX extension record: an extended header of our own behind an entry
// header, which readers that do not know it pass over. Its data:
//
//   offset 0   4 bytes  the tag "VZPX"
//   offset 4   1 byte   the record's version, 1
//   offset 5   2 bytes  the permission bits (rwx of owner, group and others;
//                       little-endian; the bits above 0777 are 0)
//   offset 7   n bytes  the host name in UTF-8, '/' between directories,
//                       relative; absent (n = 0) when the code page 437
//                       name of the header spells it
//
// and, as for every extended header, a size word before and a CRC-32 of
// the data behind.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char POSIX_TAG[4] = {'V', 'Z', 'P', 'X'};
inline constexpr uint8_t POSIX_VERSION = 1;
inline constexpr std::size_t POSIX_FIXED = 7;
inline constexpr std::size_t POSIX_NAME_MAX = 1023;

struct PosixRecord {
    bool present = false;
    uint16_t permissions = 0;
    char host_name[POSIX_NAME_MAX + 1] = {};  // empty: the header's name
};

// The record in `data`, when its tag and version are ours and it fits;
// false for any other extended header.
bool parse_posix_record(const uint8_t* data, std::size_t n, PosixRecord* out);
// The data of a record.
std::string encode_posix_record(unsigned permissions, const std::string& host_name);
