#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "archive/archive_fixture.h"
#include "archive/header_reader.h"
#include "support/exe_images.h"

namespace {
void put64(std::string& s, uint64_t v) {
    put32(s, uint32_t(v));
    put32(s, uint32_t(v >> 32));
}

struct Segment {
    uint64_t offset, file_size;
};

// The file header and program headers of an ELF image, little-endian.
std::string elf_image(bool wide, uint64_t sh_offset, unsigned sh_count,
                      const std::vector<Segment>& segments, unsigned data = 1) {
    std::string e =
        "\x7F"
        "ELF";
    put8(e, wide ? 2 : 1);  // class
    put8(e, data);          // 1 little-endian, 2 big-endian
    put8(e, 1);             // version
    e.resize(16, '\0');
    put16(e, 2);              // e_type: executable
    put16(e, wide ? 62 : 3);  // e_machine
    put32(e, 1);              // e_version
    unsigned header_size = wide ? 64 : 52;
    if (wide) {
        put64(e, 0x401000);     // e_entry
        put64(e, header_size);  // e_phoff
        put64(e, sh_offset);    // e_shoff
    } else {
        put32(e, 0x8049000);
        put32(e, header_size);
        put32(e, uint32_t(sh_offset));
    }
    put32(e, 0);                            // e_flags
    put16(e, header_size);                  // e_ehsize
    put16(e, wide ? 56 : 32);               // e_phentsize
    put16(e, unsigned(segments.size()));    // e_phnum
    put16(e, wide ? 64 : 40);               // e_shentsize
    put16(e, sh_count);                     // e_shnum
    put16(e, sh_count ? sh_count - 1 : 0);  // e_shstrndx
    for (const Segment& g : segments) {
        put32(e, 1);  // p_type: loadable
        if (wide) {
            put32(e, 5);                      // p_flags
            put64(e, g.offset);               // p_offset
            put64(e, 0x400000 + g.offset);    // p_vaddr
            put64(e, 0x400000 + g.offset);    // p_paddr
            put64(e, g.file_size);            // p_filesz
            put64(e, g.file_size + 0x10000);  // p_memsz: never counts
            put64(e, 0x1000);                 // p_align
        } else {
            put32(e, uint32_t(g.offset));
            put32(e, 0x8048000 + uint32_t(g.offset));
            put32(e, 0x8048000 + uint32_t(g.offset));
            put32(e, uint32_t(g.file_size));
            put32(e, uint32_t(g.file_size + 0x10000));
            put32(e, 5);
            put32(e, 0x1000);
        }
    }
    return e;
}

std::string mz_image(unsigned last_page, unsigned pages) {
    std::string m = "MZ";
    put16(m, last_page);  // bytes in the last page
    put16(m, pages);      // pages, the last one counted whole
    return m;
}

std::string padded(std::string bytes, size_t size) {
    bytes.resize(size, 'x');
    return bytes;
}
}  // namespace

TEST_F(ReaderTest, ImageEndsWhereTheExecutableSaysItDoes) {
    struct Case {
        const char* what;
        std::string image;
        int64_t end;
    };
    const Case cases[] = {
        {"EXE with a partial last page", mz_image(0x20, 3), 2 * 512 + 0x20},
        {"EXE whose last page is full", mz_image(0, 2), 1024},
        {"EXE of one page", mz_image(100, 1), 100},
        {"EXE without pages: the stream stays behind the counts", mz_image(0x20, 0), 6},
        {"ELF64: section table last", elf_image(true, 600, 5, {{0, 400}, {400, 100}}),
         600 + 5 * 64},
        {"ELF64: a segment last", elf_image(true, 600, 5, {{0, 400}, {1000, 300}}), 1300},
        {"ELF64: no section table", elf_image(true, 0, 0, {{0, 200}, {200, 40}}), 240},
        {"ELF64: program headers last", elf_image(true, 0, 0, {{0, 10}, {10, 10}, {20, 10}}),
         64 + 3 * 56},
        {"ELF32: section table last", elf_image(false, 700, 4, {{0, 500}}), 700 + 4 * 40},
        {"ELF32: a segment last", elf_image(false, 700, 4, {{0, 500}, {900, 200}}), 1100},
        {"big-endian ELF is no image", elf_image(true, 600, 5, {{0, 400}}, 2), 0},
        {"Windows: the last section's raw data", pe_image({{0x400, 0x200}, {0x600, 0x100}}), 0x700},
        {"Windows: sections out of order", pe_image({{0x600, 0x180}, {0x400, 0x200}}), 0x780},
        {"Windows: a section without raw data", pe_image({{0x400, 0x200}, {0x5000, 0}}), 0x600},
        {"Windows without sections: its headers", pe_image({}, 0x400), 0x400},
        {"Windows: the section table beyond SizeOfHeaders", pe_image({}, 0x100), 0x188},
        {"MZ pointing at no PE header: the page counts", mz_image(0x20, 3), 2 * 512 + 0x20},
        {"no executable", "PK\x03\x04", 0},
        {"a file of one byte", "M", 0},
        {"an empty file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scan_state = {};
        ArchiveFile a(padded(c.image, c.image.size() < 4 ? c.image.size() : 2000));
        stream_seek(a.s, 17, 0);
        skip_exe_image(a.s);
        EXPECT_EQ(c.end, stream_tell(a.s));
        EXPECT_EQ(c.end, scan_state.scan_origin);
    }
}

// Damaged ELF headers whose sums saturate put the image end at the top of
// the file positions; the limited scan from there finds nothing, and its
// bound must not overflow on the way. A file in memory takes a seek that
// far, where a disk's file system would refuse it.
TEST_F(ReaderTest, ImageEndPastTheFileLeavesNothingToScan) {
    struct Case {
        const char* what;
        std::string image;
    };
    const Case cases[] = {
        {"section table at the top of the offsets",
         elf_image(true, UINT64_MAX - 10, 3, {{0, 100}})},
        {"segment beyond every offset", elf_image(true, 0, 0, {{UINT64_MAX - 5, 100}})},
    };
    Fields f;
    f.file_type = TYPE_MAIN;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scan_state = {};
        std::string bytes = padded(c.image, 2000) + entry(f) + END_MARKER;
        int fd = memfd_create("archive", 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
        lseek(fd, 0, SEEK_SET);
        Stream* s = stream_adopt(fd, STREAM_READ, "X");
        skip_exe_image(s);
        EXPECT_EQ(INT64_MAX, scan_state.scan_origin);
        EXPECT_EQ(-1, find_header(false, s));
        stream_close(s);
    }
}

// The real stub with an archive behind it: the archive part begins at the
// stub's own size, and the limited scan from there finds the main header.
TEST_F(ReaderTest, StubImageEndsAtItsOwnSize) {
    std::string stub = read_file(stub_path());
    ASSERT_GT(stub.size(), 1000u);
    Fields f;
    f.file_type = TYPE_MAIN;
    f.name = "SFX.EXE";
    ArchiveFile a(stub + entry(f) + END_MARKER);
    skip_exe_image(a.s);
    EXPECT_EQ(int64_t(stub.size()), scan_state.scan_origin);
    EXPECT_EQ(int64_t(stub.size()), find_header(false, a.s));
    ASSERT_EQ(1, read_header(true, a.s, "SFX.EXE"));
    EXPECT_STREQ("SFX.EXE", entry_header.entry_name);
    EXPECT_EQ(0, read_header(false, a.s, "SFX.EXE"));
}
