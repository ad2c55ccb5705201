#pragma once
// The host's local time, for DOS timestamps and the time of day: the zone
// that TZ names (a rule such as "CET-1CEST,M3.5.0,M10.5.0/3", or a zone
// file: "Europe/Berlin", ":Europe/Berlin", ":/path/to/file"), else the
// machine's own, /etc/localtime; UTC where none can be read. Our own, so
// that every build converts alike: the C library's, with its rule parser,
// file reader and the allocator behind them, took 7 KB of the static stub.
// Loaded again whenever TZ changes.
#include <cstdint>

struct LocalTime {
    int year = 1970, month = 1, day = 1;  // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0;
};

// The offset east of UTC, in seconds, in effect at `utc` (seconds since
// 1970-01-01 00:00:00 UTC).
int32_t local_offset(int64_t utc);
// What the local clock shows at `utc`.
LocalTime local_time(int64_t utc);
// The moment at which the local clock shows `t`. Where the clock jumps over
// `t` (a change to summer time), the moment that the offset in effect
// before the jump gives; where it shows `t` twice, the later moment.
int64_t local_to_utc(const LocalTime& t);

// DOS timestamps hold the local calendar: the one of a moment, clamped to
// the years they can hold, and the moment of one.
uint32_t local_dos_time(int64_t utc);
int64_t utc_of_dos_time(uint32_t timestamp);

// The calendar of UTC itself, without a zone.
int64_t days_from_civil(int year, int month, int day);
LocalTime civil_time(int64_t seconds);
