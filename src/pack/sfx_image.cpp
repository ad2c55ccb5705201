/*
 * Makes a minimal DOS program image, finds where the image at the front of a buffer ends, and
 * locates the self-extractor stub for a target on disk. The measuring side works from headers
 * alone: image_end tells the format by its first bytes and hands over to a reader for that format,
 * with 0 for what it does not recognise. The stub side derives its path from the running program's
 * own location, checks that the file is there and picks up an optional note beside it. The
 * functions share no changing state, so no order of calls is needed.
 */
#include "pack/sfx_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

Bytes mz_image(std::size_t size) {
    if (size < 32) size = 32;
    Bytes b(size, 0);
    std::size_t pages = (size + 511) / 512;
    Bytes h;
    h.push_back('M');
    h.push_back('Z');
    put16(h, uint32_t(size % 512));  // bytes in the last page; 0 means a full one
    put16(h, uint32_t(pages));
    put16(h, 0);       // relocations
    put16(h, 2);       // header paragraphs: these 32 bytes
    put16(h, 0);       // minimum extra paragraphs
    put16(h, 0xFFFF);  // maximum extra paragraphs
    put16(h, 0);       // SS
    put16(h, 0x100);   // SP
    put16(h, 0);       // checksum
    put16(h, 0);       // IP
    put16(h, 0);       // CS
    put16(h, 0x1C);    // relocation table offset
    put16(h, 0);       // overlay
    std::memcpy(b.data(), h.data(), h.size());
    // Two header paragraphs of 16 bytes put the code at offset 32, where CS:IP 0:0 starts. An
    // image of just 32 bytes has no code at all.
    if (size > 32) b[32] = 0xCB;  // a far return, so the image does nothing when run
    return b;
}

// Little-endian, n at most 8. The caller checks that p has n bytes.
static uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The furthest of the ELF header, both header tables and the segments' file data. `size` bounds
// only what is read: the result may lie beyond it when the buffer holds just the front of the
// file.
static uint64_t elf_end(const uint8_t* d, std::size_t size, bool wide) {
    if (size < (wide ? 64u : 52u)) return 0;
    int w = wide ? 8 : 4;
    uint64_t ph_offset = le(d + (wide ? 0x20 : 0x1C), w);
    uint64_t sh_offset = le(d + (wide ? 0x28 : 0x20), w);
    const uint8_t* t = d + (wide ? 0x34 : 0x28);
    uint64_t end = le(t, 2);
    uint64_t ph_size = le(t + 2, 2), ph_count = le(t + 4, 2);
    uint64_t sh_size = le(t + 6, 2), sh_count = le(t + 8, 2);
    if (sh_count != 0 && sh_offset + sh_size * sh_count > end) end = sh_offset + sh_size * sh_count;
    if (ph_count != 0 && ph_offset + ph_size * ph_count > end) end = ph_offset + ph_size * ph_count;
    for (uint64_t i = 0; i < ph_count; ++i) {
        uint64_t entry = ph_offset + i * ph_size;
        // The bytes needed reach just past the file size field: 32 + 8 in a 64-bit entry, 16 + 4
        // in a 32-bit one. Comparing by subtraction, after entry > size is ruled out, cannot wrap.
        if (entry > size || size - entry < (wide ? 40u : 20u)) break;
        uint64_t offset = le(d + entry + (wide ? 8 : 4), w);
        uint64_t file_size = le(d + entry + (wide ? 32 : 16), w);
        if (offset + file_size > end) end = offset + file_size;
    }
    return end;
}

// A Windows image: its MZ header counts only the DOS program in front; the
// image ends behind the furthest raw data of its sections, or its headers.
// 0: no Windows image.
static uint64_t pe_end(const uint8_t* d, std::size_t size) {
    if (size < 0x40) return 0;
    uint64_t pe = le(d + 0x3C, 4);
    // 24 bytes are the signature and the COFF header; the optional header follows them, then the
    // section table.
    if (pe > size || size - pe < 24 || std::memcmp(d + pe, "PE\0\0", 4) != 0) return 0;
    uint64_t sections = le(d + pe + 6, 2), optional_size = le(d + pe + 20, 2);
    uint64_t table = pe + 24 + optional_size;
    uint64_t end = table + 40 * sections;
    if (optional_size >= 64 && pe + 24 + 64 <= size && le(d + pe + 24 + 60, 4) > end)
        end = le(d + pe + 24 + 60, 4);  // SizeOfHeaders
    for (uint64_t i = 0; i < sections && table + 40 * (i + 1) <= size; ++i) {
        const uint8_t* section = d + table + 40 * i;
        uint64_t raw_size = le(section + 16, 4), raw_offset = le(section + 20, 4);
        // A section without raw data takes no room in the file, so its offset is not counted.
        if (raw_size != 0 && raw_offset + raw_size > end) end = raw_offset + raw_size;
    }
    return end;
}

uint64_t image_end(const uint8_t* d, std::size_t size) {
    if (size >= 6 && d[0] == 'M' && d[1] == 'Z') {
        if (uint64_t end = pe_end(d, size)) return end;
        uint64_t last = le(d + 2, 2), pages = le(d + 4, 2);
        if (pages == 0) return 0;
        // Two pages with 488 bytes in the last give 512 + 488 = 1000, the size mz_image(1000) was
        // asked for.
        return (pages - 1) * 512 + (last == 0 ? 512 : last);
    }
    if (size >= 6 && d[0] == 0x7F && d[1] == 'E' && d[2] == 'L' && d[3] == 'F' &&
        (d[4] == 1 || d[4] == 2) && d[5] == 1)
        return elf_end(d, size, d[4] == 2);
    return 0;
}

// The size from fstat only reserves room; reading goes on until read() returns 0. After a read
// error `out` holds the part read so far.
bool read_whole_file(const std::string& path, Bytes* out, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        // Closed after the message is built, because close may change errno.
        if (fd >= 0) close(fd);
        return false;
    }
    out->clear();
    out->reserve(std::size_t(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        out->insert(out->end(), buffer, buffer + got);
    }
    close(fd);
    return true;
}

#if defined(__x86_64__)
const char OWN_TARGET[] = "linux-x86_64";
#elif defined(__aarch64__)
const char OWN_TARGET[] = "linux-aarch64";
#else
const char OWN_TARGET[] = "";
#endif

std::string stub_file(const std::string& dir, const std::string& target) {
    std::string path = dir + "/viziraz-" + target;
    if (target.compare(0, 8, "windows-") == 0) path += ".exe";
    return path;
}

// From /usr/bin/kobpack this gives /usr/lib/viziraz: the program's name and its directory are both
// dropped.
std::string stub_directory() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero; the buffer keeps one byte free for it.
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.find_last_of('/'));
    std::size_t up = dir.find_last_of('/');
    return (up == std::string::npos ? std::string(".") : dir.substr(0, up)) + "/lib/viziraz";
}

// The machine's own target is tested first, so the cross compilers are named only for the other
// architecture.
std::string toolchain_packages(const std::string& target) {
    if (target == OWN_TARGET) return "the package musl-tools";
    if (target == "linux-aarch64") return "the packages g++-aarch64-linux-gnu and musl-dev:arm64";
    if (target == "linux-x86_64") return "the packages g++-x86-64-linux-gnu and musl-dev:amd64";
    return "the package g++-mingw-w64-x86-64-win32";
}

// Returns the stub's path, or an empty string with `error` set. A filled `note` comes with success
// and is no failure.
std::string find_stub(const std::string& target, std::string* note, std::string* error) {
    note->clear();
    if (target.empty()) {
        *error = "no target is this machine's own; use --target or --stub";
        return "";
    }
    std::string dir = stub_directory();
    if (dir.empty()) {
        *error = "cannot find the directory of kobpack; use --stub";
        return "";
    }
    std::string path = stub_file(dir, target);
    if (access(path.c_str(), F_OK) != 0) {
        *error = "no self-extractor stub for " + target + ": looked for " + path +
                 "; its toolchain comes with " + toolchain_packages(target) +
                 ": install it and build kobpack again";
        return "";
    }
    // A build without musl leaves its own program as the stub, with a note
    // of what that needs on the machine that runs it.
    Bytes needs;
    std::string ignored;
    // A missing .needs file is the normal case, so its error is dropped. Only the first line goes
    // into the note.
    if (read_whole_file(path + ".needs", &needs, &ignored)) {
        std::string text(needs.begin(), needs.end());
        *note = "the self-extractor's stub for " + target + " " + text.substr(0, text.find('\n'));
    }
    return path;
}
