// Writes the seed corpora of the fuzzing targets: small valid inputs of
// every kind that each target reads, built from the compressor and headers
// put together field by field, so that the fuzzer starts from inputs that
// reach deep into the code instead of from noise.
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

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put_text(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

struct Header {
    uint8_t host_os = 0;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t file_type = TYPE_BINARY;
    uint8_t modifier = 0;
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint32_t file_crc = 0;
    uint16_t name_start = 0;
    std::string name;
    std::string comment;
    Bytes extended;  // one extended header's data, if not empty
};

Bytes header_bytes(const Header& h) {
    Bytes basic;
    bool extfile = h.flags & FLAG_EXTFILE;
    basic.push_back(extfile ? 34 : 30);  // first_header_size
    basic.push_back(11);                 // archiver_version
    basic.push_back(2);                  // min_version
    basic.push_back(h.host_os);
    basic.push_back(h.flags);
    basic.push_back(h.method);
    basic.push_back(h.file_type);
    basic.push_back(h.modifier);
    put32(basic, 0x5A2B6C3D);  // timestamp
    put32(basic, h.packed_size);
    put32(basic, h.original_size);
    put32(basic, h.file_crc);
    put16(basic, h.name_start);
    put16(basic, 0x20);  // file_mode: archive
    put16(basic, 0);     // host_data
    if (extfile) put32(basic, 4096);
    put_text(basic, h.name);
    put_text(basic, h.comment);

    Bytes b;
    put16(b, HEADER_ID);
    put16(b, unsigned(basic.size()));
    append(b, basic);
    put32(b, crc32_of(basic.data(), basic.size()));
    if (!h.extended.empty()) {
        put16(b, unsigned(h.extended.size()));
        append(b, h.extended);
        put32(b, crc32_of(h.extended.data(), h.extended.size()));
    }
    put16(b, 0);
    return b;
}

Bytes end_marker() {
    Bytes b;
    put16(b, HEADER_ID);
    put16(b, 0);
    return b;
}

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

void garble(Bytes& b, const std::string& password, uint8_t modifier) {
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] ^= uint8_t(modifier + uint8_t(password[i % password.size()]));
}

// One entry: its header and its packed data.
Bytes entry(Header h, const Bytes& data, const std::string& password = "") {
    h.original_size = uint32_t(data.size());
    h.file_crc = crc32_of(data.data(), data.size());
    Bytes packed = h.method == 0 ? data : compress(h.method, data.data(), data.size());
    if (!password.empty()) {
        h.flags |= FLAG_GARBLED;
        garble(packed, password, h.modifier);
    }
    h.packed_size = uint32_t(packed.size());
    Bytes b = header_bytes(h);
    append(b, packed);
    return b;
}

Bytes main_header(const std::string& comment, uint8_t flags = 0) {
    Header h;
    h.file_type = TYPE_MAIN;
    h.flags = flags;
    h.name = "SETUP.KOB";
    h.comment = comment;
    return header_bytes(h);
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
    Header readme;
    readme.name = "README.TXT";
    readme.file_type = TYPE_TEXT;
    Header doc;
    doc.method = 1;
    doc.name = "DOC\\ANLEITUNG.TXT";
    doc.comment = "Die Anleitung";
    Header unix_name;
    unix_name.method = 3;
    unix_name.host_os = 2;
    unix_name.flags = FLAG_PATHSYM;
    unix_name.name = "src/lib/\xE4nderung.c";
    unix_name.name_start = 8;
    unix_name.extended = {1, 2, 3, 4, 5};
    Header dir;
    dir.file_type = TYPE_DIRECTORY;
    dir.name = "DOC";
    Header part;
    part.method = 2;
    part.flags = FLAG_EXTFILE | FLAG_VOLUME;
    part.name = "GROSS.DAT";

    Bytes archive = main_header("))-y -x\nWillkommen zur Installation.\n");
    append(archive, entry(readme, text_data(300)));
    append(archive, entry(doc, text_data(5000)));
    append(archive, entry(unix_name, binary_data(3000)));
    append(archive, entry(dir, {}));
    append(archive, entry(part, binary_data(1000)));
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
            garble(garbled, password, modifier);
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
