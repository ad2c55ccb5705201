// The switch parser over arbitrary words, then the comment's command line
// and the settling step, in the order start-up and the first volume use
// them.
//
// Input: the command-line words, separated by blanks, tabs or line feeds,
// up to the first zero byte; behind it the archive comment. As in the
// program, the comment's line applies only when there are no words.
#include <cstring>
#include <vector>

#include "cmdline/run_settings.h"
#include "cmdline/switches.h"
#include "fuzz_harness.h"
#include "run/run_state.h"

namespace {

// The words and the comment live for the whole input: the settings point
// into them.
std::vector<char> words;
std::vector<char> comment;

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

void parse_all() {
    bool any_word = false;
    for (std::size_t i = 0; i < words.size() && words[i] != 0;) {
        if (is_separator(words[i])) {
            words[i++] = 0;
            continue;
        }
        char* word = &words[i];
        while (i < words.size() && words[i] != 0 && !is_separator(words[i])) ++i;
        if (i < words.size() && words[i] != 0) words[i++] = 0;
        any_word = true;
        handle_argument(word);
    }
    if (any_word) run_settings.ignore_comment_switches = 1;
    const char* shown = comment.data();
    if (!run_settings.ignore_comment_switches) shown = parse_comment_line(comment.data());
    require(shown >= comment.data() && shown <= comment.data() + std::strlen(comment.data()),
            "the comment to show lies outside the comment");
    settle_settings();
    require(run_settings.file_spec_count >= 1 && run_settings.file_spec_count <= MAX_FILE_SPECS,
            "settling left no file pattern");
    require(std::strlen(run_settings.target_dir) < sizeof run_settings.target_dir,
            "target directory without its terminator");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    start_harness();
    reset_for_input();
    std::strcpy(run_state.archive_name, "c:\\setup.exe");
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    std::size_t word_bytes = split ? std::size_t(split - data) : size;
    words.assign(data, data + word_bytes);
    words.push_back(0);
    if (split)
        comment.assign(split + 1, data + size);
    else
        comment.clear();
    // The comment buffer ends with a terminator, as the header reader leaves it.
    comment.push_back(0);
    run_to_end(parse_all);
    return 0;
}
