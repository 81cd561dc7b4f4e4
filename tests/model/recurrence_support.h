// recurrence_support.h: recurrence patterns for the tests of PSTRecurrence and RecurrenceRule,
// built as Outlook stores them (with the fixture writer's blob, read back by the core), and the
// table of series both tests check: one row per kind of pattern, with the occurrence starts a
// reader of the row's range must find.
#pragma once

#include "PSTRecurrence.h"

#include "Log.h"

#include "ItemKinds.h"
#include "pst_appointment.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace recurrence_test
{

namespace pf = pstfixture;

// Silences the log for patterns that are meant not to expand.
struct QuietLog {
    // The sink is one setting shared by the whole process, so every log message is dropped while
    // the value lives, also those that have nothing to do with the pattern under test. Keep its
    // scope small.
    QuietLog()
    {
        platform::Log::setSinkForTesting([](platform::Log::Level, const QString &, const QString &) {});
    }
    // Sets an empty sink, not the one found at construction: with two nested values, the end of
    // the inner one already takes the outer one's sink away.
    ~QuietLog() { platform::Log::setSinkForTesting({}); }
};

// Counts to midnight at the start of the day. startDate, endDate and firstDateTime are all in this
// unit; the time of day goes separately into the two offsets.
inline uint32_t minutesOf(const QDate &d)
{
    return pf::minutesSince1601(d.year(), d.month(), d.day());
}

// Months since January 1601, which is 0: March 2024 gives 423 * 12 + 3 - 1 = 5078. A date before
// 1601 gives a negative index, and the remainder monthly() takes of it could then be negative too,
// which makes no valid month.
inline int64_t monthIndex(const QDate &d)
{
    return int64_t(d.year() - 1601) * 12 + d.month() - 1;
}

// A pattern starting on `start`, occurrences from startMinutes to endMinutes after midnight, never
// ending; FirstDateTime as Outlook computes it.
inline pf::RecurrenceSpec daily(QDate start, uint32_t everyDays, uint32_t startMinutes = 540,
                                uint32_t endMinutes = 600)
{
    // The period of a daily pattern is in minutes, so every 2 days is 2880; weekly() stores weeks
    // and monthly() months in the same field.
    pf::RecurrenceSpec r;
    r.frequency = 0x200A;
    r.patternType = 0;
    r.period = everyDays * 1440;
    // The phase of the series: the start's distance from 1601 modulo the period. With a period of
    // 2 days, 2024-03-04 is day 154560, an even number, and gives 0, while 2024-03-05 gives 1440.
    // The test for 0 lets a caller build a pattern with everyDays 0 without dividing by zero.
    r.firstDateTime = r.period ? minutesOf(start) % r.period : 0;
    r.startDate = minutesOf(start);
    // Both offsets are wall-clock minutes after midnight with no zone: the defaults 540 and 600
    // are 09:00 and 10:00.
    r.startTimeOffset = startMinutes;
    r.endTimeOffset = endMinutes;
    return r;
}

// Bit 0 of the mask is Sunday and bit 6 Saturday, so 0x3E is Monday to Friday and 0x22 is Monday
// and Friday. firstDOW counts the same way, 0 for Sunday and 1 for Monday. everyWeeks must not be
// 0, because the period is a divisor below and, unlike in daily(), is not tested first.
inline pf::RecurrenceSpec weekly(QDate start, uint32_t mask, uint32_t everyWeeks, uint32_t firstDOW = 0,
                                 uint32_t startMinutes = 540, uint32_t endMinutes = 600)
{
    pf::RecurrenceSpec r;
    r.frequency = 0x200B;
    r.patternType = 1;
    r.period = everyWeeks;
    r.patternSpecific1 = mask;
    r.firstDOW = firstDOW;
    // Goes back to the first day of the week that holds the start. Qt numbers Monday 1 to Sunday
    // 7, and the first % 7 turns Sunday into 0; adding 7 keeps the difference from going negative.
    // For Monday 2024-03-04, firstDOW 0 gives (1 - 0 + 7) % 7 = 1, so Sunday 3 March; firstDOW 1
    // gives 0 and the day stays.
    const QDate weekStart = start.addDays(-((start.dayOfWeek() % 7 - int(firstDOW) + 7) % 7));
    // A week has 10080 minutes; the product is taken in 64 bits so that a large everyWeeks cannot
    // wrap, and the remainder fits because it is never above minutesOf(weekStart). Every 2 weeks,
    // the week of Sunday 2024-03-03 gives 13 days, 18720 minutes, and the week of Monday
    // 2024-03-04 gives 0. This phase decides which weeks count, so it must come from the week's
    // first day and not from the start.
    r.firstDateTime = uint32_t(minutesOf(weekStart) % (uint64_t(everyWeeks) * 10080));
    // Stays the given day even when the week begins earlier: in the row with weeks from Sunday
    // that starts on Monday 4 March, Sunday 3 March is in the mask but is not expected.
    r.startDate = minutesOf(start);
    r.startTimeOffset = startMinutes;
    r.endTimeOffset = endMinutes;
    return r;
}

// Pattern types 2 (day), 3 (n-th weekday: mask and n) and 4 (month end); months between
// occurrences; frequency 0x200C, or 0x200D for yearly.
inline pf::RecurrenceSpec monthly(QDate start, uint16_t type, uint32_t specific1, uint32_t specific2,
                                  uint32_t everyMonths, bool yearly = false, uint32_t startMinutes = 540,
                                  uint32_t endMinutes = 600)
{
    // The period is in months for yearly patterns as well, and `yearly` changes only the
    // frequency: the rows pass 12, 24 and even 18 with it.
    pf::RecurrenceSpec r;
    r.frequency = yearly ? 0x200D : 0x200C;
    r.patternType = type;
    r.period = everyMonths;
    // For type 2 this is the wanted day, which a month may lack: with 31 the rows expect
    // 2024-02-29. For type 3 it is the weekday mask in the bits weekly() uses, and specific2 is n,
    // where 5 stands for the last match: the last Friday of February 2024 is the 23rd, though it
    // is only the fourth.
    r.patternSpecific1 = specific1;
    r.patternSpecific2 = specific2;
    // The phase in months; everyMonths must not be 0. March 2024 is month 5078: with 12 the
    // remainder is 2, with 24 it is 14.
    const int64_t anchor = monthIndex(start) % everyMonths;
    // The phase is written as the first day of a month counted from January 1601: remainder 2
    // becomes 1601-03-01 and 14 becomes 1602-03-01. The start's own day is left out here and
    // appears only in startDate.
    r.firstDateTime = pf::minutesSince1601(int(1601 + anchor / 12), int(anchor % 12) + 1, 1);
    r.startDate = minutesOf(start);
    r.startTimeOffset = startMinutes;
    r.endTimeOffset = endMinutes;
    return r;
}

// Takes the pattern by value and returns the changed copy, so it can be wrapped around any of the
// builders above. It leaves endDate as it was.
inline pf::RecurrenceSpec endsAfter(pf::RecurrenceSpec r, uint32_t count)
{
    r.endType = 0x2022;
    r.occurrenceCount = count;
    return r;
}

// The last day itself still counts: the row that ends on 2024-04-05 expects an occurrence on that
// day. `last` need not be a day of the pattern, and occurrenceCount is left as it was.
inline pf::RecurrenceSpec endsOn(pf::RecurrenceSpec r, QDate last)
{
    r.endType = 0x2021;
    r.endDate = minutesOf(last);
    return r;
}

// The pattern as the core reads it from the blob Outlook would write.
inline std::shared_ptr<PSTRecurrence> pattern(const pf::RecurrenceSpec &spec)
{
    const pf::Bytes blob = pf::recurrenceBlob(spec);
    pst_recurrence_handler *record = pst_recurrence_parse(blob.data(), blob.size(), !spec.appointment);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing.
    // After a failure the lines below still run, with a null record.
    EXPECT_NE(record, nullptr);
    std::shared_ptr<PSTRecurrence> out = PSTRecurrence::initWithStructure(record);
    // The record belongs to this function and is freed before the pattern is returned, so callers
    // use the pattern when the record is already gone.
    pst_recurrence_free(&record);
    return out;
}

// The instant the zone's clocks show at midnight beginning `day`.
inline QDateTime midnight(const QDate &day, const QTimeZone &zone)
{
    // The same day begins at different instants: 2024-03-05 in Asia/Tokyo begins at 2024-03-04
    // 15:00 UTC.
    return QDateTime(day, QTime(0, 0), zone).toUTC();
}

// Uses the format of Row::expected so that the two compare as text. The offset is not shown, so
// the two instants at which Berlin's clocks read 02:30 on 2024-10-27 give the same text.
inline std::string localText(const QDateTime &instant, const QTimeZone &zone)
{
    return instant.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

// The Z in the format is plain text, so the conversion to UTC before it is what makes it true.
// IcsCheck::expand writes its ranges with this too. An invalid instant becomes a visible marker,
// so a comparison that fails shows it.
inline std::string utcText(const QDateTime &instant)
{
    return instant.isValid() ? instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm'Z'")).toStdString()
                             : std::string("<invalid>");
}

struct Row {
    std::string name;
    // Holds wall-clock times only; the zone below turns them into instants, so the same spec means
    // other instants in another zone.
    pf::RecurrenceSpec spec;
    const char *zone;                  // IANA identifier
    QDate from, to;                    // the days asked for, both included
    std::vector<std::string> expected; // occurrence starts, wall clock of the zone, "yyyy-MM-dd HH:mm"
    std::string rrule;                 // the rule RecurrenceRule writes; empty: not checked
};

// Every kind of pattern the core reads, the days that months lack, and clocks that change.
inline std::vector<Row> rows()
{
    const auto d = [](int y, int m, int day) { return QDate(y, m, day); };
    // Rows that keep the default offsets expect 09:00; 570 gives 09:30 and 150 gives 02:30, which
    // Berlin skips on 2024-03-31, so 03:30 is expected there. UNTIL is the start of the last
    // occurrence in UTC, not the end date: a Monday series that ends on 20 March has UNTIL on the
    // 18th.
    return {
        {"daily, 3 occurrences",
         endsAfter(daily(d(2024, 3, 4), 1), 3),
         "Europe/Berlin",
         d(2024, 3, 1),
         d(2024, 3, 31),
         {"2024-03-04 09:00", "2024-03-05 09:00", "2024-03-06 09:00"},
         "FREQ=DAILY;COUNT=3"},
        {"daily, every 2 days from an odd day",
         daily(d(2024, 3, 5), 2),
         "UTC",
         d(2024, 3, 1),
         d(2024, 3, 12),
         {"2024-03-05 09:00", "2024-03-07 09:00", "2024-03-09 09:00", "2024-03-11 09:00"},
         "FREQ=DAILY;INTERVAL=2"},
        {"every weekday",
         [&] {
             // A weekly pattern stored with the daily frequency. The rule expected is still
             // FREQ=WEEKLY, so the kind must be taken from the pattern type and not from the
             // frequency.
             pf::RecurrenceSpec r = weekly(d(2024, 3, 1), 0x3E, 1);
             r.frequency = 0x200A;
             return r;
         }(),
         "Asia/Tokyo",
         d(2024, 3, 1),
         d(2024, 3, 10),
         {"2024-03-01 09:00", "2024-03-04 09:00", "2024-03-05 09:00", "2024-03-06 09:00", "2024-03-07 09:00",
          "2024-03-08 09:00"},
         "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=SU"},
        {"weekly, Monday and Friday every 2 weeks, ends on a date",
         endsOn(weekly(d(2024, 3, 4), 0x22, 2), d(2024, 4, 5)),
         "America/New_York",
         d(2024, 3, 1),
         d(2024, 4, 30),
         {"2024-03-04 09:00", "2024-03-08 09:00", "2024-03-18 09:00", "2024-03-22 09:00", "2024-04-01 09:00",
          "2024-04-05 09:00"},
         "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;WKST=SU;UNTIL=20240405T130000Z"},
        {"weekly, Sunday and Monday every 2 weeks, weeks from Sunday",
         endsAfter(weekly(d(2024, 3, 4), 0x03, 2, 0), 4),
         "Europe/Berlin",
         d(2024, 3, 1),
         d(2024, 4, 30),
         {"2024-03-04 09:00", "2024-03-17 09:00", "2024-03-18 09:00", "2024-03-31 09:00"},
         ""},
        {"weekly, Sunday and Monday every 2 weeks, weeks from Monday",
         endsAfter(weekly(d(2024, 3, 4), 0x03, 2, 1), 4),
         "Europe/Berlin",
         d(2024, 3, 1),
         d(2024, 4, 30),
         {"2024-03-04 09:00", "2024-03-10 09:00", "2024-03-18 09:00", "2024-03-24 09:00"},
         "FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,MO;WKST=MO;COUNT=4"},
        {"weekly, ends on a day it does not fall on",
         endsOn(weekly(d(2024, 3, 4), 0x02, 1), d(2024, 3, 20)),
         "UTC",
         d(2024, 3, 1),
         d(2024, 3, 31),
         {"2024-03-04 09:00", "2024-03-11 09:00", "2024-03-18 09:00"},
         "FREQ=WEEKLY;BYDAY=MO;WKST=SU;UNTIL=20240318T090000Z"},
        {"monthly, day 15, 4 occurrences",
         endsAfter(monthly(d(2024, 1, 15), 2, 15, 0, 1), 4),
         "Europe/Berlin",
         d(2024, 1, 1),
         d(2024, 12, 31),
         {"2024-01-15 09:00", "2024-02-15 09:00", "2024-03-15 09:00", "2024-04-15 09:00"},
         "FREQ=MONTHLY;BYMONTHDAY=15;COUNT=4"},
        {"monthly, day 31 falls on the last day of shorter months",
         monthly(d(2024, 1, 31), 2, 31, 0, 1),
         "Europe/Berlin",
         d(2024, 1, 1),
         d(2024, 6, 30),
         {"2024-01-31 09:00", "2024-02-29 09:00", "2024-03-31 09:00", "2024-04-30 09:00", "2024-05-31 09:00",
          "2024-06-30 09:00"},
         "FREQ=MONTHLY;BYMONTHDAY=-1"},
        {"monthly, day 30",
         monthly(d(2024, 1, 30), 2, 30, 0, 1),
         "Europe/Berlin",
         d(2024, 1, 1),
         d(2024, 4, 30),
         {"2024-01-30 09:00", "2024-02-29 09:00", "2024-03-30 09:00", "2024-04-30 09:00"},
         "FREQ=MONTHLY;BYMONTHDAY=28,29,30;BYSETPOS=-1"},
        {"monthly, day 29 in a common year",
         endsAfter(monthly(d(2023, 1, 29), 2, 29, 0, 1), 3),
         "UTC",
         d(2023, 1, 1),
         d(2023, 12, 31),
         {"2023-01-29 09:00", "2023-02-28 09:00", "2023-03-29 09:00"},
         ""},
        {"month end",
         endsAfter(monthly(d(2024, 1, 31), 4, 31, 0, 1), 4),
         "America/New_York",
         d(2024, 1, 1),
         d(2024, 12, 31),
         {"2024-01-31 09:00", "2024-02-29 09:00", "2024-03-31 09:00", "2024-04-30 09:00"},
         "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=4"},
        {"every 2 months, day 10",
         monthly(d(2024, 1, 10), 2, 10, 0, 2),
         "America/New_York",
         d(2024, 1, 1),
         d(2024, 8, 31),
         {"2024-01-10 09:00", "2024-03-10 09:00", "2024-05-10 09:00", "2024-07-10 09:00"},
         "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=10"},
        {"third Thursday",
         endsAfter(monthly(d(2024, 1, 18), 3, 0x10, 3, 1), 4),
         "Europe/Berlin",
         d(2024, 1, 1),
         d(2024, 12, 31),
         {"2024-01-18 09:00", "2024-02-15 09:00", "2024-03-21 09:00", "2024-04-18 09:00"},
         "FREQ=MONTHLY;BYDAY=3TH;COUNT=4"},
        {"last Friday",
         monthly(d(2024, 1, 26), 3, 0x20, 5, 1),
         "Europe/Berlin",
         d(2024, 1, 1),
         d(2024, 4, 30),
         {"2024-01-26 09:00", "2024-02-23 09:00", "2024-03-29 09:00", "2024-04-26 09:00"},
         "FREQ=MONTHLY;BYDAY=-1FR"},
        {"first weekday of the month",
         monthly(d(2024, 6, 3), 3, 0x3E, 1, 1),
         "Asia/Tokyo",
         d(2024, 6, 1),
         d(2024, 9, 30),
         {"2024-06-03 09:00", "2024-07-01 09:00", "2024-08-01 09:00", "2024-09-02 09:00"},
         "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1"},
        {"last weekend day of the month",
         monthly(d(2024, 3, 31), 3, 0x41, 5, 1),
         "Europe/Berlin",
         d(2024, 3, 1),
         d(2024, 6, 30),
         {"2024-03-31 09:00", "2024-04-28 09:00", "2024-05-26 09:00", "2024-06-30 09:00"},
         ""},
        {"yearly, 15 March, 3 occurrences",
         endsAfter(monthly(d(2024, 3, 15), 2, 15, 0, 12, true), 3),
         "Europe/Berlin",
         d(2024, 1, 1),
         d(2027, 12, 31),
         {"2024-03-15 09:00", "2025-03-15 09:00", "2026-03-15 09:00"},
         "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15;COUNT=3"},
        {"yearly, 29 February",
         endsAfter(monthly(d(2024, 2, 29), 2, 29, 0, 12, true), 5),
         "UTC",
         d(2024, 1, 1),
         d(2028, 12, 31),
         {"2024-02-29 09:00", "2025-02-28 09:00", "2026-02-28 09:00", "2027-02-28 09:00", "2028-02-29 09:00"},
         "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1;COUNT=5"},
        {"yearly, fourth Thursday of November",
         endsAfter(monthly(d(2024, 11, 28), 3, 0x10, 4, 12, true), 3),
         "America/New_York",
         d(2024, 1, 1),
         d(2026, 12, 31),
         {"2024-11-28 09:00", "2025-11-27 09:00", "2026-11-26 09:00"},
         "FREQ=YEARLY;BYMONTH=11;BYDAY=4TH;COUNT=3"},
        {"every 2 years, last Sunday of March",
         endsAfter(monthly(d(2024, 3, 31), 3, 0x01, 5, 24, true), 3),
         "Europe/Berlin",
         d(2024, 1, 1),
         d(2029, 12, 31),
         {"2024-03-31 09:00", "2026-03-29 09:00", "2028-03-26 09:00"},
         "FREQ=YEARLY;INTERVAL=2;BYMONTH=3;BYDAY=-1SU;COUNT=3"},
        {"yearly, last day of February",
         endsAfter(monthly(d(2023, 2, 28), 4, 31, 0, 12, true), 3),
         "Asia/Tokyo",
         d(2023, 1, 1),
         d(2025, 12, 31),
         {"2023-02-28 09:00", "2024-02-29 09:00", "2025-02-28 09:00"},
         "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1;COUNT=3"},
        {"yearly, every 18 months",
         endsAfter(monthly(d(2024, 1, 5), 2, 5, 0, 18, true), 3),
         "UTC",
         d(2024, 1, 1),
         d(2027, 12, 31),
         {"2024-01-05 09:00", "2025-07-05 09:00", "2027-01-05 09:00"},
         "FREQ=MONTHLY;INTERVAL=18;BYMONTHDAY=5;COUNT=3"},
        {"range after the series ended",
         endsAfter(daily(d(2024, 3, 4), 1), 3),
         "Europe/Berlin",
         d(2024, 4, 1),
         d(2024, 4, 30),
         {},
         ""},
        {"range inside a never-ending series",
         weekly(d(2020, 1, 6), 0x04, 1),
         "UTC",
         d(2024, 3, 1),
         d(2024, 3, 14),
         {"2024-03-05 09:00", "2024-03-12 09:00"},
         ""},
        // Clocks that change inside the range: the wall-clock time stays, the instant moves.
        {"east of UTC, summer time begins",
         endsAfter(weekly(d(2024, 3, 17), 0x01, 1), 3),
         "Europe/Berlin",
         d(2024, 3, 1),
         d(2024, 4, 30),
         {"2024-03-17 09:00", "2024-03-24 09:00", "2024-03-31 09:00"},
         ""},
        {"west of UTC, summer time ends",
         endsAfter(daily(d(2024, 11, 1), 1, 570, 630), 4),
         "America/New_York",
         d(2024, 10, 1),
         d(2024, 11, 30),
         {"2024-11-01 09:30", "2024-11-02 09:30", "2024-11-03 09:30", "2024-11-04 09:30"},
         ""},
        {"a time the change skips",
         endsAfter(daily(d(2024, 3, 30), 1, 150, 210), 3),
         "Europe/Berlin",
         d(2024, 3, 1),
         d(2024, 4, 30),
         {"2024-03-30 02:30", "2024-03-31 03:30", "2024-04-01 02:30"},
         ""},
        {"a time shown twice",
         endsAfter(daily(d(2024, 10, 26), 1, 150, 210), 3),
         "Europe/Berlin",
         d(2024, 10, 1),
         d(2024, 10, 31),
         {"2024-10-26 02:30", "2024-10-27 02:30", "2024-10-28 02:30"},
         ""},
    };
}

} // namespace recurrence_test
