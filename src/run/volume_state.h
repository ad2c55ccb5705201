#pragma once
// The volumes of the set read so far: where the run stands in the set, the
// output file kept open while an entry is split across volumes, and the
// files already read. The volume set (frame/volume_set.cpp) writes it;
// the extraction (output/extract.cpp) writes the split file's fields.
#include <cstdint>

struct Stream;

struct VolumeSet {
    int16_t volume_number = 0;  // builds the next volume's name; shown + 1
    bool later_volume = false;
    bool removable_drive = false;
    int16_t set_processed = 0;  // entries processed in all volumes so far
    Stream* split_file = nullptr;
    char split_name[512] = {};
    uint32_t split_name_crc = 0;
    uint32_t split_timestamp = 0;
    // Where the next part must resume: the original bytes written so far.
    uint64_t split_position = 0;
    int64_t split_own_from = 0;  // out_own_from of the split file
    // The files of the volumes read so far, by device and inode: a set whose
    // volume numbers wrap from 99 to 0 could otherwise come round for ever.
    struct FileId {
        uint64_t device, inode;
    };
    FileId seen[101] = {};
    int seen_count = 0;
};
extern VolumeSet volume_set;
