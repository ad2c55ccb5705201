#include "decode/window.h"

#include <cstdint>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/decode_entry.h"
#include "decode/decoder.h"
#include "decode/fast_tables.h"
#include "decode/huffman.h"
#include "decode/window_loop.h"
#include "fs/stream.h"
#include "host/run_end.h"

[[gnu::cold]] void alloc_code_tables(CodeTables& t) {
    t.block_codes_left = 0;
    t.char_table = static_cast<uint16_t*>(far_alloc(CHAR_TABLE_SIZE * sizeof(uint16_t)));
    std::memset(t.char_table, 0, CHAR_TABLE_SIZE * sizeof(uint16_t));
    t.small_table = static_cast<uint16_t*>(far_alloc(SMALL_TABLE_SIZE * sizeof(uint16_t)));
    std::memset(t.small_table, 0, SMALL_TABLE_SIZE * sizeof(uint16_t));
}

[[gnu::cold]] void free_code_tables(CodeTables& t) {
    far_free(t.char_table);
    far_free(t.small_table);
    t.char_table = t.small_table = nullptr;
}

namespace {
// There is no near and far heap here: the figures are what a 64 KiB data
// area and 640 KiB of memory would have left beside the entry's buffers.
void show_memory(const Decoder& d, const DecodeIo& io) {
    if (!io.show_memory) return;
    unsigned near_free_bytes = 65535 - d.memory.near_in_use;
    unsigned long far_free_bytes = 655360 - d.memory.far_in_use;
    stream_printf(io.report, "(near=%5u, far=%6lu) ", near_free_bytes, far_free_bytes);
}
}  // namespace

namespace {
// The window buffer with its window before cleared, and fresh code tables.
[[gnu::cold]] uint8_t* start_window(Decoder& d) {
    KeptBuffer& k = d.kept;
    if (!k.bytes) {
        k.bytes = static_cast<uint8_t*>(near_alloc(BUFFER_SIZE));
        k.before_written = true;
    }
    if (k.before_written) std::memset(k.bytes, 0, WINDOW_SIZE);
    k.before_written = false;
    return k.bytes;
}
}  // namespace

Decoded decode_window(Decoder& d, DecodeIo& io, const SegmentStart* segment) {
    uint8_t* buffer = start_window(d);
    std::size_t lead = 0;
    if (segment) [[unlikely]] {
        // Tables of its own, never allocated here (this may be any thread),
        // and no report: the caller says what a verdict means.
        CodeTables& t = d.tables;
        t.block_codes_left = 0;
        std::memset(t.char_table, 0, CHAR_TABLE_SIZE * sizeof(uint16_t));
        std::memset(t.small_table, 0, SMALL_TABLE_SIZE * sizeof(uint16_t));
        t.report = nullptr;
        t.garbled = false;
        start_fast_tables(t.fast);
        const SegmentStart& s = *segment;
        init_read_bit_input(d, s.read, s.from, s.first_byte, s.packed_bytes, s.skip_bits);
        lead = std::size_t(s.at_byte % WINDOW_SIZE);
    } else {
        d.memory.near_in_use = WINDOW_SIZE;
        alloc_code_tables(d.tables);
        d.memory.far_in_use = (CHAR_TABLE_SIZE + SMALL_TABLE_SIZE) * sizeof(uint16_t);
        d.tables.report = io.report;
        d.tables.garbled = io.password != nullptr;
        start_fast_tables(d.tables.fast);
        init_bit_input(d, io);
        show_memory(d, io);
        io.progress(io.to, 0);
    }
    // A segment's windows are its entry's windows, from the one that holds
    // its first byte; the bytes of that window before it are none of its.
    WindowRun w{&d,  buffer, io.original_size, segment ? int64_t(segment->at_byte - lead) : 0,
                &io, lead};
    Decoded verdict = run_window(w);
    if (segment) return verdict;
    finish_bit_input(d, io);
    free_code_tables(d.tables);
    d.memory.near_in_use = d.memory.far_in_use = 0;
    return verdict;
}

Decoded copy_stored(Decoder& d, DecodeIo& io) {
    // Read and written in pieces of 11 chunks, 264 KiB: the host takes
    // large writes much faster (the stored 1 GiB file: 0.64 s in pieces of
    // 24 KiB, 0.39 s in 264 KiB, 0.37 s in 504 KiB, cat 0.31 s; the larger
    // pieces cost 0.25 MB more memory than the stub's bound has room for in
    // a directory of 7,184 files). The counts shown, what a failed write or
    // a short archive leaves, and the garbling stay those of a copy chunk by
    // chunk: a chunk's count shows once it is written, or when the write
    // failed within it. The figure of memory shown stays the chunk's.
    constexpr uint64_t PIECE_CHUNKS = 11;
    static_assert(4096 + PIECE_CHUNKS * STORED_CHUNK <= SINK_BUFFER_SIZE);
    d.memory.near_in_use = STORED_CHUNK;
    show_memory(d, io);
    uint64_t done = 0;
    io.progress(io.to, 0);
    // The first chunk ends on a multiple of 4,096 in the archive, so the
    // reads after it stay aligned to the host's blocks.
    int64_t archive_at = stream_tell(io.in);
    uint64_t first = uint64_t(4096 - archive_at % 4096);
    // The host copies between its page cache and a buffer several times
    // slower when the destination lies a few bytes past the source within a
    // page (this machine: 8 or 16 bytes took 5 times as long, 32 and more
    // did not; the C libraries hand out a large block 16 bytes into its
    // page). The pieces start in the buffer's spare 4 KB where neither the
    // reads from the archive nor the writes into the file come within 64
    // bytes of that: the stored 1 GiB file then took 0.6 of the time (0.82 s
    // to 0.50 s).
    unsigned lag = unsigned(io.sink_position + first) & 4095;  // file less archive, in a page
    uintptr_t page_offset = lag != 0 && lag < 64 ? 2048 : 0;
    uint8_t* buffer = io.sink_buffer(io.to, 4096 + io.packed_size);
    buffer += (page_offset - reinterpret_cast<uintptr_t>(buffer)) & 4095;
    uint64_t& packed = io.packed_size;
    uint64_t chunk = packed <= first ? packed : first;
    // Unsigned: entries of 2 GiB and more are copied whole.
    while (packed > 0) {
        // PIECE_CHUNKS chunks in one read, the first of them perhaps short.
        uint64_t rest = packed - chunk;
        uint64_t room = (PIECE_CHUNKS - 1) * STORED_CHUNK;
        std::size_t piece = std::size_t(chunk + (rest < room ? rest : room));
        std::size_t got = stream_read(io.in, buffer, piece);
        // Of a short read only the whole chunks count.
        std::size_t whole = piece;
        if (got < piece) {
            whole =
                got < chunk ? 0 : std::size_t(chunk + (got - chunk) / STORED_CHUNK * STORED_CHUNK);
        }
        if (io.password)
            io.key_pos = ungarble(buffer, whole, io.password, io.garble_modifier, io.key_pos);
        std::size_t taken = io.sink(io.to, buffer, whole);
        for (uint64_t at = 0; at < whole;) {
            done += chunk;
            io.progress(io.to, done);
            packed -= chunk;
            at += chunk;
            chunk = packed < STORED_CHUNK ? packed : uint64_t(STORED_CHUNK);
            if (at > taken) return Decoded::write_failed;
        }
        if (whole < piece) return Decoded::read_failed;
    }
    d.memory.near_in_use = 0;
    return Decoded::ok;
}
