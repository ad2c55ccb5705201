/*
 * Turns headers and packed or stored data into one archive file or a set of volumes. Output passes
 * through emit() into `pending` and goes to the descriptor in large writes, while patch() and
 * cut_to() flush first and then change the file by position. The entry writers call make_room()
 * before their header, and that may end the current volume and open the next. Volumes are written
 * under temporary names and renamed once close_archive() has closed the last. A caller runs
 * open_archive(), the entry writers and close_archive(), or abandon_archive() after a failure.
 */
#include "pack/archive_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/crc32.h"
#include "archive/entry_header.h"

// emit() flushes once `pending` has reached this size. A piece is appended whole before the test,
// so `pending` can grow beyond it for a while.
static constexpr std::size_t FLUSH_AT = 1 << 20;
static constexpr std::size_t STREAM_CHUNK = 1 << 16;
// Has to equal the length of end_marker(). room_for() sets these bytes aside, so that
// next_volume() can still end a volume whose data fills it.
static constexpr uint64_t END_MARKER_SIZE = 4;
static constexpr int MAX_VOLUME_INDEX = 99;  // the extractor wraps numbers above 99 to 0

// "pack.a01" with index 3 gives "pack.a03". A name of fewer than two characters has no base left,
// so "x" gives just "03". Index 100 would give "00" again, which is why callers stop at 99.
std::string volume_name(const std::string& first, int index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", index % 100);
    std::string base = first.size() >= 2 ? first.substr(0, first.size() - 2) : std::string();
    return base + digits;
}

// The temporaries that exist, for a signal handler: C strings in a fixed
// table, each entered before its file is made and taken out once renamed.
static constexpr int MAX_TEMPORARIES = 256;
// A slot is either null or points to a finished string. The pointers are volatile because a signal
// handler reads them between any two steps of the normal code.
static const char* volatile live_temporaries[MAX_TEMPORARIES];

static void note_temporary(const std::string& path) {
    for (auto& slot : live_temporaries) {
        if (slot) continue;
        // The copy is complete before its pointer is stored, so a signal in between finds null and
        // not half a name.
        slot = strdup(path.c_str());
        return;
    }
}

static void forget_temporary(const std::string& path) {
    for (auto& slot : live_temporaries) {
        if (!slot || path != slot) continue;
        const char* p = slot;
        // Emptied before the string is freed: the other way round, a signal between the two steps
        // would hand freed memory to unlink().
        slot = nullptr;
        free(const_cast<char*>(p));
        return;
    }
}

void remove_temporaries_at_once() {
    // Each slot is read once, so that the test and the unlink() see the same pointer. The slots
    // are neither cleared nor freed, since free() may not be called from a signal handler.
    for (auto& slot : live_temporaries)
        if (const char* p = slot) unlink(p);
}

// Beside the final name, in the same directory (so that the rename stays
// on one file system), hidden and unique to this process.
static std::string temporary_name(const std::string& final_name) {
    // The counter keeps two temporaries of one process apart even for the same final name. In
    // process 1234 the first name for "out/a.kob" is "out/.a.kob.kobpack-1234-1".
    static unsigned counter = 0;
    std::size_t slash = final_name.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
    return dir + "." + base + ".kobpack-" + std::to_string(getpid()) + "-" +
           std::to_string(++counter);
}

// Reads errno, so it has to come right after the call that failed. It gives -1 so that callers can
// return its result directly.
static int fail(ArchiveWriter& w, const std::string& what, const std::string& path) {
    w.error = what + " " + path + ": " + std::strerror(errno);
    return -1;
}

// A negative position appends at the descriptor's own offset. Any other goes through pwrite(),
// which leaves that offset alone, so that after a patch the next append still lands at the end of
// the volume.
static int write_all(ArchiveWriter& w, int64_t position, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t got = position < 0 ? write(w.fd, p, n) : pwrite(w.fd, p, n, position);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A write of 0 bytes sets no errno; without this the message would show whatever error
            // came before.
            if (got == 0) errno = ENOSPC;
            return fail(w, "cannot write", w.files.back());
        }
        // A short write is no error: the loop goes on with what is left.
        p += got;
        n -= std::size_t(got);
        if (position >= 0) position += got;
    }
    return 0;
}

static int flush_pending(ArchiveWriter& w) {
    if (w.pending.empty()) return 0;
    int r = write_all(w, -1, w.pending.data(), w.pending.size());
    // Emptied after a failed write too, so the volume cannot be carried on after a -1.
    w.pending.clear();
    return r;
}

static int emit(ArchiveWriter& w, const uint8_t* p, std::size_t n) {
    w.pending.insert(w.pending.end(), p, p + n);
    // Counted when queued and not when written, so `used` is the file offset of the next byte even
    // while earlier ones wait in `pending`. The header positions kept for patch() depend on this.
    w.used += n;
    return w.pending.size() >= FLUSH_AT ? flush_pending(w) : 0;
}
static int emit(ArchiveWriter& w, const Bytes& b) {
    return emit(w, b.data(), b.size());
}

// Rewrites bytes already emitted; the length must be the same.
static int patch(ArchiveWriter& w, uint64_t position, const Bytes& b) {
    // The bytes to rewrite may still be in `pending`. Patched before the flush, they would be
    // overwritten by their old form.
    if (flush_pending(w) != 0) return -1;
    return write_all(w, int64_t(position), b.data(), b.size());
}

// Leaves w.fd alone: the caller owns the descriptor returned. `files` and `temporaries` grow
// together, so that index i means the same file in both, which commit_files() relies on.
int open_temporary(ArchiveWriter& w, const std::string& final_name) {
    std::string temporary = temporary_name(final_name);
    note_temporary(temporary);
    // O_EXCL makes the call fail when the name exists, so no other file is ever truncated. The
    // name is taken out of the table then, or the signal handler would unlink a file that is not
    // ours.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        forget_temporary(temporary);
        return fail(w, "cannot create", final_name);
    }
    w.files.push_back(final_name);
    w.temporaries.push_back(temporary);
    return fd;
}

// Stops at the first rename that fails. The names of files already in place are cleared, so a
// later call, or abandon_archive(), passes over them.
int commit_files(ArchiveWriter& w) {
    for (std::size_t i = 0; i < w.files.size(); ++i) {
        if (w.temporaries[i].empty()) continue;
        if (rename(w.temporaries[i].c_str(), w.files[i].c_str()) != 0)
            return fail(w, "cannot rename into place", w.files[i]);
        // Forgotten after the rename: a signal in between merely unlinks a name that is gone,
        // whereas the other order could leave a temporary behind.
        forget_temporary(w.temporaries[i]);
        w.temporaries[i].clear();
    }
    return 0;
}

// Needs an empty `pending`, which open_archive() and close_volume() see to; bytes left there would
// land in the new file.
static int open_volume(ArchiveWriter& w) {
    std::string name = w.volume_index == 0 ? w.path : volume_name(w.path, w.volume_index);
    w.fd = open_temporary(w, name);
    if (w.fd < 0) return -1;
    if (w.volume_index == 0 && w.executable && fchmod(w.fd, 0755) != 0)
        return fail(w, "cannot make executable", name);
    w.used = 0;
    if (w.volume_index == 0 && emit(w, w.prefix) != 0) return -1;
    // Taken behind the prefix: the prefix's length in the first volume, 0 in the later ones.
    // next_volume() rewrites the main header at this place.
    w.main_header_position = w.used;
    w.volume_fresh = true;
    Bytes main = encode_header(w.main);
    // With a volume size of 100, a prefix of 80 bytes and a main header of 30, the sum is 80 + 30
    // + 4 = 114, and the volume is refused before any entry is tried.
    if (w.volume_size != 0 && w.used + main.size() + END_MARKER_SIZE > w.volume_size) {
        w.error =
            "volume size " + std::to_string(w.volume_size) + " is too small for the main header";
        if (w.used > 0) w.error += " behind the " + std::to_string(w.used) + " bytes before it";
        return -1;
    }
    return emit(w, main);
}

// Closes the descriptor even when the flush failed, and keeps the first error. close() is checked
// because some file systems report a failed write only there. With fd at -1, abandon_archive()
// does not close it a second time.
static int close_volume(ArchiveWriter& w) {
    int r = flush_pending(w);
    if (close(w.fd) != 0 && r == 0) r = fail(w, "cannot write", w.files.back());
    w.fd = -1;
    return r;
}

// Index 99 is the hundredth file and the last. The check comes before anything is written, so the
// current volume is unchanged when it fails.
int next_volume(ArchiveWriter& w) {
    if (w.volume_index >= MAX_VOLUME_INDEX) {
        w.error = "more than " + std::to_string(MAX_VOLUME_INDEX + 1) + " volumes";
        return -1;
    }
    // The flag goes into a copy. w.main stays without it, so each volume starts out as the last of
    // the set and is marked only once another one follows.
    HeaderRecord main = w.main;
    main.flags |= FLAG_VOLUME;
    if (emit(w, end_marker()) != 0 || patch(w, w.main_header_position, encode_header(main)) != 0 ||
        close_volume(w) != 0)
        return -1;
    ++w.volume_index;
    return open_volume(w);
}

// Resets the state of an earlier run but keeps the settings (path, volume size, main header,
// prefix, execute bits). It does not close w.fd, so an earlier archive must be closed or abandoned
// first.
int open_archive(ArchiveWriter& w) {
    w.volume_index = 0;
    w.files.clear();
    w.temporaries.clear();
    w.pending.clear();
    w.error.clear();
    return open_volume(w);
}

// Room for packed data behind a header of header_size bytes in the current
// volume; UINT64_MAX without a volume size, -1 as 0 when even the header
// does not fit.
static uint64_t room_for(const ArchiveWriter& w, std::size_t header_size, bool* header_fits) {
    if (w.volume_size == 0) {
        *header_fits = true;
        return UINT64_MAX;
    }
    // With a volume size of 1000 and 900 bytes used, a header of 50 needs 954 and leaves 46 for
    // data. A header of 96 just fits with no room for data; one of 97 does not fit.
    uint64_t need = w.used + header_size + END_MARKER_SIZE;
    *header_fits = need <= w.volume_size;
    return *header_fits ? w.volume_size - need : 0;
}

// Makes sure that the current volume holds a header of header_size bytes
// and, when data remains, at least one byte of it; a fresh volume that
// cannot is an error.
static int make_room(ArchiveWriter& w, std::size_t header_size, bool has_data, uint64_t* room) {
    // Ends because a later volume that is still fresh and too small is an error, so an entry that
    // can never fit does not open volume after volume. A header that fits with no byte left for
    // waiting data moves on as well.
    for (;;) {
        bool fits = false;
        *room = room_for(w, header_size, &fits);
        if (fits && (!has_data || *room > 0)) return 0;
        // Only the first volume may stay without entries: its stub can take
        // the room that a later volume has.
        if (w.volume_fresh && (w.volume_index > 0 || w.prefix.empty())) {
            w.error =
                "volume size " + std::to_string(w.volume_size) + " is too small for one header";
            return -1;
        }
        if (next_volume(w) != 0) return -1;
    }
}

// Everything from `position` of the current volume on is cut off.
static int cut_to(ArchiveWriter& w, uint64_t position) {
    // Bytes still in `pending` would otherwise be written behind the cut.
    if (flush_pending(w) != 0) return -1;
    // ftruncate() does not move the offset. Without the lseek() the next append would start at the
    // old end and leave a gap of zeros.
    if (ftruncate(w.fd, off_t(position)) != 0 || lseek(w.fd, off_t(position), SEEK_SET) < 0)
        return fail(w, "cannot cut", w.files.back());
    w.used = position;
    return 0;
}

int write_packed(ArchiveWriter& w, const PackedEntry& entry) {
    Bytes header = encode_header(entry.header);
    uint64_t room = 0;
    if (make_room(w, header.size(), !entry.data.empty(), &room) != 0) return -1;
    if (entry.data.size() > room) {
        w.error = "entry " + entry.header.name + " does not fit into one volume";
        return -1;
    }
    w.volume_fresh = false;
    return emit(w, header) != 0 ? -1 : emit(w, entry.data);
}

int write_raw(ArchiveWriter& w, const Bytes& bytes) {
    // Counted in `used`, but with no check against the volume size, and volume_fresh stays as it
    // was.
    return emit(w, bytes);
}

// With the room for the index `indexed`.
static std::size_t header_size_of(const EntrySource& source, uint64_t position, bool wide,
                                  const IndexShape& indexed) {
    // Builds and encodes a header just to measure it, so that the length comes from the same code
    // as the header written later. The unfilled index stands in for the real one and must take the
    // same number of bytes.
    HeaderRecord h = part_header(source, position, false, wide);
    for (ExtendedHeader& e : unfilled_segment_index(indexed)) h.extended.push_back(std::move(e));
    return encode_header(h).size();
}

// The error of a part whose sizes its header cannot hold: no record, or a
// record made without room for the high words (the file grew past 4 GiB
// after it was measured).
static int too_large(ArchiveWriter& w, const std::string& name) {
    w.error = name + " is 4 GiB or larger, and its header has no room for the size";
    return -1;
}

// Needs n and whole_packed above 0. With n = 1000, room = 300 and whole_packed = 500 the first
// guess is 600. If that packs to 320, the next is 600 * 300 / 320 * 0.99 = 556; if this packs to
// 290, only 10 bytes are spare and 556 is the answer, being more than the 300 that storing would
// take.
std::size_t longest_packed_prefix(std::size_t n, std::size_t room, std::size_t whole_packed,
                                  const std::function<std::size_t(std::size_t)>& packed_size) {
    std::size_t best_length = 0, best_size = 0;
    std::size_t length = std::min<std::size_t>(n - 1, room * (n / double(whole_packed)));
    // A length of `room` or less gains nothing over storing, so the search ends there. Eight tries
    // bound the cost, as each one packs the prefix anew.
    for (int attempt = 0; attempt < 8 && length > room; ++attempt) {
        std::size_t size = packed_size(length);
        if (size == 0) break;
        std::size_t next;
        if (size <= room) {
            if (length > best_length) {
                best_length = length;
                best_size = size;
            }
            // Grow into the bytes left over, unless that gains little.
            std::size_t spare = room - best_size;
            if (spare < 64 || length == n - 1) break;
            // Assumes that the next bytes pack as well as those so far: 600 bytes packed to 200
            // with a room of 300 leave 100 spare, so 300 more are added. The limit is n - 1, since
            // the caller knows already that the whole does not fit.
            next = std::min(n - 1, length + std::size_t(spare * (length / double(best_size))));
        } else {
            // Packed size does not follow length exactly, so the guess aims one percent low to
            // land within the room.
            next = std::size_t(length * (room / double(size)) * 0.99);
        }
        if (next == length) break;
        length = next;
    }
    return best_length > room ? best_length : 0;
}

// Each turn writes one part with its own header and CRC, and moves to a new volume when data
// remains. The loop tests at its end, so that an entry of 0 bytes still gets its header.
int write_entry(ArchiveWriter& w, const EntrySource& source, const uint8_t* data, std::size_t n) {
    std::size_t offset = 0;
    Bytes whole;                       // the compressed form of the rest, once it has been tried
    std::vector<uint64_t> whole_bits;  // where its segments begin
    bool whole_tried = false;
    do {
        std::size_t rest = n - offset;
        // The streaming path reserves the index's room before it knows
        // whether the entry is split: so does this one, for the same bytes.
        // A part cut short keeps the data primed as for the index, so that
        // its prefix is the whole's.
        IndexShape indexed = index_shape(source, offset, rest);
        uint64_t room = 0;
        if (make_room(w, header_size_of(source, offset, rest > UINT32_MAX, indexed), rest > 0,
                      &room) != 0)
            return -1;
        if (!whole_tried) {
            whole = try_compress(source.method, data + offset, rest, indexed.log2, &whole_bits);
            whole_tried = true;
        }
        PackedEntry part;
        std::size_t taken = rest;
        // An empty `whole` means that packing did not help, and the rest is stored. Otherwise the
        // packed form is the smaller one, so `rest <= room` is enough for either. This part is the
        // last, which lets `whole` be moved away.
        if (rest <= room || (!whole.empty() && whole.size() <= room)) {
            uint32_t crc = crc32_of(data + offset, rest);
            if (!whole.empty()) {
                std::vector<ExtendedHeader> index;
                if (indexed.segments != 0)
                    index = segment_index_headers(
                        indexed.log2, segment_spans(indexed.log2, data + offset, rest, whole_bits));
                part = packed_part(source, source.method, std::move(whole), rest, crc, offset,
                                   false, std::move(index));
            } else
                part = packed_part(source, 0, Bytes(data + offset, data + n), rest, crc, offset,
                                   false);
        } else {
            Bytes packed;
            std::size_t packed_length = 0;
            // Keeps a packed form by the same rule by which longest_packed_prefix() picks its best
            // length: it fits, and it is longer than the one before. So `packed` belongs to the
            // length returned and need not be made again.
            auto packed_size = [&](std::size_t length) -> std::size_t {
                Bytes p = try_compress(source.method, data + offset, length, indexed.log2);
                std::size_t size = p.size();
                if (size != 0 && size <= room && length > packed_length) {
                    packed_length = length;
                    packed = std::move(p);
                }
                return size;
            };
            std::size_t length = whole.empty() ? 0
                                               : longest_packed_prefix(rest, std::size_t(room),
                                                                       whole.size(), packed_size);
            if (length > 0) {
                // The room was measured with the index in the header, so a part cut short keeps
                // those bytes, unfilled.
                part = packed_part(source, source.method, std::move(packed), length,
                                   crc32_of(data + offset, length), offset, true,
                                   unfilled_segment_index(indexed));
            } else {
                // Fills the volume to its last usable byte. make_room() left at least one byte, so
                // each turn gets further, and the rest is larger than the room here, so the copy
                // stays within the data.
                length = std::size_t(room);
                part = packed_part(source, 0, Bytes(data + offset, data + offset + length), length,
                                   crc32_of(data + offset, length), offset, true);
            }
            taken = length;
            // The next part starts at another byte, so the packed form of the old rest is of no
            // use to it.
            whole_tried = false;
        }
        Bytes header = encode_header(part.header);
        w.volume_fresh = false;
        if (emit(w, header) != 0 || emit(w, part.data) != 0) return -1;
        offset += taken;
        if (offset < n && next_volume(w) != 0) return -1;
    } while (offset < n);
    return 0;
}

int begin_streamed_part(ArchiveWriter& w, const EntrySource& source, uint64_t position,
                        bool has_data, uint64_t* room, StreamedEntry* e,
                        const IndexShape& indexed) {
    e->header = part_header(source, position, false);
    for (ExtendedHeader& x : unfilled_segment_index(indexed))
        e->header.extended.push_back(std::move(x));
    Bytes encoded = encode_header(e->header);
    if (make_room(w, encoded.size(), has_data, room) != 0) return -1;
    // Taken after make_room(), which may have opened a new volume. The position holds for this
    // volume only, so the part must be finished, cut or dropped before next_volume().
    e->header_position = w.used;
    e->header_size = encoded.size();
    e->packed = 0;
    w.volume_fresh = false;
    return emit(w, encoded);
}

// The caller keeps the total within the *room that begin_streamed_part() gave; no new volume is
// opened here.
int stream_packed(ArchiveWriter& w, StreamedEntry& e, const uint8_t* p, std::size_t n) {
    e.packed += n;
    return emit(w, p, n);
}

// `crc` goes into the header as it is, so it has to be complemented already. Index headers that
// were reserved must be filled in e.header before this call, at the same length.
int finish_streamed_entry(ArchiveWriter& w, StreamedEntry& e, int method, uint64_t original_size,
                          uint32_t crc, bool continues) {
    if (continues) e.header.flags |= FLAG_VOLUME;
    e.header.method = uint8_t(method);
    if (!set_part_sizes(e.header, original_size, e.packed)) return too_large(w, e.header.name);
    e.header.file_crc = crc;
    // Rewritten in place: the same fields, so the same length.
    return patch(w, e.header_position, encode_header(e.header));
}

int drop_streamed_entry(ArchiveWriter& w, const StreamedEntry& e) {
    return cut_to(w, e.header_position);
}

// `keep` may not exceed e.packed, or the file would be lengthened instead. With the header at 500,
// 60 bytes long, and keep = 1000, the cut is at 1560. The header still needs
// finish_streamed_entry() for its new sizes.
int cut_streamed_entry(ArchiveWriter& w, StreamedEntry& e, uint64_t keep) {
    e.packed = keep;
    return cut_to(w, e.header_position + e.header_size + keep);
}

// The header is written first without sizes and CRC, to hold its place, and patched once the data
// has passed. The caller settles the length beforehand: a part larger than the room is refused and
// not split.
int write_stored_part(ArchiveWriter& w, const EntrySource& source, ByteSource input,
                      uint64_t position, uint64_t length, bool continues) {
    HeaderRecord header = part_header(source, position, continues);
    Bytes encoded = encode_header(header);
    uint64_t room = 0;
    if (make_room(w, encoded.size(), length > 0, &room) != 0) return -1;
    if (length > room) {
        w.error = "entry " + source.name + " does not fit into one volume";
        return -1;
    }
    uint64_t header_position = w.used;
    w.volume_fresh = false;
    if (emit(w, encoded) != 0) return -1;
    uint32_t crc = 0xFFFFFFFF;
    std::size_t password_pos = 0;
    Bytes buffer(STREAM_CHUNK);
    for (uint64_t left = length; left > 0;) {
        long got = input.read(input.context, buffer.data(),
                              std::size_t(std::min<uint64_t>(left, buffer.size())));
        if (got <= 0) {
            w.error = "cannot read " + source.name + (got == 0 ? ": it became shorter" : "");
            return -1;
        }
        // The CRC covers the plain bytes, so it has to be taken before garble() changes the buffer
        // in place. password_pos carries the place in the password from one piece to the next.
        crc = crc32_continue(crc, buffer.data(), std::size_t(got));
        garble(buffer.data(), std::size_t(got), source.password, header.garble_modifier,
               &password_pos);
        if (emit(w, buffer.data(), std::size_t(got)) != 0) return -1;
        left -= uint64_t(got);
    }
    if (!set_part_sizes(header, length, length)) return too_large(w, source.name);
    header.file_crc = ~crc;
    return patch(w, header_position, encode_header(header));
}

// The length is not known beforehand, so a part ends when either the volume or the input does.
// Bytes read but not yet written stay in `buffer` for the next volume: with a room of 100000 and
// full reads of 65536, the second read gives 34464 to this part and keeps 31072.
int write_stored_stream(ArchiveWriter& w, const EntrySource& source, ByteSource input) {
    Bytes buffer(STREAM_CHUNK);
    std::size_t have = 0, start = 0;
    // Reads only when nothing is left over; have == 0 afterwards means the end of the input. It
    // can ask again after the end, so `read` has to go on returning 0 there.
    auto refill = [&]() -> int {
        if (have > 0) return 0;
        long got = input.read(input.context, buffer.data(), buffer.size());
        if (got < 0) {
            w.error = "cannot read " + source.name;
            return -1;
        }
        have = std::size_t(got);
        start = 0;
        return 0;
    };
    uint64_t offset = 0;
    for (;;) {
        if (refill() != 0) return -1;
        HeaderRecord header = part_header(source, offset, false);
        Bytes encoded = encode_header(header);
        uint64_t room = 0;
        if (make_room(w, encoded.size(), have > 0, &room) != 0) return -1;
        uint64_t header_position = w.used;
        w.volume_fresh = false;
        if (emit(w, encoded) != 0) return -1;

        // CRC and password position start anew with each part, as each has a header of its own.
        uint32_t crc = 0xFFFFFFFF;
        std::size_t password_pos = 0;
        uint64_t part_size = 0;
        Bytes out(STREAM_CHUNK);
        while (room > 0) {
            if (refill() != 0) return -1;
            if (have == 0) break;
            std::size_t take = std::size_t(std::min<uint64_t>(have, room));
            crc = crc32_continue(crc, buffer.data() + start, take);
            std::memcpy(out.data(), buffer.data() + start, take);
            garble(out.data(), take, source.password, header.garble_modifier, &password_pos);
            if (emit(w, out.data(), take) != 0) return -1;
            start += take;
            have -= take;
            room -= take;
            part_size += take;
        }
        // A part that filled its volume may also have used up the input. This looks ahead, so that
        // no further volume is opened for nothing.
        if (refill() != 0) return -1;
        bool continues = have > 0;
        // Built again now that `continues` is known. It is written over the first header, so it
        // must have the same length.
        header = part_header(source, offset, continues);
        if (!set_part_sizes(header, part_size, part_size)) return too_large(w, source.name);
        header.file_crc = ~crc;
        if (patch(w, header_position, encode_header(header)) != 0) return -1;
        offset += part_size;
        if (!continues) return 0;
        if (next_volume(w) != 0) return -1;
    }
}

int close_archive(ArchiveWriter& w, bool with_end_marker, std::size_t cut_bytes) {
    if (with_end_marker && emit(w, end_marker()) != 0) return -1;
    // Must come before the cut, or the bytes still pending would be appended behind it.
    if (flush_pending(w) != 0) return -1;
    if (cut_bytes > 0) {
        // A cut larger than the volume leaves an empty file: 10 bytes used and 25 to cut give 0,
        // where the unsigned difference would wrap around.
        off_t size = off_t(w.used > cut_bytes ? w.used - cut_bytes : 0);
        if (ftruncate(w.fd, size) != 0) return fail(w, "cannot cut", w.files.back());
    }
    if (close_volume(w) != 0) return -1;
    // The whole set is there: into place, volume by volume.
    return commit_files(w);
}

// Can be called in any state: an fd of -1 is skipped, and so are files already renamed. What waits
// in `pending` is dropped, as its file is deleted anyway.
void abandon_archive(ArchiveWriter& w) {
    if (w.fd >= 0) close(w.fd);
    w.fd = -1;
    w.pending.clear();
    for (const std::string& t : w.temporaries) {
        if (t.empty()) continue;  // renamed into place already
        unlink(t.c_str());
        forget_temporary(t);
    }
    w.files.clear();
    w.temporaries.clear();
}
