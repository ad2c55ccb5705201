/*
 * Runs the same operations on the string-keyed tables and on a std::map, then compares their
 * answers, so the expected behaviour is worked out instead of written down. The generators have
 * fixed seeds, which makes a failing run repeat exactly. A last test fills a table with long
 * entries and reads them back.
 */
#include "fs/name_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

// Random additions, lookups and removals against std::map. Few distinct
// keys, so that runs collide, wrap around the table's end and are shifted
// back by removals.
TEST(NameMap, BehavesAsAnOrderedMapUnderRandomUse) {
    NameMap<int> map;
    std::map<std::string, int> oracle;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        std::string key = "K" + std::to_string(random() % 300);
        switch (random() % 3) {
            case 0: {
                // The step serves as the value, so a repeated addition brings a different one: K5
                // added at step 10 and again at step 40 must still hold 10 if it was not erased in
                // between.
                auto [value, added] = map.try_emplace(key, step);
                auto [it, oracle_added] = oracle.try_emplace(key, step);
                ASSERT_EQ(oracle_added, added) << key;
                ASSERT_EQ(it->second, *value) << key;
                break;
            }
            case 1:
                // The key is often absent here; erasing it must then change nothing, which the
                // size check below confirms.
                map.erase(key);
                oracle.erase(key);
                break;
            default: {
                int* value = map.find(key);
                auto it = oracle.find(key);
                ASSERT_EQ(it != oracle.end(), value != nullptr) << key;
                if (value) {
                    ASSERT_EQ(it->second, *value);
                }
            }
        }
        ASSERT_EQ(oracle.size(), map.size());
    }
    std::size_t seen = 0;
    // at() throws for a key the oracle lacks, and the count shows whether entries were left out.
    map.for_each([&](std::string_view key, int& value) {
        ++seen;
        EXPECT_EQ(oracle.at(std::string(key)), value);
    });
    EXPECT_EQ(oracle.size(), seen);
    map.clear();
    EXPECT_EQ(nullptr, map.find("K1"));
    EXPECT_TRUE(map.try_emplace("", 1).second);  // the current directory's key
    EXPECT_EQ(1, *map.find(""));
}

TEST(NameTable, KeepsTheSmallestValueOfEachKey) {
    NameTable table;
    std::map<std::string, std::string> oracle;
    std::mt19937 random(11);
    for (int step = 0; step < 5000; ++step) {
        std::string key = "NAME" + std::to_string(random() % 1500) + ".TXT";
        std::string value = "name" + std::to_string(random() % 7);
        auto [it, added] = oracle.try_emplace(key, value);
        // "name3", then "name1", then "name5" leaves "name1". The return value tells only whether
        // the key was new, not whether its value changed.
        if (!added && value < it->second) it->second = value;
        ASSERT_EQ(added, table.add(key, value)) << key;
    }
    EXPECT_EQ(oracle.size(), table.size());
    for (const auto& [key, value] : oracle) {
        const char* kept = table.find(key);
        ASSERT_NE(nullptr, kept) << key;
        EXPECT_EQ(value, kept) << key;
    }
    // The keys drawn end at NAME1499.
    EXPECT_EQ(nullptr, table.find("NAME1500.TXT"));
    EXPECT_EQ(nullptr, NameTable().find("X"));
    // Replacing: the latest value stays, smaller or not.
    table.add("NAME1.TXT", "zzz", true);
    EXPECT_STREQ("zzz", table.find("NAME1.TXT"));
    EXPECT_FALSE(table.add("NAME1.TXT", "aaa", true));
    EXPECT_STREQ("aaa", table.find("NAME1.TXT"));
    table.clear();
    EXPECT_EQ(0u, table.size());
    EXPECT_EQ(nullptr, table.find("NAME1.TXT"));
}

TEST(NameTable, KeepsLongEntriesAcrossItsBlocks) {
    // 300 entries of 2 KB: the pool spans many blocks, and entries that do not
    // fit the rest of a block start the next one.
    NameTable table;
    // Length and letter both vary, so text from a neighbouring entry would show: 27 gives 1027
    // times 'b'.
    auto value_of = [](int k) { return std::string(1000 + k % 50, char('a' + k % 26)); };
    for (int k = 0; k < 300; ++k)
        ASSERT_TRUE(table.add(std::string(1000, 'K') + std::to_string(k), value_of(k)));
    // Looked up only after the last addition, so early entries must survive the pool's growth.
    for (int k = 0; k < 300; ++k) {
        const char* kept = table.find(std::string(1000, 'K') + std::to_string(k));
        ASSERT_NE(nullptr, kept) << k;
        EXPECT_EQ(value_of(k), kept) << k;
    }
}

}  // namespace
