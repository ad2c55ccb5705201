#pragma once
// The header read last, main header or entry header, with its converted name
// and its comment. archive/header_reader.cpp fills it; packed_size is then
// counted down by the decoders and holds the packed bytes not yet read.
// The sizes and the resume position are the header's 32 bits with the high
// words of the POSIX record in front, where the entry has one.
#include <cstdint>

#include "archive/posix_record.h"
#include "archive/segment_index.h"

inline constexpr int HEADER_SIZE_MAX = 2600;
inline constexpr uint16_t HEADER_ID = 0xEA60;  // the bytes 0x60 0xEA

enum : uint8_t {
    FLAG_GARBLED = 0x01,
    FLAG_VOLUME = 0x04,
    FLAG_EXTFILE = 0x08,
    FLAG_PATHSYM = 0x10,
    FLAG_BACKUP = 0x20,
};

enum : uint8_t {
    TYPE_BINARY = 0,
    TYPE_TEXT = 1,
    TYPE_MAIN = 2,
    TYPE_DIRECTORY = 3,
    TYPE_LABEL = 4,
};

inline constexpr const char* HOST_NAMES[6] = {"MS-DOS", "PRIMOS", "UNIX", "AMIGA", "MAC-OS", ""};

struct EntryHeader {
    uint16_t header_size = 0;
    uint32_t header_crc = 0;
    uint8_t first_header_size = 0;
    uint8_t archiver_version = 0;
    uint8_t min_version = 0;
    uint8_t host_os = 0;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t file_type = 0;
    uint8_t garble_modifier = 0;
    uint32_t timestamp = 0;
    uint64_t packed_size = 0;  // main header: the archive's modification time
    uint64_t original_size = 0;
    uint32_t file_crc = 0;
    uint16_t name_start = 0;
    uint16_t file_mode = 0;
    uint16_t host_data = 0;
    uint64_t extended_position = 0;  // with FLAG_EXTFILE: where this part resumes

    bool entry_garbled = false;
    bool entry_is_continuation = false;
    bool entry_continues = false;    // entry header with FLAG_VOLUME
    bool archive_continues = false;  // main header with FLAG_VOLUME; also set before each open

    uint8_t header_buffer[HEADER_SIZE_MAX] = {};  // the basic header as read
    char entry_name[512] = {};
    char comment_buffer[2048] = {};
    PosixRecord posix;  // of an entry header: our extension record, when it has one
    // Of an entry header: its segment index, in header_reader.cpp's room
    // of SEGMENT_ROOM spans; an entry with more has no usable index.
    SegmentIndex segments;
};
inline constexpr std::size_t SEGMENT_ROOM = 4096;
extern EntryHeader entry_header;
