// Where the program's own executable image ends and the archive behind it
// may begin: DOS EXE images by their page count, Windows images by their
// section table, ELF images by the furthest byte that any of their tables or
// segments occupies.
#include <cstdint>
#include <cstring>

#include "archive/header_reader.h"

static uint64_t read_qword(Stream* s) {
    uint64_t low = read_dword(s);
    return low | uint64_t(read_dword(s)) << 32;
}

static int64_t mz_image_end(Stream* s) {
    stream_seek(s, 2, 0);
    int32_t last_page = read_word(s);
    int32_t pages = read_word(s);
    if (last_page == 0) last_page = 512;
    return int64_t((pages - 1) * 512 + last_page);
}

// False when the file ends before n bytes at `offset`.
static bool read_at(Stream* s, uint64_t offset, uint8_t* data, std::size_t n) {
    if (offset > uint64_t(INT64_MAX)) return false;
    stream_seek(s, int64_t(offset), 0);
    return stream_tell(s) == int64_t(offset) && stream_read(s, data, n) == n;
}

static uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A Windows image keeps a DOS program in front, and its MZ header counts
// only that: the image ends behind the furthest raw data of its sections (or
// its headers, when no section has any). -1: no Windows image.
static int64_t pe_image_end(Stream* s) {
    uint8_t word[4];
    uint8_t header[24];  // the signature and the file header
    if (!read_at(s, 0x3C, word, 4)) return -1;
    uint64_t pe = le32(word);
    if (!read_at(s, pe, header, sizeof header) || std::memcmp(header, "PE\0\0", 4) != 0) return -1;
    unsigned sections = unsigned(header[6] | header[7] << 8);
    unsigned optional_size = unsigned(header[20] | header[21] << 8);
    uint64_t table = pe + sizeof header + optional_size;
    uint64_t end = table + 40ull * sections;
    if (optional_size >= 64 && read_at(s, pe + sizeof header + 60, word, 4) && le32(word) > end)
        end = le32(word);  // SizeOfHeaders
    for (unsigned i = 0; i < sections; ++i) {
        uint8_t section[40];
        if (!read_at(s, table + 40ull * i, section, sizeof section)) break;
        uint64_t raw_size = le32(section + 16), raw_offset = le32(section + 20);
        if (raw_size != 0 && raw_offset + raw_size > end) end = raw_offset + raw_size;
    }
    return int64_t(end);  // at most 2^33: no overflow
}

// The values come from the file, so every sum saturates instead of wrapping.
static uint64_t add_saturated(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

static int64_t elf_image_end(Stream* s, bool wide) {
    // e_phoff, e_shoff and the table sizes sit at fixed offsets that differ
    // between the 32-bit and the 64-bit layout.
    stream_seek(s, wide ? 0x20 : 0x1C, 0);
    uint64_t ph_offset = wide ? read_qword(s) : read_dword(s);
    uint64_t sh_offset = wide ? read_qword(s) : read_dword(s);
    stream_seek(s, wide ? 0x34 : 0x28, 0);
    uint64_t end = read_word(s);  // e_ehsize: the file header itself
    uint16_t ph_size = read_word(s);
    uint16_t ph_count = read_word(s);
    uint16_t sh_size = read_word(s);
    uint16_t sh_count = read_word(s);

    if (sh_count != 0) {
        uint64_t e = add_saturated(sh_offset, uint64_t(sh_size) * sh_count);
        if (e > end) end = e;
    }
    if (ph_count != 0) {
        uint64_t e = add_saturated(ph_offset, uint64_t(ph_size) * ph_count);
        if (e > end) end = e;
    }
    for (uint16_t i = 0; i < ph_count; ++i) {
        uint64_t entry = add_saturated(ph_offset, uint64_t(i) * ph_size);
        if (entry > uint64_t(INT64_MAX) - 64) break;
        // p_offset and p_filesz
        stream_seek(s, int64_t(entry) + (wide ? 8 : 4), 0);
        uint64_t offset = wide ? read_qword(s) : read_dword(s);
        stream_seek(s, int64_t(entry) + (wide ? 32 : 16), 0);
        uint64_t file_size = wide ? read_qword(s) : read_dword(s);
        uint64_t e = add_saturated(offset, file_size);
        if (e > end) end = e;
    }
    return end > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(end);
}

void skip_exe_image(Stream* s) {
    uint8_t id[6] = {};
    stream_seek(s, 0, 0);
    std::size_t got = stream_read(s, id, sizeof id);
    int64_t end = 0;
    if (got >= 2 && id[0] == 'M' && id[1] == 'Z') {
        end = pe_image_end(s);
        if (end < 0) end = mz_image_end(s);
    } else if (got == 6 && id[0] == 0x7F && id[1] == 'E' && id[2] == 'L' && id[3] == 'F' &&
               (id[4] == 1 || id[4] == 2) && id[5] == 1) {
        end = elf_image_end(s, id[4] == 2);  // class 2: 64-bit; data 1: little-endian
    }
    // A seek that fails (an image end before the start of the file) leaves
    // the stream where it stands; the scan starts from there.
    stream_seek(s, end, 0);
    scan_state.scan_origin = stream_tell(s);
}
