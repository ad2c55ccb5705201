#pragma once
// Reading the archive: the executable image in front, the scan for the main
// header, one header after another into entry_header, and the skip of an
// entry's packed data.
#include <cstddef>
#include <cstdint>

#include "fs/stream.h"

inline constexpr int64_t SCAN_LIMIT = 100000;  // counted from where the archive part begins

// Set by the archive processing when it starts a volume (scan_end = -1,
// scan_origin = 0); skip_exe_image moves scan_origin to the image end.
struct ScanState {
    int64_t scan_end = -1;    // file size - 2 of the current volume; -1 = not measured
    int64_t scan_origin = 0;  // where the archive part begins: the image end, 0 on later volumes
};
extern ScanState scan_state;

int read_byte(Stream* s);  // fatal at the end of the file
uint16_t read_word(Stream* s);
uint32_t read_dword(Stream* s);
// Up to n bytes (a short read is no error), fed to the CRC-32 register.
std::size_t read_block_crc(void* buffer, std::size_t n, Stream* s);
// Leaves the stream just behind the executable image and sets
// scan_state.scan_origin there.
void skip_exe_image(Stream* s);
int64_t find_header(bool whole_file, Stream* s);                     // position, or -1
int read_header(bool is_main, Stream* s, const char* archive_name);  // 1 read, 0 end marker
void skip_entry_data();  // the rest of the current entry in run_state.arc_file
void skip_entry();       // "Überspringe %s\n", then skip_entry_data
// A seek; short distances forward from the current position are read.
void skip_forward(Stream* s, int64_t offset, int origin);
