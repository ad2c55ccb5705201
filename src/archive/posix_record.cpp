/*
 * Turns the data of a POSIX record into PosixRecord and back. Parser and encoder keep one order:
 * fixed part, flags byte, the parts it names, then the host name, which carries no length and
 * takes whatever bytes are left. set_posix_high_words lets the parser check an encoded record
 * before it patches the sizes in place. The CRC-32 stored behind the data is not touched here, so
 * it has to be renewed after a patch.
 */
#include "archive/posix_record.h"

#include <cstring>

namespace {

uint32_t dword_of(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_dword(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i) & 0xFF));
}

}  // namespace

bool parse_posix_record(const uint8_t* data, std::size_t n, PosixRecord* out) {
    // The length is tested first, so that the tag and data[4] are read only when they are there.
    if (n < POSIX_FIXED || std::memcmp(data, POSIX_TAG, 4) != 0 || data[4] < 1 ||
        data[4] > POSIX_VERSION)
        return false;
    // Parts are gathered here and *out is written only after the last check, so a refused record
    // leaves it unchanged.
    PosixExtras extras;
    std::size_t at = POSIX_FIXED;
    if (data[4] >= 2) {
        if (n < at + 1) return false;
        uint8_t flags = data[at++];
        // A flag we do not know hides a part whose size we do not know.
        if (flags & ~(POSIX_HAS_TIME | POSIX_IS_LINK | POSIX_HAS_HIGH | POSIX_HAS_RESUME_HIGH))
            return false;
        if (flags & POSIX_HAS_TIME) {
            if (n < at + 12) return false;
            extras.has_time = true;
            // Joined unsigned, then made signed: eight bytes of FF give -1, one second before
            // 1970.
            extras.seconds =
                int64_t(uint64_t(dword_of(data + at)) | uint64_t(dword_of(data + at + 4)) << 32);
            extras.nanoseconds = dword_of(data + at + 8);
            if (extras.nanoseconds >= 1000000000) return false;
            at += 12;
        }
        extras.is_link = flags & POSIX_IS_LINK;
        if (flags & POSIX_HAS_HIGH) {
            if (n < at + 8) return false;
            extras.has_high = true;
            extras.original_high = dword_of(data + at);
            extras.packed_high = dword_of(data + at + 4);
            at += 8;
        }
        if (flags & POSIX_HAS_RESUME_HIGH) {
            if (n < at + 4) return false;
            extras.resume_high = dword_of(data + at);
            at += 4;
        }
    }
    // Each part was checked against n, so this cannot wrap. A record of 20 bytes with only the
    // time (7 + 1 + 12) leaves 0: an empty name.
    std::size_t name = n - at;
    // A name that does not fit, or holds a zero byte, is no name we wrote.
    if (name > POSIX_NAME_MAX || std::memchr(data + at, 0, name)) return false;
    out->present = true;
    // Bytes ED 01 give 0x1ED, which is 0755.
    out->permissions = uint16_t((data[5] | data[6] << 8) & 0777);
    std::memcpy(out->host_name, data + at, name);
    out->host_name[name] = 0;
    out->extras = extras;
    return true;
}

std::string encode_posix_record(unsigned permissions, const std::string& host_name,
                                const PosixExtras& extras) {
    bool high = extras.has_high || (extras.original_high | extras.packed_high) != 0;
    uint8_t flags =
        uint8_t((extras.has_time ? POSIX_HAS_TIME : 0) | (extras.is_link ? POSIX_IS_LINK : 0) |
                (high ? POSIX_HAS_HIGH : 0) | (extras.resume_high ? POSIX_HAS_RESUME_HIGH : 0));
    std::string data(POSIX_TAG, 4);
    data.push_back(char(flags ? 2 : 1));
    data.push_back(char(permissions & 0xFF));
    // 0777 is 0x1FF, so only the ninth bit is left for this byte.
    data.push_back(char(permissions >> 8 & 0x01));
    if (flags) {
        data.push_back(char(flags));
        if (extras.has_time) {
            put_dword(&data, uint32_t(uint64_t(extras.seconds)));
            put_dword(&data, uint32_t(uint64_t(extras.seconds) >> 32));
            put_dword(&data, extras.nanoseconds);
        }
        if (flags & POSIX_HAS_HIGH) {
            put_dword(&data, extras.original_high);
            put_dword(&data, extras.packed_high);
        }
        if (flags & POSIX_HAS_RESUME_HIGH) put_dword(&data, extras.resume_high);
    }
    // parse_posix_record takes the name back only with at most POSIX_NAME_MAX bytes and no zero
    // among them.
    return data + host_name;
}

bool set_posix_high_words(uint8_t* data, std::size_t n, uint32_t original_high,
                          uint32_t packed_high) {
    PosixRecord record;
    if (!parse_posix_record(data, n, &record) || !record.extras.has_high) return false;
    // The high words begin at offset 8, or at 20 behind a time; the link flag takes no bytes.
    uint8_t* at = data + POSIX_FIXED + 1 + (record.extras.has_time ? 12 : 0);
    for (int i = 0; i < 4; ++i) {
        at[i] = uint8_t(original_high >> (8 * i));
        at[4 + i] = uint8_t(packed_high >> (8 * i));
    }
    return true;
}
