/*
 * Checks the conversion between calendar fields and a packed 32-bit DOS timestamp in both
 * directions.
 */
#include "runtime/dos_time.h"

#include <gtest/gtest.h>

TEST(DosTime, PacksToTheTwoSecondsAndClampsToTheYearsItHolds) {
    struct Case {
        const char* name;
        DosCalendar in;
        uint32_t timestamp;
    };
    // The year is stored as an offset from 1980, so 2024 becomes 44, and second 59 is halved to
    // 29. A year out of range replaces the whole timestamp: the last second of 1979 gives the
    // earliest one, not December 31 of 1980.
    const Case cases[] = {
        {"first second", {1980, 1, 1, 0, 0, 0}, DOS_TIME_EARLIEST},
        {"odd second drops",
         {2024, 2, 29, 13, 37, 59},
         44u << 25 | 2u << 21 | 29u << 16 | 13u << 11 | 37u << 5 | 29u},
        {"last second", {2107, 12, 31, 23, 59, 59}, DOS_TIME_LATEST},
        {"before 1980", {1979, 12, 31, 23, 59, 59}, DOS_TIME_EARLIEST},
        {"after 2107", {2108, 1, 1, 0, 0, 0}, DOS_TIME_LATEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.timestamp, dos_time_pack(c.in));
    }
}

TEST(DosTime, UnpacksEveryFieldAsStored) {
    DosCalendar c = dos_time_unpack(44u << 25 | 2u << 21 | 29u << 16 | 13u << 11 | 37u << 5 | 29u);
    EXPECT_EQ(2024, c.year);
    EXPECT_EQ(2, c.month);
    EXPECT_EQ(29, c.day);
    EXPECT_EQ(13, c.hour);
    EXPECT_EQ(37, c.minute);
    // The stored 29 counts steps of two seconds, so an odd 59 comes back as 58.
    EXPECT_EQ(58, c.second);
    // A damaged timestamp is passed on as it is, for the host to refuse.
    c = dos_time_unpack(0);
    EXPECT_EQ(0, c.month);
    EXPECT_EQ(0, c.day);
}
