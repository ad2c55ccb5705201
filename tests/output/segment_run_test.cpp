#include "output/segment_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "archive/crc32.h"
#include "pack/compress.h"

namespace {

// Entries packed by method 1 one behind the other in a file, as an
// archive holds their packed data, with what the headers would say.
struct PackedEntries {
    std::vector<AheadEntry> entries;
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::vector<uint8_t>> packed;
    std::FILE* file = nullptr;

    explicit PackedEntries(const std::vector<std::size_t>& sizes) {
        file = std::tmpfile();
        int64_t at = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::vector<uint8_t> d(sizes[i]);
            uint32_t x = uint32_t(i + 1) * 2654435761u;
            for (std::size_t k = 0; k < d.size(); ++k) {
                x = x * 1103515245u + 12345u;
                d[k] = uint8_t("entry bytes "[k % 12] + (x >> 29));  // compressible, not uniform
            }
            std::vector<uint8_t> packed = compress(1, d.data(), d.size());
            std::fwrite(packed.data(), 1, packed.size(), file);
            AheadEntry e;
            e.fd = fileno(file);
            e.data_at = at;
            e.packed_size = packed.size();
            e.original_size = d.size();
            e.crc = crc32_of(d.data(), d.size());
            entries.push_back(e);
            data.push_back(std::move(d));
            at += int64_t(packed.size());
            this->packed.push_back(std::move(packed));
        }
        std::fflush(file);
    }
    ~PackedEntries() {
        ahead_drop();
        std::fclose(file);
    }
};

// How the entry at hand came out: 1 right and its bytes the entry's, 0
// wrong, -1 left to the caller; -2 right with other bytes.
int take(const PackedEntries& p, std::size_t i) {
    if (!ahead_find(p.entries[i])) return -3;
    AheadBytes a;
    int got = ahead_wait(&a);
    if (got == 1 && !std::equal(p.data[i].begin(), p.data[i].end(), a.bytes)) return -2;
    return got;
}

// Hands out, in order, every entry from `next` on that has room, with its
// packed bytes in memory or to be read from the file.
void top_up(const PackedEntries& p, std::size_t* next, bool in_memory = false) {
    while (*next < p.entries.size() &&
           ahead_add(p.entries[*next], in_memory ? p.packed[*next].data() : nullptr))
        ++*next;
    ahead_hand_out();
}

class AheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ahead_possible()) GTEST_SKIP() << "no decoding workers on one core";
        ahead_drop();
    }
};

// The main thread takes the entries in order while the workers decode
// them, topped up as it goes: each comes out with its own bytes, or is
// left to the caller when no worker had begun it, whatever the timing;
// one left to the caller holds up none behind it.
TEST_F(AheadTest, EntriesComeOutInTheirOrderWithTheirBytes) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        bool told;       // the workers are told of what is handed out
        bool in_memory;  // the packed bytes are handed out with them
    };
    const std::vector<std::size_t> small(150, 3000);
    const std::vector<std::size_t> mixed = {400000, 300000, 500000, 1,  350000,
                                            450000, 20000,  600000, 100};
    const Case cases[] = {
        {"small entries, more than the queue holds", small, true, false},
        {"the same with their packed bytes in memory", small, true, true},
        {"entries that fill the room two or three at a time", mixed, true, false},
        {"the same with their packed bytes in memory", mixed, true, true},
        {"an entry as large as the room between small ones",
         {5000, 1 << 20, 5000, 5000},
         true,
         false},
        // Nobody wakes the workers: the main thread takes each itself.
        {"entries no worker is told of", std::vector<std::size_t>(5, 4000), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedEntries p(c.sizes);
        ahead_drop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the workers asleep
        std::size_t next = 0;
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.told) {
                top_up(p, &next, c.in_memory);
            } else {
                while (next < p.entries.size() && ahead_add(p.entries[next])) ++next;
            }
            if (next <= i) {
                // No room behind the last one: the caller starts afresh.
                ahead_drop();
                top_up(p, &next, c.in_memory);
                ASSERT_LT(i, next);
            }
            int got = take(p, i);
            EXPECT_TRUE(got == 1 || got == -1) << got;
        }
    }
}

// Entries passed over are let go, taken by a worker or not; the entry
// then taken has its own bytes, and one passed over is found no more.
TEST_F(AheadTest, EntriesPassedOverAreLetGo) {
    PackedEntries p(std::vector<std::size_t>(20, 6000));
    std::size_t next = 0;
    top_up(p, &next);
    ASSERT_EQ(20u, next);
    for (std::size_t i : {std::size_t(5), std::size_t(6), std::size_t(19)}) {
        SCOPED_TRACE(i);
        int got = take(p, i);
        EXPECT_TRUE(got == 1 || got == -1) << got;
    }
    EXPECT_FALSE(ahead_find(p.entries[2]));
    EXPECT_FALSE(ahead_find(p.entries[18]));
    // Dropped: nothing handed out is found.
    ahead_drop();
    EXPECT_FALSE(ahead_find(p.entries[19]));
}

// What does not come out right is never handed over as right: packed
// bytes spoiled, a CRC, size or length that the header gets wrong.
TEST_F(AheadTest, DamagedEntriesAreNeverRight) {
    struct Case {
        const char* name;
        void (*spoil)(AheadEntry& e, std::FILE* f);
    };
    const Case cases[] = {
        {"a byte of the packed data",
         [](AheadEntry& e, std::FILE* f) {
             uint8_t b = 0;
             ASSERT_EQ(1, pread(fileno(f), &b, 1, e.data_at + 40));
             b ^= 0x5A;
             ASSERT_EQ(1, pwrite(fileno(f), &b, 1, e.data_at + 40));
         }},
        {"the CRC", [](AheadEntry& e, std::FILE*) { e.crc ^= 1; }},
        {"the original size", [](AheadEntry& e, std::FILE*) { e.original_size -= 1; }},
        {"packed data longer than its bits", [](AheadEntry& e, std::FILE*) { e.packed_size += 3; }},
        {"packed data cut short", [](AheadEntry& e, std::FILE*) { e.packed_size -= 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedEntries p({7000, 9000, 7000});
        c.spoil(p.entries[1], p.file);
        std::size_t next = 0;
        top_up(p, &next);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            int got = take(p, i);
            if (i == 1)
                EXPECT_NE(1, got);
            else
                EXPECT_TRUE(got == 1 || got == -1) << got;
        }
    }
}

}  // namespace
