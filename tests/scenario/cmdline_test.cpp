// The command line as a user meets it: the help screen and the errors that
// end a run before any archive is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_process.h"
#include "support/viziraz_text.h"

namespace {

// The banner names the program by its file name.
std::string stub_name() {
    return stub_path().substr(stub_path().rfind('/') + 1);
}

TEST(HelpScreen, BannerUsageAndHelpThenFourClosingLines) {
    for (const char* word : {"-?", "-h", "/H", "-xh"}) {
        SCOPED_TRACE(word);
        ProcessResult r = run_process(stub_path(), {word}, null_stdin());
        EXPECT_EQ(0, r.status);
        std::string expected = banner_text(stub_name()) + EXPECTED_HELP + "\n";
        ASSERT_EQ(expected, r.out.substr(0, expected.size()));
        std::string closing = r.out.substr(expected.size());
        int lines = 0;
        for (char c : closing) lines += c == '\n';
        EXPECT_EQ(4, lines) << closing;
        EXPECT_EQ('\n', closing.back());
        EXPECT_EQ("", r.err);
    }
}

TEST(HelpScreen, HelpLetterTwiceToggledOff) {
    Fixture f = make_fixture({.entries = {{.name = "README.TXT", .data = "Hallo\n"}}});
    ProcessResult r = run_process(f.program, {"-h?", "-l"}, null_stdin());
    EXPECT_EQ(std::string::npos, r.out.find("Aufruf:"));
    EXPECT_EQ(0, r.status);  // the run went on to its archive
    EXPECT_NE(std::string::npos, r.out.find("README.TXT")) << r.out;
}

struct ErrorCase {
    std::vector<std::string> args;
    const char* message;
};

TEST(CommandLineErrors, BannerTwoEmptyLinesMessageStatusSeven) {
    const ErrorCase cases[] = {
        {{"-q"}, "Ungültige Option: -q"},   {{"-xq"}, "Ungültige Option: -xq"},
        {{"-i5"}, "Ungültige Option: -i5"}, {{"-i3"}, "Ungültige Option: -i3"},
        {{"-zq"}, "Ungültige Option: q"},   {{"-$1"}, "Ungültige Option: -$1"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProcessResult r = run_process(stub_path(), c.args, null_stdin());
        EXPECT_EQ(7, r.status);
        EXPECT_EQ(banner_text(stub_name()) + "\n" + c.message + "\n", r.out);
    }
}

// A password switch without a password and the W switch without a file are
// refused once the archive's own command line has had its say.
TEST(CommandLineErrors, MissingValuesAreRefusedAfterTheMainHeader) {
    const ErrorCase cases[] = {
        {{"-g"}, "Paßwort Option fehlt"},
        {{"-g+"}, "Paßwort Option fehlt"},
        {{"-w"}, "Fehlende Dateiangabe für (-jw)"},
    };
    Fixture f = make_fixture({.entries = {{.name = "A.TXT", .data = "a"}}});
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProcessResult r = run_process(f.program, c.args, null_stdin());
        EXPECT_EQ(7, r.status);
        EXPECT_EQ(banner_text("SETUP.EXE") + "\n" + c.message + "\n", r.out);
    }
}

TEST(CommandLineErrors, SixtyFifthFileSpecificationOverflows) {
    std::vector<std::string> args;
    for (int i = 0; i < 65; ++i) args.push_back("F" + std::to_string(i));
    ProcessResult r = run_process(stub_path(), args, null_stdin());
    EXPECT_EQ(7, r.status);
    EXPECT_EQ(banner_text(stub_name()) + "\nArgumenttabellen Überlauf\n", r.out);
}

}  // namespace

namespace {

// The command line stored in the archive's comment sets switches, a target
// directory and file specifications, but the directory and the W file it
// names stay below the current directory: only the user names a place
// elsewhere.
TEST(CommentCommandLine, ThePlacesItNamesStayBelowTheCurrentDirectory) {
    TempDir outside;
    write_file(outside.file("victim.txt"), "victim");
    std::string abs = outside.path;  // an absolute directory of the test's own
    std::string abs_dos = abs;
    for (char& c : abs_dos) c = c == '/' ? '\\' : c;
    struct Case {
        std::string line;
        std::string lands;  // below the working directory
    };
    const Case cases[] = {
        {"))-y " + abs + "/", abs.substr(1) + "/A.TXT"},
        {"))-y C:" + abs_dos + "\\", abs.substr(1) + "/A.TXT"},
        {"))-y ..\\..\\", "A.TXT"},
        {"))-y sub\\..\\..\\ziel\\", "sub/ziel/A.TXT"},
        {"))-y -* -w" + abs + "/victim.txt", abs.substr(1) + "/victim.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Fixture f = make_fixture(
            {.entries = {{.name = "A.TXT", .data = "from the archive"}}, .comment = c.line + "\n"});
        std::string work = f.dir.file("deep/work");
        std::filesystem::create_directories(work);
        ProcessOptions o = null_stdin();
        o.cwd = work;
        ProcessResult r = run_process(f.program, {}, o);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ("from the archive", read_file(work + "/" + c.lands)) << r.out;
        EXPECT_EQ("victim", read_file(outside.file("victim.txt")));
        EXPECT_FALSE(std::filesystem::exists(outside.file("A.TXT")));
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("A.TXT")));
    }
    // The user's own command line may name any place.
    Fixture f = make_fixture({.entries = {{.name = "A.TXT", .data = "a"}}});
    ProcessResult r = run_process(f.program, {"-y", abs + "/"}, null_stdin());
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("a", read_file(outside.file("A.TXT")));
}

}  // namespace
