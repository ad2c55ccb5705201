/*
 * Tests two helpers for C strings: a copy with limits on target and source, and trimming in place.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CopyBounded, CutsAtTheTargetOrTheSourceLimit) {
    struct Case {
        const char* source;
        size_t n, limit;
        const char* copy;
        size_t length;
    };
    // The length returned is that of the source up to the limit, not of the copy: "abcdef" with n
    // = 4 stores "abc" and returns 6.
    const Case cases[] = {
        {"abc", 8, SIZE_MAX, "abc", 3},     // fits
        {"abcd", 5, SIZE_MAX, "abcd", 4},   // exactly n - 1
        {"abcdef", 4, SIZE_MAX, "abc", 6},  // cut by the target
        {"abcdef", 8, 2, "ab", 2},          // no terminator within the limit
        {"abc", 1, SIZE_MAX, "", 3},        // room for the terminator only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        char target[8];
        // The filler exposes any write at or beyond n.
        std::memset(target, '#', sizeof target);
        EXPECT_EQ(c.length, copy_bounded(target, c.source, c.n, c.limit));
        EXPECT_STREQ(c.copy, target);
        for (size_t i = c.n; i < sizeof target; ++i) EXPECT_EQ('#', target[i]);
    }
}

TEST(TrimBlanks, RemovesBlanksAndTabsAtBothEnds) {
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {" \t C:\\X \t", "C:\\X"}, {"  ", ""},      {"", ""}, {"a", "a"},
        {"\ta b\t", "a b"},        {"x\n ", "x\n"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // Trimming works on the characters and leaves s.size() unchanged, so the result is read as
        // a C string up to its new terminator. A newline is no blank: "x\n " keeps it.
        trim_blanks(s.data());
        EXPECT_STREQ(c.out, s.c_str()) << '"' << c.in << '"';
    }
}
