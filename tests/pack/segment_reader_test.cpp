#include "pack/segment_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/run_process.h"

namespace {

// Writes `pieces` (offset, bytes) into a file of `size` bytes, the rest
// holes where the file system keeps them.
std::string sparse_file(const TempDir& dir, uint64_t size,
                        const std::vector<std::pair<uint64_t, std::string>>& pieces,
                        std::string* dense) {
    std::string path = dir.file("sparse");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_LE(0, fd);
    EXPECT_EQ(0, ftruncate(fd, off_t(size)));
    dense->assign(size, '\0');
    for (const auto& [at, bytes] : pieces) {
        EXPECT_EQ(ssize_t(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), off_t(at)));
        dense->replace(at, bytes.size(), bytes);
    }
    close(fd);
    return path;
}

std::string read_all(StoredStream& s) {
    std::string out;
    uint8_t buffer[70000];  // more than the stream's own buffer
    for (long n; (n = s.read(buffer, sizeof buffer)) > 0;)
        out.append(reinterpret_cast<char*>(buffer), std::size_t(n));
    return out;
}

}  // namespace

// Holes read as zeros, from the start, in the middle, at the end, and from
// a mark inside a hole; text mode too, with a CR LF on either side of one.
TEST(StoredStream, ReadsASparseFileAsItsDenseBytes) {
    TempDir dir;
    std::string dense;
    const uint64_t MiB = 1 << 20;
    std::string path = sparse_file(dir, 9 * MiB,
                                   {{3 * MiB, std::string(100, 'a') + "\r"},
                                    {3 * MiB + 101, "\nb\r\n"},
                                    {5 * MiB, std::string(70000, 'c')},
                                    {5 * MiB + 200000, "end\r"}},
                                   &dense);
    StoredStream s;
    ASSERT_TRUE(s.open(path, false));
    EXPECT_TRUE(read_all(s) == dense);

    ASSERT_TRUE(s.seek({.stored = 4 * MiB, .host = 4 * MiB, .pending_cr = false}));
    EXPECT_TRUE(read_all(s) == dense.substr(4 * MiB));

    std::string text;
    for (std::size_t i = 0; i < dense.size(); ++i)
        if (!(dense[i] == '\r' && i + 1 < dense.size() && dense[i + 1] == '\n')) text += dense[i];
    ASSERT_TRUE(s.open(path, true));
    EXPECT_TRUE(read_all(s) == text);
}
