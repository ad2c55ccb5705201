#pragma once
// The window decoder's loop, built in line in the decoder of entries
// (window.cpp), which decodes segments too: a copy of its own in the
// decoder of segments cost the x86-64 stub 4 KB, and one copy called by
// both moved the entries' fast loop state to the stack (2 to 8 % more
// time, with the register allocation turning on the other caller).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/code_trees.h"
#include "decode/decode_entry.h"
#include "decode/decoder.h"
#include "decode/fast_tables.h"
#include "decode/huffman.h"
#include "decode/window.h"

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
static_assert(BUFFER_SIZE == WINDOW_BUFFER_SIZE);

// The window before is all zeros when an entry starts, so that a match
// reaching before the entry's first byte (damaged data) copies zeros, the
// same on every run. The buffer is kept from entry to entry and cleared
// only when a window was moved down into it: an entry shorter than a window
// never writes there (KeptBuffer, window.h). Clearing it for each of 20,000
// small files took 3 % of their test.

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
    Decoder* d;
    uint8_t* buffer;
    uint64_t total;   // original_size
    int64_t flushed;  // bytes of the windows handed on
    DecodeIo* io;
    std::size_t lead;  // where in its first window the decoding starts
};

// Decoded::used_up, with nothing written, once the decoder has used bits
// beyond the packed data: it would go on making bytes from the zeros behind
// them up to the size the header claims (4 GiB for 160 bytes of a hostile
// archive). A window's worth of bytes at most is made from them before the
// check. write_failed when the sink took less.
[[gnu::noinline]] Decoded flush_window(WindowRun& w, uint8_t*& out, BitInput b) {
    if (packed_data_used_up(*w.d, b)) [[unlikely]]
        return Decoded::used_up;
    uint8_t* window = w.buffer + WINDOW_SIZE;
    DecodeIo& io = *w.io;
    // The count includes the whole of the last match, as the bytes made do.
    io.progress(io.to, uint64_t(w.flushed + (out - window)));
    if (io.sink(io.to, window, WINDOW_SIZE) < WINDOW_SIZE) [[unlikely]]
        return Decoded::write_failed;
    std::memmove(w.buffer, window, std::size_t(out - window));
    w.d->kept.before_written = true;
    out -= WINDOW_SIZE;
    w.flushed += WINDOW_SIZE;
    return Decoded::ok;
}

// Any verdict but ok ends the entry here, and the bytes since the last full
// window are dropped, unwritten.
Decoded stop(Decoder& d, BitInput b, Decoded verdict) {
    d.bits = b;
    return verdict;
}

static_assert(2 * MAX_CODE_LENGTH <= int(BLOCK_REFILL_MIN_BITS),
              "a literal and the look-ahead of the code after it fit one refill");

// Complete codes only, short of the window's end and the block's: no test
// for a bad table, a wrap, or a window to hand on; the caller does that after
// the last code.
inline void run_fast(const FastTables& f, uint8_t*& out_ref, uint8_t* fast_end, BitInput& b_ref,
                     unsigned& codes_left_ref) {
    uint8_t* out = out_ref;
    BitInput b = b_ref;
    // The tables indexed from `f` itself: one register for both.
    refill_from_block(b);
    uint32_t e = f.chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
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
            e = long_entry_here(f.long_chars, peek16(b), FAST_CHAR_BITS);
        drop_bits(b, entry_bits(e));
        // Both entries the bits after the code may start, before the branch
        // on literal or match: whichever way it goes, and when it was
        // guessed wrong, the load is under way (1 % less time than the
        // position's entry after the branch). A literal takes at most 16 of
        // the bits a refill leaves, and the refill fills in only bits
        // below them.
        uint32_t next = f.chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
        uint32_t position = f.positions[b.bit_buffer >> (64 - FAST_POS_BITS)];
        // A refill on each way, so that no flag of the way taken has to
        // outlive the copy (it went to the stack: 2 % more time).
        if (entry_is_literal(e)) {
            *out++ = entry_literal(e);
            refill_from_block(b);
            e = next;
        } else {
            unsigned length = entry_match_length(e);
            copy_match(out, reduce_distance(fast_distance(f, b, position)), length);
            out += length;
            refill_from_block(b);
            e = f.chars[b.bit_buffer >> (64 - FAST_CHAR_BITS)];
        }
    }
    out_ref = out;
    b_ref = b;
    codes_left_ref -= rounds - rounds_left;
}

// One code through the trees: damaged data only.
[[gnu::cold, gnu::noinline]] unsigned tree_code(Decoder& d, unsigned& distance) {
    BitInput b = d.bits;
    unsigned x = decode_char_bits(d.tables, b);
    if (x >= 256) {
        unsigned p = x < unsigned(CHAR_ALPHABET) ? decode_position_bits(d.tables, b) : BAD_SYMBOL;
        if (p == BAD_SYMBOL) x = BAD_SYMBOL;
        distance = p + 1;
    }
    d.bits = b;
    return x;
}

// The careful step, out of line, on the decoder's bit input: the refill, the block header
// when due, and one code. The char symbol, BAD_SYMBOL for a bad table (with
// the bits used so far counted); for a match also the distance.
[[gnu::cold, gnu::noinline]] unsigned careful_code(Decoder& d, unsigned& codes_left,
                                                   unsigned& distance) {
    refill(d, d.bits);
    if (codes_left == 0) [[unlikely]] {
        if (read_fast_block_header(d) != Decoded::ok) return BAD_SYMBOL;
        codes_left = d.tables.block_codes_left;
    } else {
        --codes_left;
    }
    if (d.tables.fast.trees) [[unlikely]]
        return tree_code(d, distance);
    BitInput b = d.bits;
    uint32_t e = fast_char_entry(d.tables.fast, b);
    unsigned x;
    drop_bits(b, entry_bits(e));
    if (entry_is_literal(e)) {
        x = entry_literal(e);
    } else {
        x = entry_match_length(e) + MATCH_SYMBOL_BASE;
        distance = fast_distance(d.tables.fast, b);
    }
    d.bits = b;
    return x;
}

Decoded run_window(WindowRun& w) {
    Decoder& d = *w.d;
    uint8_t* const window = w.buffer + WINDOW_SIZE;
    uint8_t* const window_end = window + WINDOW_SIZE;
    uint8_t* out = window + w.lead;
    // Locals, so that they stay in registers: a store into the window may
    // alias any record, which would make the compiler reload them. With the
    // slow paths taking the bit input by value, this took 11 % off the
    // decoding time of the benchmark corpus.
    BitInput b = d.bits;
    unsigned codes_left = d.tables.block_codes_left;
    for (;;) {
        int64_t left = int64_t(w.total) - w.flushed;
        std::ptrdiff_t room = left < int64_t(WINDOW_SIZE) ? std::ptrdiff_t(left) : WINDOW_SIZE;
        if (out - window >= room) break;
        // 15 bytes in the block: a round at least after the first refill.
        if (!d.tables.fast.trees && codes_left != 0 && b.end - b.next >= 15) {
            run_fast(d.tables.fast, out, window + room, b, codes_left);
            if (out >= window_end)
                if (Decoded v = flush_window(w, out, b); v != Decoded::ok) return stop(d, b, v);
            continue;
        }
        // One code at a time, the window's end tested after each.
        unsigned length = 0, distance = 0;
        d.bits = b;
        unsigned x = careful_code(d, codes_left, distance);
        b = d.bits;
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
            if (Decoded v = flush_window(w, out, b); v != Decoded::ok) return stop(d, b, v);
    }
    refill(d, b);
    if (packed_data_used_up(d, b)) return stop(d, b, Decoded::used_up);
    d.bits = b;
    d.tables.block_codes_left = uint16_t(codes_left);
    std::size_t last = std::size_t(out - window);
    if (last > 0 && w.io->sink(w.io->to, window, last) < last) return Decoded::write_failed;
    return Decoded::ok;
}

}  // namespace
