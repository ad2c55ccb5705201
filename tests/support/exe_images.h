#pragma once
// Windows executables built in code, for the image-end searches of the
// stub and of kobpack: a DOS program in front, the PE header, the section
// table; the raw data itself is left to the caller's padding.
#include <cstdint>
#include <string>
#include <vector>

struct PeSection {
    uint32_t raw_offset, raw_size;
};

// `dos_size`: the bytes that the MZ header's page counts cover.
std::string pe_image(const std::vector<PeSection>& sections, uint32_t size_of_headers = 0x400,
                     unsigned dos_size = 128);
