// The wildcard match and the selection of an entry over arbitrary names and
// patterns, in each path-match mode.
//
// Input: lines separated by line feeds. The first byte sets the entry's
// host (bit 0: not MS-DOS, whose stored name_start then stands, taken from
// byte 1), then the entry name up to the first line feed, then up to eight
// patterns, one a line.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "fuzz_harness.h"

namespace {

constexpr int SPEC_MAX = 8;
constexpr std::size_t NAME_MAX_LENGTH = 511;

std::vector<std::string> split_lines(const uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            if (lines.size() > SPEC_MAX) break;
            lines.emplace_back();
        } else if (data[i] != 0 && lines.back().size() < NAME_MAX_LENGTH) {
            lines.back().push_back(char(data[i]));
        }
    }
    return lines;
}

bool has_wildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

void check_patterns(const std::string& name, const std::vector<std::string>& specs) {
    char directory[512];
    char part[512];
    for (const std::string& spec : specs) {
        int length = split_path(spec.c_str(), directory, part);
        require(length >= 0 && std::size_t(length) <= spec.size(), "directory part too long");
        require(std::string(directory) + part == spec, "the parts do not make the path");
        bool matched = wildcard_match(name.c_str(), spec.c_str());
        // A pattern without wildcards is the name itself, ASCII case aside.
        if (!has_wildcards(spec) && spec.size() == name.size() &&
            strncasecmp(spec.c_str(), name.c_str(), spec.size()) == 0) {
            bool same_bytes_above_ascii = true;
            for (std::size_t i = 0; i < spec.size(); ++i)
                if ((uint8_t(spec[i]) >= 0x80 || uint8_t(name[i]) >= 0x80) && spec[i] != name[i])
                    same_bytes_above_ascii = false;
            if (same_bytes_above_ascii) require(matched, "a name does not match itself");
        }
        require(wildcard_match(name.c_str(), "*.*"), "*.* does not match every name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    start_harness();
    reset_for_input();
    bool dos_host = !(data[0] & 1);
    uint16_t stored_name_start = data[1];
    std::vector<std::string> lines = split_lines(data + 2, size - 2);
    const std::string& name = lines[0];
    std::vector<std::string> specs(lines.begin() + 1, lines.end());

    EntryHeader& h = entry_header;
    std::memcpy(h.entry_name, name.c_str(), name.size() + 1);
    h.host_os = dos_host ? 0 : 2;
    if (dos_host) {
        // What the header reader leaves for an MS-DOS name.
        h.name_start = 0;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (name[i] == '\\' || name[i] == ':') h.name_start = uint16_t(i + 1);
    } else {
        h.name_start = stored_name_start;
    }

    check_patterns(name, specs);

    init_name_store(&selection_list, SELECTION_LIMIT, false);
    for (const std::string& spec : specs) store_spec(spec.c_str(), nullptr);
    require(selection_list.count == int(specs.size()), "a pattern was not stored");
    for (int mode = 0; mode <= 4; ++mode) {
        run_settings.match_path = int16_t(mode);
        int selected = match_selection();
        require(selected >= 0 && selected <= selection_list.count, "selection out of range");
        if (!specs.empty() && specs[0] == "*.*" && (mode == 0 || mode == 2))
            require(selected == 1, "*.* first does not select the entry");
    }
    for (int i = 0; i < selection_list.count; ++i) std::free(selection_list.names[i]);
    std::free(selection_list.names);
    std::free(selection_list.sums);
    init_name_store(&selection_list, SELECTION_LIMIT, false);
    return 0;
}
