/*
 * Checks format_text against snprintf, comparing both the text and the returned length. Where
 * truncation, a null target or a star argument is involved, the expected results are written out
 * instead.
 */
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each case formats one value both ways; the C library is the oracle.
template <class T>
void expect_as_snprintf(const char* format, T value) {
    SCOPED_TRACE(format);
    // 64 bytes hold the longest result used here, so truncation plays no part in this comparison.
    char ours[64], theirs[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int n = format_text(ours, sizeof ours, format, value);
    int m = std::snprintf(theirs, sizeof theirs, format, value);
#pragma GCC diagnostic pop
    EXPECT_EQ(m, n);
    EXPECT_STREQ(theirs, ours);
}

TEST(FormatText, ConversionsFlagsWidthsAndPrecisionsAsSnprintf) {
    for (const char* f : {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%-08d|",
                          "%i", "%2d", "%03d", "%.0d"}) {
        // The smallest int is written as a subtraction because 2147483648 does not fit an int.
        // "%.0d" is the odd case: it prints no digit for 0.
        for (int v : {0, 7, -7, 42, 12345, -2147483647 - 1, 2147483647}) expect_as_snprintf(f, v);
    }
    for (const char* f : {"%u", "%5u", "%02u", "%04u", "%x", "%X", "%08X", "%o", "%-6u|"}) {
        for (unsigned v : {0u, 9u, 255u, 4294967295u}) expect_as_snprintf(f, v);
    }
    for (const char* f : {"%ld", "%10ld", "%6ld", "%-10ld|"})
        for (long v : {0L, -1L, 123456789012L}) expect_as_snprintf(f, v);
    for (const char* f : {"%lu", "%10lu", "%6lu", "%08lX", "%zu"})
        for (unsigned long v : {0UL, 0xFFFFFFFFUL, 0xDEADBEEFCAFEUL}) expect_as_snprintf(f, v);
    expect_as_snprintf("%lld", -9223372036854775807LL - 1);
    expect_as_snprintf("%llu", 18446744073709551615ULL);
    // The h makes the value a short before it is printed: 70000 - 65536 = 4464.
    expect_as_snprintf("%hd", 70000);
    // Precision cuts first and width pads afterwards, so "[%3.2s]" turns "abc" into "[ ab]".
    for (const char* f : {"%s", "%-12s|", "%12s", "%.8s", "%-8s|", "%4s", "%.0s", "[%3.2s]"})
        for (const char* v : {"", "abc", "LIESMICH.TXT", "\x84\x94\x81 umlauts"})
            expect_as_snprintf(f, v);
    for (const char* f : {"%c", "%3c", "%-3c|", "100%% %c"}) expect_as_snprintf(f, 'A');
}

TEST(FormatText, StarsTruncationAndTheWholeLength) {
    char out[8];
    // The return value is the untruncated length: "abcdef-1234" has 11 characters, of which 7 and
    // the terminator fit.
    EXPECT_EQ(11, format_text(out, sizeof out, "%s-%d", "abcdef", 1234));
    EXPECT_STREQ("abcdef-", out);
    // With size 0 nothing is written, so a null target serves to measure the text.
    EXPECT_EQ(5, format_text(nullptr, 0, "%05d", 3));
    EXPECT_EQ(6, format_text(out, sizeof out, "%*d|", 5, 42));
    EXPECT_STREQ("   42|", out);
    // A negative star width means left-justified in its absolute width.
    EXPECT_EQ(6, format_text(out, sizeof out, "%*d|", -5, 42));
    EXPECT_STREQ("42   |", out);
    EXPECT_EQ(2, format_text(out, sizeof out, "%.*s", 2, "xyz"));
    EXPECT_STREQ("xy", out);
}

}  // namespace
