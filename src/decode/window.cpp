#include "decode/window.h"

#include <cstring>

#include "archive/entry_header.h"
#include "decode/bit_input.h"
#include "decode/decode_entry.h"
#include "decode/huffman.h"
#include "frame/fatal.h"
#include "frame/run_state.h"
#include "fs/stream.h"
#include "output/output_writer.h"
#include "report/progress.h"

DecodeMemory decode_memory;

void alloc_code_tables() {
    code_tables.block_codes_left = 0;
    code_tables.char_table = static_cast<uint16_t*>(far_alloc(CHAR_TABLE_SIZE * sizeof(uint16_t)));
    std::memset(code_tables.char_table, 0, CHAR_TABLE_SIZE * sizeof(uint16_t));
    code_tables.small_table =
        static_cast<uint16_t*>(far_alloc(SMALL_TABLE_SIZE * sizeof(uint16_t)));
    std::memset(code_tables.small_table, 0, SMALL_TABLE_SIZE * sizeof(uint16_t));
    decode_memory.far_in_use = (CHAR_TABLE_SIZE + SMALL_TABLE_SIZE) * sizeof(uint16_t);
}

void free_code_tables() {
    far_free(code_tables.char_table);
    far_free(code_tables.small_table);
    code_tables.char_table = code_tables.small_table = nullptr;
    decode_memory.far_in_use = 0;
}

namespace {
template <unsigned N>
inline void move_piece(uint8_t* dst, const uint8_t* src) {
    uint8_t piece[N];
    std::memcpy(piece, src, N);
    std::memcpy(dst, piece, N);
}

// Forward copy of a match that neither reaches the window's end nor wraps.
// Equal to the byte-by-byte copy. Fixed-size pieces compile to plain moves:
// the C library's memmove for copies of 3 to 256 bytes cost the static stub
// 11 % of its decoding time.
inline void copy_match(uint8_t* dst, const uint8_t* src, unsigned length) {
    std::size_t distance = src < dst ? std::size_t(dst - src) : std::size_t(src - dst);
    if (distance >= length) {
        // Apart: the first and the last piece may overlap each other.
        if (length >= 16) {
            uint8_t last[16];
            std::memcpy(last, src + length - 16, 16);
            for (unsigned i = 0; i + 16 < length; i += 16) move_piece<16>(dst + i, src + i);
            std::memcpy(dst + length - 16, last, 16);
        } else if (length >= 8) {
            uint8_t first[8], last[8];
            std::memcpy(first, src, 8);
            std::memcpy(last, src + length - 8, 8);
            std::memcpy(dst, first, 8);
            std::memcpy(dst + length - 8, last, 8);
        } else {
            for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
        }
        return;
    }
    if (src > dst) {
        std::memmove(dst, src, length);
        return;
    }
    // The source runs into the destination: each piece's source ends where
    // its destination begins or before, so it was written already.
    unsigned i = 0;
    if (distance == 1) {
        std::memset(dst, *src, length);
        return;
    } else if (distance >= 16) {
        for (; i + 16 <= length; i += 16) move_piece<16>(dst + i, src + i);
    } else if (distance >= 8) {
        for (; i + 8 <= length; i += 8) move_piece<8>(dst + i, src + i);
    }
    for (; i < length; ++i) dst[i] = src[i];
}

struct WindowRun {
    uint8_t* window;
    uint32_t total;      // original_size
    int64_t bytes_left;  // goes negative when damaged data ends in a long match
};

// False, with nothing written, once the decoder has used bits beyond the
// packed data: it would go on making bytes from the zeros behind them up to
// the size the header claims (4 GiB for 160 bytes of a hostile archive). A
// window's worth of bytes at most is made from them before the check.
bool flush_window(WindowRun& w, BitInput b) {
    if (packed_data_used_up(b)) [[unlikely]]
        return false;
    show_progress(int32_t(uint32_t(int64_t(w.total) - w.bytes_left)));
    write_output(w.window, WINDOW_SIZE);
    return true;
}

// Decoded::bad_table or used_up: the entry ends here, and the bytes since
// the last full window are dropped, unwritten.
Decoded used_up(BitInput b) {
    bit_input = b;
    return Decoded::used_up;
}

Decoded run_window(WindowRun& w) {
    uint8_t* window = w.window;
    unsigned r = 0;
    // Locals, so that they stay in registers: a store into the window may
    // alias any record, which would make the compiler reload them. With the
    // slow paths taking the bit input by value, this took 11 % off the
    // decoding time of the benchmark corpus.
    BitInput b = bit_input;
    unsigned codes_left = code_tables.block_codes_left;
    while (w.bytes_left > 0) {
        refill(b);
        if (codes_left == 0) [[unlikely]] {
            bit_input = b;
            if (read_block_header() != Decoded::ok) return Decoded::bad_table;
            b = bit_input;
            codes_left = code_tables.block_codes_left;
        } else {
            --codes_left;
        }
        unsigned x = decode_char_bits(b);
        if (x < 256) {
            window[r] = uint8_t(x);
            --w.bytes_left;
            if (++r == WINDOW_SIZE) [[unlikely]] {
                r = 0;
                if (!flush_window(w, b)) return used_up(b);
            }
            continue;
        }
        unsigned p = x < unsigned(CHAR_ALPHABET) ? decode_position_bits(b) : BAD_SYMBOL;
        if (p == BAD_SYMBOL) [[unlikely]] {
            bit_input = b;  // the bits used so far count
            return Decoded::bad_table;
        }
        unsigned length = x - 253;
        w.bytes_left -= length;
        // Positions of 26,624 and more occur only in damaged data; reduced
        // modulo the window, the source stays inside it.
        int64_t source = int64_t(r) - int64_t(p) - 1;
        unsigned q = unsigned(source >= 0 ? source
                                          : (source % int64_t(WINDOW_SIZE) + WINDOW_SIZE) %
                                                int64_t(WINDOW_SIZE));
        if (r + length <= WINDOW_SIZE && q + length <= WINDOW_SIZE) [[likely]] {
            copy_match(window + r, window + q, length);
            r += length;
            if (r == WINDOW_SIZE) {
                r = 0;
                if (!flush_window(w, b)) return used_up(b);
            }
            continue;
        }
        for (; length > 0; --length) {
            window[r] = window[q];
            if (++r == WINDOW_SIZE) {
                r = 0;
                if (!flush_window(w, b)) return used_up(b);
            }
            if (++q == WINDOW_SIZE) q = 0;
        }
    }
    refill(b);
    if (packed_data_used_up(b)) return used_up(b);
    bit_input = b;
    code_tables.block_codes_left = uint16_t(codes_left);
    if (r > 0) write_output(window, r);
    return Decoded::ok;
}
}  // namespace

Decoded decode_window() {
    // Cleared, so that a match reaching before the entry's first byte
    // (damaged data) copies zeros, the same on every run.
    auto* window = static_cast<uint8_t*>(near_alloc(WINDOW_SIZE));
    std::memset(window, 0, WINDOW_SIZE);
    decode_memory.near_in_use = WINDOW_SIZE;
    alloc_code_tables();
    init_bit_input();
    show_memory();
    show_progress(0);
    WindowRun w{window, entry_header.original_size, int64_t(entry_header.original_size)};
    Decoded verdict = run_window(w);
    finish_bit_input();
    free_code_tables();
    near_free(window);
    decode_memory.near_in_use = 0;
    return verdict;
}

void copy_stored() {
    // Read and written in pieces of 21 chunks, about 500 KiB: the host takes
    // large writes much faster (the stored 1 GiB file: 0.64 s in pieces of
    // 24 KiB, 0.39 s in 264 KiB, 0.37 s in 504 KiB, cat 0.31 s). The counts shown, what a failed write
    // or a short archive leaves, and the garbling stay those of a copy chunk
    // by chunk: a chunk's count shows once it is written, or when the write
    // failed within it. The figure of memory shown stays the chunk's.
    constexpr uint32_t PIECE_CHUNKS = 21;
    static_assert(4096 + PIECE_CHUNKS * STORED_CHUNK <= OUTPUT_BUFFER_SIZE);
    uint8_t* buffer = output_buffer();
    decode_memory.near_in_use = STORED_CHUNK;
    show_memory();
    uint32_t done = 0;
    show_progress(0);
    // The first chunk ends on a multiple of 4,096 in the archive, so the
    // reads after it stay aligned to the host's blocks.
    uint32_t first = uint32_t(4096 - stream_tell(run_state.arc_file) % 4096);
    uint32_t& packed = entry_header.packed_size;
    uint32_t chunk = packed <= first ? packed : first;
    // Unsigned: entries of 2 GiB and more are copied whole.
    while (packed > 0) {
        // PIECE_CHUNKS whole chunks in one read, and the short first one.
        uint32_t rest = packed - chunk;
        uint32_t room = (chunk < STORED_CHUNK ? PIECE_CHUNKS : PIECE_CHUNKS - 1) * STORED_CHUNK;
        uint32_t piece = chunk + (rest < room ? rest : room);
        std::size_t got = stream_read(run_state.arc_file, buffer, piece);
        // Of a short read only the whole chunks count.
        uint32_t whole = piece;
        if (got < piece) {
            whole = got < chunk ? 0 : chunk + uint32_t(got - chunk) / STORED_CHUNK * STORED_CHUNK;
        }
        if (entry_header.entry_garbled) ungarble_buffer(buffer, whole);
        std::size_t taken = put_output(buffer, whole);
        for (uint32_t at = 0; at < whole;) {
            done += chunk;
            show_progress(int32_t(done));
            packed -= chunk;
            at += chunk;
            chunk = packed < STORED_CHUNK ? packed : uint32_t(STORED_CHUNK);
            if (at > taken) output_failed();
        }
        if (whole < piece) report_fatal("Kann Datei nicht lesen oder unerwartetes Ende der Datei");
    }
    decode_memory.near_in_use = 0;
}
