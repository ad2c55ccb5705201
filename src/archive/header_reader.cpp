// Placeholder: replaced by the module's implementation.
#include "archive/header_reader.h"

#include <cstdlib>

ScanState scan_state;
int read_byte(Stream*) { std::abort(); }
uint16_t read_word(Stream*) { std::abort(); }
uint32_t read_dword(Stream*) { std::abort(); }
std::size_t read_block_crc(void*, std::size_t, Stream*) { std::abort(); }
void skip_exe_image(Stream*) { std::abort(); }
int64_t find_header(bool, Stream*) { std::abort(); }
int read_header(bool, Stream*, const char*) { std::abort(); }
void skip_entry_data() { std::abort(); }
void skip_entry() { std::abort(); }
void skip_forward(Stream*, int64_t, int) { std::abort(); }
void copy_bounded(char*, const char*, std::size_t) { std::abort(); }
