// HelperClass+Dates.cpp: Outlook dates and the core's pst_datetime to and from dates in UTC or in
// the display zone, per-thread caches of ICU calendars and formatters, day and week arithmetic,
// comparisons, ranges and the text forms of durations and system times.
//
// ICU calendars and formatters must not be shared between threads, so each thread keeps caches
// of its own (thread_local); nothing here needs a lock. A cache is searched from its oldest entry
// and grows on a miss; entries are never changed, so a changed display zone leads to new entries.
// Formats are ICU patterns ("dd-MMM-yyyy HH:mm:ss z"), not QDateTime ones.
#include "HelperClass.h"

#include "DayArithmetic.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"

#include "pst_appointment.h"

#include <QRegularExpression>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <vector>

namespace
{

icu::UnicodeString toUnicode(const QString &s)
{
    // This ICU constructor copies the characters, so the result stays valid after `s` is gone.
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(s.utf16()), int32_t(s.size()));
}

QString toQString(const icu::UnicodeString &s)
{
    // ICU's buffer need not end in a zero, so the length is passed along; QString makes its own
    // copy.
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

icu::DateFormat::EStyle icuStyle(HelperClass::DateStyle style)
{
    switch (style) {
    case HelperClass::DateStyle::Short:
        return icu::DateFormat::kShort;
    case HelperClass::DateStyle::Medium:
        return icu::DateFormat::kMedium;
    case HelperClass::DateStyle::Long:
        return icu::DateFormat::kLong;
    case HelperClass::DateStyle::Full:
        return icu::DateFormat::kFull;
    case HelperClass::DateStyle::None:
        break;
    }
    // kNone tells ICU to leave that half out, as in a date without a time.
    return icu::DateFormat::kNone;
}

// Part of the cache's key and its value in one: `zone` is what a lookup compares, and `calendar`
// was built for it.
struct CalendarEntry {
    TimeZonePtr zone;
    // Held by pointer so that the calendar keeps its address when the vector grows; callers hold
    // raw pointers to it.
    std::unique_ptr<icu::Calendar> calendar;
};
// Both styles and the zone form the key; a formatter is reused when all three match.
struct StyleFormatterEntry {
    HelperClass::DateStyle dateStyle;
    HelperClass::DateStyle timeStyle;
    TimeZonePtr zone;
    std::unique_ptr<icu::DateFormat> formatter;
};
// The pattern text is compared exactly, so two spellings of the same layout get two formatters.
struct PatternFormatterEntry {
    QString pattern;
    TimeZonePtr zone;
    std::unique_ptr<icu::DateFormat> formatter;
};

// The caches of one thread; freed when the thread ends.
struct ThreadCaches {
    std::vector<CalendarEntry> calendars;
    std::vector<StyleFormatterEntry> styleFormatters;
    std::vector<PatternFormatterEntry> patternFormatters;
    std::unique_ptr<icu::Calendar> plainCalendar;
};
thread_local ThreadCaches tCaches;

// A Gregorian calendar with every setting at its default except the zone. Never null: ICU's only
// failure here is memory exhaustion, which ends the program anyway.
std::unique_ptr<icu::Calendar> makeGregorian(const icu::TimeZone &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status))
        cal = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    return cal;
}

UDate toUDate(const QDateTime &date)
{
    return UDate(date.toMSecsSinceEpoch());
}

QDateTime fromUDate(UDate ms)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

// Reads the broken-down fields of `ms` from `cal` (which it moves to that moment).
HelperClass::DateComponents componentsAt(icu::Calendar *cal, UDate ms)
{
    // ICU getters do nothing once `status` holds a failure, so one check after the last read is
    // enough and no half-filled result gets out.
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(ms, status);
    HelperClass::DateComponents c;
    // The extended year runs on through zero and below, where the plain year field would need an
    // era beside it.
    c.year = cal->get(UCAL_EXTENDED_YEAR, status);
    // ICU months run from 0 to 11. After the shift, a successful read can't give month 0, which
    // outlookDateFromDate uses to recognise a failed one.
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status))
        return {};
    return c;
}

// The moment at which `cal` shows the given wall-clock fields. Out-of-range fields are
// normalised by the calendar (month 13 is January of the next year).
QDateTime momentOf(icu::Calendar *cal, int year, int month, int day, int hour, int minute, int second)
{
    // The calendar comes from the cache with the fields of its last use; without clear() a
    // left-over weekday or millisecond could take part in the result.
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month - 1);
    cal->set(UCAL_DATE, day);
    cal->set(UCAL_HOUR_OF_DAY, hour);
    cal->set(UCAL_MINUTE, minute);
    cal->set(UCAL_SECOND, second);
    cal->set(UCAL_MILLISECOND, 0);
    // Setting fields computes nothing yet; getTime() resolves them to a moment and is where a
    // failure would show.
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal->getTime(status);
    if (U_FAILURE(status))
        return {};
    return fromUDate(ms);
}

// The localized format `key` of the default table filled with `values`.
QString durationText(const char *key, std::initializer_list<uint64_t> values)
{
    QVariantList args;
    // Each value is widened to qulonglong, a type that QVariant and the formatter know on each
    // platform, whatever uint64_t is there.
    for (uint64_t v : values)
        args.append(QVariant::fromValue<qulonglong>(v));
    return platform::format(platform::localizedString(QString::fromLatin1(key)), args);
}

} // namespace

// ---- Zones -------------------------------------------------------------------------------------

TimeZonePtr HelperClass::displayTimeZone(bool useUTC)
{
    // UTC is answered without touching the shared preferences; the display zone is asked for at
    // each call, so a changed preference takes effect at the next conversion.
    if (useUTC)
        return PSTPreferencesController::utcTZ();
    return PSTPreferencesController::sharedController()->selectedTimeZone();
}

// ---- Conversions between pst_datetime and dates ------------------------------------------------

QDateTime HelperClass::dateFromOutlookDate(const pst_datetime *date, bool storedAsUTC)
{
    if (!date)
        return {};
    // Fields stored as UTC are converted by the core; the others are read as wall-clock time in
    // the display zone. With a zone two hours ahead, a stored 10:00 means 10:00 UTC in the first
    // case and 08:00 UTC in the second.
    if (storedAsUTC)
        return QDateTime::fromSecsSinceEpoch(pst_datetime_to_unix_seconds(*date), Qt::UTC);
    return dateFromOutlookDateStoredWithTimezone(date, displayTimeZone(false));
}

QDateTime HelperClass::dateFromOutlookDateStoredWithTimezone(const pst_datetime *date,
                                                             const TimeZonePtr &zone)
{
    // A null zone gives an invalid date here, although gregorianForTZ would accept it and use the
    // default zone.
    if (!date || !zone)
        return {};
    return momentOf(gregorianForTZ(zone), date->year, date->month, date->day, date->hour, date->minute,
                    date->second);
}

// The all-zero value doubles as "no date": it comes back for an invalid date, for a failed
// calendar read and for a year that the 16-bit field can't hold. Fractions of a second are
// dropped.
pst_datetime HelperClass::outlookDateFromDate(const QDateTime &date, bool useUTC)
{
    pst_datetime out = pst_datetime_zero();
    if (!date.isValid())
        return out;
    const DateComponents c = componentsAt(gregorianForUTC(useUTC), toUDate(date));
    // Checked before the casts below, which would otherwise wrap a negative or too large year into
    // a plausible one.
    if (c.month == 0 || c.year < 0 || c.year > 0xffff)
        return out;
    out.year = uint16_t(c.year);
    out.month = uint8_t(c.month);
    out.day = uint8_t(c.day);
    out.hour = uint8_t(c.hour);
    out.minute = uint8_t(c.minute);
    out.second = uint8_t(c.second);
    out.milliseconds = 0;
    return out;
}

// Both branches read the fields as UTC and differ in strictness. With `withTimeZone` the calendar
// normalises odd fields, so 30 February 2023 becomes 2 March; without it the same fields give an
// invalid date, as does the all-zero value with its month 0.
QDateTime HelperClass::app_dateFrom_pst_datetime(const pst_datetime *date, bool withTimeZone)
{
    if (!date)
        return {};
    if (withTimeZone) {
        return momentOf(gregorianForUTC(true), date->year, date->month, date->day, date->hour, date->minute,
                        date->second);
    }
    // What "%04i-%02i-%02i %02i:%02i:%02i +0000" read back by dateWithString gives, without the
    // text: a folder of many messages converts a date per row.
    if (date->year > 9999 || date->month > 99 || date->day > 99 || date->hour > 99 || date->minute > 99 ||
        date->second > 99)
        return {};
    // QDate and QTime check the real ranges, such as the length of the month; the test above rules
    // out values that would not fit the fixed-width text form.
    const QDate day(date->year, date->month, date->day);
    const QTime time(date->hour, date->minute, date->second);
    if (!day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time, Qt::UTC);
}

// Accepts one fixed layout with a numeric offset and nothing before or after it. The result is in
// UTC: "2024-05-01 10:00:00 +0200" gives 08:00 UTC.
QDateTime HelperClass::dateWithString(const QString &text)
{
    // Compiled once, on the first call; C++ makes that initialisation thread-safe, and matching
    // does not change the expression.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    const int offsetHours = m.captured(8).toInt();
    const int offsetMinutes = m.captured(9).toInt();
    // The expression checks digits, not ranges, so month 13, hour 25 or an offset of +2460 is
    // turned down here.
    if (!day.isValid() || !time.isValid() || offsetHours > 23 || offsetMinutes > 59)
        return {};
    // The sign applies to hours and minutes together: "-0330" is -(3 * 3600 + 30 * 60) = -12600
    // seconds.
    const int offset = (m.captured(7) == u"-" ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    return QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
}

// Rewrites the fields in place, from display-zone time to UTC: with a zone two hours ahead, 10:00
// becomes 08:00 and 01:00 moves to 23:00 of the day before. The value doesn't record which form it
// is in, so a second call would shift it again. The milliseconds become 0.
void HelperClass::convertOutlookDateToUTC(pst_datetime *date)
{
    if (!date)
        return;
    const QDateTime moment = dateFromOutlookDate(date, false);
    *date = outlookDateFromDate(moment, true);
}

// The reverse of convertOutlookDateToUTC, with the same rule of one call per value. Around the end
// of daylight-saving time the round trip need not restore the value, because two UTC times can
// show the same wall-clock time.
void HelperClass::convertOutlookDateToLocalTZ(pst_datetime *date)
{
    if (!date)
        return;
    const QDateTime moment = dateFromOutlookDate(date, true);
    *date = outlookDateFromDate(moment, false);
}

// ---- Calendars and components ------------------------------------------------------------------

icu::Calendar *HelperClass::gregorianForTZ(const TimeZonePtr &zone)
{
    // The default zone stands in for null before the search, so such a call shares the entry of
    // that zone.
    const TimeZonePtr z = zone ? zone : DefaultTimeZone::get();
    // A plain search is enough as long as a thread meets few zones. Zones are matched by
    // identifier, so a new object for the same zone finds the old calendar.
    for (const CalendarEntry &e : tCaches.calendars) {
        if (DefaultTimeZone::sameZone(e.zone, z))
            return e.calendar.get();
    }
    tCaches.calendars.push_back({z, makeGregorian(*z)});
    // The calendar stays owned by the cache and must not be deleted or passed to another thread. A
    // later call for the same zone returns the same object and may move it, so results have to be
    // read before other date functions are called.
    return tCaches.calendars.back().calendar.get();
}

icu::Calendar *HelperClass::gregorianForUTC(bool useUTC)
{
    return gregorianForTZ(displayTimeZone(useUTC));
}

icu::Calendar *HelperClass::gregorian()
{
    // Kept apart from the zone cache, so code that moves this calendar does not disturb the one
    // used by the conversions.
    if (!tCaches.plainCalendar)
        tCaches.plainCalendar = makeGregorian(*DefaultTimeZone::get());
    return tCaches.plainCalendar.get();
}

HelperClass::DateComponents HelperClass::dateComponentsFromDate(const QDateTime &date, bool useUTC)
{
    if (!date.isValid())
        return {};
    return componentsAt(gregorianForUTC(useUTC), toUDate(date));
}

uint8_t HelperClass::weekDayForDate(const QDateTime &date, bool useUTC)
{
    // ICU's numbering is passed on: 1 for Sunday to 7 for Saturday.
    return uint8_t(dateComponentsFromDate(date, useUTC).weekday);
}

// ---- Formatting --------------------------------------------------------------------------------

icu::DateFormat *HelperClass::dateFormatterWithDateStyle(DateStyle dateStyle, DateStyle timeStyle,
                                                         bool useUTCTimezone)
{
    return dateFormatterWithDateStyle(dateStyle, timeStyle, displayTimeZone(useUTCTimezone));
}

// Null zones are refused instead of being replaced by a default, so formatDate with a null zone
// gives empty text. The formatter returned belongs to this thread's cache: callers must not delete
// it, and a changed setting would show in each later use of the same styles and zone.
icu::DateFormat *HelperClass::dateFormatterWithDateStyle(DateStyle dateStyle, DateStyle timeStyle,
                                                         const TimeZonePtr &zone)
{
    if (!zone)
        return nullptr;
    for (const StyleFormatterEntry &e : tCaches.styleFormatters) {
        if (e.dateStyle == dateStyle && e.timeStyle == timeStyle && DefaultTimeZone::sameZone(e.zone, zone))
            return e.formatter.get();
    }
    std::unique_ptr<icu::DateFormat> f;
    if (dateStyle == DateStyle::None && timeStyle == DateStyle::None) {
        // Both styles none format to empty text.
        UErrorCode status = U_ZERO_ERROR;
        f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icu::Locale::getDefault(), status);
    } else {
        // ICU can return null here. Nothing is then cached, so the next call tries again.
        f.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle),
                                                        icu::Locale::getDefault()));
    }
    if (!f)
        return nullptr;
    // ICU copies the zone into the formatter; the shared pointer stored in the entry serves the
    // lookup.
    f->setTimeZone(*zone);
    tCaches.styleFormatters.push_back({dateStyle, timeStyle, zone, std::move(f)});
    return tCaches.styleFormatters.back().formatter.get();
}

// Follows the same search-then-add scheme as the style version, with the pattern as key. Code that
// builds patterns with changing text in them would add an entry for each one, since entries are
// not removed before the thread ends.
icu::DateFormat *HelperClass::dateFormatterWithString(const QString &dateFormatString, bool useUTCTimezone)
{
    const TimeZonePtr zone = displayTimeZone(useUTCTimezone);
    for (const PatternFormatterEntry &e : tCaches.patternFormatters) {
        if (e.pattern == dateFormatString && DefaultTimeZone::sameZone(e.zone, zone))
            return e.formatter.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(toUnicode(dateFormatString), icu::Locale::getDefault(),
                                                     status);
    // A failed formatter is not cached, so a bad pattern is parsed again at each call.
    if (U_FAILURE(status))
        return nullptr; // a malformed pattern
    f->setTimeZone(*zone);
    tCaches.patternFormatters.push_back({dateFormatString, zone, std::move(f)});
    return tCaches.patternFormatters.back().formatter.get();
}

QString HelperClass::formatDate(const QDateTime &date, DateStyle dateStyle, DateStyle timeStyle,
                                bool useUTCTimezone)
{
    if (!date.isValid())
        return {};
    icu::DateFormat *f = dateFormatterWithDateStyle(dateStyle, timeStyle, useUTCTimezone);
    if (!f)
        return {};
    icu::UnicodeString out;
    // format() appends to its target, which is why each call starts with a fresh string.
    f->format(toUDate(date), out);
    return toQString(out);
}

// For callers that need a zone other than UTC or the display zone, such as one stored with an
// item; no preference is read on this path.
QString HelperClass::formatDate(const QDateTime &date, DateStyle dateStyle, DateStyle timeStyle,
                                const TimeZonePtr &zone)
{
    if (!date.isValid())
        return {};
    icu::DateFormat *f = dateFormatterWithDateStyle(dateStyle, timeStyle, zone);
    if (!f)
        return {};
    icu::UnicodeString out;
    f->format(toUDate(date), out);
    return toQString(out);
}

QString HelperClass::formatDate(const QDateTime &date, const QString &dateFormatString, bool useUTCTimezone)
{
    if (!date.isValid())
        return {};
    // Null for a pattern ICU can't parse, which the caller sees as empty text.
    icu::DateFormat *f = dateFormatterWithString(dateFormatString, useUTCTimezone);
    if (!f)
        return {};
    icu::UnicodeString out;
    f->format(toUDate(date), out);
    return toQString(out);
}

// Rounds to the nearest UTC midnight, so that a day stored as local midnight is recovered without
// knowing the zone. Midnight in a zone two hours ahead is 22:00 UTC of the day before; adding
// 11:59:59 gives 09:59:59 on the intended day. Five hours behind, it is 05:00 UTC and becomes
// 16:59:59 of the same day.
QDate HelperClass::dayOfStoredDate(const QDateTime &stored)
{
    if (!stored.isValid())
        return {};
    // Exactly between two midnights (noon UTC) takes the earlier day.
    return stored.toUTC().addSecs(12 * 3600 - 1).date();
}

// Suits a day that has no time, such as the result of dayOfStoredDate. Both the midnight and the
// formatter use UTC; formatting in a zone behind UTC would name the day before.
QString HelperClass::formatDay(const QDate &day, DateStyle dateStyle)
{
    if (!day.isValid() || dateStyle == DateStyle::None)
        return {};
    // The day's UTC midnight, formatted in UTC, names the day itself.
    return formatDate(QDateTime(day, QTime(0, 0), Qt::UTC), dateStyle, DateStyle::None, true);
}

// Uses the program's default zone rather than the useUTC choice of the other functions, and builds
// its formatter for each call instead of going through the cache.
QString HelperClass::standardDateString(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    // The pattern is itself looked up as a localised text, so a translation can reorder the
    // fields; one that ICU can't parse gives empty text.
    const QString pattern = platform::localizedString(QStringLiteral("dd-MMM-yyyy HH:mm:ss z"));
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(toUnicode(pattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return {};
    f.setTimeZone(*DefaultTimeZone::get());
    icu::UnicodeString out;
    f.format(toUDate(date), out);
    return toQString(out);
}

// ---- Day and week arithmetic -------------------------------------------------------------------

QDateTime HelperClass::dateForFirstDayOfWeekForDate(const QDateTime &date, int whenWeekStartsOn, bool useUTC)
{
    return helpers::dateForFirstDayOfWeekIfWeekStartsOn(date, whenWeekStartsOn, useUTC);
}

// ---- pst_datetime arithmetic and comparison ----------------------------------------------------

pst_datetime HelperClass::outlookDate(const pst_datetime *date, int32_t withAddedSeconds)
{
    // A null date gives the all-zero value, not the start of 1601.
    if (!date)
        return pst_datetime_zero();
    // The sum is made in signed 64-bit arithmetic: a negative number of seconds may take it below
    // zero, which an unsigned sum would turn into a huge value.
    const int64_t seconds = int64_t(pst_datetime_to_seconds_1601(*date)) + withAddedSeconds;
    // Before 1601 there is no FILETIME: the earliest one stands in.
    const uint64_t filetime = seconds <= 0 ? 0 : uint64_t(seconds) * 10000000ULL;
    // A FILETIME counts steps of 100 nanoseconds, hence the ten million per second. Since whole
    // seconds go in, the result carries no milliseconds from `date`.
    return pst_datetime_from_filetime(filetime);
}

// Positive when `a` is the later one. Both counts start at 1601, so the base cancels out.
int64_t HelperClass::outlookSecondDifferenceBetween(pst_datetime a, pst_datetime b)
{
    return pst_datetime_to_seconds_since(a, 1601) - pst_datetime_to_seconds_since(b, 1601);
}

// Null counts as the all-zero date, so two nulls are equal. The core's result is reduced to -1, 0
// or 1, and callers may compare it with those exact values.
int HelperClass::comparePstDate(const pst_datetime *a, const pst_datetime *b, bool ignoreDate,
                                bool ignoreTime)
{
    const pst_datetime zero = pst_datetime_zero();
    const int r = pst_datetime_compare(a ? *a : zero, b ? *b : zero, ignoreDate, ignoreTime);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int HelperClass::comparePstDate(const pst_datetime *a, const pst_datetime *b)
{
    return comparePstDate(a, b, false, false);
}

// Ignores the time, so two moments of the same stored day are equal; the fields are compared as
// they stand, without a zone.
int HelperClass::comparePstDay(const pst_datetime *a, const pst_datetime *b)
{
    return comparePstDate(a, b, false, true);
}

// Ignores the date, which allows comparing the time of day of items on different days.
int HelperClass::comparePstTime(const pst_datetime *a, const pst_datetime *b)
{
    return comparePstDate(a, b, true, false);
}

// ---- Text forms --------------------------------------------------------------------------------

QString HelperClass::stringFromDuration(int64_t minutes)
{
    // A negative duration is written as its magnitude after a minus sign.
    const bool negative = minutes < 0;
    // Negating in unsigned arithmetic works for the smallest int64_t too, whose magnitude does not
    // fit the signed type.
    const uint64_t n = negative ? uint64_t(0) - uint64_t(minutes) : uint64_t(minutes);
    QString text;
    // Zero minutes take this branch and give "0 m", so the text is not empty for a zero duration.
    if (n < 60) {
        text = durationText("%u m", {n});
    } else {
        // Units that are zero are left out at the end but not in the middle: 1500 minutes are 1 d
        // 1 h, 2880 are 2 d, while 1445 become 1 d 0 h 5 m, since dropping the hours there would
        // leave a gap.
        const uint64_t d = n / 1440, h = (n % 1440) / 60, m = n % 60;
        if (d != 0 && m != 0)
            text = durationText("%u d %u h %u m", {d, h, m});
        else if (d != 0 && h != 0)
            text = durationText("%u d %u h", {d, h});
        else if (d != 0)
            text = durationText("%u d", {d});
        else if (m != 0)
            text = durationText("%u h %u m", {h, m});
        else
            text = durationText("%u h", {h});
    }
    // The sign is put before the whole text and applies to all its units: -90 gives "-1 h 30 m".
    return negative ? u'-' + text : text;
}

QString HelperClass::stringFromOutlookDate(pst_datetime date)
{
    // A fixed layout that depends on neither locale nor translations, with the fields printed as
    // stored and no zone applied. The milliseconds are not padded.
    return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d.%d", date.day, date.month, date.year, date.hour,
                             date.minute, date.second, date.milliseconds);
}

QString HelperClass::stringFromMinutesSince1601(uint32_t minutes)
{
    return stringFromOutlookDate(pst_datetime_from_minutes_1601(minutes));
}

QString HelperClass::stringFromMS_SYSTEMTIME(const pst_systemtime *time)
{
    if (!time)
        return {};
    return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d.%d (Weekday=%d)", time->wDay, time->wMonth,
                             time->wYear, time->wHour, time->wMinute, time->wSecond, time->wMilliseconds,
                             time->wDayOfWeek);
}

QString HelperClass::stringFromMS_timezoneStruct(const pst_timezone_struct *timezone)
{
    // A missing structure gives a fixed English sentence, unlike a missing system time, which
    // gives empty text.
    if (!timezone)
        return QStringLiteral("timezone not specified");
    // The biases are filled in before the date parts are appended, so each placeholder number
    // belongs to its own piece. The text ends in a comma and a space.
    return QStringLiteral("lBias = %1, lStandardBias = %2, lDaylightBias = %3, ")
               .arg(timezone->lBias)
               .arg(timezone->lStandardBias)
               .arg(timezone->lDaylightBias) +
           QStringLiteral("stStandardDate = %1, ").arg(stringFromMS_SYSTEMTIME(&timezone->stStandardDate)) +
           QStringLiteral("stDaylightDate = %1, ").arg(stringFromMS_SYSTEMTIME(&timezone->stDaylightDate));
}

// ---- Recurrence wording ------------------------------------------------------------------------

namespace
{

// Passing the table name here keeps all recurrence wording in one table; the keys are the English
// texts.
QString calendarText(const QString &key)
{
    return platform::localizedString(key, QStringLiteral("Calendar"));
}

// `names` joined as "a", "a and b", "a, b and c" with the formats of the "Calendar" table.
QString joinNames(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    QString out = platform::format(calendarText(QStringLiteral("%@")), {names.first()});
    for (qsizetype i = 1; i < names.size(); ++i) {
        // The last name gets " and ", those in between get ", ". With three names, i = 1 adds ",
        // b" and i = 2 adds " and c". The leading space and comma belong to the keys, so trimming
        // them would miss the translations.
        const QString fmt = i + 1 == names.size() ? QStringLiteral(" and %@") : QStringLiteral(", %@");
        out += platform::format(calendarText(fmt), {names.at(i)});
    }
    return out;
}

} // namespace

// Turns a day mask into the weekday numbers used by the wording functions, in ascending order: bit
// 0 becomes 1 (Sunday) and bit 6 becomes 7 (Saturday). The mask 0x3E has bits 1 to 5 set and gives
// 2 to 6, Monday to Friday. Higher bits are ignored.
QList<int> HelperClass::app_weekDaysFromPattern(uint32_t dayMask)
{
    QList<int> out;
    for (int bit = 0; bit < 7; ++bit) {
        if (dayMask & (1u << bit))
            out.append(bit + 1);
    }
    return out;
}

// Takes the lowest day that is set; a mask without one gives 1, so the result can be used as a
// weekday number in any case.
int HelperClass::app_weekDayFromPattern(uint32_t dayMask)
{
    for (int bit = 0; bit < 7; ++bit) {
        if (dayMask & (1u << bit))
            return bit + 1;
    }
    return 1;
}

// Week 5 stands for the last one of the month and becomes -1, the value app_nthWeekDayFrom words
// as "last". Other numbers pass through unchecked.
int HelperClass::app_monthWeekFromPattern(int weekNumber)
{
    return weekNumber == 5 ? -1 : weekNumber;
}

// Wraps the day in a list to fit app_daysFromArray, which also drops numbers outside 1 to 31.
QList<int> HelperClass::app_daysFromPattern(int dayOfMonth)
{
    return {dayOfMonth};
}

QString HelperClass::app_recurrenceType(int frequency)
{
    static const char *const kTypes[] = {"daily", "weekly", "monthly", "yearly"};
    // The range check guards the array access below; 0 is daily and 3 is yearly.
    if (frequency < 0 || frequency > 3)
        return QStringLiteral("");
    return calendarText(QString::fromLatin1(kTypes[frequency]));
}

QString HelperClass::app_dayFromNumber(int day)
{
    if (day < 1 || day > 31)
        return {};
    // The days whose English ending is not "th" are listed one by one. 11, 12 and 13 take the
    // general form on purpose, so a rule based on the last digit would be wrong.
    switch (day) {
    case 1:
        return calendarText(QStringLiteral("1st"));
    case 2:
        return calendarText(QStringLiteral("2nd"));
    case 3:
        return calendarText(QStringLiteral("3rd"));
    case 21:
        return calendarText(QStringLiteral("21st"));
    case 22:
        return calendarText(QStringLiteral("22nd"));
    case 23:
        return calendarText(QStringLiteral("23rd"));
    case 31:
        return calendarText(QStringLiteral("31st"));
    default:
        return platform::format(calendarText(QStringLiteral("%ith")), {day});
    }
}

QString HelperClass::app_monthFromNumber(int month)
{
    static const char *const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    if (month < 1 || month > 12)
        return {};
    // The number counts from 1, the array from 0.
    return calendarText(QString::fromLatin1(kMonths[month - 1]));
}

QString HelperClass::app_weekdayFromNumber(int weekday)
{
    static const char *const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    // Numbers outside the week give a null string, which the list functions use as the sign to
    // skip an entry.
    if (weekday < 1 || weekday > 7)
        return {};
    return calendarText(QString::fromLatin1(kDays[weekday - 1]));
}

QString HelperClass::app_makeDayPlural(int weekday)
{
    const QString name = app_weekdayFromNumber(weekday);
    if (name.isEmpty())
        return QStringLiteral("");
    // The test looks at the translated name, so a language whose weekday names already end in "s"
    // doesn't get a second one.
    if (name.endsWith(u's'))
        return name;
    return platform::format(calendarText(QStringLiteral("%@s")), {name});
}

bool HelperClass::app_isWeekDay(int weekday, const QList<int> &inArray)
{
    return inArray.contains(weekday);
}

QString HelperClass::app_weekDaysFromArray(const QList<int> &weekdays)
{
    if (weekdays.isEmpty())
        return {};
    // Size and membership together mean exactly these two days in either order; a repeated day
    // would fail one of the membership tests.
    if (weekdays.size() == 2 && app_isWeekDay(7, weekdays) && app_isWeekDay(1, weekdays))
        return calendarText(QStringLiteral("the weekend"));
    // Monday to Friday, numbers 2 to 6. With five entries and five different days found, there is
    // no room for another day.
    if (weekdays.size() == 5 && app_isWeekDay(2, weekdays) && app_isWeekDay(3, weekdays) &&
        app_isWeekDay(4, weekdays) && app_isWeekDay(5, weekdays) && app_isWeekDay(6, weekdays))
        return calendarText(QStringLiteral("weekdays"));
    QStringList names;
    for (int d : weekdays) {
        // Names are plural because the days repeat: 3 and 5 give "Tuesdays and Thursdays". Numbers
        // outside 1 to 7 are dropped, so the joined text has no gaps.
        const QString name = app_makeDayPlural(d);
        if (!name.isEmpty())
            names.append(name);
    }
    return joinNames(names);
}

QString HelperClass::app_monthsFromArray(const QList<int> &months)
{
    QStringList names;
    for (int m : months) {
        const QString name = app_monthFromNumber(m);
        // Filtering before joining matters: joinNames places " and " by the number of names, so an
        // empty one would leave a stray separator.
        if (!name.isEmpty())
            names.append(name);
    }
    return joinNames(names);
}

// The names follow the order of `days`, and repeated numbers are repeated in the text: 1, 15 and
// 31 give "1st, 15th and 31st".
QString HelperClass::app_daysFromArray(const QList<int> &days)
{
    QStringList names;
    for (int d : days) {
        const QString name = app_dayFromNumber(d);
        if (!name.isEmpty())
            names.append(name);
    }
    return joinNames(names);
}

QString HelperClass::app_nthWeekDayFrom(NthWeekDay nth)
{
    const QString day = app_weekdayFromNumber(nth.weekday);
    if (day.isEmpty())
        return {};
    static const char *const kOrdinals[] = {"first %@", "second %@", "third %@", "fourth %@"};
    // Tested before the range check, which would reject -1. A raw week number of 5 is rejected
    // there, so it has to go through app_monthWeekFromPattern first.
    if (nth.weekNumber == -1)
        return platform::format(calendarText(QStringLiteral("last %@")), {day});
    if (nth.weekNumber < 1 || nth.weekNumber > 4)
        return {};
    // The whole phrase is one key per ordinal, which lets a translation place the day where its
    // grammar wants it. Weekday 3 in week 2 gives "second Tuesday".
    return platform::format(calendarText(QString::fromLatin1(kOrdinals[nth.weekNumber - 1])), {day});
}

// Pairs that have no wording, such as week 0, are left out; when none remains, the result is
// empty.
QString HelperClass::app_nthWeekDayFromArray(const QList<NthWeekDay> &nths)
{
    QStringList names;
    for (const NthWeekDay &n : nths) {
        const QString name = app_nthWeekDayFrom(n);
        if (!name.isEmpty())
            names.append(name);
    }
    return joinNames(names);
}

QDateTime HelperClass::app_makeDateFromDay(const QDateTime &day, const QDateTime &time)
{
    if (!day.isValid() || !time.isValid())
        return {};
    // The date part of the first and the time part of the second, both in UTC.
    const QString text = day.toUTC().toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
                         time.toUTC().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" +0000");
    // Reading the text back checks the fields once more and drops fractions of a second. A day of
    // 5 March 2024 22:00 UTC with a time of 09:30 UTC on some other day gives 5 March 2024 09:30
    // UTC.
    return dateWithString(text);
}

// Collects the occurrences that are gone for good. A date that is also among the modified ones
// still takes place in changed form, so it is left out. For deleted minutes 100 and 200 with 200
// modified, the result is just 1601-01-01 01:40 UTC.
QList<QDateTime> HelperClass::app_deletedInstancesFromRecurrence(const pst_recurrence_handler *recurrence)
{
    QList<QDateTime> out;
    if (!recurrence || !recurrence->deleted_dates)
        return out;
    for (uint32_t i = 0; i < recurrence->deleted_count; ++i) {
        const uint32_t minutes = recurrence->deleted_dates[i];
        bool modified = false;
        // A null list counts as "nothing modified", whatever its count says, and the search stops
        // at the first match. Entries match when their minute values are equal, so both lists must
        // use the same base.
        for (uint32_t j = 0; recurrence->modified_dates && j < recurrence->modified_count && !modified; ++j)
            modified = recurrence->modified_dates[j] == minutes;
        if (modified)
            continue;
        const pst_datetime d = pst_datetime_from_minutes_1601(minutes);
        // The minutes are taken as UTC, so the dates returned do not depend on the display zone.
        out.append(dateFromOutlookDate(&d, true));
    }
    return out;
}
