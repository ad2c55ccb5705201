#pragma once
// Runs a program as a process with arguments and standard input, and
// collects its output, its exit status and how it ended.
#include <string>
#include <vector>

struct ProcessResult {
    std::string out;  // standard output, as the program wrote it (UTF-8)
    std::string err;  // standard error
    int status = -1;  // exit status, or -1 when a signal ended it
    int signal = 0;   // the signal that ended it, or 0
};

struct ProcessOptions {
    std::string input;           // fed to standard input, then closed
    std::string cwd;             // working directory; empty: the current one
    bool stdin_is_null = false;  // standard input from /dev/null instead
    bool stdin_closed = false;   // no standard input at all (descriptor 0 closed)
    int timeout_seconds = 120;   // a hang is killed and reported as SIGKILL
};

// Standard input from /dev/null, or from the given text.
inline ProcessOptions null_stdin() {
    ProcessOptions o;
    o.stdin_is_null = true;
    return o;
}
inline ProcessOptions with_input(std::string text) {
    ProcessOptions o;
    o.input = std::move(text);
    return o;
}

// The self-extractor stub the tests run and append archives to: the static
// stub of the target that VIZIRAZ_TEST_TARGET names (default: this machine's,
// e.g. linux-x86_64) when the build has one and is not sanitized, else the
// dynamically linked build.
const std::string& stub_path();
// Whether the tests run the Windows stub (VIZIRAZ_TEST_TARGET windows-*).
bool testing_windows_stub();
// The words that run `program` with `args`: a program for another machine
// (an ELF file of another architecture) runs under its qemu-user emulator,
// a Windows program under Wine, or either under the command
// VIZIRAZ_TEST_RUNNER names.
std::vector<std::string> command_words(const std::string& program,
                                       const std::vector<std::string>& args);

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// A fresh directory below the test's temporary directory, removed with its
// content by the destructor.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data, bool executable = false);
