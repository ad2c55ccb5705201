#include "report/listing.h"

#include <cstdio>
#include <cstring>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "console/prompt.h"
#include "fs/dos_path.h"
#include "fs/file_services.h"
#include "fs/stream.h"
#include "report/shown_name.h"
#include "run/run_state.h"
#include "runtime/cp437.h"
#include "runtime/format.h"

constinit ListingTotals listing_totals{};

namespace {

// The ratio is defined on 32-bit two's complement numbers that wrap; the
// host's signed overflow is undefined, so every step goes through uint32_t.
int32_t wrap(uint32_t v) {
    return int32_t(v);
}
int32_t wrapping_add(int32_t a, int32_t b) {
    return wrap(uint32_t(a) + uint32_t(b));
}
// Shifting as unsigned keeps the result from ever being negative: -2 gives 2147483647. The
// overflow test in ratio_thousandths relies on that.
int32_t unsigned_half(int32_t v) {
    return wrap(uint32_t(v) >> 1);
}

// A type that is none of the three named ones is shown as D, unknown numbers included.
char type_letter(int file_type) {
    switch (file_type) {
        case TYPE_BINARY:
            return 'B';
        case TYPE_TEXT:
            return 'T';
        case TYPE_LABEL:
            return 'V';
        default:
            return 'D';
    }
}

// Host numbers from 5 up share the entry at index 5, so HOST_NAMES must have at least six.
const char* host_name(int host_os) {
    return HOST_NAMES[host_os < 5 ? host_os : 5];
}

void print_totals_line(int files, uint64_t original, uint64_t packed) {
    unsigned ratio = size_ratio(packed, original);
    // In full: from 2 GiB up the 32-bit signed sum would turn negative, from
    // 4 GiB up wrap; a longer figure pushes the columns right.
    stream_printf(run_state.msg_stream, "%5d Dateien%10llu %10llu %u.%03u %s%s\n", files,
                  static_cast<unsigned long long>(original),
                  static_cast<unsigned long long>(packed), ratio / 1000, ratio % 1000, "", "");
}

}  // namespace

// Returns part / whole in thousandths, rounded: 500 of 1000 becomes 500000, plus half of 1000,
// divided by 1000, which is 500 and is printed as 0.500.
uint16_t ratio_thousandths(int32_t part, int32_t whole) {
    for (int i = 0; i < 3; ++i) {
        // Of the factor 1000, each round applies one 10, to part while ten times its value still
        // fits 31 bits, otherwise as a division of whole. With 300000000 of 600000000, whole
        // shrinks to 600000 and the result is again 500.
        if (part > 0x0CCCCCCC)
            whole /= 10;
        else
            part = wrap(uint32_t(part) * 10u);
    }
    // The half is never negative, so a sum below part means that the rounding step wrapped.
    // Halving both numbers keeps their quotient and makes room for it.
    if (wrapping_add(part, unsigned_half(whole)) < part) {
        part = unsigned_half(part);
        whole = unsigned_half(whole);
    }
    // Besides empty entries this catches a small whole that the loop has divided down to 0.
    if (whole == 0) return 0;
    // In 64 bits: the one quotient that does not fit 32 (the lowest number
    // by -1) must not trap; its low 16 bits are what is kept anyway.
    int64_t quotient = int64_t(wrapping_add(part, unsigned_half(whole))) / whole;
    // Ratios from 65.536 up lose their high bits: 70 to 1 gives 70000, returned as 4464.
    return uint16_t(quotient);
}

uint16_t size_ratio(uint64_t part, uint64_t whole) {
    if ((part | whole) <= uint64_t(INT32_MAX))
        return ratio_thousandths(int32_t(part), int32_t(whole));
    // Both halved alike until part x 1000 and the rounding fit 64 bits.
    while (part > UINT64_MAX / 2000 || whole > UINT64_MAX / 2) {
        part >>= 1;
        whole >>= 1;
    }
    return whole == 0 ? 0 : uint16_t((part * 1000 + whole / 2) / whole);
}

// From the top bit down the fields are 7 bits of years since 1980, 4 of month, 5 of day, 5 of
// hour, 6 of minute and 5 of seconds halved, so 0x284320A3 gives 2000-02-03 04:05:06. Even the
// largest field values keep their widths, so the text is 19 characters plus the terminator.
void format_timestamp(char* buffer, uint32_t timestamp) {
    format_text(buffer, 20, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(timestamp >> 25) + 1980,
                unsigned(timestamp >> 21) & 0x0F, unsigned(timestamp >> 16) & 0x1F,
                unsigned(timestamp >> 11) & 0x1F, unsigned(timestamp >> 5) & 0x3F,
                (unsigned(timestamp) & 0x1F) * 2);
}

void format_attributes(char* buffer, int mode) {
    // Five bytes, so that the terminator is copied too. The last place shows W until the read-only
    // bit turns it into R.
    std::memcpy(buffer, "---W", 5);
    if (mode & ATTR_ARCHIVE) buffer[0] = 'A';
    if (mode & ATTR_SYSTEM) buffer[1] = 'S';
    if (mode & ATTR_HIDDEN) buffer[2] = 'H';
    if (mode & ATTR_READONLY) buffer[3] = 'R';
}

void print_list_header() {
    Stream* out = run_state.msg_stream;
    if (run_settings.verbose_list) {
        stream_puts(out, "Sequenz/Pfadname/Kommentar\n");
        stream_puts(out, "Rev Rechner  ");
    } else {
        stream_puts(out, "Dateiname    ");
    }
    // The last seven letters head one-character columns, which list_entry fills in this order:
    // backup mark, type, path mark, method, then the G, V and X flags.
    stream_puts(out, "  Original    Gepackt Ratio letzte Änderung   CRC-32   AttrBTPMGVX\n"_cp);
    stream_puts(
        out, "------------ ---------- ---------- ----- ----------------- -------- -----------\n");
}

bool list_entry(int files_so_far, int sequence) {
    const EntryHeader& h = entry_header;
    Stream* out = run_state.msg_stream;
    if (run_settings.new_only) {
        // The whole path is tested: a cut one could name another file.
        char path[sizeof run_settings.target_dir + sizeof h.entry_name];
        std::size_t dir = strnlen(run_settings.target_dir, sizeof run_settings.target_dir - 1);
        std::size_t name = strnlen(h.entry_name, sizeof h.entry_name - 1);
        std::memcpy(path, run_settings.target_dir, dir);
        std::memcpy(path + dir, h.entry_name, name);
        path[dir + name] = 0;
        // A Linux name is looked for as extraction would create it.
        if (h.posix.present) {
            spell_as_host_name(path, dir, h.posix.host_name);
            set_linux_names(path, dir);
        }
        bool exists = file_exists_quietly(path);
        end_linux_names();
        if (exists) return false;
    }
    if (files_so_far == 0) print_list_header();
    unsigned ratio = size_ratio(h.packed_size, h.original_size);
    ListingTotals& t = listing_totals;
    t.original_total += h.original_size;
    t.packed_total += h.packed_size;
    if (run_settings.check_space && h.original_size != 0) {
        uint64_t cluster = t.cluster_bytes;  // never 0: the file-system layer says 1024 then
        t.space_total += (h.original_size / cluster + (h.original_size % cluster != 0)) * cluster;
    }

    char date[20];
    format_timestamp(date, h.timestamp);
    char century = date[0] == '1' ? ' ' : '+';
    char attributes[5] = "    ";
    if (h.host_os == 0) format_attributes(attributes, h.file_mode);

    if (run_settings.verbose_list) {
        stream_printf(out, "%03d) ", sequence);
        stream_printf(out, "%s\n", visible_name(h.entry_name));
        if (h.comment_buffer[0]) print_comment(h.comment_buffer);
        stream_printf(out, "%2d  %-8s ", h.archiver_version, host_name(h.host_os));
    } else {
        // A foreign host's name_start is taken as stored and may point past
        // the converted name.
        std::size_t length = std::strlen(h.entry_name);
        const char* name =
            visible_name(h.entry_name + (h.name_start < length ? h.name_start : length));
        std::size_t columns = shown_columns(name);
        if (columns <= 12)
            stream_printf(out, "%s%*s ", name, int(12 - columns), "");
        else
            stream_printf(out, "%s \n             ", name);
    }
    // Sizes from 2 GiB up are shown as the unsigned numbers they are, from
    // 4 GiB up in full, the columns pushed right.
    stream_printf(out, "%10llu %10llu %u.%03u%c%s %08lX %4s%c%c%c%u%c%c%c\n",
                  static_cast<unsigned long long>(h.original_size),
                  static_cast<unsigned long long>(h.packed_size), ratio / 1000, ratio % 1000,
                  century, date + 2, static_cast<unsigned long>(h.file_crc), attributes,
                  (h.flags & FLAG_BACKUP) ? '*' : ' ', type_letter(h.file_type),
                  h.name_start > 0 ? '+' : ' ', unsigned(h.method),
                  (h.flags & FLAG_GARBLED) ? 'G' : ' ', (h.flags & FLAG_VOLUME) ? 'V' : ' ',
                  (h.flags & FLAG_EXTFILE) ? 'X' : ' ');
    return true;
}

void print_list_totals(int files) {
    ListingTotals& t = listing_totals;
    t.set_files = int16_t(t.set_files + files);
    t.set_original_total += t.original_total;
    t.set_packed_total += t.packed_total;
    stream_puts(run_state.msg_stream, "------------ ---------- ---------- -----\n");
    print_totals_line(files, t.original_total, t.packed_total);
    if (t.set_files > files)
        print_totals_line(t.set_files, t.set_original_total, t.set_packed_total);
    if (run_settings.check_space) {
        // In 64 bits: a sum and reserve past 4 GiB must not wrap to a small need.
        uint64_t free = disk_free_bytes(run_settings.target_dir);
        uint64_t need = t.space_total + run_settings.space_reserve;
        if (need > free) {
            stream_printf(std_out,
                          "Nicht genug Platz zum Entpacken. Überlauf um über %llu Bytes.\n"_cp,
                          static_cast<unsigned long long>(need - free));
            count_error();
        }
    }
}
