#include "host/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

// TZ for one test, the test program's own again after it; the C library's
// conversions, which the test holds ours against, see it too.
struct ZoneForTest {
    explicit ZoneForTest(const char* zone) {
        const char* old = getenv("TZ");
        had = old != nullptr;
        if (had) saved = old;
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ~ZoneForTest() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had = false;
    std::string saved;
};

std::string shown(const LocalTime& t) {
    char s[64];
    snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    return s;
}

// Zone files and rules of every kind: the machine's own, none, half and
// three-quarter hours, the southern summer, a summer time below standard
// time, rules with Mm.w.d, Jn and n days and changes at odd hours, names
// in brackets, a TZ that names nothing (UTC, as for the C library).
const char* const ZONES[] = {
    nullptr,
    "",
    "UTC",
    "Europe/Berlin",
    ":Europe/Berlin",
    "America/New_York",
    "Asia/Tokyo",
    "Australia/Sydney",
    "Asia/Kolkata",
    "America/St_Johns",
    "Pacific/Chatham",
    "Europe/Dublin",
    "America/Sao_Paulo",
    "/usr/share/zoneinfo/Africa/Casablanca",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "NZST-12NZDT,M9.5.0,M4.1.0/3",
    "<+0330>-3:30",
    "EST5EDT,J60/1:30,300/25",
    "IST-5:30",
    "no zone at all",
};

}  // namespace

// Against the C library: the offset and the calendar at moments from 1969
// to 2108, every 3 days and 7 hours and a bit, so that every hour of the
// day and the changes of each year are met; and back from the local time.
TEST(LocalTime, AgreesWithTheCLibraryInEveryKindOfZone) {
    for (const char* name : ZONES) {
        SCOPED_TRACE(name ? name : "(unset)");
        ZoneForTest zone(name);
        int mismatches = 0;
        for (int64_t t = -86400 * 3; t < int64_t(4354819200) && mismatches < 3;
             t += 3 * 86400 + 7 * 3600 + 1237) {
            time_t c_time = time_t(t);
            struct tm c;
            ASSERT_TRUE(localtime_r(&c_time, &c));
            LocalTime ours = local_time(t);
            LocalTime theirs{c.tm_year + 1900, c.tm_mon + 1, c.tm_mday,
                             c.tm_hour,        c.tm_min,     c.tm_sec};
            if (shown(ours) != shown(theirs) || local_offset(t) != c.tm_gmtoff) {
                ++mismatches;
                ADD_FAILURE() << t << ": " << shown(ours) << " against " << shown(theirs);
            }
            // Back: the same moment, or where the local clock shows that
            // time twice, the later of the two.
            int64_t back = local_to_utc(ours);
            if (back != t && !(back > t && shown(local_time(back)) == shown(ours))) {
                ++mismatches;
                ADD_FAILURE() << t << " shown as " << shown(ours) << " comes back as " << back;
            }
        }
    }
}

// The hour that the change to summer time skips takes the offset before the
// change; the hour that the change back repeats is the later moment.
TEST(LocalTime, SkippedAndRepeatedHours) {
    ZoneForTest zone("Europe/Berlin");
    // 2024-03-31 02:30 does not exist: 01:30 UTC, shown as 03:30.
    EXPECT_EQ(1711848600, local_to_utc({2024, 3, 31, 2, 30, 0}));
    EXPECT_EQ("2024-03-31 03:30:00", shown(local_time(1711848600)));
    // 2024-10-27 02:30 comes twice: 00:30 and 01:30 UTC.
    EXPECT_EQ(1729992600, local_to_utc({2024, 10, 27, 2, 30, 0}));
    EXPECT_EQ("2024-10-27 02:30:00", shown(local_time(1729992600 - 3600)));
    // A zone changed while the program runs is read anew.
    setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(9 * 3600, local_offset(0));
}

TEST(LocalTime, CalendarOfUtcOverCenturies) {
    EXPECT_EQ(0, days_from_civil(1970, 1, 1));
    EXPECT_EQ(-1, days_from_civil(1969, 12, 31));
    EXPECT_EQ(11016, days_from_civil(2000, 2, 29));
    for (int64_t day = -800000; day < 800000; day += 997) {
        LocalTime t = civil_time(day * 86400 + 45296);
        SCOPED_TRACE(shown(t));
        EXPECT_EQ(day, days_from_civil(t.year, t.month, t.day));
        EXPECT_EQ("12:34:56", shown(t).substr(11));
    }
}
