// DayArithmetic.h: day and week arithmetic on dates (QDateTime in UTC; invalid means "no date").
//
// Each function with a useUTC flag works in UTC when it is set and otherwise in the display zone
// of the preferences (HelperClass::displayTimeZone). Days are calendar days of that zone: a day
// across a daylight-saving change runs from one midnight to the next, whether that takes 23, 24
// or 25 hours, and the wall-clock time of day is kept. Safe to call from any thread.
#pragma once

#include <QDateTime>

#include <cstdint>

namespace helpers
{

// `date` moved back to the nearest day (itself included) whose weekday in the chosen zone is
// `weekStartsOn` (0 Sunday ... 6 Saturday), keeping the wall-clock time; invalid for invalid.
QDateTime dateForFirstDayOfWeekIfWeekStartsOn(const QDateTime &date, int weekStartsOn, bool useUTC);

// `date` plus `days` calendar days of the chosen zone (negative goes back), keeping the
// wall-clock time; a time that the target day skips moves forward by the gap. Invalid for invalid.
QDateTime dateByAddingDays(const QDateTime &date, int64_t days, bool useUTC = false);

// Weekday of `date` in the chosen zone: 1 Sunday ... 7 Saturday; 0 for an invalid date.
uint8_t weekDayUseUTC(const QDateTime &date, bool useUTC);

// The start (00:00:00 wall-clock time) of the day of `date` in the chosen zone.
QDateTime dateWithTruncatedTimeAsUTC(const QDateTime &date, bool useUTC);

// The start of the UTC day of `date` (seconds since 1970 rounded down to a multiple of 86400;
// days before 1970 round towards the past too).
QDateTime dateWithTruncatedTime(const QDateTime &date);

// With `toUTC`, the wall-clock time of `date` in the display zone read as a UTC time; without it,
// the UTC wall-clock time of `date` read as a display-zone time.
QDateTime dateByChangingTimezoneComponentToUTC(const QDateTime &date, bool toUTC);

// True when both dates fall on the same calendar day (year, month, day) in the chosen zone;
// false when either is invalid.
bool onSameDay(const QDateTime &date, const QDateTime &other, bool useUTC);

} // namespace helpers
