/*
 * Decodes one packed entry, a sliding-window format with canonical Huffman codes, and records how
 * it ended. run() loads a 16-bit look-ahead, then decode() takes tokens from decode_char, which
 * reads new tables whenever a block is used up. All reading goes through fill, which drops used
 * bits and pulls bytes from next_byte. The small table serves first the code for the character
 * lengths and then the match positions, so the order of the header reads matters. Counters are not
 * reset, so an object is good for one run.
 */
#pragma once
// A slow, obvious decoder of the packed stream, the oracle of the fast one:
// a reader that takes one byte at a time into a 16-bit buffer, tables built
// the plain way, and a match copy byte by byte. It keeps its own state and
// touches nothing of the program's.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ReferenceResult {
    std::vector<uint8_t> output;      // every byte handed to the writer
    std::vector<std::size_t> writes;  // the size of each hand-over
    std::vector<int64_t> progress;    // the counts of the full windows
    bool bad_table = false;
    bool used_up = false;          // stopped: bits beyond the packed data were used
    uint32_t packed_left = 0;      // packed bytes never taken
    uint64_t file_bytes_read = 0;  // bytes the archive delivered
    std::size_t password_pos = 0;
};

struct ReferenceInput {
    std::vector<uint8_t> file;  // the archive from the entry's data on; may be short
    // May exceed file.size(); next_byte then supplies 0xFF for the bytes that are absent.
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    bool garbled = false;
    uint8_t modifier = 0;
    // Must not be empty when `garbled` is set, since next_byte indexes it and wraps at its size.
    std::string password;
};

class ReferenceDecoder {
public:
    // Keeps a reference to `in`, which must outlive the decoder.
    explicit ReferenceDecoder(const ReferenceInput& in) : in_(in), packed_(in.packed_size) {}

    // Both exceptions end decoding early but keep the windows already handed over; a partly filled
    // window is dropped.
    ReferenceResult run() {
        init();
        try {
            decode();
        } catch (const Bad&) {
            result_.bad_table = true;
        } catch (const UsedUp&) {
            result_.used_up = true;
        }
        result_.packed_left = packed_;
        result_.file_bytes_read = file_pos_;
        result_.password_pos = pos_;
        return result_;
    }

private:
    struct Bad {};
    // The bits used reach beyond the packed data: what follows is made from
    // the zeros behind it. Looked at whenever a window is full, and at the end.
    struct UsedUp {};
    static constexpr int W = 26624;

    const ReferenceInput& in_;
    uint32_t packed_;
    uint64_t file_pos_ = 0;
    std::size_t pos_ = 0;
    // The next 16 unread bits, the first of them at the top.
    uint16_t bitbuf_ = 0;
    // Unread bits of the last byte taken, aligned to the top; spare_count_ says how many, 0 to 7.
    uint8_t spare_ = 0;
    int spare_count_ = 0;
    uint8_t char_len_[510] = {};
    uint8_t small_len_[19] = {};
    uint16_t char_table_[4096] = {};
    uint16_t small_table_[256] = {};
    // Children of the tree nodes for long codes, shared by both tables. Nodes are numbered from
    // the alphabet size up, so the position tree starting at 17 stays clear of the character tree
    // starting at 510.
    uint16_t left_[1019] = {};
    uint16_t right_[1019] = {};
    unsigned block_left_ = 0;
    uint64_t used_bits_ = 0;
    ReferenceResult result_;

    void check_used_up() const {
        if (used_bits_ > uint64_t(in_.packed_size) * 8) throw UsedUp{};
    }

    // A byte absent from a short file still lowers packed_, and past packed_size the byte is 0.
    // The password is applied to these fillers too, so pos_ moves on with every call.
    uint8_t next_byte() {
        uint8_t b = 0;
        if (packed_ != 0) {
            --packed_;
            if (file_pos_ < in_.file.size())
                b = in_.file[file_pos_++];
            else
                b = 0xFF;
        }
        if (in_.garbled) {
            b ^= uint8_t(in_.modifier + uint8_t(in_.password[pos_]));
            if (++pos_ == in_.password.size()) pos_ = 0;
        }
        return b;
    }
    // Drops the top n bits (0 to 16) and refills from below. With 3 spare bits and n = 5, the
    // spares go in first, then 2 bits of a new byte, leaving 6 spare.
    void fill(int n) {
        used_bits_ += unsigned(n);
        if (n <= spare_count_) {
            bitbuf_ = uint16_t(bitbuf_ << n | spare_ >> (8 - n));
            spare_ = uint8_t(spare_ << n);
            spare_count_ -= n;
            return;
        }
        bitbuf_ = uint16_t(bitbuf_ << spare_count_ | spare_ >> (8 - spare_count_));
        n -= spare_count_;
        for (;;) {
            uint8_t b = next_byte();
            if (n <= 8) {
                bitbuf_ = uint16_t(bitbuf_ << n | b >> (8 - n));
                spare_ = uint8_t(b << n);
                spare_count_ = 8 - n;
                return;
            }
            bitbuf_ = uint16_t(bitbuf_ << 8 | b);
            n -= 8;
        }
    }
    unsigned get(int n) {
        if (n == 0) return 0;
        unsigned v = bitbuf_ >> (16 - n);
        fill(n);
        return v;
    }
    void init() {
        bitbuf_ = 0;
        spare_ = 0;
        spare_count_ = 0;
        fill(16);
        used_bits_ = 0;  // the look-ahead, not yet used
    }

    // A walk needing more than the 16 look-ahead bits is refused as bad.
    unsigned walk(unsigned j, unsigned alphabet, int index_bits) {
        // Values below `alphabet` are symbols, the others nodes. An 8-bit index has used bits 15
        // to 8, so the walk starts at bit 7; a 12-bit index starts at bit 3.
        for (int bit = 15 - index_bits; j >= alphabet; --bit) {
            if (bit < 0) throw Bad{};
            j = (bitbuf_ >> bit & 1) ? right_[j] : left_[j];
        }
        return j;
    }

    // Lengths 1, 2, 2 with b = 8 give symbol 0 slots 0 to 127, symbol 1 slots 128 to 191 and
    // symbol 2 slots 192 to 255.
    void build(int count, const uint8_t* len, int b, uint16_t* table, int size) {
        unsigned tally[17] = {}, start[18] = {}, weight[17] = {};
        for (int x = 0; x < count; ++x) tally[len[x]]++;
        for (int l = 1; l <= 16; ++l) start[l + 1] = (start[l] + (tally[l] << (16 - l))) & 0xFFFF;
        // The start codes are aligned to 16 bits, so a complete set sums to 65536 and wraps to 0.
        // Lengths 1, 2 stop at 49152 and are refused. All-zero lengths pass and leave the table
        // untouched; 1, 1, 1, 1 also wraps to 0 and is caught by the size check below.
        if (start[17] != 0) throw Bad{};
        int s = 16 - b;
        for (int l = 1; l <= b; ++l) {
            start[l] >>= s;
            weight[l] = 1u << (b - l);
        }
        for (int l = b + 1; l <= 16; ++l) weight[l] = 1u << (16 - l);
        // Slots from here on belong to codes longer than b and must be 0, which the tree building
        // reads as "no node yet".
        if ((start[b + 1] >> s) != 0)
            for (int k = int(start[b + 1] >> s); k < size; ++k) table[k] = 0;
        unsigned node = unsigned(count);
        unsigned branch = 1u << (15 - b);
        for (int x = 0; x < count; ++x) {
            int l = len[x];
            if (l == 0) continue;
            unsigned k = start[l], next = k + weight[l];
            if (l <= b) {
                if (next > unsigned(size)) throw Bad{};
                for (unsigned i = k; i < next; ++i) table[i] = uint16_t(x);
            } else {
                // The slot is the root. For lengths 1 to 9 and a second 9, the codes 0xFF00 and
                // 0xFF80 share slot 255: the first creates a node and goes left, the second finds
                // it and goes right.
                uint16_t* p = &table[k >> s];
                for (int i = l - b; i > 0; --i) {
                    if (*p == 0) {
                        if (node >= 1019) throw Bad{};
                        left_[node] = right_[node] = 0;
                        *p = uint16_t(node++);
                    }
                    p = (k & branch) ? &right_[*p] : &left_[*p];
                    k = (k << 1) & 0xFFFF;
                }
                *p = uint16_t(x);
            }
            start[l] = next & 0xFFFF;
        }
    }

    // `w` is the width of the count, `z` the number of lengths after which a zero run follows, -1
    // for none. A count of 0 names a single symbol whose length stays 0, so decoding it uses no
    // bits.
    void read_small(int count, int w, int z) {
        int n = int(get(w));
        if (n == 0) {
            unsigned v = get(w);
            if (v >= unsigned(count)) throw Bad{};
            for (int i = 0; i < count; ++i) small_len_[i] = 0;
            for (auto& e : small_table_) e = uint16_t(v);
            return;
        }
        if (n > count) throw Bad{};
        int i = 0;
        while (i < n) {
            int m = bitbuf_ >> 13;
            if (m == 7) {
                for (int bit = 12; bit >= 0 && (bitbuf_ >> bit & 1); --bit) ++m;
                if (m > 16) throw Bad{};
            }
            // Length 9 is written 111110: three ones, two more steps and the closing zero, 9 - 3 =
            // 6 bits.
            fill(m < 7 ? 3 : m - 3);
            small_len_[i++] = uint8_t(m);
            if (i == z) {
                int r = int(get(2));
                // The run may pass n, which just ends the loop, but not the alphabet.
                if (i + r > count) throw Bad{};
                while (r-- > 0) small_len_[i++] = 0;
            }
        }
        while (i < count) small_len_[i++] = 0;
        build(count, small_len_, 8, small_table_, 256);
    }

    // Needs the 19-symbol code that read_small has just left in the small table.
    void read_chars() {
        int n = int(get(9));
        if (n == 0) {
            unsigned v = get(9);
            if (v >= 510) throw Bad{};
            for (auto& l : char_len_) l = 0;
            for (auto& e : char_table_) e = uint16_t(v);
            return;
        }
        if (n > 510) throw Bad{};
        int i = 0;
        while (i < n) {
            unsigned m = walk(small_table_[bitbuf_ >> 8], 19, 8);
            fill(small_len_[m]);
            if (m <= 2) {
                // Symbol 0 is one zero, 1 a run of 3 to 18, 2 a run of 20 to 531; higher symbols
                // are a length plus 2.
                int r = m == 0 ? 1 : m == 1 ? int(get(4)) + 3 : int(get(9)) + 20;
                if (i + r > 510) throw Bad{};
                while (r-- > 0) char_len_[i++] = 0;
            } else {
                char_len_[i++] = uint8_t(m - 2);
            }
        }
        while (i < 510) char_len_[i++] = 0;
        build(510, char_len_, 12, char_table_, 4096);
    }

    unsigned decode_char() {
        if (block_left_ == 0) {
            // Tokens left after the current one. A stored 1 gives 0, so the next call reads a new
            // header; a stored 0 wraps to 65535, a block of 65536 tokens.
            block_left_ = (get(16) - 1) & 0xFFFF;
            read_small(19, 5, 3);
            read_chars();
            // Overwrites the small table, so it has to come after read_chars.
            read_small(17, 5, -1);
        } else {
            --block_left_;
        }
        unsigned j = walk(char_table_[bitbuf_ >> 4], 510, 12);
        fill(char_len_[j]);
        return j;
    }
    unsigned decode_position() {
        unsigned j = walk(small_table_[bitbuf_ >> 8], 17, 8);
        fill(small_len_[j]);
        if (j == 0) return 0;
        // The symbol is the position's bit count and the top bit is implied: position 5 is symbol
        // 3, then 4 plus the two bits 01.
        return (1u << (j - 1)) + get(int(j) - 1);
    }

    void hand_over(const uint8_t* window, std::size_t n) {
        result_.output.insert(result_.output.end(), window, window + n);
        result_.writes.push_back(n);
    }

    void decode() {
        // Zeroed, so a match reaching back before the first output byte copies zeros.
        std::vector<uint8_t> window(W, 0);
        int64_t left = in_.original_size;
        int r = 0;
        // Checks before handing over, so a window finished with bits from beyond the packed data
        // is not output.
        auto advance = [&] {
            if (++r == W) {
                r = 0;
                check_used_up();
                result_.progress.push_back(int64_t(in_.original_size) - left);
                hand_over(window.data(), W);
            }
        };
        while (left > 0) {
            unsigned x = decode_char();
            if (x < 256) {
                window[r] = uint8_t(x);
                --left;
                advance();
                continue;
            }
            unsigned length = x - 253;
            // Lowered before the copy, so a window filling up mid-match reports the whole match in
            // progress: a 10-byte match begun at 26620 gives 26630. The last match may take `left`
            // below zero and the output past original_size.
            left -= length;
            int64_t q = int64_t(r) - int64_t(decode_position()) - 1;
            // Position 0 is the byte just written. Positions reach 65535, more than twice W, and %
            // keeps the minus sign, hence the added W: r = 0 with position 0 gives -1, then 26623.
            q = ((q % W) + W) % W;
            for (unsigned i = 0; i < length; ++i) {
                // Copying singly lets a match read its own output: position 0 with length 3
                // repeats the last byte three times.
                window[r] = window[std::size_t(q)];
                advance();
                if (++q == W) q = 0;
            }
        }
        check_used_up();
        if (r > 0) hand_over(window.data(), std::size_t(r));
    }
};
