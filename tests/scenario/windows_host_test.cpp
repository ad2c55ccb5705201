// What only the Windows stub can do, run under Wine: the DOS attributes of
// the entries set as stored, and the volume label written to the drive it
// names. Skipped on the other stubs, whose hosts keep neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/run_process.h"

namespace {

// The attribute letters that Wine's attrib shows for a file: what stands in
// front of its path.
std::string attribute_letters(const std::string& host_path) {
    std::string dos = "Z:" + host_path;
    for (char& c : dos)
        if (c == '/') c = '\\';
    ProcessResult r = run_process(VIZIRAZ_WINE_RUNNER, {"attrib", dos}, null_stdin());
    std::size_t at = r.out.find("Z:");
    return at == std::string::npos ? "?" : r.out.substr(0, at);
}

bool has(const std::string& letters, char c) {
    return letters.find(c) != std::string::npos;
}

TEST(WindowsHost, AttributesAreSetAsStored) {
    if (!testing_windows_stub()) GTEST_SKIP() << "the Windows stub only";
    TempDir dir;
    FixtureArchive a{.entries = {
                         {.name = "LESEN.TXT", .data = "r", .file_mode = 0x21},
                         {.name = "VERSTECK.TXT", .data = "h", .file_mode = 0x22},
                         {.name = "SYSTEM.TXT", .data = "s", .file_mode = 0x24},
                         {.name = "ARCHIV.TXT", .data = "a", .file_mode = 0x20},
                     }};
    std::vector<std::string> files = write_fixture(a, dir.path);
    ASSERT_FALSE(files.empty());
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    ProcessResult r = run_process(files[0], {"-y", "out/"}, o);
    ASSERT_EQ(0, r.status) << r.out;
    // Hidden and system live in the file system's extended attributes under
    // Wine, which not every file system has: a probe says whether this one
    // keeps them.
    std::string probe = dir.file("probe");
    write_file(probe, "p");
    std::string probe_dos = "Z:" + probe;
    for (char& c : probe_dos)
        if (c == '/') c = '\\';
    run_process(VIZIRAZ_WINE_RUNNER, {"attrib", "+h", "+s", probe_dos}, null_stdin());
    std::string kept = attribute_letters(probe);
    struct Case {
        const char* name;
        char letter;  // 0: none of R, H, S
    };
    const Case cases[] = {
        {"LESEN.TXT", 'R'}, {"VERSTECK.TXT", 'H'}, {"SYSTEM.TXT", 'S'}, {"ARCHIV.TXT", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string letters = attribute_letters(dir.file(std::string("out/") + c.name));
        EXPECT_TRUE(has(letters, 'A')) << letters;
        for (char other : {'R', 'H', 'S'}) {
            if (other != 'R' && !has(kept, other)) continue;  // not kept by this file system
            EXPECT_EQ(other == c.letter, has(letters, other)) << other << " in " << letters;
        }
    }
    // Read-only stays read-only for the host as well.
    EXPECT_EQ(std::filesystem::perms::none,
              std::filesystem::status(dir.file("out/LESEN.TXT")).permissions() &
                  std::filesystem::perms::owner_write);
}

TEST(WindowsHost, TheLabelIsWrittenToTheDriveItNames) {
    if (!testing_windows_stub()) GTEST_SKIP() << "the Windows stub only";
    TempDir dir;
    // Drive Q: of the prefix is a directory of this test; Wine keeps a
    // drive's label in a file at its root.
    std::string drive = std::string(VIZIRAZ_WINE_PREFIX) + "/dosdevices/q:";
    std::filesystem::create_directories(dir.file("q"));
    std::filesystem::remove(drive);
    std::filesystem::create_directory_symlink(dir.file("q"), drive);
    FixtureArchive a{.entries = {label("MEINLABEL"), {.name = "A.TXT", .data = "a"}}};
    std::vector<std::string> files = write_fixture(a, dir.path);
    ASSERT_FALSE(files.empty());
    ProcessOptions o = null_stdin();
    o.cwd = dir.path;
    ProcessResult r = run_process(files[0], {"-y", "-$", "Q:\\"}, o);
    std::filesystem::remove(drive);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Entpacke MEINLABEL")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Fehler beim Setzen des Labels!")) << r.out;
    EXPECT_EQ("MEINLABEL", read_file(dir.file("q/.windows-label")).substr(0, 9));
    EXPECT_EQ("a", read_file(dir.file("q/A.TXT")));
}

}  // namespace
