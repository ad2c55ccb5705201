#pragma once
// What stands in front of an archive: the self-extractor's stub or a
// minimal DOS image, and where the archive behind another image begins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/header_encoder.h"

// A minimal valid MZ image of `size` bytes (at least 32): its header's page
// counts give exactly that size, the rest is zeros.
Bytes mz_image(std::size_t size);

// Where the image at the start of these bytes ends: by the page counts of
// an MZ header, by the section table of a Windows image behind one, by the
// furthest table or segment of an ELF file, else 0.
uint64_t image_end(const uint8_t* data, std::size_t size);

// The position of the first main header (a header with a valid CRC and
// file type 2) at or behind `from`, or -1.
int64_t find_main_header(const uint8_t* data, std::size_t size, uint64_t from);

// The whole file, or false with `error` set.
bool read_whole_file(const std::string& path, Bytes* out, std::string* error);
