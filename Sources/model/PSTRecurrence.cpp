// PSTRecurrence.cpp: the recurrence pattern's wording, range and occurrence days.
//
// Sections: making and support; wording; range; occurrence arithmetic; occurrences.
//
// The arithmetic works on day numbers (days since 1601-01-01) and month numbers (months since
// January 1601) in 64 bits, and only turns a day into a QDate when it hands it out. Days after
// 9999-12-31 count as beyond the series, so no stored value can make a step overflow.
#include "PSTRecurrence.h"

#include "RecurrenceRule.h"

#include "Log.h"
#include "LocalizedStrings.h"

#include <QSet>

#include <bit>

namespace
{

using Day = int64_t;

// Both day constants go through QDate, so day 0 is 1601-01-01 and kLastDay is 9999-12-31 in the
// same count. Stored dates count minutes from that day too, so dividing one by 1440 gives a day
// number directly.
const qint64 kJulian1601 = QDate(1601, 1, 1).toJulianDay();
const Day kLastDay = QDate(9999, 12, 31).toJulianDay() - kJulian1601;
// Months count from 0, so the 11 stands for December: (9999 - 1601) * 12 + 11 = 100787.
constexpr int64_t kLastMonth = (9999 - 1601) * 12 + 11;
constexpr uint32_t kMinutesPerDay = 1440;
// The most days, weeks or months between the steps of a series. Outlook offers at most 999; a
// larger value is damage, and iCalendar libraries hold an interval in 16 bits.
constexpr uint32_t kMaxStep = 32767;

Day dayNumber(const QDate &d)
{
    return d.toJulianDay() - kJulian1601;
}

QDate dateOf(Day d)
{
    return QDate::fromJulianDay(kJulian1601 + d);
}

// The result is also the bit number of the weekday in the pattern's mask, so every test of the
// form mask & (1u << weekdayOf(x)) depends on Sunday staying 0. For day 0 it gives (0 + 1) % 7 =
// 1, Monday.
int weekdayOf(Day d) // 0 Sunday ... 6 Saturday; day 0 is a Monday
{
    return int((d + 1) % 7);
}

// Zero-based: March 1602 is 1 * 12 + 2 = 14. firstOfMonth() is the inverse and turns 14 back into
// 1602-03-01.
int64_t monthOf(Day d)
{
    const QDate q = dateOf(d);
    return int64_t(q.year() - 1601) * 12 + (q.month() - 1);
}

// Needs a month number of 0 or more: the division and the remainder round towards zero, so a
// negative number would not give the right year and month.
QDate firstOfMonth(int64_t month)
{
    return QDate(int(1601 + month / 12), int(month % 12) + 1, 1);
}

// Windows calendars whose months are the Gregorian ones (only the year numbering or the language
// differs): default, Gregorian (localized, US English, Middle East French, Arabic, transliterated
// English and French), Japanese and Taiwanese era, Korean Tangun era, Thai Buddhist.
bool gregorianMonths(uint16_t calendarType)
{
    switch (calendarType) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
        return true;
    // Only monthly patterns are turned away for this. decideSupport() does not ask about the
    // calendar for daily and weekly ones, because they count days and never look at a month.
    default:
        return false;
    }
}

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// The key is localized first and filled in afterwards, so it must be passed with its placeholders
// (%u, %@) still in it.
QString text(const char *key, const QVariantList &args)
{
    return platform::format(text(key), args);
}

} // namespace

// ---- Making and support ------------------------------------------------------------------------

std::shared_ptr<PSTRecurrence> PSTRecurrence::initWithStructure(const pst_recurrence_handler *record)
{
    // Null is the only input that gives no object. A pattern that cannot be expanded still becomes
    // one, with its wording and range readable but without computed occurrences.
    if (!record)
        return nullptr;
    return std::make_shared<PSTRecurrence>(*record);
}

// Copies the record's fields and both date lists, then works out the occurrence fields. The order
// matters: support first, then the step and the week or month anchor, then m_first, then m_last,
// because each stage uses the ones before it.
PSTRecurrence::PSTRecurrence(const pst_recurrence_handler &r)
    : m_readerVersion(r.reader_version), m_writerVersion(r.writer_version), m_recurFrequency(r.frequency),
      m_patternType(r.pattern_type), m_calendarType(r.calendar_type), m_firstDateTime(r.first_date_time),
      m_period(r.period), m_slidingFlag(r.sliding_flag), m_patternTypeSpecific1(r.pattern_specific1),
      m_patternTypeSpecific2(r.pattern_specific2), m_endType(r.end_type),
      m_occurrenceCount(r.occurrence_count), m_firstDOW(r.first_dow),
      m_deletedInstances(arrayForInstances(r.deleted_dates, r.deleted_count)),
      m_modifiedInstances(arrayForInstances(r.modified_dates, r.modified_count)), m_startDate(r.start_date),
      m_endDate(r.end_date), m_startTimeOffset(r.start_time_offset), m_endTimeOffset(r.end_time_offset),
      m_exceptionCount(r.exception_count), m_readerVersion2(r.reader_version2),
      m_writerVersion2(r.writer_version2)
{
    // Everything below relies on this check: it guarantees a step of at least 1 and a usable
    // weekday mask or day, so no later division is by zero and no weekday search is without a
    // target.
    m_support = decideSupport();
    if (m_support != Support::Expandable) {
        logUnsupported();
        return;
    }
    const Day startDay = m_startDate / kMinutesPerDay;
    switch (m_patternType) {
    case 0:
        // Daily patterns store their period in minutes, the others in weeks or months: 4320 / 1440
        // is a step of 3 days.
        m_step = m_period / kMinutesPerDay;
        break;
    case 1: {
        m_step = m_period;
        // A first weekday outside 0 to 6 is read as Sunday.
        const int weekStart = m_firstDOW <= 6 ? int(m_firstDOW) : 0;
        // Steps back to the first day of the week the series starts in, which is week 0 of the
        // series. With a start on Wednesday (3) and weeks from Monday (1), (3 - 1 + 7) % 7 = 2
        // days back; a Sunday start goes back 6. For steps above 1 the choice of week start
        // decides which weeks belong to the series.
        m_firstWeekStart = startDay - (weekdayOf(startDay) - weekStart + 7) % 7;
        break;
    }
    default:
        m_step = m_period;
        // The start's month stays the anchor even when its own occurrence falls before the start.
        // Day 10 every 2 months from 15 March has its first occurrence on 10 May, since series
        // months are March, May, July and so on.
        m_anchorMonth = monthOf(startDay);
        break;
    }
    // The start date need not match the pattern, so the first occurrence is searched from it: a
    // Friday pattern that starts on a Wednesday begins two days later.
    m_first = nextOnOrAfter(startDay);
    if (m_first == kNoDay)
        return;
    // m_last becomes a real occurrence, not the stored end date. The division drops any time of
    // day, so an occurrence on the end day itself still belongs to the series.
    if (m_endType == EndsOnDate) {
        m_last = prevOnOrBefore(std::min<Day>(m_endDate / kMinutesPerDay, kLastDay));
        if (m_last == kNoDay)
            m_first = kNoDay; // ends before it begins
    } else if (m_endType == EndsAfterCount) {
        // nthOccurrence() counts from 0, hence the minus 1; decideSupport() has already refused a
        // count of 0, which would wrap. When the count runs past 9999 the result is kNoDay, which
        // the queries read as no last day.
        m_last = nthOccurrence(m_occurrenceCount - 1);
    }
}

QList<uint32_t> PSTRecurrence::arrayForInstances(const uint32_t *values, uint32_t count)
{
    QList<uint32_t> out;
    // A null list gives an empty one whatever the count says.
    if (!values)
        return out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.append(values[i]);
    return out;
}

// The tests run from the general to the particular and the first that fails decides the reason
// logged. The Hijri types must come before the test for types above 4, which would otherwise
// report them as unknown patterns.
PSTRecurrence::Support PSTRecurrence::decideSupport() const
{
    if (m_patternType >= 0xA && m_patternType <= 0xC)
        return Support::UnsupportedCalendar; // Hijri month, month-nth, month-end
    if (m_patternType > 4)
        return Support::UnsupportedPattern;
    if (monthly() && !gregorianMonths(m_calendarType))
        return Support::UnsupportedCalendar;
    // A period of 0 is caught before the step is used as a divisor, and gets a reason of its own
    // apart from damaged values.
    if (m_period == 0)
        return Support::NoPeriod;
    // The limit applies to the step, not the raw period, so a daily period is first turned from
    // minutes into days.
    if ((m_patternType == 0 ? m_period / kMinutesPerDay : m_period) > kMaxStep)
        return Support::Malformed;
    const uint32_t mask = m_patternTypeSpecific1 & 0x7F;
    switch (m_patternType) {
    case 0:
        // Also refuses daily periods under one day: 720 / 1440 is 0 and passes the limit above,
        // but 720 % 1440 is not 0. Without this test the step could be 0.
        if (m_period % kMinutesPerDay != 0)
            return Support::Malformed;
        break;
    case 1:
        if (mask == 0)
            return Support::Malformed;
        break;
    case 2:
        if (m_patternTypeSpecific1 < 1 || m_patternTypeSpecific1 > 31)
            return Support::Malformed;
        break;
    case 3:
        // The second value is which match in the month is meant: 1 to 4 count from the beginning,
        // 5 is the last one.
        if (mask == 0 || m_patternTypeSpecific2 < 1 || m_patternTypeSpecific2 > 5)
            return Support::Malformed;
        break;
    default:
        break;
    }
    if (m_endType == EndsAfterCount && m_occurrenceCount == 0)
        return Support::Malformed;
    return Support::Expandable;
}

// Called from the constructor, so it reports once for each object made. Its text follows the
// reason decideSupport() gave.
void PSTRecurrence::logUnsupported() const
{
    QString message;
    switch (m_support) {
    case Support::NoPeriod:
        message =
            QStringLiteral("Recurrence pattern with period 0: the appointment shows once, at its own start");
        break;
    case Support::UnsupportedCalendar:
        // The same reason covers two cases, told apart by the type: a Hijri pattern type, or an
        // ordinary monthly type in a calendar whose months are not Gregorian.
        if (m_patternType >= 0xA)
            message = QStringLiteral("Recurrence pattern type 0x%1 of the Hijri calendar is not supported: "
                                     "the appointment shows once, at its own start")
                          .arg(m_patternType, 0, 16);
        else
            message =
                QStringLiteral("Monthly recurrence in calendar type %1 is not supported (only calendars "
                               "with Gregorian months are): the appointment shows once, at its own start")
                    .arg(m_calendarType);
        break;
    case Support::UnsupportedPattern:
        message =
            QStringLiteral(
                "Recurrence pattern type 0x%1 is not supported: the appointment shows once, at its own start")
                .arg(m_patternType, 0, 16);
        break;
    case Support::Malformed:
        message = QStringLiteral("Recurrence pattern type %1 with values that make no sense (period %2, "
                                 "pattern values 0x%3 and %4, end type 0x%5 after %6 occurrences): the "
                                 "appointment shows once, at its own start")
                      .arg(m_patternType)
                      .arg(m_period)
                      .arg(m_patternTypeSpecific1, 0, 16)
                      .arg(m_patternTypeSpecific2)
                      .arg(m_endType, 0, 16)
                      .arg(m_occurrenceCount);
        break;
    case Support::Expandable:
        return;
    }
    // Logged as an error, but the object stays usable for its wording and range.
    platform::Log().error(message);
}

// ---- Wording -----------------------------------------------------------------------------------

QString PSTRecurrence::frequencyDrescription() const
{
    switch (m_recurFrequency) {
    case Daily:
        return text("Daily");
    case Weekly:
        return text("Weekly");
    case Monthly:
        return text("Monthly");
    case Yearly:
        return text("Yearly");
    default:
        return text("Unknown frequency");
    }
}

QString PSTRecurrence::dateStringForMonth(uint32_t month)
{
    static const char *const kMonths[] = {"tkJanuary",   "tkFebruary", "tkMarch",    "tkApril",
                                          "tkMay",       "tkJune",     "tkJuly",     "tkAugust",
                                          "tkSeptember", "tkOctober",  "tkNovember", "tkDecember"};
    // The month may come straight from a stored date, so a value outside the table gives an empty
    // string instead of an index out of bounds.
    if (month < 1 || month > 12)
        return QStringLiteral("");
    return text(kMonths[month - 1]);
}

QString PSTRecurrence::dateStringForDay(uint32_t day, uint32_t month)
{
    if (HelperClass::isSpanish())
        return platform::format(QStringLiteral("%u de %@"), {day, dateStringForMonth(month)});
    return platform::format(QStringLiteral("%@ %u"), {dateStringForMonth(month), day});
}

QList<int> PSTRecurrence::weekDaysInPattern() const
{
    QList<int> out;
    // Lists Monday first and Sunday last, whatever first weekday the pattern has; bit 0 of the
    // mask is Sunday.
    for (int weekday : {1, 2, 3, 4, 5, 6, 0}) {
        if (m_patternTypeSpecific1 & (1u << weekday))
            out.append(weekday);
    }
    return out;
}

QString PSTRecurrence::weekDaysInPatterUseFullNames(bool fullNames, bool useAND) const
{
    // Whole groups get one word: 0x7F is all seven days, 0x41 has bits 0 and 6 (Sunday and
    // Saturday), 0x3E has bits 1 to 5 (Monday to Friday). The mask drops higher bits that would
    // spoil the comparison.
    switch (m_patternTypeSpecific1 & 0x7F) {
    case 0x7F:
        return text("tkday");
    case 0x41:
        return text("tkweekend day");
    case 0x3E:
        return text("tkweekday");
    default:
        break;
    }
    static const char *const kFull[] = {"tkSunday",   "tkMonday", "tkTuesday", "tkWednesday",
                                        "tkThursday", "tkFriday", "tkSaturday"};
    static const char *const kShort[] = {"tkSun", "tkMon", "tkTue", "tkWed", "tkThu", "tkFri", "tkSat"};
    const QList<int> days = weekDaysInPattern();
    QString out;
    // The first name stands alone, middle ones follow a comma and the last one follows "and" or
    // "or". Mask 0x2A (bits 1, 3, 5) joins Monday, Wednesday and Friday that way; two days get no
    // comma, and an empty mask gives an empty string.
    for (qsizetype i = 0; i < days.size(); ++i) {
        const QString name = text(fullNames ? kFull[days[i]] : kShort[days[i]]);
        if (i == 0)
            out = name;
        else if (i + 1 < days.size())
            out += platform::format(QStringLiteral(", %@"), {name});
        else
            out += text(useAND ? "tk and %@" : "tk or %@", {name});
    }
    return out;
}

namespace
{

// Follows the pattern's numbering, where 5 means last, not fifth.
QString ordinal(uint32_t n)
{
    switch (n) {
    case 1:
        return text("tkfirst");
    case 2:
        return text("tksecond");
    case 3:
        return text("tkthird");
    case 4:
        return text("tkfourth");
    case 5:
        return text("tklast");
    default:
        return platform::format(QStringLiteral("%u%@"), {n, text("tkth")});
    }
}

} // namespace

QString PSTRecurrence::dailyPattern() const
{
    if (m_recurFrequency != Daily && m_recurFrequency != Weekly)
        return text("tkInvalid recurrence pattern (err = 1001)");
    // For a daily frequency the period in minutes becomes days: 4320 / 1440 = 3.
    const uint32_t n = m_period / (m_recurFrequency == Daily ? 1440 : 10080);
    if (m_slidingFlag)
        return n == 1 ? text("tkCreates new task, one day after each task is completed")
                      : text("tkCreates new task, %u days after each task is completed", {n});
    return n == 1 ? text("tkEvery day") : text("tkEvery %u days", {n});
}

QString PSTRecurrence::weeklyPattern() const
{
    const uint32_t n = m_period;
    if (m_slidingFlag)
        return n == 1 ? text("tkCreates new task, one week after each task is completed")
                      : text("tkCreates new task, %u weeks after each task is completed", {n});
    // "and" joins the days because the series occurs on each of them; monthNthPattern() joins with
    // "or" because one of them is picked.
    const QString days = weekDaysInPatterUseFullNames(true, true);
    return n == 1 ? text("tkEvery week, on %@", {days}) : text("tkEvery %u weeks, on %@", {n, days});
}

QString PSTRecurrence::monthlyPattern() const
{
    const uint32_t n = m_period;
    // Yearly patterns also store their period in months. Whole years are counted, so 12 to 23
    // months read as one year and 24 as two.
    const bool oneYear = n >= 12 && n <= 23;
    const uint32_t years = n / 12;
    if (m_recurFrequency == Monthly) {
        if (m_slidingFlag)
            return n == 1 ? text("tkCreates new task, one month after each task is completed")
                          : text("tkCreates new task, %u months after each task is completed", {n});
        return n == 1 ? text("tkDay %u of every month", {m_patternTypeSpecific1})
                      : text("tkDay %u of every %u months", {m_patternTypeSpecific1, n});
    }
    if (m_recurFrequency == Yearly) {
        if (m_slidingFlag)
            return oneYear ? text("tkCreates new task, one year after each task is completed")
                           : text("tkCreates new task, %u years after each task is completed", {years});
        // The yearly wording takes day and month from the series start, not from the pattern's day
        // value.
        const pst_datetime s = start();
        const QString day = dateStringForDay(s.day, s.month);
        return oneYear ? text("tk%@ of every year", {day}) : text("tk%@ of every %u years", {day, years});
    }
    return text("tkInvalid recurrence pattern (err = 3001)");
}

QString PSTRecurrence::monthNthPattern() const
{
    const uint32_t n = m_period;
    const bool oneYear = n >= 12 && n <= 23;
    const uint32_t years = n / 12;
    const QString nth = ordinal(m_patternTypeSpecific2);
    const QString days = weekDaysInPatterUseFullNames(true, false);
    if (m_recurFrequency == Yearly) {
        if (m_slidingFlag)
            return oneYear ? text("tkxCreates new task, one year after each task is completed")
                           : text("tkxCreates new task, %u years after each task is completed", {years});
        const QString month = dateStringForMonth(start().month);
        return oneYear ? text("tkThe %@ %@ of %@", {nth, days, month})
                       : text("tkThe %@ %@ of of %@ every %u years", {nth, days, month, years});
    }
    // Frequencies other than yearly are worded as monthly here, where monthlyPattern() and
    // monthEndPattern() answer with an error text for those they do not know.
    if (m_slidingFlag)
        return n == 1 ? text("tkxCreates new task, one month after each task is completed")
                      : text("tkxCreates new task, %u months after each task is completed", {n});
    return n == 1 ? text("tkThe %@ %@ of every months", {nth, days})
                  : text("tkThe %@ %@ of every %u months", {nth, days, n});
}

QString PSTRecurrence::monthEndPattern() const
{
    // The last day of the month: worded like the other monthly patterns.
    const uint32_t n = m_period;
    const bool oneYear = n >= 12 && n <= 23;
    const uint32_t years = n / 12;
    if (m_recurFrequency == Yearly) {
        if (m_slidingFlag)
            return oneYear ? text("tkCreates new task, one year after each task is completed")
                           : text("tkCreates new task, %u years after each task is completed", {years});
        // Only the month is taken from the start; its day plays no part, since the pattern means
        // the month's last day.
        const QString month = dateStringForMonth(start().month);
        return oneYear ? text("tkThe last day of %@", {month})
                       : text("tkThe last day of %@ every %u years", {month, years});
    }
    if (m_recurFrequency != Monthly)
        return text("tkInvalid recurrence pattern (err = 2001)");
    if (m_slidingFlag)
        return n == 1 ? text("tkCreates new task, one month after each task is completed")
                      : text("tkCreates new task, %u months after each task is completed", {n});
    return n == 1 ? text("tkThe last day of every month") : text("tkThe last day of every %u months", {n});
}

QString PSTRecurrence::recurrencePattern() const
{
    // Chooses by pattern type alone and does not look at m_support, so a pattern refused for its
    // calendar or its values still gets a description.
    switch (m_patternType) {
    case 0:
        return dailyPattern();
    case 1:
        return weeklyPattern();
    case 2:
        return monthlyPattern();
    case 3:
        return monthNthPattern();
    case 4:
        return monthEndPattern();
    default:
        return text("tkInvalid recurrence pattern (err = 3001)");
    }
}

// ---- Range -------------------------------------------------------------------------------------

pst_datetime PSTRecurrence::start() const
{
    return pst_datetime_from_minutes_1601(m_startDate);
}

// Hands out the stored end even when the series has none; ask noEnd() first, or use endUTC(),
// which then gives the zero date.
pst_datetime PSTRecurrence::end() const
{
    return pst_datetime_from_minutes_1601(m_endDate);
}

QDateTime PSTRecurrence::dateFromRecurrenceDate(uint32_t minutes)
{
    const pst_datetime d = pst_datetime_from_minutes_1601(minutes);
    return HelperClass::dateFromOutlookDate(&d, false);
}

pst_datetime PSTRecurrence::startUTC() const
{
    return HelperClass::outlookDateFromDate(dateFromRecurrenceDate(m_startDate), true);
}

pst_datetime PSTRecurrence::endUTC() const
{
    if (noEnd())
        return pst_datetime_zero();
    return HelperClass::outlookDateFromDate(dateFromRecurrenceDate(m_endDate), true);
}

bool PSTRecurrence::noEnd() const
{
    // Any end type other than the two known ones counts as endless, so an unexpected value does
    // not cut a series short.
    return m_endType != EndsOnDate && m_endType != EndsAfterCount;
}

QString PSTRecurrence::recurrenceRangeStartWithFormat(HelperClass::DateStyle style) const
{
    return HelperClass::formatDate(dateFromRecurrenceDate(m_startDate), style, HelperClass::DateStyle::None,
                                   false);
}

QString PSTRecurrence::recurrenceRangeEndWithFormat(HelperClass::DateStyle style) const
{
    // With an end after a count, the text shows the stored end date next to the number of
    // occurrences; the date is not recomputed from the pattern.
    const QString end = HelperClass::formatDate(dateFromRecurrenceDate(m_endDate), style,
                                                HelperClass::DateStyle::None, false);
    if (m_endType == EndsOnDate)
        return end;
    if (m_endType == EndsAfterCount)
        return text("%@ (after %u occurrences)", {end, m_occurrenceCount});
    return text("never");
}

QString PSTRecurrence::recurrenceRangeWithFormatter(HelperClass::DateStyle style) const
{
    const QString start = recurrenceRangeStartWithFormat(style);
    if (m_endType == EndsOnDate) {
        const QString end = HelperClass::formatDate(dateFromRecurrenceDate(m_endDate), style,
                                                    HelperClass::DateStyle::None, false);
        return text("tkStarts on %@. Ends on %@", {start, end});
    }
    if (m_endType == EndsAfterCount)
        return text("tkStarts on %@. Ends after %u occurrences", {start, m_occurrenceCount});
    return text("tkStarts on %@. Never ends", {start});
}

QString PSTRecurrence::description() const
{
    return platform::format(
        QStringLiteral("\nRANGE: %@\nFREQ:%@"),
        {recurrenceRangeWithFormatter(HelperClass::DateStyle::Long), recurrencePattern()});
}

// ---- Occurrence arithmetic ---------------------------------------------------------------------
//
// Every function here assumes an expandable pattern (m_step >= 1, a weekday mask, a valid day).

int PSTRecurrence::dayInMonth(int64_t month) const
{
    // Gives the day of the month, from 1 to the month's length, on which the pattern falls. Each
    // month has exactly one, which is what lets nthOccurrence() find a monthly occurrence by
    // counting months.
    const QDate first = firstOfMonth(month);
    const int length = first.daysInMonth();
    const uint32_t mask = m_patternTypeSpecific1 & 0x7F;
    switch (m_patternType) {
    case 2:
        return std::min<int>(int(m_patternTypeSpecific1), length); // the 31st of April is the 30th
    case 3: {
        // Qt numbers Sunday 7, and the remainder makes it 0 to fit the mask. Day n of the month
        // then has weekday (weekday1 + n - 1) % 7.
        const int weekday1 = first.dayOfWeek() % 7;
        if (m_patternTypeSpecific2 == 5) {
            // The last seven days hold each weekday once, so the search backwards from the month's
            // end meets a day of the mask within them.
            for (int day = length; day > length - 7; --day) {
                if (mask & (1u << ((weekday1 + day - 1) % 7)))
                    return day;
            }
            return length; // not reached: the mask has a day
        }
        uint32_t seen = 0;
        // Counts all matching days together, not each weekday apart. For the second of Monday to
        // Friday in a month that starts on Saturday, days 1 and 2 do not match, day 3 is the first
        // match and day 4 the second. For the third Monday of a month starting on Wednesday the
        // matches are 6, 13 and 20.
        for (int day = 1; day <= length; ++day) {
            if ((mask & (1u << ((weekday1 + day - 1) % 7))) && ++seen == m_patternTypeSpecific2)
                return day;
        }
        return length; // not reached: every weekday occurs at least four times a month
    }
    default:
        return length; // month end
    }
}

PSTRecurrence::Day PSTRecurrence::dayOfMonthIndex(int64_t month) const
{
    // Minus 1 because days of the month count from 1 and the first of the month is already
    // included.
    return dayNumber(firstOfMonth(month)) + dayInMonth(month) - 1;
}

// The search the other queries build on: the first pattern day at or after d and not before the
// start, or kNoDay past 9999. It knows nothing of the series' end, so callers compare the result
// with m_last themselves.
PSTRecurrence::Day PSTRecurrence::nextOnOrAfter(Day d) const
{
    const Day startDay = m_startDate / kMinutesPerDay;
    d = std::max(d, startDay);
    if (d > kLastDay)
        return kNoDay;
    switch (m_patternType) {
    case 0: {
        // With a start on day 100 and a step of 3, day 104 leaves r = 1 and moves on to 104 + 3 -
        // 1 = 106. The test below compares distances, so the step is only added when the result
        // stays within kLastDay.
        const int64_t r = (d - startDay) % m_step;
        if (r != 0 && m_step - r > kLastDay - d)
            return kNoDay;
        return r == 0 ? d : d + m_step - r;
    }
    case 1: {
        const uint32_t mask = m_patternTypeSpecific1;
        // Weeks count from the start's week, and d is at least the start, so the number is not
        // negative. A week between steps moves to the first day of the next series week: with a
        // step of 2, week 3 becomes week 4.
        int64_t week = (d - m_firstWeekStart) / 7;
        if (week % m_step != 0) {
            week += m_step - week % m_step;
            d = m_firstWeekStart + 7 * week;
        }
        // The rest of this week, then the whole next series week (the mask has a day in it).
        for (int pass = 0; pass < 2; ++pass) {
            // Week starts are checked before use, and a single day again below, because the week
            // that holds kLastDay can reach beyond it.
            if (week > (kLastDay - m_firstWeekStart) / 7)
                return kNoDay;
            const Day weekStart = m_firstWeekStart + 7 * week;
            for (Day x = d; x < weekStart + 7; ++x) {
                if (mask & (1u << weekdayOf(x)))
                    return x <= kLastDay ? x : kNoDay;
            }
            week += m_step;
            if (week > (kLastDay - m_firstWeekStart) / 7)
                return kNoDay;
            d = m_firstWeekStart + 7 * week;
        }
        return kNoDay;
    }
    default: {
        int64_t month = monthOf(d);
        // Rounds up to the next series month. When that moves the month, its occurrence lies after
        // d and the comparison below does nothing.
        const int64_t r = (month - m_anchorMonth) % m_step;
        if (r != 0)
            month += m_step - r;
        if (month > kLastMonth)
            return kNoDay;
        Day occurrence = dayOfMonthIndex(month);
        // The month's occurrence has already passed, as for day 10 asked from the 15th. One step
        // is enough, because the next series month lies wholly after d.
        if (occurrence < d) {
            if (m_step > kLastMonth - month)
                return kNoDay;
            month += m_step;
            occurrence = dayOfMonthIndex(month);
        }
        return occurrence;
    }
    }
}

// The mirror of nextOnOrAfter(), used to turn an end date into the last occurrence. It needs
// m_first, so the constructor must set that first.
PSTRecurrence::Day PSTRecurrence::prevOnOrBefore(Day d) const
{
    const Day startDay = m_startDate / kMinutesPerDay;
    d = std::min(d, kLastDay);
    if (d < startDay)
        return kNoDay;
    Day found = kNoDay;
    switch (m_patternType) {
    case 0:
        // With a start on day 100 and a step of 3, day 104 goes back by 4 % 3 = 1 to day 103.
        found = d - (d - startDay) % m_step;
        break;
    case 1: {
        const uint32_t mask = m_patternTypeSpecific1;
        int64_t week = (d - m_firstWeekStart) / 7;
        // A week between steps goes back to the previous series week, and d to that week's last
        // day, so that the whole week is searched.
        if (week % m_step != 0) {
            week -= week % m_step;
            d = m_firstWeekStart + 7 * week + 6;
        }
        // Two passes are enough: the first may see only the part of a week up to d, the second
        // sees a whole series week, which has a day of the mask. Week 0 is the earliest allowed.
        for (int pass = 0; pass < 2 && found == kNoDay && week >= 0; ++pass) {
            const Day weekStart = m_firstWeekStart + 7 * week;
            for (Day x = d; x >= weekStart; --x) {
                if (mask & (1u << weekdayOf(x))) {
                    found = x;
                    break;
                }
            }
            week -= m_step;
            d = m_firstWeekStart + 7 * week + 6;
        }
        break;
    }
    default: {
        int64_t month = monthOf(d);
        month -= (month - m_anchorMonth) % m_step;
        Day occurrence = dayOfMonthIndex(month);
        // The occurrence in d's own series month may still lie ahead, so the one a step earlier
        // counts, unless that is before the anchor month.
        if (occurrence > d) {
            month -= m_step;
            occurrence = month >= m_anchorMonth ? dayOfMonthIndex(month) : kNoDay;
        }
        found = occurrence;
        break;
    }
    }
    // Week 0 and the anchor month can hold pattern days before the start, such as the Monday of a
    // series that starts on Wednesday. Those are not occurrences and are dropped here.
    return found >= m_first && m_first != kNoDay ? found : kNoDay;
}

// Counts from 0 at m_first and computes the day without walking the series, so a huge stored count
// costs no more than a small one. Each branch compares n with the steps that still fit before
// multiplying, so the product cannot overflow.
PSTRecurrence::Day PSTRecurrence::nthOccurrence(uint64_t n) const
{
    if (m_first == kNoDay)
        return kNoDay;
    switch (m_patternType) {
    case 0:
        if (n > uint64_t((kLastDay - m_first) / m_step))
            return kNoDay;
        return m_first + int64_t(n) * m_step;
    case 1: {
        const uint32_t mask = m_patternTypeSpecific1 & 0x7F;
        const int64_t perWeek = std::popcount(mask);
        const int64_t firstWeek = (m_first - m_firstWeekStart) / 7;
        const Day firstWeekStart = m_firstWeekStart + 7 * firstWeek;
        uint64_t left = n;
        // The first week may be partial, so it is counted day by day; left goes down only on days
        // of the mask. For Monday, Wednesday, Friday from a Wednesday with weeks from Monday, n =
        // 4 passes Wednesday and Friday and leaves 2.
        for (Day x = m_first; x < firstWeekStart + 7; ++x) {
            if (mask & (1u << weekdayOf(x)) && left-- == 0)
                return x;
        }
        // From here each series week has perWeek occurrences. In that example 2 / 3 + 1 = 1 series
        // week on and 2 % 3 = 2, the third marked day, so occurrence 4 is the next Friday.
        const uint64_t weeksOn = left / uint64_t(perWeek) + 1; // in series steps
        const uint64_t index = left % uint64_t(perWeek);
        const int64_t lastWeek = (kLastDay - m_firstWeekStart) / 7;
        if (weeksOn > uint64_t((lastWeek - firstWeek) / m_step))
            return kNoDay;
        const Day weekStart = m_firstWeekStart + 7 * (firstWeek + int64_t(weeksOn) * m_step);
        uint64_t seen = 0;
        for (Day x = weekStart; x < weekStart + 7; ++x) {
            if (mask & (1u << weekdayOf(x)) && seen++ == index)
                return x <= kLastDay ? x : kNoDay;
        }
        return kNoDay;
    }
    default: {
        // Starts from the month of m_first, not the anchor month, because the anchor month's own
        // day may lie before the start.
        const int64_t firstMonth = monthOf(m_first);
        if (n > uint64_t((kLastMonth - firstMonth) / m_step))
            return kNoDay;
        return dayOfMonthIndex(firstMonth + int64_t(n) * m_step);
    }
    }
}

std::optional<QDate> PSTRecurrence::dayOf(Day d) const
{
    if (d == kNoDay)
        return std::nullopt;
    return dateOf(d);
}

// ---- Occurrences -------------------------------------------------------------------------------

bool PSTRecurrence::occursOn(const QDate &day) const
{
    // Tells whether the pattern falls on the day. The deleted and modified lists are not
    // consulted, so a deleted occurrence still answers true; occurrenceOn() and occurrences()
    // behave the same way.
    if (!day.isValid() || m_first == kNoDay)
        return false;
    const Day d = dayNumber(day);
    if (d < m_first || (m_last != kNoDay && d > m_last))
        return false;
    // A day belongs to the pattern exactly when the search from it stops on it.
    return nextOnOrAfter(d) == d;
}

QList<QDate> PSTRecurrence::occurrenceDays(const QDate &first, const QDate &last, int limit) const
{
    QList<QDate> out;
    if (m_first == kNoDay || !first.isValid() || !last.isValid())
        return out;
    // Both ends are inclusive, and the series' own last day cuts the range when there is one.
    const Day hi = m_last == kNoDay ? dayNumber(last) : std::min(dayNumber(last), m_last);
    // Each search starts a day after the last hit, so no day comes twice and the list is in order.
    // A limit of 0 or less gives an empty list.
    for (Day d = nextOnOrAfter(std::max(dayNumber(first), m_first));
         d != kNoDay && d <= hi && out.size() < limit; d = nextOnOrAfter(d + 1))
        out.append(dateOf(d));
    return out;
}

qint64 PSTRecurrence::durationMinutes() const
{
    // The offsets are unsigned, so the comparison must come before the subtraction; an end at or
    // before the start gives a length of 0.
    return m_endTimeOffset > m_startTimeOffset ? qint64(m_endTimeOffset) - m_startTimeOffset : 0;
}

PSTRecurrence::Occurrence PSTRecurrence::occurrenceOn(const QDate &day, const SeriesTimeZone &zone) const
{
    // A day outside the series gives a default Occurrence, so the caller must check for it.
    return occursOn(day) ? makeOccurrence(day, zone) : Occurrence{};
}

PSTRecurrence::Occurrence PSTRecurrence::makeOccurrence(const QDate &day, const SeriesTimeZone &zone) const
{
    Occurrence o;
    o.day = day;
    o.key = keyOfDay(day);
    o.start = zone.toUtc(day, m_startTimeOffset);
    // The same length for every occurrence, also across a change of clocks (as in iCalendar).
    o.end = o.start.addSecs(durationMinutes() * 60);
    return o;
}

QList<PSTRecurrence::Occurrence> PSTRecurrence::occurrences(const QDateTime &from, const QDateTime &to,
                                                            const SeriesTimeZone &zone, int limit) const
{
    QList<Occurrence> out;
    // The range includes from and excludes to, and an empty or reversed one has no occurrences.
    if (m_first == kNoDay || !from.isValid() || !to.isValid() || from >= to)
        return out;
    // Days whose occurrence could reach into the range: one that starts the day before the range's
    // first day (in the zone) and lasts long enough, up to the day after its last.
    const qint64 reachDays = (qint64(m_startTimeOffset) + durationMinutes()) / kMinutesPerDay + 1;
    const Day lo = dayNumber(zone.toLocal(from).date()) - reachDays;
    const Day hi = std::min(dayNumber(zone.toLocal(to).date()) + 1, m_last == kNoDay ? kLastDay : m_last);
    for (Day d = nextOnOrAfter(std::max(lo, m_first)); d != kNoDay && d <= hi && out.size() < limit;
         d = nextOnOrAfter(d + 1)) {
        const Occurrence o = makeOccurrence(dateOf(d), zone);
        // An occurrence without length counts when its instant is in the range. Others must share
        // some time with it, so one that ends exactly at from or starts exactly at to is left out.
        // The limit counts only those accepted.
        const bool overlaps =
            o.start == o.end ? (o.start >= from && o.start < to) : (o.start < to && o.end > from);
        if (overlaps)
            out.append(o);
    }
    return out;
}

QList<uint32_t> PSTRecurrence::deletedDays(const QList<uint32_t> &overridden) const
{
    QList<uint32_t> out;
    // Days listed as modified, or given by the caller as overridden, were changed and not simply
    // removed, so they are left out. The comparison is by exact value, so overridden must use the
    // same minute counts as the stored lists.
    QSet<uint32_t> skip(m_modifiedInstances.begin(), m_modifiedInstances.end());
    skip.unite(QSet<uint32_t>(overridden.begin(), overridden.end()));
    for (uint32_t day : m_deletedInstances) {
        if (!skip.contains(day)) {
            out.append(day);
            // Adding each day taken also removes duplicates, and the order of the list is kept:
            // deleted 1440, 2880, 2880 with 1440 modified gives 2880 once.
            skip.insert(day);
        }
    }
    return out;
}

uint32_t PSTRecurrence::keyOfDay(const QDate &day)
{
    const Day d = dayNumber(day);
    // Day 2982616 is the last whose minutes fit in 32 bits. Invalid and out-of-range days give 0,
    // which is also the key of 1601-01-01.
    if (!day.isValid() || d < 0 || d > Day(UINT32_MAX / kMinutesPerDay))
        return 0;
    return uint32_t(d) * kMinutesPerDay;
}

QDate PSTRecurrence::dayOfKey(uint32_t minutes)
{
    // The division drops any time of day, so minute 2890 gives day 2, 1601-01-03, just as its
    // midnight 2880 does.
    return dateOf(minutes / kMinutesPerDay);
}

RecurrenceRule PSTRecurrence::recurrenceRule(const SeriesTimeZone &zone, bool allDay) const
{
    return RecurrenceRule::fromPattern(*this, zone, allDay);
}
