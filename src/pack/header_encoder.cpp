/*
 * Serialises a HeaderRecord into bytes. encode_header wraps the result of encode_basic_header in
 * the signature, size word and CRC, then adds each extended header with its own size and CRC.
 * Values set explicitly in the record win over computed ones, even where they contradict the bytes
 * written.
 */
#include "pack/header_encoder.h"

#include "archive/crc32.h"
#include "archive/entry_header.h"

void put16(Bytes& b, uint32_t v) {
    // Low byte first, so 0xEA60 becomes 60 EA.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// For "a\\b.txt" this is 2; a name without a separator gives 0.
uint16_t plain_name_offset(const std::string& name) {
    std::size_t p = name.find_last_of("\\/:");
    return uint16_t(p == std::string::npos ? 0 : p + 1);
}

Bytes encode_basic_header(const HeaderRecord& h) {
    // The size word and CRC that encode_header adds are still computed from these bytes unless
    // they are set too.
    if (h.basic_override) return *h.basic_override;
    Bytes b;
    b.push_back(0);  // first_header_size, set below
    b.push_back(h.archiver_version);
    b.push_back(h.min_version);
    b.push_back(h.host_os);
    b.push_back(h.flags);
    b.push_back(h.method);
    b.push_back(h.file_type);
    b.push_back(h.garble_modifier);
    put32(b, h.timestamp);
    put32(b, h.packed_size);
    put32(b, h.original_size);
    put32(b, h.file_crc);
    put16(b, h.name_start ? *h.name_start : plain_name_offset(h.name));
    put16(b, h.file_mode);
    put16(b, h.host_data);
    // The fixed fields now fill 34 bytes. The resize below cuts them to 30, dropping this
    // position, or pads them: a declared size of 40 adds six zeros.
    put32(b, h.extended_position);
    bool extfile = h.flags & FLAG_EXTFILE;
    uint8_t first = h.first_header_size ? *h.first_header_size
                                        : uint8_t(extfile ? FIXED_PART_EXTFILE : FIXED_PART_SIZE);
    // Without FLAG_EXTFILE offsets 30..33 belong to the name, unless the
    // fixed part was declared longer.
    b.resize(first, 0);
    // A declared size of 0 leaves no byte to hold it.
    if (!b.empty()) b[0] = first;
    b.insert(b.end(), h.name.begin(), h.name.end());
    if (h.name_terminated) b.push_back(0);
    b.insert(b.end(), h.comment.begin(), h.comment.end());
    if (h.comment_terminated) b.push_back(0);
    return b;
}

Bytes encode_header(const HeaderRecord& h) {
    Bytes basic = encode_basic_header(h);
    Bytes out;
    put16(out, h.signature);
    put16(out, h.header_size ? *h.header_size : uint32_t(basic.size()));
    append(out, basic);
    // The CRC covers the basic header alone, not the signature or size word.
    put32(out, h.header_crc ? *h.header_crc : crc32_of(basic.data(), basic.size()));
    for (const ExtendedHeader& e : h.extended) {
        put16(out, uint32_t(e.data.size()));
        append(out, e.data);
        put32(out, e.crc ? *e.crc : crc32_of(e.data.data(), e.data.size()));
    }
    if (h.extended_terminated) put16(out, 0);
    return out;
}

Bytes end_marker() {
    return {0x60, 0xEA, 0, 0};
}
