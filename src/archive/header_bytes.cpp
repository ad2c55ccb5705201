/*
 * Checks a header in memory by its bounds, id, size and CRC, and finds a main header by trying
 * that check wherever the id's two bytes stand.
 */
#include "archive/header_bytes.h"

#include "archive/crc32.h"
#include "archive/entry_header.h"

BasicHeader basic_header_at(const uint8_t* data, std::size_t size, uint64_t at) {
    if (at + HEADER_PREFIX + 4 > size || word_at(data + at) != HEADER_ID) return {};
    // At least 7 passes, so a caller may read file_type, at offset 6, unchecked; an end marker's 0
    // fails.
    uint32_t n = word_at(data + at + 2);
    // Past the fixed fields a header could not say what it is.
    if (n <= header_field::file_type || n > uint32_t(HEADER_SIZE_MAX) ||
        at + HEADER_PREFIX + n + 4 > size)
        return {};
    const uint8_t* basic = data + at + HEADER_PREFIX;
    if (crc32_of(basic, n) != dword_at(basic + n)) return {};
    return {basic, n};
}

int64_t find_main_header(const uint8_t* data, std::size_t size, uint64_t from) {
    for (uint64_t p = from; p + HEADER_PREFIX + 4 <= size; ++p) {
        if (data[p] != (HEADER_ID & 0xFF) || data[p + 1] != HEADER_ID >> 8) continue;
        BasicHeader h = basic_header_at(data, size, p);
        // After a mismatch the scan moves on one byte, not past the header.
        if (h.bytes && h.bytes[header_field::file_type] == TYPE_MAIN) return int64_t(p);
    }
    return -1;
}
