#pragma once
// The listings of commands l and v, their totals, and the formatting that
// other modules share: ratios, timestamps, attributes, padded names.
#include <cstdint>

// The running sums of the listing. Per archive file: reset by the archive
// processing when it opens a volume; run-wide: only grow.
// In 64 bits: entries and sums of 4 GiB and more are shown in full.
struct ListingTotals {
    uint64_t original_total = 0;
    uint64_t packed_total = 0;
    uint64_t space_total = 0;
    int16_t set_files = 0;
    uint64_t set_original_total = 0;
    uint64_t set_packed_total = 0;
    uint32_t cluster_bytes = 1024;  // of the drive of target_dir, measured once with -d
};
extern ListingTotals listing_totals;

bool list_entry(int files_so_far, int sequence);
void print_list_header();
void print_list_totals(int files);
uint16_t ratio_thousandths(int32_t part, int32_t whole);
// The ratio of two sizes: ratio_thousandths while both are below 2 GiB,
// where its signed 32-bit steps hold them; from there on in 64 bits,
// rounded to the nearest.
uint16_t size_ratio(uint64_t part, uint64_t whole);
void format_timestamp(char* buffer, uint32_t timestamp);  // at least 20 bytes
void format_attributes(char* buffer, int mode);           // 5 bytes
