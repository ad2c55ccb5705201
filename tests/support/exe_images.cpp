#include "support/exe_images.h"

namespace {
void put(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char(i < 8 ? v >> (8 * i) & 0xFF : 0);
}
}  // namespace

std::string pe_image(const std::vector<PeSection>& sections, uint32_t size_of_headers,
                     unsigned dos_size) {
    std::string m = "MZ";
    put(m, dos_size % 512, 2);          // bytes in the last page
    put(m, (dos_size + 511) / 512, 2);  // pages
    m.resize(0x3C, '\0');
    put(m, 0x80, 4);  // e_lfanew: where the PE header is
    m.resize(0x80, '\0');
    m += std::string("PE\0\0", 4);
    put(m, 0x8664, 2);           // machine: x86-64
    put(m, sections.size(), 2);  // number of sections
    put(m, 0, 4);                // time stamp
    put(m, 0, 4);                // symbol table
    put(m, 0, 4);                // symbols
    put(m, 240, 2);              // size of the optional header (PE32+)
    put(m, 0x22, 2);             // characteristics: executable, large addresses
    std::size_t optional = m.size();
    put(m, 0x20B, 2);  // PE32+
    m.resize(optional + 60, '\0');
    put(m, size_of_headers, 4);  // SizeOfHeaders
    m.resize(optional + 240, '\0');
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::string name = ".s" + std::to_string(i);
        name.resize(8, '\0');
        m += name;
        put(m, sections[i].raw_size, 4);    // virtual size
        put(m, 0x1000 * (i + 1), 4);        // virtual address
        put(m, sections[i].raw_size, 4);    // SizeOfRawData
        put(m, sections[i].raw_offset, 4);  // PointerToRawData
        put(m, 0, 12);                      // relocations, line numbers, their counts
        put(m, 0x60000020, 4);              // code, readable, executable
    }
    return m;
}
