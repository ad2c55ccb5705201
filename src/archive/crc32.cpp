#include "archive/crc32.h"

#include <cstring>

uint32_t crc_register = 0xFFFFFFFF;

// Eight tables, so that eight bytes are folded per step (slicing by eight):
// the output writer feeds every decoded byte through here.
static uint32_t crc_tables[8][256];
static bool crc_tables_built = false;

void build_crc_table() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int t = 1; t < 8; ++t)
            crc_tables[t][n] = crc_tables[0][crc_tables[t - 1][n] & 0xFF] ^ (crc_tables[t - 1][n] >> 8);
    crc_tables_built = true;
}

static uint32_t update(uint32_t c, const uint8_t* p, std::size_t n) {
    if (!crc_tables_built) build_crc_table();
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = crc_tables[7][lo & 0xFF] ^ crc_tables[6][lo >> 8 & 0xFF] ^
            crc_tables[5][lo >> 16 & 0xFF] ^ crc_tables[4][lo >> 24] ^ crc_tables[3][hi & 0xFF] ^
            crc_tables[2][hi >> 8 & 0xFF] ^ crc_tables[1][hi >> 16 & 0xFF] ^ crc_tables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = crc_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

void crc32_update(const void* data, std::size_t n) {
    crc_register = update(crc_register, static_cast<const uint8_t*>(data), n);
}

void crc32_update_string(const char* s) { crc32_update(s, std::strlen(s)); }

uint32_t crc32_of(const void* data, std::size_t n) {
    return ~update(0xFFFFFFFF, static_cast<const uint8_t*>(data), n);
}
