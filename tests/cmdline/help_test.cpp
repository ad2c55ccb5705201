#include <string>

#include "cmdline/switches.h"
#include "cmdline_fixture.h"
#include "fs/stream.h"
#include "runtime/cp437.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

// The four closing lines after the help text and its empty line.
void expect_closing_lines(const std::string& rest) {
    int lines = 0;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('\n', start);
        ASSERT_NE(std::string::npos, end) << "the last line ends with a line feed";
        EXPECT_LT(start, end) << "no empty closing line";
        EXPECT_LE(end - start, 79u) << "fits a terminal line";
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(4, lines);
    EXPECT_NE(std::string::npos, rest.find("VIZIRAZ"));
}

TEST(Help, TextIsExact) {
    init_std_streams();
    Capture capture;
    Stream* saved = std_out;
    std_out = capture.stream;
    print_help();
    std_out = saved;
    std::string text = cp437_to_utf8(capture.text());
    ASSERT_EQ(EXPECTED_HELP, text.substr(0, EXPECTED_HELP.size()));
    std::string rest = text.substr(EXPECTED_HELP.size());
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ('\n', rest[0]) << "an empty line before the closing lines";
    expect_closing_lines(rest.substr(1));
}

// The whole program: the help switch prints the help after the banner, in
// UTF-8, and ends with status 0; a second help letter switches it off again.
TEST(Help, ProgramPrintsItAndEnds) {
    ProcessResult r = run_process(stub_path(), {"-?"}, null_stdin());
    EXPECT_EQ(0, r.status);
    std::size_t at = r.out.find("Aufruf: ");
    ASSERT_NE(std::string::npos, at) << r.out;
    EXPECT_EQ(0u, r.out.find("VIZIRAZ "));
    std::string help = r.out.substr(at);
    ASSERT_EQ(EXPECTED_HELP, help.substr(0, EXPECTED_HELP.size()));
    EXPECT_EQ('\n', help[EXPECTED_HELP.size()]);
    expect_closing_lines(help.substr(EXPECTED_HELP.size() + 1));

    // Switched off, the run goes on: to no archive, whose status it ends with.
    ProcessResult twice = run_process(stub_path(), {"-h?"}, null_stdin());
    EXPECT_EQ(9, twice.status);
}

}  // namespace
