#pragma once
// The POSIX extension record: an extended header of our own behind an entry
// header, which readers that do not know it pass over. Its data, version 1:
//
//   offset 0   4 bytes  the tag "VZPX"
//   offset 4   1 byte   the record's version, 1
//   offset 5   2 bytes  the permission bits (rwx of owner, group and others;
//                       little-endian; the bits above 0777 are 0)
//   offset 7   n bytes  the host name in UTF-8, '/' between directories,
//                       relative; absent (n = 0) when the code page 437
//                       name of the header spells it
//
// Version 2 puts a byte of flags at offset 7 and, behind it, the parts
// that the flags name, in this order, before the host name:
//
//   POSIX_HAS_TIME   8 bytes  the modification time in seconds since
//                             1970-01-01 00:00:00 UTC, signed
//                    4 bytes  its nanoseconds, below 1,000,000,000
//   POSIX_IS_LINK    -        the entry's data is a symbolic link's text
//   POSIX_HAS_HIGH   4 bytes  bits 32-63 of the original size
//                    4 bytes  bits 32-63 of the packed size
//   POSIX_HAS_RESUME_HIGH
//                    4 bytes  bits 32-63 of the position where a
//                             continued part resumes (the header holds
//                             bits 0-31)
//
// All numbers little-endian. As for every extended header, a size word
// comes before the data and a CRC-32 of the data behind it.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char POSIX_TAG[4] = {'V', 'Z', 'P', 'X'};
inline constexpr uint8_t POSIX_VERSION = 2;  // the newest; every older one is read too
inline constexpr std::size_t POSIX_FIXED = 7;
inline constexpr std::size_t POSIX_NAME_MAX = 1023;

enum : uint8_t {
    POSIX_HAS_TIME = 0x01,
    POSIX_IS_LINK = 0x02,
    POSIX_HAS_HIGH = 0x04,
    POSIX_HAS_RESUME_HIGH = 0x08,
};
// The most a record's data can hold: a version 2 record with every part.
inline constexpr std::size_t POSIX_DATA_MAX = POSIX_FIXED + 1 + 12 + 8 + 4 + POSIX_NAME_MAX;

// What version 2 adds to the permission bits and the name.
struct PosixExtras {
    bool has_time = false;
    int64_t seconds = 0;       // since 1970-01-01 00:00:00 UTC
    uint32_t nanoseconds = 0;  // below 1,000,000,000
    bool is_link = false;
    // Written whenever one of them is not 0, or has_high asks for them: a
    // writer that learns the sizes after the header keeps its length.
    bool has_high = false;
    uint32_t original_high = 0, packed_high = 0;
    uint32_t resume_high = 0;
};

struct PosixRecord {
    bool present = false;
    uint16_t permissions = 0;
    char host_name[POSIX_NAME_MAX + 1] = {};  // empty: the header's name
    PosixExtras extras;
};

// The record in `data`, when its tag and version are ours and it fits;
// false for any other extended header.
bool parse_posix_record(const uint8_t* data, std::size_t n, PosixRecord* out);
// The data of a record: version 1 when there are no extras, so that an
// entry that has none reads as it always did.
std::string encode_posix_record(unsigned permissions, const std::string& host_name,
                                const PosixExtras& extras = {});
// Puts new high size words into an encoded record that has them (false
// when it has none).
bool set_posix_high_words(uint8_t* data, std::size_t n, uint32_t original_high,
                          uint32_t packed_high);
