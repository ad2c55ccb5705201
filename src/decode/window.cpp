#include "decode/window.h"

#include <cstdint>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/code_trees.h"
#include "decode/decode_entry.h"
#include "decode/fast_tables.h"
#include "decode/huffman.h"
#include "fs/stream.h"
#include "host/run_end.h"

DecodeMemory decode_memory;

[[gnu::cold]] void alloc_code_tables() {
    code_tables.block_codes_left = 0;
    code_tables.char_table = static_cast<uint16_t*>(far_alloc(CHAR_TABLE_SIZE * sizeof(uint16_t)));
    std::memset(code_tables.char_table, 0, CHAR_TABLE_SIZE * sizeof(uint16_t));
    code_tables.small_table =
        static_cast<uint16_t*>(far_alloc(SMALL_TABLE_SIZE * sizeof(uint16_t)));
    std::memset(code_tables.small_table, 0, SMALL_TABLE_SIZE * sizeof(uint16_t));
    decode_memory.far_in_use = (CHAR_TABLE_SIZE + SMALL_TABLE_SIZE) * sizeof(uint16_t);
}

[[gnu::cold]] void free_code_tables() {
    far_free(code_tables.char_table);
    far_free(code_tables.small_table);
    code_tables.char_table = code_tables.small_table = nullptr;
    decode_memory.far_in_use = 0;
}

namespace {
// The entry's bytes go into one straight buffer: the window before at
// [0, WINDOW_SIZE), the window being filled after it, and room behind for a
// match that runs past its end and for the wide stores of a copy. A match
// reaches at most one window back, so it never wraps; a full window is
// handed on and moved down to become the window before. Measured with the
// fast tables of huffman.h: the test of the benchmark's executables took
// 0.70 of the time of the wrapping window and its per-byte tests.
constexpr std::size_t MATCH_MAX = 256;
constexpr std::size_t SLACK = MATCH_MAX + 32;
constexpr std::size_t BUFFER_SIZE = 2 * WINDOW_SIZE + SLACK;

// The window before is all zeros when an entry starts, so that a match
// reaching before the entry's first byte (damaged data) copies zeros, the
// same on every run. The buffer is kept from entry to entry and cleared
// only when a window was moved down into it: an entry shorter than a window
// never writes there. Clearing it for each of 20,000 small files took 3 %
// of their test.
struct KeptBuffer {
    uint8_t* bytes = nullptr;
    bool before_written = false;
};
KeptBuffer kept_buffer;

template <unsigned N>
inline void move_piece(uint8_t* dst, const uint8_t* src) {
    uint8_t piece[N];
    std::memcpy(piece, src, N);
    std::memcpy(dst, piece, N);
}

// The byte-by-byte copy of a match `distance` back, in fixed pieces that may
// store up to 31 bytes beyond its end: each piece's source ends where its
// destination begins or before, so it was written already.
inline void copy_match(uint8_t* dst, unsigned distance, unsigned length) {
    const uint8_t* src = dst - distance;
    uint8_t* end = dst + length;
    if (distance >= 16) {
        // Two pieces whatever the length: most matches are shorter.
        move_piece<16>(dst, src);
        move_piece<16>(dst + 16, src + 16);
        for (dst += 32, src += 32; dst < end; dst += 16, src += 16) move_piece<16>(dst, src);
    } else if (distance == 1) {
        uint8_t piece[16];
        std::memset(piece, *src, 16);
        std::memcpy(dst, piece, 16);
        std::memcpy(dst + 16, piece, 16);
        for (dst += 32; dst < end; dst += 16) std::memcpy(dst, piece, 16);
    } else if (distance >= 8) {
        do {
            move_piece<8>(dst, src);
            dst += 8;
            src += 8;
        } while (dst < end);
    } else {
        do {
            *dst++ = *src++;
        } while (dst < end);
    }
}

// Positions of 26,624 and more occur only in damaged data; reduced modulo
// the window, the source stays inside the window before.
[[gnu::cold, gnu::noinline]] unsigned reduce_far(unsigned distance) {
    return (distance - 1) % unsigned(WINDOW_SIZE) + 1;
}
inline unsigned reduce_distance(unsigned distance) {
    if (distance > WINDOW_SIZE) [[unlikely]]
        distance = reduce_far(distance);
    return distance;
}

struct WindowRun {
    uint8_t* buffer;
    uint64_t total;   // original_size
    int64_t flushed;  // bytes of the windows handed on
    DecodeIo* io;
};

// Decoded::used_up, with nothing written, once the decoder has used bits
// beyond the packed data: it would go on making bytes from the zeros behind
// them up to the size the header claims (4 GiB for 160 bytes of a hostile
// archive). A window's worth of bytes at most is made from them before the
// check. write_failed when the sink took less.
[[gnu::noinline]] Decoded flush_window(WindowRun& w, uint8_t*& out, BitInput b) {
    if (packed_data_used_up(b)) [[unlikely]]
        return Decoded::used_up;
    uint8_t* window = w.buffer + WINDOW_SIZE;
    DecodeIo& io = *w.io;
    // The count includes the whole of the last match, as the bytes made do.
    io.progress(io.to, uint64_t(w.flushed + (out - window)));
    if (io.sink(io.to, window, WINDOW_SIZE) < WINDOW_SIZE) [[unlikely]]
        return Decoded::write_failed;
    std::memmove(w.buffer, window, std::size_t(out - window));
    kept_buffer.before_written = true;
    out -= WINDOW_SIZE;
    w.flushed += WINDOW_SIZE;
    return Decoded::ok;
}

// Any verdict but ok ends the entry here, and the bytes since the last full
// window are dropped, unwritten.
Decoded stop(BitInput b, Decoded verdict) {
    bit_input = b;
    return verdict;
}

static_assert(2 * MAX_CODE_LENGTH <= int(BLOCK_REFILL_MIN_BITS),
              "a literal and the look-ahead of the code after it fit one refill");

// Complete codes only, short of the window's end and the block's: no test
// for a bad table, a wrap, or a window to hand on; the caller does that after
// the last code.
inline void run_fast(uint8_t*& out_ref, uint8_t* fast_end, BitInput& b_ref,
                     unsigned& codes_left_ref) {
    uint8_t* out = out_ref;
    BitInput b = b_ref;
    const uint32_t* chars = code_tables.fast.chars;
    const uint32_t* positions = code_tables.fast.positions;
    refill_from_block(b);
    uint32_t e = chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
    // One code a round, and a refill moves on 6 bytes at most: a count of
    // rounds that leaves the block's code count above 0 and 8 bytes in the
    // block for every refill (which then needs no other path) takes the
    // place of two tests a round.
    unsigned rounds = unsigned((b.end - b.next - 8) / 6 + 1);
    if (rounds > codes_left_ref) rounds = codes_left_ref;
    unsigned rounds_left = rounds;
    while (out < fast_end && rounds_left != 0) {
        --rounds_left;
        if (entry_is_long(e)) [[unlikely]]
            e = long_entry(code_tables.fast.long_chars, peek16(b), FAST_CHAR_BITS);
        drop_bits(b, entry_bits(e));
        // Both entries the bits after the code may start, before the branch
        // on literal or match: whichever way it goes, and when it was
        // guessed wrong, the load is under way (1 % less time than the
        // position's entry after the branch). A literal takes at most 16 of
        // the bits a refill leaves, and the refill fills in only bits
        // below them.
        uint32_t next = chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
        uint32_t position = positions[b.bit_buffer >> (64 - FAST_POS_BITS)];
        if (entry_is_literal(e)) {
            *out++ = entry_literal(e);
        } else {
            unsigned length = entry_match_length(e);
            copy_match(out, reduce_distance(fast_distance(b, position)), length);
            out += length;
        }
        refill_from_block(b);
        if (!entry_is_literal(e)) next = chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
        e = next;
    }
    out_ref = out;
    b_ref = b;
    codes_left_ref -= rounds - rounds_left;
}

// One code through the trees: damaged data only.
[[gnu::cold, gnu::noinline]] unsigned tree_code(unsigned& distance) {
    BitInput b = bit_input;
    unsigned x = decode_char_bits(b);
    if (x >= 256) {
        unsigned p = x < unsigned(CHAR_ALPHABET) ? decode_position_bits(b) : BAD_SYMBOL;
        if (p == BAD_SYMBOL) x = BAD_SYMBOL;
        distance = p + 1;
    }
    bit_input = b;
    return x;
}

// The careful step, out of line, on bit_input: the refill, the block header
// when due, and one code. The char symbol, BAD_SYMBOL for a bad table (with
// the bits used so far counted); for a match also the distance.
[[gnu::cold, gnu::noinline]] unsigned careful_code(unsigned& codes_left, unsigned& distance) {
    refill(bit_input);
    if (codes_left == 0) [[unlikely]] {
        if (read_fast_block_header() != Decoded::ok) return BAD_SYMBOL;
        codes_left = code_tables.block_codes_left;
    } else {
        --codes_left;
    }
    if (code_tables.fast.trees) [[unlikely]]
        return tree_code(distance);
    BitInput b = bit_input;
    uint32_t e = fast_char_entry(b);
    unsigned x;
    drop_bits(b, entry_bits(e));
    if (entry_is_literal(e)) {
        x = entry_literal(e);
    } else {
        x = entry_match_length(e) + MATCH_SYMBOL_BASE;
        distance = fast_distance(b);
    }
    bit_input = b;
    return x;
}

Decoded run_window(WindowRun& w) {
    uint8_t* const window = w.buffer + WINDOW_SIZE;
    uint8_t* const window_end = window + WINDOW_SIZE;
    uint8_t* out = window;
    // Locals, so that they stay in registers: a store into the window may
    // alias any record, which would make the compiler reload them. With the
    // slow paths taking the bit input by value, this took 11 % off the
    // decoding time of the benchmark corpus.
    BitInput b = bit_input;
    unsigned codes_left = code_tables.block_codes_left;
    for (;;) {
        int64_t left = int64_t(w.total) - w.flushed;
        std::ptrdiff_t room = left < int64_t(WINDOW_SIZE) ? std::ptrdiff_t(left) : WINDOW_SIZE;
        if (out - window >= room) break;
        // 15 bytes in the block: a round at least after the first refill.
        if (!code_tables.fast.trees && codes_left != 0 && b.end - b.next >= 15) {
            run_fast(out, window + room, b, codes_left);
            if (out >= window_end)
                if (Decoded d = flush_window(w, out, b); d != Decoded::ok) return stop(b, d);
            continue;
        }
        // One code at a time, the window's end tested after each.
        unsigned length = 0, distance = 0;
        bit_input = b;
        unsigned x = careful_code(codes_left, distance);
        b = bit_input;
        if (x == BAD_SYMBOL) [[unlikely]]
            return Decoded::bad_table;
        if (x < 256)
            *out++ = uint8_t(x);
        else
            length = x - 253;
        // Byte by byte: the few bytes before a window's end or a block's.
        const uint8_t* from = out - reduce_distance(distance);
        for (unsigned i = 0; i < length; ++i) out[i] = from[i];
        out += length;
        if (out >= window_end)
            if (Decoded d = flush_window(w, out, b); d != Decoded::ok) return stop(b, d);
    }
    refill(b);
    if (packed_data_used_up(b)) return stop(b, Decoded::used_up);
    bit_input = b;
    code_tables.block_codes_left = uint16_t(codes_left);
    std::size_t last = std::size_t(out - window);
    if (last > 0 && w.io->sink(w.io->to, window, last) < last) return Decoded::write_failed;
    return Decoded::ok;
}

// There is no near and far heap here: the figures are what a 64 KiB data
// area and 640 KiB of memory would have left beside the entry's buffers.
void show_memory(const DecodeIo& io) {
    if (!io.show_memory) return;
    unsigned near_free_bytes = 65535 - decode_memory.near_in_use;
    unsigned long far_free_bytes = 655360 - decode_memory.far_in_use;
    stream_printf(io.report, "(near=%5u, far=%6lu) ", near_free_bytes, far_free_bytes);
}
}  // namespace

Decoded decode_window(DecodeIo& io) {
    KeptBuffer& k = kept_buffer;
    if (!k.bytes) {
        k.bytes = static_cast<uint8_t*>(near_alloc(BUFFER_SIZE));
        k.before_written = true;
    }
    if (k.before_written) std::memset(k.bytes, 0, WINDOW_SIZE);
    k.before_written = false;
    uint8_t* buffer = k.bytes;
    decode_memory.near_in_use = WINDOW_SIZE;
    alloc_code_tables();
    code_tables.report = io.report;
    code_tables.garbled = io.password != nullptr;
    start_fast_tables();
    init_bit_input(io);
    show_memory(io);
    io.progress(io.to, 0);
    WindowRun w{buffer, io.original_size, 0, &io};
    Decoded verdict = run_window(w);
    finish_bit_input(io);
    free_code_tables();
    decode_memory.near_in_use = 0;
    return verdict;
}

Decoded copy_stored(DecodeIo& io) {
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
    decode_memory.near_in_use = STORED_CHUNK;
    show_memory(io);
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
    decode_memory.near_in_use = 0;
    return Decoded::ok;
}
