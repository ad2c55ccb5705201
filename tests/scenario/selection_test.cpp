// Which entries a run takes: file patterns with wildcards, the
// path-match modes, list files, and the patterns never stored.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"

namespace {

// The order is that of the archive, and the expected lists follow it. Some rows take the whole
// array as NAMES to NAMES + 10, so a new name needs that number changed too.
const char* const NAMES[] = {
    "README.TXT", "DOC\\README.TXT",
    "DOC\\A.TXT", "DOC\\SUB\\B.TXT",
    "A.TXT",      "READ",
    "README",     "READ.ME",
    "A.TX",       "A.TT",
};

// The data of each entry is its own name.
FixtureArchive many_names() {
    FixtureArchive a;
    for (const char* name : NAMES) a.entries.push_back({.name = name, .data = name});
    return a;
}

// The stored paths of the verbose listing, in their order.
std::vector<std::string> listed(const std::string& out) {
    std::vector<std::string> names;
    // Takes a line of exactly three digits, a closing parenthesis, a blank and the path: 644)
    // DOC\A.TXT would give DOC\A.TXT. Other lines of the output are passed over.
    std::regex line(R"(^\d{3}\) (.*)$)");
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline ends at the end of the text. `start` then moves one past
        // it and the loop stops.
        if (end == std::string::npos) end = out.size();
        std::smatch m;
        // Needs a variable of its own, because the match refers into this string until the path is
        // copied out.
        std::string text = out.substr(start, end - start);
        if (std::regex_match(text, m, line)) names.push_back(m[1]);
        start = end + 1;
    }
    return names;
}

// `expected` is compared as a vector, so the order counts as well as the names.
struct Case {
    const char* trace;
    std::vector<std::string> args;  // after -v
    std::vector<std::string> expected;
};

TEST(SelectionScenario, SpecificationsPathModesAndWildcards) {
    const Case cases[] = {
        {"no pattern: everything", {}, {NAMES, NAMES + 10}},
        {"a plain name in any directory", {"readme.txt"}, {"README.TXT", "DOC\\README.TXT"}},
        {"-p: only without a directory", {"-p", "readme.txt"}, {"README.TXT"}},
        {"a directory part, one level", {"DOC\\*.*"}, {"DOC\\README.TXT", "DOC\\A.TXT"}},
        {"'/' in a pattern is a separator", {"doc/*.*"}, {"DOC\\README.TXT", "DOC\\A.TXT"}},
        {"-p with a directory part", {"-p", "DOC\\*.*"}, {"DOC\\README.TXT", "DOC\\A.TXT"}},
        {"prefix mode: everything below DOC",
         {"-&s", "-p1", "DOC"},
         {"DOC\\README.TXT", "DOC\\A.TXT", "DOC\\SUB\\B.TXT"}},
        {"prefix mode with *.*", {"-&s", "-p1", "*.*"}, {NAMES, NAMES + 10}},
        {"* takes names without a dot", {"*"}, {"READ", "README"}},
        {"*. takes names without an extension", {"*."}, {"READ", "README"}},
        {"? stands for nothing at the end", {"READ????"}, {"READ", "README"}},
        {"*.TX? with a short extension",
         {"*.TX?"},
         {"README.TXT", "DOC\\README.TXT", "DOC\\A.TXT", "DOC\\SUB\\B.TXT", "A.TXT", "A.TX"}},
        {"*.T?T needs three characters", {"-p", "*.T?T"}, {"README.TXT", "A.TXT"}},
        {"*.TXT stops at the first dot", {"-p", "READ.*"}, {"READ", "READ.ME"}},
        {"two patterns", {"-p", "A.TT", "READ"}, {"READ", "A.TT"}},
    };
    // One archive serves all rows, as the runs only list it.
    Fixture f = make_fixture(many_names());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        std::vector<std::string> args = {"-v"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_process(f.program, args, null_stdin());
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(c.expected, listed(r.out)) << r.out;
    }
}

TEST(SelectionScenario, ListFiles) {
    Fixture f = make_fixture(many_names());
    // Covers blanks and a tab around a name, an empty line, a line beginning with '!' and a path
    // with '/'. With -p, a.txt selects A.TXT but not DOC\A.TXT, and READ must not appear on
    // account of !READ.
    write_file(f.dir.file("files.lst"), " a.txt \t\n\n!READ\ndoc/sub/b.txt\n");
    ProcessOptions in_dir = null_stdin();
    in_dir.cwd = f.dir.path;
    ProcessResult r = run_process(f.program, {"-v", "-p", "!files.lst"}, in_dir);
    EXPECT_EQ(0, r.status) << r.out;
    // A line beginning with '!' is a name, not another list file.
    EXPECT_EQ((std::vector<std::string>{"DOC\\SUB\\B.TXT", "A.TXT"}), listed(r.out));

    // A list file that cannot be opened ends with status 6, a '!' without a name with status 7.
    r = run_process(f.program, {"-v", "!fehlt.lst"}, in_dir);
    EXPECT_EQ(6, r.status);
    EXPECT_NE(std::string::npos, r.out.find("\nKann fehlt.lst nicht öffnen\n")) << r.out;

    r = run_process(f.program, {"-v", "!"}, in_dir);
    EXPECT_EQ(7, r.status);
    EXPECT_NE(std::string::npos, r.out.find("\nFehlende Dateiangabe für (!)\n")) << r.out;
}

// A pattern that selects nothing is stored and never reported; one
// that could not be stored (the store is full) is reported at the end.
TEST(SelectionScenario, OnlyUnstoredSpecificationsAreReported) {
    Fixture f = make_fixture(many_names());
    ProcessResult r = run_process(f.program, {"-v", "A.TXT", "NICHTDA.TXT"}, null_stdin());
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("nicht finden")) << r.out;

    // The name refused is shown as typed: in its case, beyond code page 437.
    std::string lines;
    for (int i = 0; i < 16000; ++i) lines += "N" + std::to_string(i) + "\n";
    lines += "ärger-€.txt\n";
    write_file(f.dir.file("voll.lst"), lines);
    ProcessOptions in_dir = null_stdin();
    in_dir.cwd = f.dir.path;
    r = run_process(f.program, {"-v", "!voll.lst", "A-€.TXT"}, in_dir);
    EXPECT_EQ(1, r.status) << r.out.substr(0, 2000);
    EXPECT_NE(std::string::npos,
              r.out.find("Namensbegrenzung von 16000 bei ärger-€.txt überschritten\n"))
        << r.out.substr(r.out.size() - 300);
    EXPECT_NE(std::string::npos, r.out.find("Kann A-€.TXT nicht finden\n"));
    // One error for the pattern, one for a run that processed nothing.
    EXPECT_NE(std::string::npos, r.out.find("\n    2 Fehler gefunden!\n"));
}

}  // namespace
