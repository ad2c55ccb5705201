#pragma once
// Writes an archive file by file: what stands in front of the main header
// (a self-extractor's stub, an image, any bytes), the main header, the
// entries and the end marker. With a volume size the archive becomes a set
// of volume files, none larger than that size: an entry that does not fit
// is split, each part with its own header and CRC, and every volume but the
// last says in its main header that another one follows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/entry_packer.h"

// Stored-form bytes for the streaming path: `read` returns the count read,
// 0 at the end, -1 on a read error.
struct ByteSource {
    long (*read)(void* context, uint8_t* buffer, std::size_t n) = nullptr;
    void* context = nullptr;
};

struct ArchiveWriter {
    std::string path;          // the first volume; the others are named after it
    uint64_t volume_size = 0;  // 0: one file without limit
    HeaderRecord main;         // written at the start of every volume
    Bytes prefix;              // in front of the first volume's main header
    bool executable = false;   // the first volume gets the execute bits

    // State while writing.
    int fd = -1;
    int volume_index = 0;  // 0 for the first file, then 1, 2, ...
    uint64_t used = 0;     // bytes of the current volume, pending ones included
    uint64_t main_header_position = 0;
    bool volume_fresh = true;        // nothing behind the main header yet
    Bytes pending;                   // output not yet written to fd
    std::vector<std::string> files;  // every file of the set, by its final name, in order
    // Each file is written under a temporary name beside its final one and
    // renamed into place when the whole set is complete: a failure or a
    // break leaves an existing archive as it was.
    std::vector<std::string> temporaries;
    std::string error;  // what went wrong, for the -1 results
};

// "%s%02d" on the name less its last two characters: the name of volume
// `index` (1 for the second file).
std::string volume_name(const std::string& first, int index);

int open_archive(ArchiveWriter& w);  // 0, or -1 with w.error
// One entry from data in memory (text already converted), split across
// volumes where needed.
int write_entry(ArchiveWriter& w, const EntrySource& source, const uint8_t* data, std::size_t n);
// A stored entry read piece by piece, so that a file of any size passes
// without being held in memory. source.adjust is not applied here.
int write_stored_stream(ArchiveWriter& w, const EntrySource& source, ByteSource input);
// An entry whose packed data comes piece by piece (a compressed file read
// and packed segment by segment): its header first, the pieces behind it,
// the header written again with the sizes and CRC at the end. The pieces
// arrive garbled already.
struct StreamedEntry {
    uint64_t header_position = 0;
    std::size_t header_size = 0;
    HeaderRecord header;
    uint64_t packed = 0;
};
// One part at `position` of its entry: with a volume size, a new volume when the
// header (and a byte of data, with `has_data`) does not fit into this one;
// *room: the bytes left for its data (UINT64_MAX without a volume size).
// `indexed`: the header holds room for that index (index_shape), to be
// filled in before the entry is finished.
int begin_streamed_part(ArchiveWriter& w, const EntrySource& source, uint64_t position,
                        bool has_data, uint64_t* room, StreamedEntry* e,
                        const IndexShape& indexed = {});
int stream_packed(ArchiveWriter& w, StreamedEntry& e, const uint8_t* p, std::size_t n);
// `continues`: another part follows in the next volume.
int finish_streamed_entry(ArchiveWriter& w, StreamedEntry& e, int method, uint64_t original_size,
                          uint32_t crc, bool continues = false);
// Takes the entry back out, to write it another way (stored, when packing
// did not make it smaller).
int drop_streamed_entry(ArchiveWriter& w, const StreamedEntry& e);
// Keeps the first `keep` packed bytes and takes back the rest.
int cut_streamed_entry(ArchiveWriter& w, StreamedEntry& e, uint64_t keep);
// One stored part of exactly `length` bytes read from `input`, at
// `position` of its entry.
int write_stored_part(ArchiveWriter& w, const EntrySource& source, ByteSource input,
                      uint64_t position, uint64_t length, bool continues);
// Ends the current volume and starts the next one.
int next_volume(ArchiveWriter& w);
// Where an entry that does not fit into `room` is cut: the longest prefix
// of its n bytes whose packed form fits, found by trying lengths guided by
// the packed size of the whole (`whole_packed`); 0 when storing `room`
// bytes gives more. `packed_size(length)` packs the first `length` bytes
// and tells their packed size (0: packing does not make them smaller); the
// caller keeps the packed form of the length returned.
std::size_t longest_packed_prefix(std::size_t n, std::size_t room, std::size_t whole_packed,
                                  const std::function<std::size_t(std::size_t)>& packed_size);
// A finished entry as it is (no split; a new volume when it does not fit).
int write_packed(ArchiveWriter& w, const PackedEntry& entry);
// Bytes of any kind at the current place of the current volume.
int write_raw(ArchiveWriter& w, const Bytes& bytes);
// Ends the last volume with the end marker (unless told not to), then cuts
// `cut_bytes` from its end (a truncated archive).
int close_archive(ArchiveWriter& w, bool with_end_marker = true, std::size_t cut_bytes = 0);
// A file of the set under a temporary name beside `final_name`: the
// descriptor, or -1 with w.error. close_archive (or commit_files) renames it.
int open_temporary(ArchiveWriter& w, const std::string& final_name);
// Renames every file of the set into place; 0, or -1 with w.error.
int commit_files(ArchiveWriter& w);
// Closes and deletes every file written, after a failure; what stood under
// the final names is left as it was.
void abandon_archive(ArchiveWriter& w);
// The same from a signal handler: unlinks the temporaries of every writer,
// and nothing else (async-signal-safe).
void remove_temporaries_at_once();
