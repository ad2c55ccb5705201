#pragma once
// What the tests of the command-line module share: a fresh run state, words
// that live as long as the settings point into them, captured messages, and
// death tests whose message reaches standard error.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <string>

#include "cmdline/run_settings.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "frame/startup.h"
#include "fs/stream.h"
#include "run/run_state.h"
#include "support/run_process.h"

// Messages written to a file, read back as the program wrote them (code page 437).
struct Capture {
    TempDir dir;
    std::string path = dir.file("messages");
    Stream* stream = stream_adopt(open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600),
                                  STREAM_WRITE, "MESSAGES");
    std::string text() {
        stream_flush(stream);
        return read_file(path);
    }
    ~Capture() { stream_close(stream); }
};

// A message as a regular expression that matches it literally.
inline std::string literal_regex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Inside a death test: the child ends through exit(), which does not flush
// the program's own streams, so the fatal message would stay in a buffer.
inline void flush_streams_at_exit() {
    std::atexit([] { close_all_streams(); });
}

class CmdlineTest : public testing::Test {
protected:
    void SetUp() override {
        init_std_streams();
        reset_run();
        run_state.msg_stream = std_err;
        init_name_store(&selection_list, SELECTION_LIMIT, false);
    }
    void TearDown() override {
        for (int i = 0; i < selection_list.count; ++i) std::free(selection_list.names[i]);
        std::free(selection_list.names);
        std::free(selection_list.sums);
        selection_list = {};
        run_state.msg_stream = std_out;
    }
    // Hands the words to the parser, as start-up does with the arguments.
    void apply(std::initializer_list<const char*> list) {
        for (const char* w : list) {
            words.emplace_back(w);
            handle_argument(words.back().data());
        }
    }
    std::deque<std::string> words;
};
