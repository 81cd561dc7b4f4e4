// pst_date.cpp: calendar arithmetic on pst_datetime records (UTC, proleptic Gregorian).
//
// The encodings read from PST files:
//   FILETIME  u64 count of 100 ns units since 1601-01-01 00:00:00 UTC
//             (10,000,000 per second, 864,000,000,000 per day)
//   OLE date  double, days since 1899-12-30 00:00:00; the fraction is the time of day
//   minutes   u32 minutes since 1601-01-01 (one minute is 600,000,000 FILETIME units)
// Nothing here reads the file or keeps state; every input, however odd, gives a defined result.

#include "pst_date.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr uint64_t kUnitsPerSecond = 10000000ULL;
constexpr uint64_t kUnitsPerDay = 864000000000ULL;
constexpr uint64_t kDaysPer400Years = 146097; // any 400 consecutive Gregorian years
constexpr uint64_t kMaxFiletimeSeconds = UINT64_MAX / kUnitsPerSecond;

const uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const uint16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool month_valid(int month)
{
    return month >= 1 && month <= 12;
}

// Floor division, so leap-day counts stay exact for years before 1 as well.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t leap_days_through(int64_t year)
{
    return floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400);
}

// Splits a count of days since 1 January of base_year into year, month and day. Whole 400-year
// cycles are taken off first, so even the largest FILETIME needs at most 400 + 12 steps.
void split_days(uint64_t days, int base_year, pst_datetime *out)
{
    uint64_t year = (uint64_t)base_year + 400 * (days / kDaysPer400Years);
    days %= kDaysPer400Years;
    for (;;) {
        uint64_t len = pst_is_leap_year((int)year) ? 366 : 365;
        if (days < len)
            break;
        days -= len;
        ++year;
    }
    int month = 1;
    for (; month < 12; ++month) {
        uint64_t len = (uint64_t)pst_days_in_month(month, (int)year);
        if (days < len)
            break;
        days -= len;
    }
    out->year = (uint16_t)year;
    out->month = (uint8_t)month;
    out->day = (uint8_t)(days + 1);
}

// A record from seconds since 1601, clamped to what a FILETIME can hold.
pst_datetime from_seconds_1601(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    if ((uint64_t)seconds > kMaxFiletimeSeconds)
        seconds = (int64_t)kMaxFiletimeSeconds;
    return pst_datetime_from_filetime((uint64_t)seconds * kUnitsPerSecond);
}

} // namespace

bool pst_is_leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool pst_leap_year(int year)
{
    return pst_is_leap_year(year);
}

int pst_days_in_month(int month, int year)
{
    if (!month_valid(month))
        return 0;
    if (month == 2 && pst_is_leap_year(year))
        return 29;
    return kMonthDays[month - 1];
}

pst_datetime pst_datetime_from_filetime(uint64_t filetime)
{
    pst_datetime d{};
    uint64_t rest = filetime % kUnitsPerDay;
    split_days(filetime / kUnitsPerDay, 1601, &d);
    uint64_t hour = rest / 36000000000ULL;
    uint64_t minute = (rest / 600000000ULL) % 60;
    uint64_t second = rest / kUnitsPerSecond - 3600 * hour - 60 * minute;
    uint64_t ms = rest / 10000 - 3600000 * hour - 60000 * minute - 1000 * second;
    d.hour = (uint8_t)hour;
    d.minute = (uint8_t)minute;
    d.second = (uint8_t)second;
    d.milliseconds = (uint16_t)ms;
    return d;
}

pst_datetime pst_datetime_from_ole(double ole)
{
    pst_datetime d{1899, 12, 31, 0, 0, 0, 0};
    // NaN fails every comparison; values whose year would not fit in 16 bits (or that no real
    // date can have) are treated as missing, like dates before 1900.
    if (!(ole >= 2.0) || !(ole < 20000000.0))
        return d;
    double n = std::trunc(ole);
    split_days((uint64_t)n - 2, 1900, &d);
    // The added constant is 1/86400 in single precision: a time stored a hair below a whole
    // second comes out on that second.
    double f = (ole - n) + 1.1574074051168282e-05;
    int hour = (int)std::trunc(24.0 * f);
    int minute = (int)std::trunc(1440.0 * f - 60.0 * hour);
    int second = (int)std::trunc(86400.0 * f - 3600.0 * hour - 60.0 * minute);
    d.hour = (uint8_t)hour;
    d.minute = (uint8_t)minute;
    d.second = (uint8_t)second;
    d.milliseconds = 0;
    return d;
}

pst_datetime pst_datetime_from_minutes_1601(uint32_t minutes)
{
    return pst_datetime_from_filetime((uint64_t)minutes * 600000000ULL);
}

int64_t pst_datetime_to_seconds_since(pst_datetime d, uint16_t epoch_year)
{
    if (!month_valid(d.month))
        return 0;
    int64_t y = d.month <= 2 ? (int64_t)d.year - 1 : (int64_t)d.year;
    int64_t leap_days = leap_days_through(y) - leap_days_through(epoch_year);
    int64_t days =
        ((int64_t)d.year - epoch_year) * 365 + leap_days + kDaysBeforeMonth[d.month - 1] + d.day - 1;
    return days * 86400 + (int64_t)d.hour * 3600 + (int64_t)d.minute * 60 + d.second;
}

uint64_t pst_datetime_to_seconds_1601(pst_datetime d)
{
    int64_t s = pst_datetime_to_seconds_since(d, 1601);
    return s > 0 ? (uint64_t)s : 0;
}

int64_t pst_datetime_to_unix_seconds(pst_datetime d)
{
    return pst_datetime_to_seconds_since(d, 1970);
}

uint64_t pst_datetime_to_minutes_1601(const pst_datetime *d)
{
    if (d == nullptr)
        return 0;
    return pst_datetime_to_seconds_1601(*d) / 60;
}

uint64_t pst_datetime_to_filetime(pst_datetime d, uint16_t milliseconds)
{
    uint64_t s = pst_datetime_to_seconds_1601(d);
    if (s == 0 && pst_datetime_to_seconds_since(d, 1601) < 0)
        return 0;
    if (s >= kMaxFiletimeSeconds)
        return 0; // past the FILETIME range
    return s * kUnitsPerSecond + (uint64_t)milliseconds * 10000;
}

uint8_t pst_datetime_day_of_week(pst_datetime d)
{
    if (!month_valid(d.month))
        return 255;
    static const int kMonthCodes[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
    static const int kCenturyCodes[4] = {6, 4, 2, 0};
    int year = d.year;
    int yy = year % 100;
    int month_code = kMonthCodes[d.month - 1];
    if (pst_is_leap_year(year) && d.month <= 2)
        month_code = d.month == 1 ? -1 : 2;
    int total = yy + yy / 4 + d.day + month_code + kCenturyCodes[(year / 100) % 4];
    return (uint8_t)(((total % 7) + 7) % 7);
}

pst_datetime pst_nth_weekday_of_month(int n, int weekday, int month, int year)
{
    pst_datetime d{};
    if (!month_valid(month) || n < 1 || n > 5 || year < 0 || year > 65535)
        return pst_datetime{};
    d.year = (uint16_t)year;
    d.month = (uint8_t)month;
    if (n == 5) {
        int last = pst_days_in_month(month, year);
        for (int i = 0; i < 7; ++i) {
            d.day = (uint8_t)(last - i);
            if (pst_datetime_day_of_week(d) == weekday)
                return d;
        }
        return pst_datetime{};
    }
    for (int i = 0; i < 7; ++i) {
        d.day = (uint8_t)(1 + i);
        if (pst_datetime_day_of_week(d) == weekday) {
            d.day = (uint8_t)(d.day + 7 * (n - 1)); // at most 7 + 21 = 28: always in the month
            return d;
        }
    }
    return pst_datetime{};
}

pst_datetime pst_datetime_add_seconds(pst_datetime *d, int64_t seconds)
{
    if (d == nullptr)
        return pst_datetime{};
    int64_t base = (int64_t)pst_datetime_to_seconds_1601(*d);
    int64_t total;
    if (__builtin_add_overflow(base, seconds, &total))
        total = seconds < 0 ? 0 : INT64_MAX;
    *d = from_seconds_1601(total);
    return *d;
}

int pst_datetime_compare(pst_datetime a, pst_datetime b, bool ignore_date, bool ignore_time)
{
    auto cmp = [](unsigned x, unsigned y) { return x > y ? 1 : (x < y ? -1 : 0); };
    int r = 0;
    if (!ignore_date) {
        if ((r = cmp(a.year, b.year)) != 0)
            return r;
        if ((r = cmp(a.month, b.month)) != 0)
            return r;
        if ((r = cmp(a.day, b.day)) != 0)
            return r;
    }
    if (!ignore_time) {
        if ((r = cmp(a.hour, b.hour)) != 0)
            return r;
        if ((r = cmp(a.minute, b.minute)) != 0)
            return r;
        if ((r = cmp(a.second, b.second)) != 0)
            return r;
        if ((r = cmp(a.milliseconds, b.milliseconds)) != 0)
            return r;
    }
    return 0;
}

char *pst_datetime_rfc822(pst_datetime d, uint32_t options)
{
    if (!month_valid(d.month))
        return nullptr;
    char date[64];
    snprintf(date, sizeof date, (options & PST_RFC822_PAD_DAY) ? "%02i %s %04i" : "%i %s %04i", d.day,
             kMonthNames[d.month - 1], d.year);
    char text[128];
    if (options & PST_RFC822_TIME) {
        snprintf(text, sizeof text,
                 (options & PST_RFC822_ZONE) ? "%s %02i:%02i:%02i +0000" : "%s %02i:%02i:%02i", date, d.hour,
                 d.minute, d.second);
    } else {
        snprintf(text, sizeof text, "%s", date);
    }
    char result[160];
    if (options & PST_RFC822_WEEKDAY) {
        // Computed from the date itself: the text must not depend on the local time zone. The comma
        // after the weekday is what RFC 5322 readers expect ("Thu, 7 Mar 2024 09:07:02 +0000").
        snprintf(result, sizeof result, "%s, %s", kWeekdayNames[pst_datetime_day_of_week(d)], text);
    } else {
        snprintf(result, sizeof result, "%s", text);
    }
    return strdup(result);
}

char *pst_datetime_debug_text(pst_datetime d, uint16_t milliseconds)
{
    char text[64];
    snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d.%d\n", d.day, d.month, d.year, d.hour,
             d.minute, d.second, milliseconds);
    return strdup(text);
}

pst_datetime pst_datetime_zero(void)
{
    return pst_datetime{};
}

pst_systemtime pst_systemtime_zero(void)
{
    return pst_systemtime{};
}

pst_datetime pst_datetime_epoch(void)
{
    return pst_datetime{1970, 1, 1, 0, 0, 0, 0};
}

bool pst_ranges_overlap(uint64_t a, uint64_t b, uint64_t c, uint64_t d, bool first_inclusive,
                        bool second_inclusive)
{
    bool first = first_inclusive ? b >= c : b > c;
    bool second = second_inclusive ? d >= a : d > a;
    return first && second;
}
