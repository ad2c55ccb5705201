// Writes the seed corpora of the fuzzing targets: small valid inputs of
// every kind that each target reads, made with the archive writer's header
// encoder, entry packer and compressor, so that the fuzzer starts from
// inputs that reach deep into the code instead of from noise.
//
// Usage: make_seeds DIRECTORY; writes DIRECTORY/<target>/<seed>.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "pack/compress.h"
#include "pack/entry_packer.h"
#include "pack/header_encoder.h"

namespace {

Bytes text_data(std::size_t n) {
    const std::string line = "Dies ist eine Installation. Bitte warten Sie einen Moment.\r\n";
    Bytes b;
    while (b.size() < n) b.push_back(uint8_t(line[b.size() % line.size()]));
    return b;
}

Bytes binary_data(std::size_t n) {
    Bytes b(n);
    uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        // Runs and repeats as well as noise, so that every code is used.
        b[i] = (i / 512) % 3 == 0 ? uint8_t(x >> 24) : uint8_t(i / 7);
    }
    return b;
}

// One entry, header and packed data.
Bytes entry(const EntrySource& source, const Bytes& data) {
    PackedEntry e = pack_part(source, data.data(), data.size(), 0, false);
    Bytes b = encode_header(e.header);
    append(b, e.data);
    return b;
}

Bytes main_header(const std::string& comment, uint8_t flags = 0) {
    HeaderRecord h;
    h.file_type = TYPE_MAIN;
    h.flags = flags;
    h.name = "SETUP.KOB";
    h.comment = comment;
    return encode_header(h);
}

// A 64-bit ELF file header with one program header whose file range ends at
// `image_end`, padded to that size.
Bytes elf_image(uint32_t image_end) {
    Bytes b = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    b.resize(16, 0);
    put16(b, 2);         // e_type
    put16(b, 0x3E);      // e_machine
    put32(b, 1);         // e_version
    put32(b, 0x401000);  // e_entry
    put32(b, 0);
    put32(b, 64);  // e_phoff
    put32(b, 0);
    put32(b, 0);  // e_shoff
    put32(b, 0);
    put32(b, 0);   // e_flags
    put16(b, 64);  // e_ehsize
    put16(b, 56);  // e_phentsize
    put16(b, 1);   // e_phnum
    put16(b, 64);  // e_shentsize
    put16(b, 0);   // e_shnum
    put16(b, 0);   // e_shstrndx
    put32(b, 1);   // p_type
    put32(b, 5);   // p_flags
    put32(b, 0);   // p_offset
    put32(b, 0);
    b.resize(64 + 32, 0);
    put32(b, image_end);  // p_filesz
    put32(b, 0);
    b.resize(image_end, 0);
    return b;
}

// A DOS EXE header of `pages` pages, the last one holding `last` bytes.
Bytes mz_image(unsigned pages, unsigned last) {
    Bytes b = {'M', 'Z'};
    put16(b, last);
    put16(b, pages);
    b.resize((pages - 1) * 512 + (last ? last : 512), 0x90);
    return b;
}

// A string literal with the zero bytes inside it.
template <std::size_t N>
std::string literal(const char (&s)[N]) {
    return std::string(s, N - 1);
}

std::string seed_dir;

void write_seed(const std::string& target, const std::string& name, const Bytes& b) {
    std::string dir = seed_dir + "/" + target;
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void write_seed(const std::string& target, const std::string& name, const std::string& s) {
    write_seed(target, name, Bytes(s.begin(), s.end()));
}

Bytes with_settings(uint8_t settings, const Bytes& file) {
    Bytes b = {settings};
    append(b, file);
    return b;
}

void header_seeds() {
    EntrySource readme{.name = "README.TXT", .file_type = TYPE_TEXT, .method = 0};
    EntrySource doc{.name = "DOC\\ANLEITUNG.TXT", .method = 1, .comment = "Die Anleitung"};
    EntrySource locked{
        .name = "GEHEIM.DAT", .method = 2, .password = "geheim", .garble_modifier = 0x5A};
    // A name stored by another host, with '/' and a byte above 127, and an
    // extended header to pass over.
    EntrySource foreign{.name = "src/lib/\xE4nderung.c", .method = 3, .adjust = [](PackedEntry& e) {
                            e.header.host_os = 2;
                            e.header.flags |= FLAG_PATHSYM;
                            e.header.extended.push_back({.data = {1, 2, 3, 4, 5}});
                        }};
    // Our extension record, of version 1 with a host name and of version 2
    // with every part.
    EntrySource linux_v1{
        .name = "_.TXT", .method = 0, .permissions = 0640, .host_name = "\xE4\xB8\xAD.txt"};
    EntrySource linux_v2{.name = "LINK",
                         .method = 0,
                         .permissions = 0777,
                         .host_name = "l\xC3\xADnk",
                         .extras = {.has_time = true,
                                    .seconds = -86400,
                                    .nanoseconds = 123456789,
                                    .is_link = true,
                                    .original_high = 1,
                                    .packed_high = 1,
                                    .resume_high = 1}};
    // A continuation that resumes past 4 GiB.
    EntrySource part{.name = "GROSS.DAT",
                     .method = 2,
                     .permissions = 0600,
                     .extras = {.resume_high = 1},
                     .adjust = [](PackedEntry& e) {
                         e.header.flags |= FLAG_EXTFILE | FLAG_VOLUME;
                         e.header.extended_position = 4096;
                     }};

    Bytes archive = main_header("))-y -x\nWillkommen zur Installation.\n");
    append(archive, entry(readme, text_data(300)));
    append(archive, entry(doc, text_data(5000)));
    append(archive, entry(locked, binary_data(2000)));
    append(archive, entry(foreign, binary_data(3000)));
    append(archive, encode_header(directory_entry("DOC", 0x5A2B6C3D, 0x10).header));
    append(archive, entry(part, binary_data(1000)));
    append(archive, entry(linux_v1, text_data(100)));
    append(archive, entry(linux_v2, text_data(12)));
    append(archive, end_marker());

    write_seed("header", "plain", with_settings(0x00, archive));
    write_seed("header", "later-volume", with_settings(0x10, archive));
    write_seed("header", "repair-1", with_settings(0x01, archive));
    write_seed("header", "repair-2-small-buffer", with_settings(0x06, archive));

    Bytes elf = elf_image(200);
    append(elf, archive);
    write_seed("header", "elf-image", with_settings(0x0C, elf));

    Bytes mz = mz_image(2, 100);
    // Bytes before the main header, with a false start in them.
    Bytes junk = {0x60, 0x60, 0xEA, 0xFF, 0x7F, 'x', 0x60};
    append(mz, junk);
    append(mz, main_header("", FLAG_VOLUME));
    append(mz, entry(readme, text_data(10)));
    append(mz, end_marker());
    write_seed("header", "mz-image", with_settings(0x00, mz));

    // A repair run over a damaged entry header that finds the next one.
    Bytes damaged = main_header("Beschaedigt");
    Bytes broken = entry(readme, text_data(40));
    broken[10] ^= 0x55;
    append(damaged, broken);
    append(damaged, entry(doc, text_data(100)));
    append(damaged, end_marker());
    write_seed("header", "repair-damaged", with_settings(0x02, damaged));
}

Bytes decode_input(uint8_t method, uint8_t bits, uint8_t modifier, uint32_t original_size,
                   uint32_t packed_size, const std::string& password, unsigned lead,
                   const Bytes& packed) {
    Bytes b;
    b.push_back(method);
    b.push_back(bits);
    b.push_back(modifier);
    b.push_back(uint8_t(original_size));
    b.push_back(uint8_t(original_size >> 8));
    b.push_back(uint8_t(original_size >> 16));
    put32(b, packed_size);
    b.push_back(uint8_t((password.size() - 1) | (lead & 31) << 3));
    b.push_back(uint8_t(lead >> 5));
    b.insert(b.end(), password.begin(), password.end());
    append(b, packed);
    return b;
}

void decode_seeds() {
    const std::string password = "geheim";
    const uint8_t modifier = 0x5A;
    struct Sample {
        const char* name;
        Bytes data;
    };
    const Sample samples[] = {
        {"text", text_data(3000)},
        {"binary", binary_data(40000)},
        {"tiny", {'a', 'b', 'c'}},
        {"empty", {}},
    };
    for (const Sample& s : samples) {
        for (uint8_t method = 0; method <= 3; ++method) {
            Bytes packed = method == 0 ? s.data : compress(method, s.data.data(), s.data.size());
            std::string base = std::string(s.name) + "-m" + char('0' + method);
            uint32_t size = uint32_t(s.data.size());
            // Exact packed size, the data at an odd place in the file.
            write_seed("decode", base, decode_input(method, 0x04, 0, size, 0, "A", 1000, packed));
            Bytes garbled = packed;
            std::size_t position = 0;
            garble(garbled.data(), garbled.size(), password, modifier, &position);
            write_seed(
                "decode", base + "-garbled",
                decode_input(method, 0x05 | 0x08, modifier, size, 0, password, 4095, garbled));
            // A packed size larger than the file: the stream runs into its end.
            write_seed(
                "decode", base + "-truncated",
                decode_input(method, 0x10, 0, size, uint32_t(packed.size() + 100), "A", 0, packed));
        }
    }
}

void switch_seeds() {
    const char* lines[][2] = {
        {"extract", "-x -y C:\\DEST\\ *.TXT DOC\\*.*"},
        {"slash", "/e /gGeheim /zor /i A:"},
        {"values", "-&s -i3 -p1 -$c: -d100K -#3 -zo-r -wAUS.TXT"},
        {"ended", "-xy -- -y /e"},
        {"toggles", "-h? -x -x -a1 -r1 -*1 -s+ -n- -u -f -j -c -b"},
        {"missing", "-g -w"},
        {"list", "-t !LISTE.TXT *.EXE"},
    };
    for (auto& l : lines) write_seed("switches", l[0], std::string(l[1]));
    write_seed("switches", "comment", literal("\0))-y -a1 -e C:\\ZIEL\\\nWillkommen\n"));
    write_seed("switches", "comment-blank", literal("\0)) \nZweite Zeile"));
}

void selection_seeds() {
    write_seed("selection", "dos",
               literal("\0\0DOC\\README.TXT\nreadme.txt\nDOC\\*.*\nREAD????\n*.TX?\n*"));
    write_seed("selection", "all", literal("\0\0A\\B\\C.D\n*.*\nA\n*."));
    write_seed("selection", "unix", literal("\1\4DOC\\SUB\\B.TXT\nDOC\n*.T?T\nDOC\\SUB\\*"));
    write_seed("selection", "drive", literal("\0\0C:X.BAT\nC:*.BAT\n?:X.*\nx.bat"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
    seed_dir = argv[1];
    mkdir(seed_dir.c_str(), 0755);
    build_crc_table();
    header_seeds();
    decode_seeds();
    switch_seeds();
    selection_seeds();
    return 0;
}
