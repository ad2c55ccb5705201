#pragma once
// The DOS timestamp: a calendar time to the two seconds, 1980 to 2107, in
// 32 bits (year - 1980, month, day, hour, minute, second / 2 from the top).
// The zone is the caller's: DOS times are local times, so each host face
// turns its own clock into the calendar fields and back.
#include <cstdint>

struct DosCalendar {
    int year = 1980;  // in full
    int month = 1;    // 1 to 12
    int day = 1;      // 1 to 31
    int hour = 0, minute = 0, second = 0;
};

inline constexpr uint32_t DOS_TIME_EARLIEST = 1u << 21 | 1u << 16;  // 1980-01-01 00:00:00
inline constexpr uint32_t DOS_TIME_LATEST =                         // 2107-12-31 23:59:58
    127u << 25 | 12u << 21 | 31u << 16 | 23u << 11 | 59u << 5 | 29u;

// The timestamp of a calendar time, clamped to the years DOS can hold.
constexpr uint32_t dos_time_pack(const DosCalendar& c) {
    if (c.year < 1980) return DOS_TIME_EARLIEST;
    if (c.year > 2107) return DOS_TIME_LATEST;
    return uint32_t(c.year - 1980) << 25 | uint32_t(c.month) << 21 | uint32_t(c.day) << 16 |
           uint32_t(c.hour) << 11 | uint32_t(c.minute) << 5 | uint32_t(c.second / 2);
}

// The calendar time of a timestamp, its fields as stored (a damaged
// timestamp may give a month 0 or a second 62).
constexpr DosCalendar dos_time_unpack(uint32_t timestamp) {
    DosCalendar c;
    c.year = int(timestamp >> 25) + 1980;
    c.month = int(timestamp >> 21 & 15);
    c.day = int(timestamp >> 16 & 31);
    c.hour = int(timestamp >> 11 & 31);
    c.minute = int(timestamp >> 5 & 63);
    c.second = int(timestamp & 31) * 2;
    return c;
}
