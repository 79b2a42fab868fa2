// The calendar that every layer shares: the proleptic Gregorian calendar by
// day counts, so that no table of month lengths can drift from the leap
// rules. It stands with the platform, whose civil_time it counts.
#pragma once

#include "platform.h"

// Days from 1970-01-01 to a civil date (negative before it). A day past the
// end of its month counts on into the next one.
constexpr long days_from_civil(long y, int m, int d) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The civil date of a count of days from 1970-01-01; the time is left as it is.
inline void civil_from_days(long z, civil_time& t) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2));
}

// Whether the day is one of its month in that year.
inline bool valid_date(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    civil_time back{};
    civil_from_days(days_from_civil(year, month, day), back);
    return back.year == year && back.month == month && back.day == day;
}
