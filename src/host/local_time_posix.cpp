#include "host/local_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime/dos_time.h"

namespace {

// A rule's day of change: Mm.w.d (day d of week w of month m, week 5 the
// last), Jn (day n of 1..365, February 29 never counted) or n (0..365).
struct ChangeDay {
    char kind = 'M';
    int month = 0, week = 0, weekday = 0;
    int number = 0;
    int32_t at = 7200;  // local time of the change, seconds after midnight
};

// A rule as TZ spells it: standard time, and summer time between two days
// of each year.
struct Rule {
    int32_t standard = 0;  // offsets east of UTC
    int32_t summer = 0;
    bool has_summer = false;
    ChangeDay start, end;
};

// Zone files keep this many changes at most, the latest ones: a few
// hundred in today's zone files, which then go on by their rule.
constexpr int MAX_CHANGES = 1200;
constexpr int MAX_TYPES = 256;

struct Zone {
    bool loaded = false;
    char tz[256] = {};  // the TZ it was loaded for
    bool tz_set = false;
    int changes = 0;
    int64_t change_at[MAX_CHANGES];
    uint8_t change_type[MAX_CHANGES];
    int32_t type_offset[MAX_TYPES];
    int types = 0;
    bool has_rule = false;  // from TZ itself, or the file's last line
    Rule rule;
};
Zone zone;

// A zone file is read whole; today's are below 4 KB.
uint8_t file_bytes[32768];

bool parse_number(const char*& s, int& out, int low, int high) {
    if (*s < '0' || *s > '9') return false;
    int n = 0;
    while (*s >= '0' && *s <= '9' && n <= 100000) n = n * 10 + (*s++ - '0');
    out = n;
    return n >= low && n <= high;
}

// [+-]hh[:mm[:ss]], hours up to 167 as the rules' times allow.
bool parse_clock(const char*& s, int32_t& out) {
    int sign = 1;
    if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
    int h, m = 0, sec = 0;
    if (!parse_number(s, h, 0, 167)) return false;
    if (*s == ':') {
        ++s;
        if (!parse_number(s, m, 0, 59)) return false;
        if (*s == ':') {
            ++s;
            if (!parse_number(s, sec, 0, 59)) return false;
        }
    }
    out = sign * (h * 3600 + m * 60 + sec);
    return true;
}

bool parse_name(const char*& s) {
    const char* from = s;
    if (*s == '<') {
        while (*s && *s != '>') ++s;
        if (*s++ != '>') return false;
        return s - from >= 5;  // three characters between the brackets
    }
    while ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) ++s;
    return s - from >= 3;
}

bool parse_day(const char*& s, ChangeDay& d) {
    if (*s == 'M') {
        ++s;
        d.kind = 'M';
        if (!parse_number(s, d.month, 1, 12) || *s++ != '.') return false;
        if (!parse_number(s, d.week, 1, 5) || *s++ != '.') return false;
        if (!parse_number(s, d.weekday, 0, 6)) return false;
    } else if (*s == 'J') {
        ++s;
        d.kind = 'J';
        if (!parse_number(s, d.number, 1, 365)) return false;
    } else {
        d.kind = 'D';
        if (!parse_number(s, d.number, 0, 365)) return false;
    }
    d.at = 7200;
    if (*s == '/') {
        ++s;
        if (!parse_clock(s, d.at)) return false;
    }
    return true;
}

// "std offset [dst [offset] [,start[/time],end[/time]]]"; the offsets are
// west of UTC, as TZ writes them.
bool parse_rule(const char* s, Rule& r) {
    r = Rule{};
    int32_t west;
    if (!parse_name(s) || !parse_clock(s, west)) return false;
    r.standard = -west;
    if (!*s) return true;
    if (!parse_name(s)) return false;
    r.has_summer = true;
    r.summer = r.standard + 3600;
    if (*s && *s != ',') {
        if (!parse_clock(s, west)) return false;
        r.summer = -west;
    }
    // Without days of change, those of the United States.
    const char* days = *s ? s : ",M3.2.0,M11.1.0";
    if (*days++ != ',' || !parse_day(days, r.start) || *days++ != ',' || !parse_day(days, r.end))
        return false;
    return *days == '\0';
}

bool leap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Seconds from the start of `year` (local) to the change.
int64_t change_in_year(int year, const ChangeDay& d) {
    int64_t day;
    if (d.kind == 'J') {
        day = d.number - 1 + (leap(year) && d.number >= 60);
    } else if (d.kind == 'D') {
        day = d.number;
    } else {
        static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int64_t first = days_from_civil(year, d.month, 1);
        // 1970-01-01 was a Thursday (4).
        int first_weekday = int(((first % 7) + 11) % 7);
        int64_t mday = 1 + (d.weekday - first_weekday + 7) % 7 + (d.week - 1) * 7;
        int length = month_days[d.month - 1] + (d.month == 2 && leap(year));
        while (mday > length) mday -= 7;
        day = first - days_from_civil(year, 1, 1) + mday - 1;
    }
    return day * 86400 + d.at;
}

int32_t rule_offset(const Rule& r, int64_t utc) {
    if (!r.has_summer) return r.standard;
    int year = civil_time(utc + r.standard).year;
    int64_t year_start = days_from_civil(year, 1, 1) * 86400;
    // The start is given in standard time, the end in summer time.
    int64_t start = year_start + change_in_year(year, r.start) - r.standard;
    int64_t end = year_start + change_in_year(year, r.end) - r.summer;
    bool summer = start < end ? utc >= start && utc < end : utc < end || utc >= start;
    return summer ? r.summer : r.standard;
}

uint32_t big_endian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A zone file (RFC 8536): the 64-bit part of version 2 and later, else the
// 32-bit one; then the rule of its last line for the times after.
bool read_zone_file(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t n = 0;
    for (long got;
         n < sizeof file_bytes && (got = read(fd, file_bytes + n, sizeof file_bytes - n)) > 0;)
        n += std::size_t(got);
    close(fd);
    const uint8_t* p = file_bytes;
    const uint8_t* end = file_bytes + n;
    for (int part = 0; part < 2; ++part) {
        if (end - p < 44 || std::memcmp(p, "TZif", 4) != 0) return false;
        bool wide = part == 1;
        uint32_t counts[6];
        for (int i = 0; i < 6; ++i) counts[i] = big_endian(p + 20 + 4 * i);
        uint32_t is_ut = counts[0], is_std = counts[1], leaps = counts[2];
        uint32_t changes = counts[3], types = counts[4], chars = counts[5];
        std::size_t time_bytes = wide ? 8 : 4;
        uint64_t length = uint64_t(changes) * (time_bytes + 1) + uint64_t(types) * 6 + chars +
                          uint64_t(leaps) * (time_bytes + 4) + is_std + is_ut;
        p += 44;
        if (types == 0 || types > MAX_TYPES || uint64_t(end - p) < length) return false;
        if (!wide && p[-40] >= '2') {
            p += length;  // the 64-bit part follows
            continue;
        }
        uint32_t skip = changes > uint32_t(MAX_CHANGES) ? changes - MAX_CHANGES : 0;
        zone.changes = int(changes - skip);
        for (uint32_t i = skip; i < changes; ++i) {
            const uint8_t* t = p + i * time_bytes;
            int64_t at = wide ? int64_t(uint64_t(big_endian(t)) << 32 | big_endian(t + 4))
                              : int64_t(int32_t(big_endian(t)));
            uint8_t type = p[changes * time_bytes + i];
            if (type >= types) return false;
            zone.change_at[i - skip] = at;
            zone.change_type[i - skip] = type;
        }
        const uint8_t* info = p + changes * (time_bytes + 1);
        for (uint32_t i = 0; i < types; ++i)
            zone.type_offset[i] = int32_t(big_endian(info + 6 * i));
        zone.types = int(types);
        p += length;
        // The rule for the times after the last change, between newlines.
        if (wide && end - p > 2 && *p == '\n') {
            char line[128];
            std::size_t k = 0;
            for (++p; p < end && *p != '\n' && k + 1 < sizeof line; ++p) line[k++] = char(*p);
            line[k] = '\0';
            zone.has_rule = k > 0 && p < end && parse_rule(line, zone.rule);
        }
        return true;
    }
    return false;
}

bool read_named_zone(const char* name) {
    if (name[0] == '/') return read_zone_file(name);
    // A name that climbs out of the zone folders names no zone.
    for (const char* c = name; *c; ++c)
        if (c[0] == '.' && c[1] == '.') return false;
    static const char* const folders[] = {"/usr/share/zoneinfo/", "/share/zoneinfo/",
                                          "/etc/zoneinfo/"};
    for (const char* folder : folders) {
        char path[512];
        std::size_t f = std::strlen(folder), k = std::strlen(name);
        if (f + k + 1 > sizeof path) return false;
        std::memcpy(path, folder, f);
        std::memcpy(path + f, name, k + 1);
        if (read_zone_file(path)) return true;
    }
    return false;
}

void load_zone() {
    const char* tz = getenv("TZ");
    if (zone.loaded && (tz != nullptr) == zone.tz_set && (!tz || std::strcmp(tz, zone.tz) == 0))
        return;
    zone.loaded = true;
    zone.tz_set = tz != nullptr;
    zone.tz[0] = '\0';
    if (tz && std::strlen(tz) < sizeof zone.tz) std::strcpy(zone.tz, tz);
    zone.changes = zone.types = 0;
    zone.has_rule = false;
    // Unset: the machine's zone; empty: UTC.
    if (!tz) {
        read_zone_file("/etc/localtime");
    } else if (!*tz) {
    } else if (*tz == ':') {
        read_named_zone(tz + 1);
    } else if (!read_named_zone(tz)) {
        zone.has_rule = parse_rule(tz, zone.rule);
    }
}

}  // namespace

int64_t days_from_civil(int year, int month, int day) {
    // Days since 1970-01-01 of the proleptic Gregorian calendar, in eras of
    // 400 years that start on March 1.
    int64_t y = int64_t(year) - (month <= 2);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t year_of_era = y - era * 400;
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

LocalTime civil_time(int64_t seconds) {
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t day_of_era = z - era * 146097;
    int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t mp = (5 * day_of_year + 2) / 153;
    LocalTime t;
    t.day = int(day_of_year - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(year_of_era + era * 400 + (t.month <= 2));
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    return t;
}

int32_t local_offset(int64_t utc) {
    load_zone();
    if (zone.types > 0) {
        if (zone.changes == 0 || utc < zone.change_at[0]) return zone.type_offset[0];
        if (utc < zone.change_at[zone.changes - 1] || !zone.has_rule) {
            int low = 0, high = zone.changes - 1;  // change_at[low] <= utc
            while (low < high) {
                int middle = (low + high + 1) / 2;
                if (zone.change_at[middle] <= utc)
                    low = middle;
                else
                    high = middle - 1;
            }
            return zone.type_offset[zone.change_type[low]];
        }
    }
    return zone.has_rule ? rule_offset(zone.rule, utc) : 0;
}

LocalTime local_time(int64_t utc) {
    return civil_time(utc + local_offset(utc));
}

int64_t local_to_utc(const LocalTime& t) {
    int64_t local =
        days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    // The offsets a day before and after: a change between them makes the
    // local time one of two moments, or none.
    int32_t before = local_offset(local - 86400), after = local_offset(local + 86400);
    int64_t early = local - before, late = local - after;
    bool early_fits = local_offset(early) == before, late_fits = local_offset(late) == after;
    if (late_fits && (!early_fits || late > early)) return late;
    return early;
}

uint32_t local_dos_time(int64_t utc) {
    LocalTime t = local_time(utc);
    return dos_time_pack({t.year, t.month, t.day, t.hour, t.minute, t.second});
}

int64_t utc_of_dos_time(uint32_t timestamp) {
    DosCalendar c = dos_time_unpack(timestamp);
    return local_to_utc({c.year, c.month, c.day, c.hour, c.minute, c.second});
}
