// The decoder over arbitrary packed data with arbitrary header fields: the
// stored copy and the window decoder, garbled or not, with no output file.
// Where the slow reference decoder reads a stream without fault, the bytes
// produced and the packed bytes used must be the same as its own.
//
// Input: 12 bytes of header fields, the password, then the packed data.
//   0      method (0 to 3)
//   1      bit 0 garbled, bit 1 text, bit 2 packed size = the data's length,
//          bit 3 debug letters t and v, bits 4-5 progress mode, bit 6 a
//          directory (no data to decode)
//   2      garble modifier
//   3-5    original size below 1 MiB, so that one input runs fast: the low
//          20 bits shifted right by the top 4
//   6-9    packed size (unless bit 2 of byte 1)
//   10     bits 0-2: password length - 1; bits 3-7 with byte 11: the number
//          of bytes in front of the packed data, modulo 4,096
#include <cstring>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "fs/file_services.h"
#include "fuzz_harness.h"
#include "output/entry_data.h"
#include "run/run_state.h"
#include "support/slow_decoder.h"

namespace {

// Where the garbling stopped in the entry decoded last.
std::size_t key_pos_after = 0;

constexpr std::size_t FIELDS = 12;
constexpr uint32_t ORIGINAL_MAX = 1 << 20;
// Beyond the bytes the file holds, how much of the stream the reference is
// given; an input whose decoding reads further is not compared.
constexpr std::size_t REFERENCE_SLACK = 8192;

uint32_t le32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

struct Input {
    uint8_t method;
    bool garbled;
    uint8_t modifier;
    uint32_t original_size;
    uint32_t packed_size;
    std::string password;
    std::size_t lead;  // bytes in front of the packed data
    const uint8_t* packed;
    std::size_t available;  // packed bytes the file holds
};

uint8_t key_at(const Input& in, uint64_t i) {
    return uint8_t(in.modifier + uint8_t(in.password[i % in.password.size()]));
}

// The stream as a byte-wise reader sees it: the file's bytes, 0xFF past the
// end of the file, zeros past the packed size, all ungarbled.
std::vector<uint8_t> reference_stream(const Input& in) {
    std::size_t from_packed = in.packed_size < in.available + REFERENCE_SLACK
                                  ? in.packed_size
                                  : in.available + REFERENCE_SLACK;
    std::vector<uint8_t> s(from_packed + REFERENCE_SLACK, 0);
    for (std::size_t i = 0; i < from_packed; ++i) s[i] = i < in.available ? in.packed[i] : 0xFF;
    if (in.garbled)
        for (std::size_t i = 0; i < s.size(); ++i) s[i] ^= key_at(in, i);
    return s;
}

void check_window_decoder(const Input& in) {
    std::vector<uint8_t> stream = reference_stream(in);
    SlowDecoded slow = slow_decode(stream, in.original_size, std::size_t(in.packed_size) * 8);
    if (!slow.fault.empty() || slow.bits_used > stream.size() * 8) return;
    // Where the reference saw zeros in place of the 0xFF bytes of a packed
    // size beyond the file, its reading is no measure of the decoder's.
    bool cut = in.packed_size > in.available + REFERENCE_SLACK;
    if (cut && (slow.bits_used + 23) / 8 > in.available + REFERENCE_SLACK) return;
    require(~crc_register == crc32_of(slow.data.data(), slow.data.size()),
            "the window decoder's bytes differ from the reference decoder's");
    // A reader that takes a byte only when its bits run out holds 16 to 23
    // bits beyond the last bit used.
    uint64_t taken = (slow.bits_used + 16 + 7) / 8;
    uint64_t from_file = taken < in.packed_size ? taken : in.packed_size;
    require(entry_header.packed_size == in.packed_size - from_file,
            "packed bytes left differ from what the reference decoder used");
    if (in.garbled)
        require(key_pos_after == taken % in.password.size(),
                "the password position differs from the bytes taken");
}

void check_stored_copy(const Input& in) {
    require(entry_header.packed_size == 0, "the stored copy left packed bytes");
    std::vector<uint8_t> plain(in.packed, in.packed + in.packed_size);
    if (in.garbled)
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= key_at(in, i);
    require(~crc_register == crc32_of(plain.data(), plain.size()),
            "the stored copy's bytes differ from the packed bytes");
    if (in.garbled)
        require(key_pos_after == in.packed_size % in.password.size(),
                "the password position differs from the bytes copied");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < FIELDS) return 0;
    start_harness();
    reset_for_input();

    Input in{};
    in.method = data[0] & 3;
    uint8_t bits = data[1];
    in.garbled = bits & 1;
    in.modifier = data[2];
    // Most inputs are small: the top four bits of byte 5 shift the 20 bits
    // below them down, so that the fuzzer runs many more inputs a second.
    uint32_t size_bits = uint32_t(data[3]) | uint32_t(data[4]) << 8 | uint32_t(data[5]) << 16;
    in.original_size = (size_bits & (ORIGINAL_MAX - 1)) >> (size_bits >> 20);
    std::size_t password_length = (data[10] & 7) + 1u;
    in.lead = (std::size_t(data[10] >> 3) | std::size_t(data[11]) << 5) % 4096;
    std::size_t at = FIELDS;
    for (std::size_t i = 0; i < password_length && at < size; ++i, ++at)
        in.password.push_back(data[at] != 0 ? char(data[at]) : '\x01');
    if (in.password.empty()) in.password = "A";
    in.packed = data + at;
    in.available = size - at;
    in.packed_size = bits & 4 ? uint32_t(in.available) : le32(data + 6);

    EntryHeader& h = entry_header;
    h.method = in.method;
    h.file_type = bits & 0x40 ? TYPE_DIRECTORY : bits & 2 ? TYPE_TEXT : TYPE_BINARY;
    h.flags = in.garbled ? FLAG_GARBLED : 0;
    h.entry_garbled = in.garbled;
    h.garble_modifier = in.modifier;
    h.original_size = in.original_size;
    h.packed_size = in.packed_size;
    run_settings.garble = in.garbled;
    run_settings.password = in.password.c_str();
    if (bits & 8) {
        run_settings.debug_on = 1;
        run_settings.debug_letters = "tv";
    }
    run_settings.progress_mode = int16_t((bits >> 4) & 3);

    std::vector<uint8_t> file(in.lead, 0);
    file.insert(file.end(), in.packed, in.packed + in.available);
    Stream* arc = memory_stream(file.data(), file.size());
    stream_seek(arc, int64_t(in.lead), 0);
    run_state.arc_file = arc;

    DecodeIo io = current_entry_io();
    int status = run_to_end([&io] { decode_current_entry(io); });
    key_pos_after = io.key_pos;
    if (status < 0) {
        require(h.packed_size <= in.packed_size, "packed bytes left grew");
        // The archive stands at the next header, wherever the file holds it.
        uint64_t next_header = in.lead + uint64_t(in.packed_size);
        if (next_header <= file.size())
            require(stream_tell(arc) == int64_t(next_header),
                    "the archive does not stand behind the entry");
        if (h.file_type != TYPE_DIRECTORY) {
            if (in.method == 0)
                check_stored_copy(in);
            else
                check_window_decoder(in);
        }
    } else {
        // Only the stored copy ends the run, when the file is too short.
        require(in.method == 0 && in.packed_size > in.available && h.file_type != TYPE_DIRECTORY,
                "a fatal end where none is due");
    }
    close_stream(arc);
    run_state.arc_file = nullptr;
    return 0;
}
