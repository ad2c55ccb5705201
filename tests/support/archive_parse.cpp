/*
 * Decodes archive bytes into plain records and looks for the place where an archive starts.
 * parse_archive reads the main header, then entry headers, each followed by its packed data, until
 * the end marker; parse_header does the decoding and moves the shared position forward. A wrong
 * header CRC is noted and reading goes on, whereas a damaged structure ends it. find_main supplies
 * a start offset when other bytes, such as a program, stand in front.
 */
#include "support/archive_parse.h"

#include "archive/crc32.h"

// Little-endian, built from the highest byte down: 60 EA gives 0xEA60. The cast keeps bytes above
// 0x7F from being sign-extended. Callers check the bounds first.
static uint32_t get(const std::string& b, uint64_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + uint64_t(i)]);
    return v;
}

// A header at `at`; false when it is not one (or the end marker, then
// *end is set).
static bool parse_header(const std::string& b, uint64_t* at, ParsedHeader* h, bool* end,
                         std::string* error) {
    *end = false;
    if (*at + 4 > b.size() || get(b, *at, 2) != 0xEA60) {
        *error = "no signature at " + std::to_string(*at);
        return false;
    }
    h->position = *at;
    h->header_size = uint16_t(get(b, *at + 2, 2));
    // A size of zero is the end marker; the error stays empty so that the caller can tell it from
    // damage.
    if (h->header_size == 0) {
        *end = true;
        *at += 4;
        return false;
    }
    uint64_t basic = *at + 4;
    // 30 bytes are the fixed fields; the 6 are the header's CRC and the first extended length
    // word.
    if (basic + h->header_size + 6 > b.size() || h->header_size < 30) {
        *error = "short header at " + std::to_string(*at);
        return false;
    }
    std::string raw = b.substr(basic, h->header_size);
    h->crc_ok = crc32_of(raw.data(), raw.size()) == get(b, basic + h->header_size, 4);
    h->first_header_size = uint8_t(raw[0]);
    h->archiver_version = uint8_t(raw[1]);
    h->min_version = uint8_t(raw[2]);
    h->host_os = uint8_t(raw[3]);
    h->flags = uint8_t(raw[4]);
    h->method = uint8_t(raw[5]);
    h->file_type = uint8_t(raw[6]);
    h->garble_modifier = uint8_t(raw[7]);
    h->timestamp = get(raw, 8, 4);
    h->packed_size = get(raw, 12, 4);
    h->original_size = get(raw, 16, 4);
    h->file_crc = get(raw, 20, 4);
    h->name_start = uint16_t(get(raw, 24, 2));
    h->file_mode = uint16_t(get(raw, 26, 2));
    h->host_data = uint16_t(get(raw, 28, 2));
    if ((h->flags & 0x08) && raw.size() >= 34) h->extended_position = get(raw, 30, 4);
    // Without a terminating NUL the name takes the rest of the header and the comment stays empty.
    std::size_t name_end = raw.find('\0', h->first_header_size);
    h->name = raw.substr(h->first_header_size, name_end - h->first_header_size);
    if (name_end != std::string::npos) {
        std::size_t comment_end = raw.find('\0', name_end + 1);
        h->comment = raw.substr(name_end + 1, comment_end - name_end - 1);
    }
    uint64_t p = basic + h->header_size + 4;
    for (;;) {
        if (p + 2 > b.size()) {
            *error = "extended headers cut at " + std::to_string(p);
            return false;
        }
        // Each extended header is a length, its data and a CRC; length 0 closes the list.
        uint32_t n = get(b, p, 2);
        p += 2;
        if (n == 0) break;
        if (p + n + 4 > b.size()) {
            *error = "extended header cut at " + std::to_string(p);
            return false;
        }
        h->extended.push_back(b.substr(p, n));
        if (crc32_of(b.data() + p, n) != get(b, p + n, 4)) h->extended_crcs_ok = false;
        p += n + 4;
    }
    *at = p;
    return true;
}

ParsedArchive parse_archive(const std::string& b, uint64_t from) {
    ParsedArchive a;
    uint64_t at = from;
    bool end = false;
    if (!parse_header(b, &at, &a.main, &end, &a.error)) {
        if (end) a.error = "end marker instead of the main header";
        return a;
    }
    if (!a.main.crc_ok) a.error = "main header CRC";
    for (;;) {
        ParsedHeader h;
        if (!parse_header(b, &at, &h, &end, &a.error)) break;
        // Keeps the first CRC error, not the latest.
        if (!h.crc_ok && a.error.empty()) a.error = "header CRC of " + h.name;
        if (at + h.packed_size > b.size()) {
            a.error = "data of " + h.name + " cut";
            return a;
        }
        h.data = b.substr(at, h.packed_size);
        at += h.packed_size;
        a.entries.push_back(h);
    }
    // Stays 0 unless the end marker was reached.
    if (end) a.end = at;
    a.ok = end && a.error.empty();
    return a;
}

int64_t find_main(const std::string& b, uint64_t from) {
    // 40 is the smallest main header: 4 + 30 + 4 + 2 bytes.
    for (uint64_t p = from; p + 40 <= b.size(); ++p) {
        if (uint8_t(b[p]) != 0x60 || uint8_t(b[p + 1]) != 0xEA) continue;
        uint32_t n = get(b, p + 2, 2);
        // Cheap checks on size, bounds and file type come first; the CRC then rules out chance
        // matches.
        if (n < 30 || n > 2600 || p + 8 + n > b.size() || b[p + 4 + 6] != 2) continue;
        if (crc32_of(b.data() + p + 4, n) == get(b, p + 4 + n, 4)) return int64_t(p);
    }
    return -1;
}
