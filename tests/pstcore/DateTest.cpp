// Tests of the date layer: FILETIME, OLE and minute conversions, second counts, weekdays, the
// n-th weekday of a month, adding and comparing, and the RFC 822 date text.

#include "pstcore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

namespace
{

// One day is 86400 seconds of 10,000,000 units, each unit being 100 nanoseconds.
constexpr uint64_t kDay = 864000000000ULL;        // FILETIME units per day
constexpr uint64_t kSecond = 10000000ULL;         // FILETIME units per second
// The gap is 134774 days of 86400 seconds. The constant is signed so that dates before 1970 can be
// written as a subtraction without wrapping; the tables cast it to uint64_t where a FILETIME is
// built.
constexpr int64_t kUnixEpochIn1601 = 11644473600; // seconds from 1601-01-01 to 1970-01-01

// Builds a record from plain ints, with midnight as the default time. The casts only narrow and
// check nothing, so the tables can use it to make records with month 0 or 13. The values are given
// by position and must follow the field order of pst_datetime.
pst_datetime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return pst_datetime{(uint16_t)y, (uint8_t)mo, (uint8_t)d,  (uint8_t)h,
                        (uint8_t)mi, (uint8_t)s,  (uint16_t)ms};
}

// Turns a record into one fixed text, so that a single comparison covers all seven fields and a
// failure prints a readable date. The widths are minimums: year 60056 comes out with five digits,
// and an all-zero record as "0000-00-00 00:00:00.000".
std::string str(const pst_datetime &d)
{
    char b[64];
    snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
             d.second, d.milliseconds);
    return b;
}

// Takes ownership of a malloc'd string, copies it and frees it, so callers can compare the result
// inline without leaking. A null pointer becomes "<NULL>", which lets a table row expect a failed
// call; free(nullptr) does nothing.
std::string take(char *s)
{
    std::string r = s != nullptr ? s : "<NULL>";
    free(s);
    return r;
}

TEST(DateTest, FromFiletime_Table)
{
    // The year 1601 has 365 days, so 365 * kDay is exactly New Year 1602. One unit less is
    // 23:59:59.9999999 and must be cut to .999, since rounding would move it into the next year.
    // In the leap-day row, 7890000 units are 789 ms. The two 1900 rows are 86400 seconds apart, so
    // an invented 29 February would show up between them.
    struct Case {
        uint64_t filetime;
        const char *expected;
    } cases[] = {
        {0, "1601-01-01 00:00:00.000"},
        {kDay * 365, "1602-01-01 00:00:00.000"},
        {kDay * 365 - 1, "1601-12-31 23:59:59.999"},
        {(uint64_t)kUnixEpochIn1601 * kSecond, "1970-01-01 00:00:00.000"},
        {((uint64_t)kUnixEpochIn1601 + 68256000) * kSecond, "1972-03-01 00:00:00.000"},
        // 2024-02-29 12:34:56.789 (a leap day).
        {((uint64_t)kUnixEpochIn1601 + 1709210096) * kSecond + 7890000, "2024-02-29 12:34:56.789"},
        // 1900-02-28 and 1900-03-01: 1900 is not a leap year.
        {((uint64_t)kUnixEpochIn1601 - 2203891200) * kSecond, "1900-03-01 00:00:00.000"},
        {((uint64_t)kUnixEpochIn1601 - 2203977600) * kSecond, "1900-02-28 00:00:00.000"},
        // 2000-02-29: 2000 is a leap year.
        {((uint64_t)kUnixEpochIn1601 + 951782400) * kSecond, "2000-02-29 00:00:00.000"},
        // The largest FILETIME still gives a date (year 60056).
        {UINT64_MAX, "60056-05-28 05:36:10.955"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filetime);
        EXPECT_EQ(str(pst_datetime_from_filetime(c.filetime)), c.expected);
    }
}

TEST(DateTest, FromOle_Table)
{
    // Day 2 is 1900-01-01 and the fraction is the part of a day, so 2.5 is noon and 45356.25 is
    // 06:00. Anything below 2 gives the fixed date 1899-12-31 at midnight, with the fraction
    // dropped, as 1.999 shows. Days 60 and 61 are 28 February and 1 March, because 1900 has no
    // leap day. The 1e-9 of a day taken off in one row is about 0.09 ms, so cutting instead of
    // rounding would give 09:07:01.999.
    struct Case {
        double ole;
        const char *expected;
    } cases[] = {
        {0.0, "1899-12-31 00:00:00.000"},
        {1.0, "1899-12-31 00:00:00.000"},
        {-5.0, "1899-12-31 00:00:00.000"},
        {1.999, "1899-12-31 00:00:00.000"},
        {2.5, "1900-01-01 12:00:00.000"},
        {60.0, "1900-02-28 00:00:00.000"},
        {61.0, "1900-03-01 00:00:00.000"},
        {45356.25, "2024-03-05 06:00:00.000"},
        // 09:07:02 stored a hair below the second comes out on it.
        {45356.0 + (9 * 3600 + 7 * 60 + 2) / 86400.0 - 1e-9, "2024-03-05 09:07:02.000"},
        // Not numbers and absurdly large values are treated as missing.
        {std::nan(""), "1899-12-31 00:00:00.000"},
        {1e300, "1899-12-31 00:00:00.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ole);
        EXPECT_EQ(str(pst_datetime_from_ole(c.ole)), c.expected);
    }
}

TEST(DateTest, FromMinutes1601)
{
    EXPECT_EQ(str(pst_datetime_from_minutes_1601(0)), "1601-01-01 00:00:00.000");
    // 1441 is one day of 1440 minutes plus one minute, so both the day and the minute have to
    // move.
    EXPECT_EQ(str(pst_datetime_from_minutes_1601(1441)), "1601-01-02 00:01:00.000");
    // The largest u32 minute count must not wrap when multiplied out.
    pst_datetime d = pst_datetime_from_minutes_1601(UINT32_MAX);
    // 4294967295 minutes are 257698037700 seconds, which takes more than 32 bits. Converting back
    // gives the same number because the record holds whole minutes without loss.
    EXPECT_EQ(pst_datetime_to_minutes_1601(&d), (uint64_t)UINT32_MAX);
}

TEST(DateTest, SecondsSinceEpochs_Table)
{
    // Each row gives the same moment counted from both epochs: signed from 1970 and unsigned from
    // 1601. 2038-01-19 03:14:08 is 2^31, the first second that no longer fits a signed 32-bit
    // count. A bad month gives 0 in both counts, so a caller can't tell it from the epoch itself
    // by the result alone.
    struct Case {
        pst_datetime d;
        int64_t unix_seconds;
        uint64_t seconds_1601;
    } cases[] = {
        {dt(1970, 1, 1), 0, (uint64_t)kUnixEpochIn1601},
        {dt(1972, 3, 1), 68256000, (uint64_t)kUnixEpochIn1601 + 68256000},
        {dt(1601, 1, 1), -kUnixEpochIn1601, 0},
        // Before 1970 the count is negative, never a huge unsigned number.
        {dt(1969, 12, 31, 23, 59, 59), -1, (uint64_t)kUnixEpochIn1601 - 1},
        {dt(1950, 6, 15, 8, 30), -616865400, (uint64_t)(kUnixEpochIn1601 - 616865400)},
        {dt(2038, 1, 19, 3, 14, 8), 2147483648LL, (uint64_t)kUnixEpochIn1601 + 2147483648ULL},
        // Milliseconds are ignored.
        {dt(1970, 1, 1, 0, 0, 1, 999), 1, (uint64_t)kUnixEpochIn1601 + 1},
        // A month outside 1-12 gives 0.
        {dt(2024, 0, 1), 0, 0},
        {dt(2024, 13, 1), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.d));
        EXPECT_EQ(pst_datetime_to_unix_seconds(c.d), c.unix_seconds);
        EXPECT_EQ(pst_datetime_to_seconds_1601(c.d), c.seconds_1601);
        // The minute count is the 1601 seconds divided by 60 with the remainder dropped. For
        // 1969-12-31 23:59:59 that is 11644473599 / 60 = 194074559, one less than at the start of
        // 1970.
        EXPECT_EQ(pst_datetime_to_minutes_1601(&c.d), c.seconds_1601 / 60);
    }
}

// FILETIME -> record -> seconds, checked against the C library's own calendar over the whole
// range of dates a PST can sensibly hold.
TEST(DateTest, FiletimeRoundTrip_RandomAgainstTimegm)
{
    // The fixed seed makes the generator repeat its sequence, so a failure can be reproduced.
    std::mt19937_64 rng(20240305);
    struct tm hi {
    };
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 9999-12-31 23:59:59.
    hi.tm_year = 9999 - 1900;
    hi.tm_mon = 11;
    hi.tm_mday = 31;
    hi.tm_hour = 23;
    hi.tm_min = 59;
    hi.tm_sec = 59;
    // timegm reads the fields as UTC, so the result doesn't depend on the TZ setting as it would
    // with mktime.
    const int64_t max_unix = timegm(&hi);
    ASSERT_GT(max_unix, 0);
    // This is the last 100 ns unit inside the final second: one second further, less one unit.
    // Values up to here keep the year at 9999 or below.
    const uint64_t max_filetime = ((uint64_t)(max_unix + kUnixEpochIn1601) + 1) * kSecond - 1;
    std::uniform_int_distribution<uint64_t> pick(0, max_filetime);
    for (int i = 0; i < 200000; ++i) {
        // The first two rounds pin both ends of the range, which random picks would hardly ever
        // hit.
        uint64_t ft = i == 0 ? 0 : (i == 1 ? max_filetime : pick(rng));
        pst_datetime d = pst_datetime_from_filetime(ft);
        // The division comes before the shift to 1970, while the value is still unsigned. It
        // therefore rounds down for dates before 1970 as well; dividing a negative number would
        // round towards zero and be one second off.
        int64_t expected_unix = (int64_t)(ft / kSecond) - kUnixEpochIn1601;

        struct tm t {
        };
        t.tm_year = d.year - 1900;
        t.tm_mon = d.month - 1;
        t.tm_mday = d.day;
        t.tm_hour = d.hour;
        t.tm_min = d.minute;
        t.tm_sec = d.second;
        // timegm also writes to t: it brings fields that are out of range back into range and
        // fills in tm_wday. The checks below use both effects. A record of 30 February, for
        // example, would come back with another tm_mday.
        time_t back = timegm(&t);
        // ASSERT stops at the first bad value, which keeps one calendar error from printing up to
        // 200000 failures.
        ASSERT_EQ((int64_t)back, expected_unix) << ft << " " << str(d);
        // timegm normalised nothing: the record was a valid calendar date.
        ASSERT_EQ(t.tm_mday, d.day) << ft;
        ASSERT_EQ(pst_datetime_to_unix_seconds(d), expected_unix) << ft;
        ASSERT_EQ(pst_datetime_to_seconds_1601(d), ft / kSecond) << ft;
        // One millisecond is 10000 units, so the division drops the finer part and the remainder
        // removes the whole seconds.
        ASSERT_EQ(d.milliseconds, (ft / 10000) % 1000) << ft;
        // The milliseconds are passed as a separate argument. What the record can't hold is lost
        // on the way back: 12345678 units return as 12340000.
        ASSERT_EQ(pst_datetime_to_filetime(d, d.milliseconds), ft - ft % 10000) << ft;
        // tm_wday was filled in by timegm above and counts from Sunday as 0, the same numbering as
        // the function under test.
        ASSERT_EQ(pst_datetime_day_of_week(d), t.tm_wday) << ft << " " << str(d);
    }
}

TEST(DateTest, DayOfWeek_Table)
{
    // Sunday is 0 and Saturday 6. A month outside 1-12 gives 255, which can't be mistaken for a
    // weekday. The rows include dates before 1970 and the first day of the FILETIME range.
    struct Case {
        pst_datetime d;
        uint8_t weekday;
    } cases[] = {
        {dt(2024, 3, 5), 2},   {dt(1970, 1, 1), 4},  {dt(2000, 1, 1), 6},   {dt(2000, 2, 29), 2},
        {dt(2024, 1, 1), 1},   {dt(2024, 2, 29), 4}, {dt(1900, 1, 1), 1},   {dt(1601, 1, 1), 1},
        {dt(1899, 12, 31), 0}, {dt(2100, 3, 1), 1},  {dt(2024, 0, 1), 255}, {dt(2024, 13, 1), 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.d));
        EXPECT_EQ(pst_datetime_day_of_week(c.d), c.weekday);
    }
}

TEST(DateTest, NthWeekdayOfMonth_Table)
{
    // An n of 5 means the last such weekday, even if the month has only four. The Sundays of
    // October 2024 are the 6th, 13th, 20th and 27th, so n = 5 gives the 27th, while March 2024 has
    // a real fifth Sunday on the 31st. An argument out of range gives the all-zero record, not a
    // nearby date.
    struct Case {
        int n, weekday, month, year;
        const char *expected;
    } cases[] = {
        {5, 0, 10, 2024, "2024-10-27 00:00:00.000"}, // last Sunday of October
        {2, 0, 3, 2024, "2024-03-10 00:00:00.000"},  // second Sunday of March
        {1, 0, 11, 2024, "2024-11-03 00:00:00.000"},
        {5, 0, 3, 2024, "2024-03-31 00:00:00.000"}, // last day is the weekday itself
        {4, 4, 2, 2024, "2024-02-22 00:00:00.000"},
        {5, 4, 2, 2024, "2024-02-29 00:00:00.000"}, // leap day
        {5, 3, 2, 2023, "2023-02-22 00:00:00.000"},
        {1, 7, 3, 2024, "0000-00-00 00:00:00.000"}, // no such weekday
        {1, -1, 3, 2024, "0000-00-00 00:00:00.000"},
        {1, 0, 13, 2024, "0000-00-00 00:00:00.000"}, // no such month
        {0, 0, 3, 2024, "0000-00-00 00:00:00.000"},  // no such n
        {6, 0, 3, 2024, "0000-00-00 00:00:00.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.weekday << " " << c.month << " " << c.year);
        EXPECT_EQ(str(pst_nth_weekday_of_month(c.n, c.weekday, c.month, c.year)), c.expected);
    }
}

TEST(DateTest, DaysInMonthAndLeapYears)
{
    // The arguments are month, then year; the year matters for February. A month outside 1-12 has
    // 0 days.
    EXPECT_EQ(pst_days_in_month(2, 2024), 29);
    EXPECT_EQ(pst_days_in_month(2, 1900), 28);
    EXPECT_EQ(pst_days_in_month(2, 2000), 29);
    EXPECT_EQ(pst_days_in_month(4, 2023), 30);
    EXPECT_EQ(pst_days_in_month(12, 2023), 31);
    EXPECT_EQ(pst_days_in_month(0, 2023), 0);
    EXPECT_EQ(pst_days_in_month(13, 2023), 0);
    for (int y : {1600, 1900, 2000, 2023, 2024, 2100}) {
        SCOPED_TRACE(y);
        // The expected value is worked out from the Gregorian rule: 1900 and 2100 divide by 100
        // but not by 400, so they are common years, while 1600 and 2000 are leap years.
        EXPECT_EQ(pst_is_leap_year(y), (y % 4 == 0 && y % 100 != 0) || y % 400 == 0);
        EXPECT_EQ(pst_leap_year(y), pst_is_leap_year(y));
    }
}

TEST(DateTest, AddSeconds_Table)
{
    // Besides the carries across day, month and year, the first row shows that milliseconds are
    // dropped: 23:59:59.750 plus one second is 00:00:00.000. INT64_MIN has no positive
    // counterpart, so code that negates the step to subtract it would overflow on that row.
    struct Case {
        pst_datetime start;
        int64_t seconds;
        const char *expected;
    } cases[] = {
        {dt(2024, 3, 5, 23, 59, 59, 750), 1, "2024-03-06 00:00:00.000"},
        {dt(2024, 2, 28, 12), 86400, "2024-02-29 12:00:00.000"},
        {dt(2024, 12, 31, 23, 59, 59), 1, "2025-01-01 00:00:00.000"},
        {dt(1970, 1, 1), -1, "1969-12-31 23:59:59.000"},
        {dt(2024, 3, 1), -86400, "2024-02-29 00:00:00.000"},
        // Before 1601 nothing can be represented: the result stops at the start.
        {dt(1601, 1, 1, 0, 0, 5), -10, "1601-01-01 00:00:00.000"},
        {dt(2024, 3, 5), INT64_MIN, "1601-01-01 00:00:00.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.start));
        // The call changes the record it is given and also returns it, so it works on a copy and
        // both results are checked.
        pst_datetime d = c.start;
        pst_datetime r = pst_datetime_add_seconds(&d, c.seconds);
        EXPECT_EQ(str(r), c.expected);
        EXPECT_EQ(str(d), c.expected);
    }
    // A huge step forward does not wrap around to an early date.
    pst_datetime d = dt(2024, 3, 5);
    // INT64_MAX seconds are far more than 64 bits of FILETIME units can hold. The result has to
    // stay near the end of that range, which lies in the year 60056.
    EXPECT_GT(pst_datetime_add_seconds(&d, INT64_MAX).year, 60000);
}

TEST(DateTest, Compare_Table)
{
    // The result is exactly -1, 0 or 1, and milliseconds count as part of the time. With
    // ignore_date set, 08:00 on the 6th sorts before 09:00 on the 5th. With both flags set nothing
    // is left to compare, so two different dates are equal.
    struct Case {
        pst_datetime a, b;
        bool ignore_date, ignore_time;
        int expected;
    } cases[] = {
        {dt(2024, 3, 5, 9), dt(2024, 3, 5, 9), false, false, 0},
        {dt(2024, 3, 6), dt(2024, 3, 5, 23), false, false, 1},
        {dt(2023, 12, 31), dt(2024, 1, 1), false, false, -1},
        {dt(2024, 3, 5, 9, 0, 0, 1), dt(2024, 3, 5, 9), false, false, 1},
        {dt(2024, 3, 6, 8), dt(2024, 3, 5, 9), true, false, -1}, // time only
        {dt(2024, 3, 5, 8), dt(2024, 3, 5, 9), false, true, 0},  // date only
        {dt(2020, 1, 1), dt(2024, 3, 5, 9), true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.a) + " vs " + str(c.b));
        EXPECT_EQ(pst_datetime_compare(c.a, c.b, c.ignore_date, c.ignore_time), c.expected);
    }
}

TEST(DateTest, Rfc822Text_Table)
{
    // The options are bits: 1 adds the weekday, 2 the zone, 4 the time, and 8 pads the day to two
    // digits. So 6 is time and zone, 13 is everything but the zone, and 15 is all four. A month
    // outside 1-12 gives a null pointer, which take shows as "<NULL>".
    struct Case {
        pst_datetime d;
        uint32_t options;
        const char *expected;
    } cases[] = {
        {dt(2024, 3, 5, 9, 7, 2), 0, "5 Mar 2024"},
        {dt(2024, 3, 5, 9, 7, 2), 8, "05 Mar 2024"},
        {dt(2024, 3, 5, 9, 7, 2), 1, "Tue, 5 Mar 2024"},
        {dt(2024, 3, 5, 9, 7, 2), 2, "5 Mar 2024"}, // the zone needs the time
        {dt(2024, 3, 5, 9, 7, 2), 4, "5 Mar 2024 09:07:02"},
        {dt(2024, 3, 5, 9, 7, 2), 6, "5 Mar 2024 09:07:02 +0000"},
        {dt(2024, 3, 5, 9, 7, 2), 15, "Tue, 05 Mar 2024 09:07:02 +0000"},
        {dt(2024, 1, 4, 0, 0, 0), 1, "Thu, 4 Jan 2024"}, // January is "Jan"; Thursday "Thu"
        {dt(2024, 3, 7, 9, 7, 2), 7, "Thu, 7 Mar 2024 09:07:02 +0000"},
        {dt(2024, 12, 31, 23, 59, 59), 13, "Tue, 31 Dec 2024 23:59:59"},
        // Before 1970 (a birthday): the weekday comes from the calendar, not the local clock.
        {dt(1955, 2, 24), 1, "Thu, 24 Feb 1955"},
        {dt(1899, 12, 31), 1, "Sun, 31 Dec 1899"},
        {dt(2024, 0, 5), 6, "<NULL>"},
        {dt(2024, 13, 5), 0, "<NULL>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << str(c.d) << " options " << c.options);
        EXPECT_EQ(take(pst_datetime_rfc822(c.d, c.options)), c.expected);
    }
}

TEST(DateTest, Rfc822Text_DoesNotDependOnTheLocalZone)
{
    const char *old = getenv("TZ");
    // The value is copied because the setenv call below may overwrite or release the text that
    // getenv points to.
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "Pacific/Kiritimati", 1); // UTC+14: a local-time weekday would be a day late
    // tzset makes the C library read the changed TZ; it is called again after the old value is
    // back.
    tzset();
    std::string text = take(pst_datetime_rfc822(dt(2024, 3, 5, 23, 0, 0), 7));
    // The zone is restored before the result is checked, so later tests run with the old setting.
    // A TZ that was not set is removed again, because an empty value is not the same as none.
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(text, "Tue, 5 Mar 2024 23:00:00 +0000");
}

TEST(DateTest, SmallHelpers)
{
    // The text has the day before the month. The number after the dot is the second argument,
    // printed as it is without padding: 45 gives ".45".
    EXPECT_EQ(take(pst_datetime_debug_text(dt(2024, 3, 5, 9, 7, 2), 45)), "05/03/2024 09:07:02.45\n");
    EXPECT_EQ(str(pst_datetime_zero()), "0000-00-00 00:00:00.000");
    EXPECT_EQ(str(pst_datetime_epoch()), "1970-01-01 00:00:00.000");
    pst_systemtime st = pst_systemtime_zero();
    // The size is fixed at 16 bytes, as in the Windows SYSTEMTIME. The loop below reads raw bytes,
    // so it covers the whole structure and not just named fields.
    static_assert(sizeof st == 16);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&st);
    for (size_t i = 0; i < sizeof st; ++i)
        EXPECT_EQ(p[i], 0);
    // 5 ms are 5 * 10000 units on top of a date that is itself 0. The next line shows that a date
    // before 1601 gives 0 and doesn't wrap to a huge unsigned value.
    EXPECT_EQ(pst_datetime_to_filetime(dt(1601, 1, 1), 5), 50000u);
    EXPECT_EQ(pst_datetime_to_filetime(dt(1600, 12, 31), 0), 0u);

    // The ranges run from a to b and from c to d. The flag first lets b == c count as overlap, and
    // second does the same for d == a. The last row has a real gap from 20 to 30, so neither flag
    // makes a difference there.
    struct Case {
        uint64_t a, b, c, d;
        bool first, second, expected;
    } cases[] = {
        {10, 20, 15, 25, false, false, true},
        {10, 20, 20, 25, false, false, false}, // touching ends do not overlap...
        {10, 20, 20, 25, true, false, true},   // ...unless the first end is inclusive
        {10, 20, 0, 10, false, false, false},
        {10, 20, 0, 10, false, true, true},
        {10, 20, 30, 40, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        EXPECT_EQ(pst_ranges_overlap(c.a, c.b, c.c, c.d, c.first, c.second), c.expected);
    }
}

} // namespace
