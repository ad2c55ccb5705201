#pragma once
// kobpack's command line: its options and help, the questions it asks (the
// password), the stub it is told to use, and its ways of ending: die
// (status 1, no temporary left), usage_error (status 2), and its warnings.
#include <cstdint>
#include <string>
#include <vector>

#include "pack/header_encoder.h"

struct Options {
    int method = 1;
    bool sfx = false;
    std::string stub;
    std::string target;
    uint64_t volume_size = 0;
    bool ask_password = false;
    std::string password_file;
    std::string comment_file;
    std::vector<std::string> text_patterns;
    std::vector<std::string> excludes;
    bool dereference = false;  // -L: what links point to, not the links
    unsigned threads = 0;      // 0: the processors available
    std::string label;
    bool has_label = false;
    std::string attach;
    bool quiet = false;
    std::string output;
    std::vector<std::string> paths;
};

// What this run was asked to do: parse_options fills it in at start-up,
// everything else only reads it.
extern Options options;

void parse_options(int argc, char** argv);
[[noreturn]] void die(const std::string& message);
[[noreturn]] void usage_error(const std::string& message);
void warn(const std::string& message);  // not with -q

std::string read_text_file(const std::string& path);  // dies when it cannot
// In code page 437, as the extractor compares them.
std::string get_password();
std::string get_comment();
// The stub of --stub or --target (or this machine's), with the note of what
// it needs shown; dies when there is none.
Bytes get_stub();
