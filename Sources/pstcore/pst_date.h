// pst_date.h: the core's calendar arithmetic on UTC dates.
//
// PST files store dates as FILETIME (100-nanosecond units since 1601-01-01 00:00:00 UTC), as OLE
// automation dates (days since 1899-12-30 as a double) and as minute counts since 1601. This
// layer turns them into pst_datetime records and back into second counts, computes weekdays and
// the n-th weekday of a month, and writes the date text of RFC 822 headers and mbox lines.
// Pure computation on values, proleptic Gregorian calendar, no time zones, no state.
#pragma once

#include <cstdint>

// A calendar date and time, always UTC. All zero stands for "no date" inside records.
struct pst_datetime {
    uint16_t year;         // e.g. 2024; 0 when no date
    uint8_t month;         // 1-12; 0 when no date
    uint8_t day;           // 1-31
    uint8_t hour;          // 0-23 (24 only from an OLE date in the last second of a day)
    uint8_t minute;        // 0-59
    uint8_t second;        // 0-59
    uint16_t milliseconds; // 0-999
};

// The Windows SYSTEMTIME record as stored in time-zone rules: eight 16-bit fields, 16 bytes.
struct pst_systemtime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// Option bits of pst_datetime_rfc822.
enum : uint32_t {
    PST_RFC822_WEEKDAY = 1, // "Tue, " in front
    PST_RFC822_ZONE = 2,    // " +0000" after the time (only together with PST_RFC822_TIME)
    PST_RFC822_TIME = 4,    // " hh:mm:ss" after the date
    PST_RFC822_PAD_DAY = 8, // day as two digits ("05 Mar 2024")
};

// Conversions into a record. Every input gives a valid date (FILETIME covers 1601 to 60056).
pst_datetime pst_datetime_from_filetime(uint64_t filetime);
// OLE dates before 1900-01-01 (and negative or NaN values) give 1899-12-31 00:00:00.000.
pst_datetime pst_datetime_from_ole(double ole);
pst_datetime pst_datetime_from_minutes_1601(uint32_t minutes);

// Seconds from 00:00:00 of 1 January of epoch_year to the record, milliseconds ignored; signed, so
// a date before the epoch gives a negative count. A month outside 1-12 gives 0.
int64_t pst_datetime_to_seconds_since(pst_datetime d, uint16_t epoch_year);
// Seconds since 1601-01-01; 0 for a month outside 1-12 or a date before 1601.
uint64_t pst_datetime_to_seconds_1601(pst_datetime d);
// Seconds since 1970-01-01 (Unix time), negative before 1970; 0 for a month outside 1-12.
int64_t pst_datetime_to_unix_seconds(pst_datetime d);
// Seconds since 1601 divided by 60. NULL gives 0.
uint64_t pst_datetime_to_minutes_1601(const pst_datetime *d);
// FILETIME of the record, with the given milliseconds; 0 for a month outside 1-12 or before 1601.
uint64_t pst_datetime_to_filetime(pst_datetime d, uint16_t milliseconds);

// 0 (Sunday) to 6 (Saturday); 255 for a month outside 1-12.
uint8_t pst_datetime_day_of_week(pst_datetime d);
// The n-th (1-4, 5 = last) weekday (0 = Sunday) of month in year, at 00:00:00.000; all zero when
// there is no such day (weekday outside 0-6, month outside 1-12). For n 2-4 the result is not
// checked to stay within the month.
pst_datetime pst_nth_weekday_of_month(int n, int weekday, int month, int year);
// 28-31; 0 for a month outside 1-12.
int pst_days_in_month(int month, int year);
// Gregorian rule: divisible by 4 and not by 100, or by 400.
bool pst_is_leap_year(int year);
bool pst_leap_year(int year);

// Adds signed seconds, stores the result in *d and returns it; milliseconds become 0. A result
// before 1601 gives 1601-01-01 00:00:00. NULL d gives an all-zero record.
pst_datetime pst_datetime_add_seconds(pst_datetime *d, int64_t seconds);
// 1 when a is later, -1 when earlier, 0 when equal in the compared fields.
int pst_datetime_compare(pst_datetime a, pst_datetime b, bool ignore_date, bool ignore_time);

// Date text such as "Tue, 5 Mar 2024 09:07:02 +0000" without the comma: option bits above.
// Returns a new string (free with free()), or NULL for a month outside 1-12 or out of memory.
char *pst_datetime_rfc822(pst_datetime d, uint32_t options);
// "dd/mm/yyyy hh:mm:ss.m\n" for trace output; new string (free()), NULL when out of memory.
char *pst_datetime_debug_text(pst_datetime d, uint16_t milliseconds);

pst_datetime pst_datetime_zero(void);     // all zero
pst_systemtime pst_systemtime_zero(void); // 16 zero bytes
pst_datetime pst_datetime_epoch(void);    // 1970-01-01 00:00:00.000

// True when b > c (b >= c with first_inclusive) and d > a (d >= a with second_inclusive).
bool pst_ranges_overlap(uint64_t a, uint64_t b, uint64_t c, uint64_t d, bool first_inclusive,
                        bool second_inclusive);
