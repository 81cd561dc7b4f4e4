// PSTRecurrence.h: the recurrence pattern of an appointment or a task, as an object.
//
// A copy of the core's decoded pattern (pst_recurrence_handler) with what the rest of the program
// needs of it: its wording ("Every 2 weeks, on Monday and Friday") and the wording of its range,
// its first and last day as core dates, and its occurrences: the days on which the series falls,
// and their starts and ends in the zone whose wall clock the series keeps. The same days are what
// RecurrenceRule writes as an iCalendar rule, so the program's own calendar and any iCalendar
// reader of an exported series agree.
//
// How days are found. The pattern's StartDate is the first occurrence; the series counts from it:
//   daily      every n-th day (n = Period / 1,440 minutes);
//   weekly     the days of the weekday mask in every Period-th week, weeks beginning on FirstDOW;
//   monthly    one day in every Period-th month (yearly patterns count 12 months a year):
//              day N (on a day the month lacks: its last day, so the 31st falls on 30 April and
//              29 February on the 28th in other years), the month's last day, or the n-th (1-4) or
//              last (5) of the days in the month whose weekday is in the mask.
// The series ends on its EndDate (end type 0x2021), after OccurrenceCount occurrences (0x2022,
// deleted ones included) or never. Deleted and modified instances are not removed here: their
// dates are given as the pattern stores them, and deletedDays() says which occurrences a series
// loses.
//
// Patterns that cannot be expanded give no occurrences and no rule (their appointment shows once,
// at its own start, as a single appointment), and say so once in the log when the object is made:
// a period of 0, Hijri patterns and monthly or yearly patterns of a calendar whose months are not
// the Gregorian ones, and patterns whose values make no sense (no weekday, day 0 of a month, more
// than 32,767 days, weeks or months between steps). support() tells which.
//
// Texts come from the default string table; a key the table lacks reads as itself. Immutable once
// made; may be used from any thread (texts and dates read the preferences' zone at each call).
#pragma once

#include "HelperClass.h"
#include "SeriesTimeZone.h"

#include "pst_appointment.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class RecurrenceRule;

class PSTRecurrence
{
public:
    // Recurrence frequencies and end types as stored.
    enum : uint16_t { Daily = 0x200A, Weekly = 0x200B, Monthly = 0x200C, Yearly = 0x200D };
    enum : uint32_t { EndsOnDate = 0x2021, EndsAfterCount = 0x2022, NeverEnds = 0x2023 };
    // Why a pattern cannot be expanded; Expandable when it can.
    enum class Support { Expandable, NoPeriod, UnsupportedCalendar, UnsupportedPattern, Malformed };
    // The most occurrences one call returns, so a long series over a wide range stays cheap.
    static constexpr int kMaxOccurrences = 1001;

    // A copy of `record` (which stays the caller's), or null for a null record.
    static std::shared_ptr<PSTRecurrence> initWithStructure(const pst_recurrence_handler *record);
    explicit PSTRecurrence(const pst_recurrence_handler &record);

    // One unsigned number per value, in order; empty for a count of 0.
    static QList<uint32_t> arrayForInstances(const uint32_t *values, uint32_t count);

    // ---- Stored values ----
    uint16_t readerVersion() const { return m_readerVersion; }
    uint16_t writerVersion() const { return m_writerVersion; }
    uint16_t recurFrequency() const { return m_recurFrequency; }
    uint16_t patternType() const { return m_patternType; }
    uint16_t calendarType() const { return m_calendarType; }
    uint32_t firstDateTime() const { return m_firstDateTime; }
    uint32_t period() const { return m_period; }
    uint32_t slidingFlag() const { return m_slidingFlag; }
    uint32_t patternTypeSpecific1() const { return m_patternTypeSpecific1; }
    uint32_t patternTypeSpecific2() const { return m_patternTypeSpecific2; }
    uint32_t endType() const { return m_endType; }
    uint32_t occurrenceCount() const { return m_occurrenceCount; }
    uint32_t firstDOW() const { return m_firstDOW; }
    // Minutes since 1601 of the local midnight on which each instance was first scheduled.
    const QList<uint32_t> &deletedInstances() const { return m_deletedInstances; }
    const QList<uint32_t> &modifiedInstances() const { return m_modifiedInstances; }
    uint32_t startDate() const { return m_startDate; }             // minutes since 1601, local midnight
    uint32_t endDate() const { return m_endDate; }                 // minutes since 1601, local midnight
    uint32_t startTimeOffset() const { return m_startTimeOffset; } // minutes after midnight
    uint32_t endTimeOffset() const { return m_endTimeOffset; }     // minutes after midnight
    uint16_t exceptionCount() const { return m_exceptionCount; }
    uint32_t readerVersion2() const { return m_readerVersion2; }
    uint32_t writerVersion2() const { return m_writerVersion2; }

    // ---- Wording ----
    // "Daily", "Weekly", "Monthly", "Yearly"; "Unknown frequency" for another frequency.
    QString frequencyDrescription() const;
    // "January" ... "December" for 1-12; empty otherwise.
    static QString dateStringForMonth(uint32_t month);
    // "March 4", or "4 de marzo" when the user's language is Spanish.
    static QString dateStringForDay(uint32_t day, uint32_t month);
    // The weekdays of the mask, 0 (Sunday) to 6, in the order Monday ... Saturday, Sunday.
    QList<int> weekDaysInPattern() const;
    // "day" (every day), "weekend day", "weekday", else the names joined as "Monday, Tuesday and
    // Friday" (useAND) or "... or Friday", full or short ("Mon") names; empty for an empty mask.
    QString weekDaysInPatterUseFullNames(bool fullNames, bool useAND) const;
    // The wording of each pattern type, and recurrencePattern, which picks by the stored type.
    QString dailyPattern() const;
    QString weeklyPattern() const;
    QString monthlyPattern() const;
    QString monthNthPattern() const;
    QString monthEndPattern() const;
    QString recurrencePattern() const;

    // ---- Range ----
    // StartDate and EndDate as core dates: the series' first and last day at local midnight.
    pst_datetime start() const;
    pst_datetime end() const;
    // `minutes` since 1601 read as a wall-clock time of the preferences' zone.
    static QDateTime dateFromRecurrenceDate(uint32_t minutes);
    // start() (end()) read in the preferences' zone, as a core date in UTC; endUTC is all zero for
    // a series that never ends.
    pst_datetime startUTC() const;
    pst_datetime endUTC() const;
    // True unless the series ends on a date or after a count.
    bool noEnd() const;
    // The range's texts with dates of the given style: "March 4, 2024"; "... (after 10
    // occurrences)" or "never"; "Starts on ... Ends on ...", "... Ends after 10 occurrences",
    // "... Never ends".
    QString recurrenceRangeStartWithFormat(HelperClass::DateStyle style) const;
    QString recurrenceRangeEndWithFormat(HelperClass::DateStyle style) const;
    QString recurrenceRangeWithFormatter(HelperClass::DateStyle style) const;
    // "\nRANGE: ...\nFREQ:...", for debugging.
    QString description() const;

    // ---- Occurrences ----
    Support support() const { return m_support; }
    bool canExpand() const { return m_support == Support::Expandable; }

    // The first and last day of the series (wall-clock days of its zone). No first day when the
    // pattern cannot be expanded or the series ends before its first occurrence; no last day when
    // it never ends (or ends beyond the year 9999).
    std::optional<QDate> firstDay() const { return dayOf(m_first); }
    std::optional<QDate> lastDay() const { return dayOf(m_last); }
    // True when the series falls on `day`.
    bool occursOn(const QDate &day) const;
    // The days of the series from `first` to `last` (both included), in order; at most `limit`.
    QList<QDate> occurrenceDays(const QDate &first, const QDate &last, int limit = kMaxOccurrences) const;

    struct Occurrence {
        QDate day;       // the wall-clock day on which it is scheduled
        uint32_t key;    // that day's midnight in minutes since 1601, the unit of instance dates
        QDateTime start; // UTC
        QDateTime end;   // UTC: start plus durationMinutes(), whatever the clocks do meanwhile
    };
    // The occurrence the series has on `day` in `zone`; its day is invalid when there is none.
    Occurrence occurrenceOn(const QDate &day, const SeriesTimeZone &zone) const;
    // The occurrences that overlap the instants [from, to) (one of no duration when it starts in
    // them), in order; at most `limit`.
    QList<Occurrence> occurrences(const QDateTime &from, const QDateTime &to, const SeriesTimeZone &zone,
                                  int limit = kMaxOccurrences) const;
    // Minutes of one occurrence: end offset minus start offset, 0 when the end lies before.
    qint64 durationMinutes() const;

    // The deleted instance dates that are neither modified instance dates nor in `overridden`
    // (the days of exceptions the caller shows in the occurrence's place), in stored order
    // without repeats: the occurrences the series loses.
    QList<uint32_t> deletedDays(const QList<uint32_t> &overridden = {}) const;
    // Minutes since 1601 of a day's midnight, the unit of instance dates; and back.
    static uint32_t keyOfDay(const QDate &day);
    static QDate dayOfKey(uint32_t minutes);

    // The iCalendar rule of the series in `zone` (RecurrenceRule::fromPattern).
    RecurrenceRule recurrenceRule(const SeriesTimeZone &zone, bool allDay = false) const;

private:
    // Days are counted from 1601-01-01 (day 0, a Monday); months from January 1601 (month 0).
    using Day = int64_t;
    static constexpr Day kNoDay = -1;

    Support decideSupport() const;
    void logUnsupported() const;
    std::optional<QDate> dayOf(Day d) const;
    bool monthly() const { return m_patternType >= 2 && m_patternType <= 4; }
    int dayInMonth(int64_t month) const;
    Day dayOfMonthIndex(int64_t month) const; // the occurrence day in that month
    Day nextOnOrAfter(Day d) const;           // kNoDay when beyond the representable days
    Day prevOnOrBefore(Day d) const;          // kNoDay when before the first occurrence
    Day nthOccurrence(uint64_t n) const;      // 0-based from the first; kNoDay when beyond
    Occurrence makeOccurrence(const QDate &day, const SeriesTimeZone &zone) const; // day is one

    uint16_t m_readerVersion = 0;
    uint16_t m_writerVersion = 0;
    uint16_t m_recurFrequency = 0;
    uint16_t m_patternType = 0;
    uint16_t m_calendarType = 0;
    uint32_t m_firstDateTime = 0;
    uint32_t m_period = 0;
    uint32_t m_slidingFlag = 0;
    uint32_t m_patternTypeSpecific1 = 0;
    uint32_t m_patternTypeSpecific2 = 0;
    uint32_t m_endType = 0;
    uint32_t m_occurrenceCount = 0;
    uint32_t m_firstDOW = 0;
    QList<uint32_t> m_deletedInstances;
    QList<uint32_t> m_modifiedInstances;
    uint32_t m_startDate = 0;
    uint32_t m_endDate = 0;
    uint32_t m_startTimeOffset = 0;
    uint32_t m_endTimeOffset = 0;
    uint16_t m_exceptionCount = 0;
    uint32_t m_readerVersion2 = 0;
    uint32_t m_writerVersion2 = 0;

    // Derived once when made.
    Support m_support = Support::Malformed;
    int64_t m_step = 0;        // days (daily), weeks (weekly) or months (monthly) between series steps
    Day m_firstWeekStart = 0;  // weekly: the first day of the week holding StartDate
    int64_t m_anchorMonth = 0; // monthly: the month holding StartDate
    Day m_first = kNoDay;      // first occurrence
    Day m_last = kNoDay;       // last occurrence; kNoDay: none (never ends)
};
