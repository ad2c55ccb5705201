#include "output/extract.h"

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "cmdline/run_settings.h"
#include "console/prompt.h"
#include "fs/dos_path.h"
#include "fs/file_services.h"
#include "fs/late_close.h"
#include "fs/stream.h"
#include "host/fatal_messages.h"
#include "host/run_end.h"
#include "output/entry_data.h"
#include "output/finish_tree.h"
#include "output/output_writer.h"
#include "output/overwrite.h"
#include "output/precheck.h"
#include "output/resume.h"
#include "report/listing.h"
#include "report/shown_name.h"
#include "run/run_state.h"
#include "run/volume_state.h"
#include "runtime/cp437.h"
#include "runtime/text.h"

static const char* plain_name() {
    // A foreign host's name_start comes from the header unchecked.
    std::size_t length = std::strlen(entry_header.entry_name);
    return entry_header.entry_name + std::min<std::size_t>(entry_header.name_start, length);
}

// Of the upper-case form, as DOS names are compared: parts of one file
// that differ in case only are still one file. A Linux name is compared
// as it is spelt.
static uint32_t name_crc() {
    char name[TARGET_SIZE];
    copy_bounded(name, plain_name(), sizeof name);
    if (!entry_header.posix.present) uppercase_name(name);
    crc_register = 0xFFFFFFFF;
    crc32_update_string(name);
    return crc_register;
}

// Appends `stored` to the `length` characters of `target`, made relative;
// false when it does not fit or names nothing below the directory.
static bool append_relative(char* target, std::size_t length, const char* stored) {
    char part[TARGET_SIZE * 2];
    std::size_t n = copy_bounded(part, stored, sizeof part);
    if (n >= sizeof part) return false;
    // DOS itself takes '/' as a separator: left alone, A/../../X would climb.
    for (char* c = part; *c; ++c)
        if (*c == '/') *c = '\\';
    // Once is not enough: C:C:\X or \..\C:\X leave a drive in front after
    // the first pass, and a leading drive names the root of the host.
    const char* rest = part;
    for (int at = strip_path_prefix(rest); at != 0; at = strip_path_prefix(rest)) rest += at;

    bool first = true;
    // A name that reduces to the directory it is in ("", ".", ".\\.") would
    // give the target directory itself the entry's mode and time.
    bool names_one = false;
    while (true) {
        const char* end = std::strchr(rest, '\\');
        std::size_t size = end ? std::size_t(end - rest) : std::strlen(rest);
        bool parent = size == 2 && rest[0] == '.' && rest[1] == '.';
        if (size > 1 || (size == 1 && rest[0] != '.')) names_one |= !parent;
        if (!parent) {
            std::size_t need = size + (first ? 0 : 1);
            if (length + need >= TARGET_SIZE) {
                target[length] = '\0';
                return false;
            }
            if (!first) target[length++] = '\\';
            std::memcpy(target + length, rest, size);
            length += size;
            first = false;
        }
        if (!end) break;
        rest = end + 1;
    }
    target[length] = '\0';
    return names_one;
}

// Names that code page 437 cannot spell are created under the host name of
// the entry's extension record: each component of the target's stored part
// gets its host spelling. Only a host name that spells the stored part
// counts: the listing, the questions, the report and the patterns know the
// entry by that name, and its bytes must go nowhere else. The stored part
// holds no ".." and no drive, so neither can the host name.
static void note_host_spelling(char* target, std::size_t relative_at) {
    const char* name = entry_header.posix.host_name;
    if (run_settings.strip_paths)
        if (const char* last = std::strrchr(name, '/')) name = last + 1;
    if (entry_header.posix.present) spell_as_host_name(target, relative_at, name);
}

bool build_target_name(char* target) {
    const RunSettings& rs = run_settings;
    target[0] = '\0';
    confine_path("", 0);  // the W switch's file is the user's to name
    end_linux_names();
    if (rs.write_one_file) {
        const char* name = rs.one_file_name ? rs.one_file_name : "";
        return copy_bounded(target, name, TARGET_SIZE) < TARGET_SIZE;
    }
    std::size_t length = copy_bounded(target, rs.target_dir, TARGET_SIZE);
    if (length >= TARGET_SIZE) return false;
    // Created as stored: the host keeps the case of names.
    bool fits =
        append_relative(target, length, rs.strip_paths ? plain_name() : entry_header.entry_name);
    if (fits) {
        // A part that continues the open split file writes into the file of
        // the first part: its own record must not lead the name elsewhere,
        // where a failure would delete another file.
        if (!(entry_header.entry_is_continuation && volume_set.split_file))
            note_host_spelling(target, length);
        // Kept past the entry: a split file's part on disk is still the
        // entry's when a fatal end deletes it while the next volume is sought.
        if (entry_header.posix.present) set_linux_names(target, length);
        confine_path(target, length);
    }
    return fits;
}

// Whether the output is a device (the W switch may name NUL): out_name then
// stays empty, because a device must never be deleted or dated.
static bool output_is_device = false;

static void print_progress_line(const char* shown) {
    const EntryHeader& h = entry_header;
    Stream* msg = run_state.msg_stream;
    if (std::strcmp(h.entry_name, shown) == 0) {
        stream_printf(msg, "Entpacke %s", display_name(h.entry_name));
    } else {
        char first[512];
        copy_bounded(first, display_name(h.entry_name), sizeof first);
        stream_printf(msg, "Entpacke %s nach %s", first, display_name(shown));
    }
    if (h.entry_is_continuation && run_state.out_file)
        stream_printf(msg, " ab Position %lld",
                      static_cast<long long>(stream_tell(run_state.out_file)));
    if (h.host_os != 0 && h.file_type == TYPE_BINARY)
        stream_puts(msg, ", Achtung! Binärdatei von unterschiedlichem Betriebssystem"_cp);
    stream_puts(msg, "  ");
}

// The time and attributes that a file takes, of its entry.
struct Dating {
    FileTime time;
    int attributes = -1;   // DOS attributes, from a DOS archive only
    int permissions = -1;  // POSIX permission bits, from an extension record
};

static Dating dating_of_entry() {
    const EntryHeader& h = entry_header;
    FileTime time = h.timestamp;
    const PosixExtras& exact = h.posix.extras;
    if (h.posix.present && exact.has_time) {
        time.exact = true;
        time.seconds = exact.seconds;
        time.nanoseconds = exact.nanoseconds;
    }
    return {time, h.host_os == 0 ? int(h.file_mode) : -1,
            h.posix.present ? int(h.posix.permissions) : -1};
}

// For the file out_name, through `s` where it was written, else by its name.
static int date_output(Stream* s, const Dating& d) {
    if (s) return date_written_file(s, run_state.out_name, d.time, d.attributes, d.permissions);
    return set_time_and_attributes(run_state.out_name, d.time, d.attributes, d.permissions);
}

// Closes out_file, clearing the reference first: the exit handler must not
// close it a second time when the close reports a failed write. `date`:
// the file takes the entry's time and attributes, through its descriptor
// before the close where it can (no lookup of its name, no link between),
// else by its name after it. `from`: the step to begin with, for a close
// that the worker began (its stream holds what is left to do).
static void finish_close(bool date, const Dating& d, LateStep from = LateStep::write) {
    Stream* s = run_state.out_file;
    run_state.out_file = nullptr;
    stream_flush(s);  // so that a refusal shows before the stream is gone
    bool refused = s && s->write_error;
    // The worker dated the file before its close failed.
    bool dated = from == LateStep::close;
    if (!dated && date && s && !s->failed) dated = date_output(s, d) != 1;
    // A close that failed on the worker left no descriptor (-1): it fails again.
    if (close_stream(s) != 0 && (!output_is_device || refused)) {
        // Made read-only a moment ago, the file would outlast the failure.
        if (dated && d.attributes >= 0 && (d.attributes & ATTR_READONLY))
            set_attributes(run_state.out_name, 0);
        output_failed();
    }
    if (date && !dated) date_output(nullptr, d);
}

// A symbolic link: its text is the entry's data, whole in one part. An
// entry that says otherwise is a file holding the text, as for any reader
// that does not know the record.
static bool link_entry() {
    const EntryHeader& h = entry_header;
    return h.posix.present && h.posix.extras.is_link &&
           (h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT) && !h.entry_continues &&
           !h.entry_is_continuation;
}

// As long as a host path may be.
constexpr std::size_t LINK_TEXT_MAX = 4095;
struct LinkText {
    char text[LINK_TEXT_MAX + 1];
    std::size_t length;
    bool too_long;
};

static std::size_t to_link(void* to, const uint8_t* bytes, std::size_t n) {
    auto* link = static_cast<LinkText*>(to);
    crc32_update(bytes, n);
    std::size_t room = LINK_TEXT_MAX - link->length;
    std::size_t taken = n < room ? n : room;
    std::memcpy(link->text + link->length, bytes, taken);
    link->length += taken;
    if (taken < n) link->too_long = true;
    return n;
}

// The text is decoded and checked now; the link is made when the run ends
// (output/finish_tree.h), so that no file of this run is written through it.
static bool extract_link(const char* target) {
    const EntryHeader& h = entry_header;
    Stream* msg = run_state.msg_stream;
    print_progress_line(target);
    static LinkText link;
    link.length = 0;
    link.too_long = false;
    DecodeIo io = current_entry_io();
    io.sink = to_link;
    io.to = &link;
    bool whole = decode_current_entry(io);
    link.text[link.length] = 0;
    if (!whole || ~crc_register != h.file_crc || h.packed_size != 0) {
        stream_puts(msg, "CRC Fehler!\n");
        count_error(3);
        return false;
    }
    if (link.too_long || link.length == 0 || std::strlen(link.text) != link.length) {
        stream_printf(msg, "Kann Link %s nicht anlegen\n", target);
        count_error();
        return false;
    }
    defer_link(target, std::strlen(run_settings.target_dir), link.text, link.length);
    stream_puts(msg, "OK        \n");
    return true;
}

// Where the report stood when a close was handed over, and the status:
// what its redo cuts back to, should it fail.
struct HandedClose {
    int64_t report_mark = 0;  // of the message stream, the only one written meanwhile
    int16_t exit_status = 0;
    int16_t error_count = 0;
};
static HandedClose handed_closes[LATE_SLOTS];

// A small new file whose data came out whole is closed by the worker while
// the next entry is read, opened and decoded: 20,000 small files then took
// 0.84 of the time with method 1 and 0.73 stored (the writes, times and
// closes are a third of the kernel's work for them). Any other file is
// closed here and now.
static void close_output(bool date, bool good) {
    Dating d = dating_of_entry();
    Stream* s = run_state.out_file;
    // A report to the terminal shows each line at once, and so waits for
    // every close before it: there the worker would only cost.
    Stream* msg = run_state.msg_stream;
    if (date && good && s && !output_is_device && msg && !(msg->flags & STREAM_TERMINAL)) {
        int slot = close_later(s, run_state.out_name, d.time, d.attributes, d.permissions);
        if (slot >= 0) {
            handed_closes[slot] = {stream_tell(msg), run_state.exit_status, run_state.error_count};
            run_state.out_file = nullptr;
            return;
        }
    }
    finish_close(date, d);
}

// The worker's close of `job` failed at `step`. It is done again here from
// that step, as the extraction would have done it when the entry ended:
// the report cut back to that point, the status as it was, the job's file
// the one being written. Most such failures end the run (a full disk); one
// that the user answers with a retry, or a dating that only failed through
// the descriptor, leaves the run going on as it stood.
void redo_late_close(const LateClose& job, LateStep step) {
    const HandedClose& handed = handed_closes[job.slot];
    // What the report holds past the mark is taken back, and put back
    // should the run go on.
    Stream* msg = run_state.msg_stream;
    uint8_t kept[8192];
    std::size_t kept_size = stream_unwrite(msg, handed.report_mark, kept, sizeof kept);
    int16_t status = run_state.exit_status;
    int16_t errors = run_state.error_count;
    run_state.exit_status = handed.exit_status;
    run_state.error_count = handed.error_count;
    Stream* current = run_state.out_file;
    bool current_device = output_is_device;
    copy_bounded(run_state.aside_name, run_state.out_name, TARGET_SIZE);
    run_state.out_file = job.stream;
    copy_bounded(run_state.out_name, job.name, TARGET_SIZE);
    output_is_device = false;
    finish_close(true, {job.time, job.attributes, job.permissions}, step);
    run_state.out_file = current;
    output_is_device = current_device;
    copy_bounded(run_state.out_name, run_state.aside_name, TARGET_SIZE);
    run_state.aside_name[0] = '\0';
    run_state.exit_status = status;
    run_state.error_count = errors;
    stream_rewrite(msg, kept, kept_size);
}

// need + reserve without the wrap of 32 bits, which would let an entry of
// nearly 4 GiB pass on a full disk.
static bool space_missing() {
    uint64_t cluster = std::max<uint32_t>(listing_totals.cluster_bytes, 1);
    uint64_t size = entry_header.original_size;
    uint64_t need = (size / cluster + (size % cluster != 0)) * cluster;
    return disk_free_bytes(run_settings.target_dir) < need + run_settings.space_reserve;
}

[[gnu::cold]] static bool extract_label() {
    EntryHeader& h = entry_header;
    Stream* msg = run_state.msg_stream;
    stream_printf(msg, "Entpacke %s", display_name(h.entry_name));
    stream_puts(msg, "  ");
    // The archive may ask for the label, not choose a drive for it: that of
    // the target, where its files go (0: the current drive).
    const char* target = run_settings.target_dir;
    char drive = run_settings.label_drive;
    if (run_settings.label_from_archive) drive = target[1] == ':' ? ascii_upper(target[0]) : 0;
    if (set_volume_label(h.entry_name, drive, h.timestamp) == 0) {
        stream_puts(msg, "OK        \n");
        skip_entry_data();
        return true;
    }
    stream_puts(msg, "Fehler beim Setzen des Labels!\n");
    skip_entry_data();
    count_error();
    return false;
}

// Acts on a decision of decide_overwrite: true when `target` is to be
// written (a new name may have been asked for); false when the entry was
// given up (skip line printed, error counted where due).
static bool settle_overwrite(int decision, char* target) {
    if (decision == OVERWRITE_GO) return true;
    if (decision == OVERWRITE_SKIP || decision == OVERWRITE_ERROR || run_settings.yes_new_name) {
        skip_entry();
        if (decision == OVERWRITE_ERROR) count_error();
        return false;
    }
    return ask_new_name(target);
}

// A file found on disk is resumed only where it ends: a part that resumes
// before its end is one of a volume read before (a copy inserted twice),
// one beyond it a volume left out; written, either would make it corrupt.
[[gnu::cold]] static void refuse_unless_at_end(Stream* s) {
    int64_t at = stream_tell(s);
    if (at > 0 && (stream_seek(s, 0, 2) != 0 || stream_tell(s) != at))
        report_fatal(fatal::volume_order);
}

// Opens the output of a file entry, offering other names while it fails.
// False when the entry was given up (skip line printed, error counted where due).
static bool open_output(char* target) {
    const EntryHeader& h = entry_header;
    const RunSettings& rs = run_settings;
    const char* mode = h.file_type == TYPE_TEXT ? (h.entry_is_continuation ? "r+" : "w")
                                                : (h.entry_is_continuation ? "rb+" : "wb");
    for (;;) {
        if (rs.clear_readonly) set_attributes(target, 0);
        Stream* s = open_shared(target, mode);
        // Only the W switch may send output to a device: an entry named
        // CON or NUL.TXT would otherwise vanish or scribble on the terminal.
        if (s && !rs.write_one_file && is_char_device(s)) {
            close_stream(s);
            s = nullptr;
        }
        if (s) {
            run_state.out_file = s;
            output_is_device = is_char_device(s);
            // Named at once: a failed positioning deletes the file like any fatal end.
            if (!output_is_device) copy_bounded(run_state.out_name, target, TARGET_SIZE);
            // A file just opened stands at its start already. A continuation
            // found on disk is the run's own only from where it resumes.
            run_state.out_own_from = h.entry_is_continuation ? -1 : 0;
            if (h.entry_is_continuation) {
                position_continued_file(int64_t(h.extended_position), s);
                refuse_unless_at_end(s);
                run_state.out_own_from = stream_tell(s);
            }
            if (!output_is_device && h.method != 0) gather_output(s);
            return true;
        }
        if (errno == EEXIST) {
            // Made by another program since its directory was read: the
            // decision is taken again, now that the file is seen; a break
            // ends even a program that keeps making it.
            poll_break();
            if (!settle_overwrite(decide_overwrite(target), target)) return false;
            continue;
        }
        stream_printf(run_state.msg_stream, "Kann %s nicht öffnen"_cp, visible_name(target));
        stream_puts(run_state.msg_stream, "\n");
        if (rs.yes_all || rs.yes_new_name) {
            skip_entry();
            count_error();
            return false;
        }
        if (!ask_new_name(target)) return false;
    }
}

// A split part that failed its check is given up, so that the next volume
// never completes a damaged file and reports it good: its continuation then
// finds no file and is skipped.
[[gnu::cold]] static void give_up_split_file() {
    Stream* s = volume_set.split_file;
    volume_set.split_file = nullptr;
    if (volume_set.split_name[0])
        discard_output(s, volume_set.split_name, volume_set.split_own_from);
    else
        close_stream(s);
    volume_set.split_name[0] = '\0';
}

bool extract_entry() {
    EntryHeader& h = entry_header;
    const RunSettings& rs = run_settings;
    Stream* msg = run_state.msg_stream;

    if (h.file_type == TYPE_LABEL && !rs.extract_label) {
        skip_entry_data();
        return false;
    }
    if (entry_supported() == -1) {
        count_error();
        return false;
    }
    if (rs.check_space && space_missing()) {
        stream_puts(msg, "Nicht genügend Platz auf dem Datenträger, "_cp);
        skip_entry();
        count_error();
        return false;
    }
    if (h.file_type == TYPE_LABEL) return extract_label();
    // Everything goes into the one file of the W switch: a directory entry
    // has nothing for it, and its decision would make a directory of that
    // name, which every later entry then fails to open.
    if (h.file_type == TYPE_DIRECTORY && rs.write_one_file) {
        skip_entry_data();
        return false;
    }

    char target[TARGET_SIZE];
    bool target_fits = build_target_name(target);
    char shown[TARGET_SIZE];

    if (h.entry_is_continuation && volume_set.split_file) {
        // A part of another file, or one that does not resume where the
        // file stands (a volume inserted twice), would be appended to it.
        if (name_crc() != volume_set.split_name_crc ||
            h.extended_position != volume_set.split_position)
            report_fatal(fatal::volume_order);
        run_state.out_own_from = volume_set.split_own_from;
        run_state.out_file = volume_set.split_file;
        volume_set.split_file = nullptr;
        output_is_device = is_char_device(run_state.out_file);
        if (!output_is_device && h.method != 0) gather_output(run_state.out_file);
        copy_bounded(run_state.out_name, volume_set.split_name, TARGET_SIZE);
        volume_set.split_name[0] = '\0';
        copy_bounded(shown, output_is_device ? target : run_state.out_name, TARGET_SIZE);
    } else {
        if (!target_fits) {
            // Cut short, the name could land on another file; reduced to
            // nothing, it names the target directory.
            stream_printf(msg, "Kann %s nicht öffnen"_cp, visible_name(h.entry_name));
            stream_puts(msg, ", ");
            skip_entry();
            count_error();
            return false;
        }
        if (!settle_overwrite(decide_overwrite(target), target)) return false;
        // The W switch's one file takes the text, as it takes any data.
        if (link_entry() && !rs.write_one_file) return extract_link(target);
        output_is_device = false;
        if (h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT) {
            if (!open_output(target)) return false;
        } else {
            // The directory was made by the decision; a failed or declined
            // walk has printed its own reason.
            FileInfo info;
            bool found = file_info(target, &info) == 0;
            if (!found || info.kind != KIND_DIRECTORY) {
                // A file in the directory's place was let through by an
                // overwrite answer; the walk never saw it.
                if (found)
                    stream_printf(msg, "Kann Verzeichnis %s nicht anlegen\n", visible_name(target));
                skip_entry();
                count_error();
                return false;
            }
            copy_bounded(run_state.out_name, target, TARGET_SIZE);
            run_state.out_own_from = 0;
        }
        copy_bounded(shown, target, TARGET_SIZE);
    }

    print_progress_line(shown);
    bool whole = decode_current_entry();
    uint32_t crc = ~crc_register;
    bool good = whole && crc == h.file_crc && h.packed_size == 0;

    if (h.entry_continues) {
        // Written out before the next volume is sought, and the shared
        // buffer is free for the next entry.
        if (!release_output(run_state.out_file)) output_failed();
        volume_set.split_file = run_state.out_file;
        run_state.out_file = nullptr;
        volume_set.split_name_crc = name_crc();
        copy_bounded(volume_set.split_name, run_state.out_name, TARGET_SIZE);
        volume_set.split_timestamp = h.timestamp;
        volume_set.split_position = h.extended_position + h.original_size;
        volume_set.split_own_from = run_state.out_own_from;
        stream_puts(msg, "Im nächsten Volume fortgesetzt, "_cp);
    } else {
        bool date = !output_is_device && run_state.out_name[0];
        // A file to be given up goes undated to discard_output below.
        bool given_up = !good && !rs.repair_mode && date && run_state.out_file;
        if (given_up) {
        } else if (run_state.out_file) {
            close_output(date, good);
        } else if (date && h.file_type == TYPE_DIRECTORY) {
            Dating d = dating_of_entry();
            defer_directory(run_state.out_name, std::strlen(run_settings.target_dir), d.time,
                            d.attributes, d.permissions);
        } else if (date) {
            date_output(nullptr, dating_of_entry());
        }
    }

    if (good) {
        stream_puts(msg, "OK        \n");
    } else {
        stream_puts(msg, "CRC Fehler!\n");
        count_error(3);
        if (!rs.repair_mode) {
            if (h.entry_continues) {
                give_up_split_file();
            } else if (run_state.out_name[0]) {
                Stream* s = run_state.out_file;
                run_state.out_file = nullptr;
                discard_output(s, run_state.out_name, run_state.out_own_from);
            }
            run_state.out_name[0] = '\0';
            return false;
        }
    }
    run_state.out_name[0] = '\0';
    return true;
}
