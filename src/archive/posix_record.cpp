/*
 * Converts the POSIX extension record between its raw bytes and a PosixRecord, refusing foreign or
 * malformed data before writing any output.
 */
#include "archive/posix_record.h"

#include <cstring>

bool parse_posix_record(const uint8_t* data, std::size_t n, PosixRecord* out) {
    // The length test comes first, so the tag and version reads stay inside data.
    if (n < POSIX_FIXED || std::memcmp(data, POSIX_TAG, 4) != 0 || data[4] != POSIX_VERSION)
        return false;
    std::size_t name = n - POSIX_FIXED;
    // A name that does not fit, or holds a zero byte, is no name we wrote.
    if (name > POSIX_NAME_MAX || std::memchr(data + POSIX_FIXED, 0, name)) return false;
    out->present = true;
    out->permissions = uint16_t((data[5] | data[6] << 8) & 0777);
    std::memcpy(out->host_name, data + POSIX_FIXED, name);
    out->host_name[name] = 0;
    return true;
}

std::string encode_posix_record(unsigned permissions, const std::string& host_name) {
    std::string data(POSIX_TAG, 4);
    data.push_back(char(POSIX_VERSION));
    data.push_back(char(permissions & 0xFF));
    // Mode 0755 is 0x1ED: bytes 0xED, then 0x01.
    data.push_back(char(permissions >> 8 & 0x01));
    return data + host_name;
}
