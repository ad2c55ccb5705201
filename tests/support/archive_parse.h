#pragma once
// An independent reading of archive bytes for the writer's tests: every
// header decoded field by field, its CRCs checked, the packed data cut out.
#include <cstdint>
#include <string>
#include <vector>

struct ParsedHeader {
    uint64_t position = 0;  // of the signature
    uint16_t header_size = 0;
    bool crc_ok = false;
    uint8_t first_header_size = 0, archiver_version = 0, min_version = 0, host_os = 0;
    uint8_t flags = 0, method = 0, file_type = 0, garble_modifier = 0;
    uint32_t timestamp = 0, packed_size = 0, original_size = 0, file_crc = 0;
    uint16_t name_start = 0, file_mode = 0, host_data = 0;
    uint32_t extended_position = 0;  // read only with the EXTFILE flag
    std::string name, comment;
    std::vector<std::string> extended;  // data of each extended header
    bool extended_crcs_ok = true;
    std::string data;  // the packed bytes behind an entry header
};

struct ParsedArchive {
    bool ok = false;  // every header in place with right CRCs, end marker found
    std::string error;
    ParsedHeader main;
    std::vector<ParsedHeader> entries;
    uint64_t end = 0;  // just behind the end marker
};

// Reads the main header at `from` (which must hold it), then the entries up
// to the end marker.
ParsedArchive parse_archive(const std::string& bytes, uint64_t from = 0);
// The first offset at or behind `from` that holds a main header, or -1.
int64_t find_main(const std::string& bytes, uint64_t from = 0);
