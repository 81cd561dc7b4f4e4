// DayArithmetic.cpp: day and week arithmetic on dates through the cached calendars of
// HelperClass (one per zone and thread).
#include "DayArithmetic.h"

#include "HelperClass.h"

#include <unicode/calendar.h>

#include <limits>

namespace helpers
{

namespace
{

// The moment at which the chosen zone's calendar shows the given wall-clock fields.
QDateTime momentIn(bool useUTC, const HelperClass::DateComponents &c)
{
    // The calendar belongs to this thread's cache and still holds the moment of its last use.
    // clear() drops those old fields, so that the result depends on nothing but the fields set
    // below.
    icu::Calendar *cal = HelperClass::gregorianForUTC(useUTC);
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, c.year);
    // ICU counts months from 0, DateComponents from 1.
    cal->set(UCAL_MONTH, c.month - 1);
    cal->set(UCAL_DATE, c.day);
    cal->set(UCAL_HOUR_OF_DAY, c.hour);
    cal->set(UCAL_MINUTE, c.minute);
    cal->set(UCAL_SECOND, c.second);
    cal->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal->getTime(status);
    if (U_FAILURE(status))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

} // namespace

QDateTime dateForFirstDayOfWeekIfWeekStartsOn(const QDateTime &date, int weekStartsOn, bool useUTC)
{
    if (!date.isValid())
        return {};
    // `w` counts from 1 (Sunday) and `s` from 0 (Sunday), so the wanted weekday is s + 1 on the
    // scale of `w`.
    const int w = weekDayUseUTC(date, useUTC);
    const int s = weekStartsOn;
    if (w == s + 1)
        return date;
    // The step is between -1 and -6. With weeks starting on Monday (s = 1), a Wednesday (w = 4)
    // gives 2 - 4 = -2, while a Sunday (w = 1) lies before the wanted weekday and gives 1 - 1 - 6
    // = -6, the Monday of the week that is ending.
    const int days = w > s + 1 ? s + 1 - w : s - w - 6;
    return dateByAddingDays(date, days, useUTC);
}

QDateTime dateByAddingDays(const QDateTime &date, int64_t days, bool useUTC)
{
    if (!date.isValid())
        return {};
    if (days == 0)
        return date;
    // ICU's add() takes a 32-bit amount; a larger count gives an invalid date instead of wrapping
    // to a wrong one.
    if (days > std::numeric_limits<int32_t>::max() || days < std::numeric_limits<int32_t>::min())
        return {};
    icu::Calendar *cal = HelperClass::gregorianForUTC(useUTC);
    UErrorCode status = U_ZERO_ERROR;
    // The cached calendar must be moved to `date` before add(), which works from its current
    // moment. ICU calls do nothing once `status` holds a failure, so the one check below covers
    // all three.
    cal->setTime(UDate(date.toMSecsSinceEpoch()), status);
    cal->add(UCAL_DATE, int32_t(days), status);
    const UDate ms = cal->getTime(status);
    if (U_FAILURE(status))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

uint8_t weekDayUseUTC(const QDateTime &date, bool useUTC)
{
    return HelperClass::weekDayForDate(date, useUTC);
}

QDateTime dateWithTruncatedTimeAsUTC(const QDateTime &date, bool useUTC)
{
    if (!date.isValid())
        return {};
    HelperClass::DateComponents c = HelperClass::dateComponentsFromDate(date, useUTC);
    c.hour = c.minute = c.second = 0;
    return momentIn(useUTC, c);
}

QDateTime dateWithTruncatedTime(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const qint64 s = date.toSecsSinceEpoch();
    // Integer division rounds towards zero, which is the wrong way before 1970. One second before
    // 1970, s = -1 gives day 0 with remainder -1, so the day is lowered to -1 and the result is
    // -86400, the start of 31 December 1969.
    qint64 day = s / 86400;
    if (s % 86400 < 0)
        --day;
    return QDateTime::fromSecsSinceEpoch(day * 86400, Qt::UTC);
}

// The fields stay the same and the moment changes. With a display zone two hours ahead of UTC,
// 10:00 UTC shows as 12:00 there, so `toUTC` gives 12:00 UTC; without it the result is the moment
// when that zone shows 10:00, which is 08:00 UTC.
QDateTime dateByChangingTimezoneComponentToUTC(const QDateTime &date, bool toUTC)
{
    if (!date.isValid())
        return {};
    // Read the fields in one zone and make a moment from them in the other.
    const HelperClass::DateComponents c = HelperClass::dateComponentsFromDate(date, !toUTC);
    return momentIn(toUTC, c);
}

bool onSameDay(const QDateTime &date, const QDateTime &other, bool useUTC)
{
    if (!date.isValid() || !other.isValid())
        return false;
    // Both dates are broken down in the same zone before comparing. In a zone two hours ahead of
    // UTC, 21:30 and 22:30 UTC of one day show as 23:30 and 00:30, so they are different days
    // there and the same day in UTC.
    const HelperClass::DateComponents a = HelperClass::dateComponentsFromDate(date, useUTC);
    const HelperClass::DateComponents b = HelperClass::dateComponentsFromDate(other, useUTC);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace helpers
