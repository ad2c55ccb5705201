// The manual pages and the bash completions cannot drift from the
// programs: every option of kobpack --help and every letter of viziraz's
// help has its entry, and mandoc finds nothing to lint.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <regex>
#include <set>
#include <string>

#include "support/run_process.h"
#include "support/viziraz_text.h"

#ifdef KOBPACK_BINARY

namespace {

std::string manual(const char* name) {
    return read_file(std::string(VIZIRAZ_SOURCE_DIR) + "/man/" + name);
}

TEST(Manual, KobpackPageHasEveryOptionOfTheHelp) {
    ProcessResult help = run_process(KOBPACK_BINARY, {"--help"}, null_stdin());
    ASSERT_EQ(0, help.status);
    std::string page = manual("kobpack.1");
    std::set<std::string> options;
    // Group 2 is the option without the separator before it, so a hyphen inside a word starts no
    // match. In "-o, --out" the comma ends the first match and the space begins the second.
    std::regex option(R"((^|[ ,])(--?[a-zA-Z][a-zA-Z-]*))");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
        options.insert((*it)[2]);
    // A floor on the count: if the pattern stopped matching the help, the loop below would have
    // nothing to check and would pass.
    EXPECT_GT(options.size(), 20u);
    for (const std::string& o : options) {
        std::string escaped;
        // The page is searched as roff source, where an option's hyphen is written "\-", so
        // "--help" is looked up as "\-\-help".
        for (char c : o) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(std::string::npos, page.find(escaped)) << o << " is missing from kobpack.1";
    }
    for (const char* target : {"linux\\-x86_64", "linux\\-aarch64", "SOURCE_DATE_EPOCH"})
        EXPECT_NE(std::string::npos, page.find(target)) << target;
}

TEST(Manual, VizirazPageHasEveryLetterAndStatus) {
    std::string page = manual("viziraz.1");
    // The letters of the help's two columns: "x: ..." at a line's start
    // or after the first column.
    std::set<char> letters;
    // The added newline lets a letter on the very first line match, since the pattern needs a
    // newline or two blanks before it.
    std::string help = "\n" + EXPECTED_HELP;
    std::regex letter(R"((\n|\s{2,})([a-z#$]): )");
    for (std::sregex_iterator it(help.begin(), help.end(), letter), end; it != end; ++it)
        letters.insert((*it)[2].str()[0]);
    EXPECT_GE(letters.size(), 25u);  // both columns: commands, options, # and $
    for (char l : letters) {
        std::string literal =
            std::isalpha(uint8_t(l)) ? std::string(1, l) : "\\" + std::string(1, l);
        // The letter must open the argument of a bold macro at a line's start. For 'e', the lines
        // ".B e", ".BI e [" and ".B extract" all match.
        std::regex entry("\\n\\.(B|BR|BI) " + literal + "( |\\[|[a-zA-Z]*\\n|\\n)");
        EXPECT_TRUE(std::regex_search(page, entry)) << l << " is missing from viziraz.1";
    }
    // The newlines on both sides demand a line that holds the number alone, so "10" does not count
    // as "1".
    for (const char* status :
         {"\n0\n", "\n1\n", "\n2\n", "\n3\n", "\n5\n", "\n6\n", "\n7\n", "\n8\n", "\n9\n"})
        EXPECT_NE(std::string::npos, page.find(status)) << "exit status" << status;
    EXPECT_NE(std::string::npos, page.find("VZPX"));
}

// The words that a completion offers for a word starting with '-'.
std::set<std::string> completion_words(const char* name) {
    std::string script =
        read_file(std::string(VIZIRAZ_SOURCE_DIR) + "/packaging/completions/" + name);
    std::set<std::string> words;
    // A word runs to the next blank or double quote, neither of which is consumed, so "-a -b" in
    // quotes gives both -a and -b.
    std::regex word(R"((^|\s|")(-[^\s"]+))");
    for (std::sregex_iterator it(script.begin(), script.end(), word), end; it != end; ++it)
        words.insert((*it)[2]);
    return words;
}

TEST(Completion, KnowsEveryOptionOfBothPrograms) {
    ProcessResult help = run_process(KOBPACK_BINARY, {"--help"}, null_stdin());
    ASSERT_EQ(0, help.status);
    std::set<std::string> offered = completion_words("kobpack");
    std::regex option(R"((^|[ ,])(--?[a-zA-Z][a-zA-Z-]*))");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
        EXPECT_TRUE(offered.count((*it)[2])) << (*it)[2] << " is missing from kobpack's completion";

    offered = completion_words("viziraz");
    std::string letters = "\n" + EXPECTED_HELP;
    std::regex letter(R"((\n|\s{2,})([a-z#$]): )");
    for (std::sregex_iterator it(letters.begin(), letters.end(), letter), end; it != end; ++it) {
        std::string word = "-" + (*it)[2].str();
        // The script is read as raw text, not run by a shell, so the backslash that keeps $ from
        // expanding is part of the collected word.
        if (word == "-$") word = "-\\$";  // as it stands between double quotes
        EXPECT_TRUE(offered.count(word)) << word << " is missing from viziraz's completion";
    }
}

TEST(Manual, PagesAreLintClean) {
    if (system("command -v mandoc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mandoc here";
    std::string pages = std::string(VIZIRAZ_SOURCE_DIR) + "/man/";
    // The first argument after the -c script becomes $0, which hands over the directory without
    // pasting it into the command. Its trailing slash is needed, as the page names are joined
    // directly to it.
    ProcessResult r = run_process(
        "/bin/sh", {"-c", "mandoc -T lint \"$0\"kobpack.1 \"$0\"viziraz.1", pages}, null_stdin());
    EXPECT_EQ(0, r.status) << r.out << r.err;
    // Any message fails the test, even if the exit status is 0.
    EXPECT_EQ("", r.out + r.err);
}

}  // namespace

#endif
