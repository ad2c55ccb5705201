// Where the program's own executable image ends and the archive behind it
// may begin: DOS EXE images by their page count, ELF images by the furthest
// byte that any of their tables or segments occupies.
#include <cstdint>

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
        end = mz_image_end(s);
    } else if (got == 6 && id[0] == 0x7F && id[1] == 'E' && id[2] == 'L' && id[3] == 'F' &&
               (id[4] == 1 || id[4] == 2) && id[5] == 1) {
        end = elf_image_end(s, id[4] == 2);  // class 2: 64-bit; data 1: little-endian
    }
    // A seek that fails (an image end before the start of the file) leaves
    // the stream where it stands; the scan starts from there.
    stream_seek(s, end, 0);
    scan_state.scan_origin = stream_tell(s);
}
