// RecurrenceRule.h: a recurrence pattern as an iCalendar series (RFC 5545): the rule (RRULE), the
// first occurrence (DTSTART, DTEND), the deleted occurrences (EXDATE) and the occurrences that
// components of their own override (RECURRENCE-ID).
//
// This is the program's one mapping from a pattern to a rule: the calendar export writes its
// events and tasks with it, and an iCalendar reader that expands the rule finds the occurrences
// PSTRecurrence finds. How each pattern is written:
//
//   daily, every n days       FREQ=DAILY;INTERVAL=n
//   weekly (and every weekday) FREQ=WEEKLY;INTERVAL=n;BYDAY=MO,FR;WKST=<first day of the week>
//   monthly, day 1-28         FREQ=MONTHLY;INTERVAL=n;BYMONTHDAY=d
//   monthly, day 29 or 30     ...;BYMONTHDAY=28,29,30;BYSETPOS=-1 (the day, or the month's last)
//   monthly, day 31, last day ...;BYMONTHDAY=-1
//   monthly, n-th weekday     ...;BYDAY=3TH (one weekday) or BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1
//   yearly                    FREQ=YEARLY;INTERVAL=years;BYMONTH=m and the monthly day parts;
//                             a "yearly" period that is no whole number of years stays MONTHLY
//   ends after n              COUNT=n
//   ends on a date            UNTIL=the last occurrence's start (UTC; a date for all-day series)
//
// DTSTART is the series' first occurrence, so the rule's anchor is one of its own occurrences.
// Times are wall-clock times of the series' zone (TZID=<its identifier>), UTC ("Z") in UTC; a
// zone given as an appointment's stored rule is named after its offsets and written as its own
// VTIMEZONE (standard and daylight observances from the rule). All-day series use dates.
//
// A plain value made by fromPattern; the libical helpers make new objects the caller owns.
#pragma once

#include "PSTRecurrence.h"
#include "SeriesTimeZone.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <libical/ical.h>

class RecurrenceRule
{
public:
    enum class Frequency { Daily, Weekly, Monthly, Yearly };

    // The series of `pattern` in `zone`. `overriddenStarts` are the original starts (the replace
    // times) of the exceptions the caller writes as components of their own: each one that falls
    // on a day of the series gets a RECURRENCE-ID, and its day is never an EXDATE. Invalid (and
    // empty) when the pattern cannot be expanded or has no occurrence.
    static RecurrenceRule fromPattern(const PSTRecurrence &pattern, const SeriesTimeZone &zone,
                                      bool allDay = false, const QList<QDateTime> &overriddenStarts = {});

    // No rule: only the time form of events in `zone` (a single event, or an exception written
    // apart from its series), for timeProperty() and timeZoneComponent(). isValid() is false.
    static RecurrenceRule timesIn(const SeriesTimeZone &zone, bool allDay = false);

    bool isValid() const { return m_valid; }

    // ---- The rule's parts ----
    Frequency frequency = Frequency::Daily;
    int interval = 1;
    QList<int> byDay;      // weekdays, 0 Sunday ... 6 Saturday, in week order from Sunday
    int byDayOrdinal = 0;  // with one weekday: 1-4, or -1 for the last; 0 for none
    QList<int> byMonthDay; // 1-31, -1 the last day
    int byMonth = 0;       // 1-12; 0 for none
    int bySetPos = 0;      // 1-4 or -1; 0 for none
    int weekStart = 1;     // 0 Sunday ... 6 Saturday
    int count = 0;         // COUNT; 0 for none
    QDateTime until;       // UNTIL: the last occurrence's start (UTC); invalid for none

    // ---- The series ----
    SeriesTimeZone zone;
    bool allDay = false;
    QDate firstDay;                  // the first occurrence's wall-clock day
    QDateTime start;                 // DTSTART (UTC)
    QDateTime end;                   // DTEND: the first occurrence's end (UTC)
    QList<QDateTime> exceptionDates; // EXDATE: starts of the occurrences the series loses (UTC)
    // RECURRENCE-ID for each of the overridden starts, in the order given: the start (UTC) of the
    // occurrence it replaces, or invalid when it falls on no day of the series.
    QList<QDateTime> recurrenceIds;

    // The RRULE value: "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;WKST=SU;COUNT=10". Empty when invalid.
    QString toString() const;
    // The rule as libical's; its frequency is ICAL_NO_RECURRENCE when invalid.
    icalrecurrencetype toIcal() const;
    // Adds DTSTART, DTEND (DUE for a VTODO), RRULE and EXDATE properties to `component`. Does
    // nothing when invalid or for a null component.
    void addToComponent(icalcomponent *component) const;
    // A new RECURRENCE-ID property for an overridden occurrence (one of recurrenceIds), in the
    // series' time form; null for an invalid instant or rule.
    icalproperty *recurrenceIdProperty(const QDateTime &originalStart) const;
    // A new date or date-time property of `kind` (DTSTART, DTEND, DUE or RECURRENCE-ID) holding `instant` in
    // the series' time form (the zone's wall clock with TZID, UTC, floating, or the day for all-day series);
    // null for another kind, an invalid instant or a rule that is neither valid nor made by timesIn().
    icalproperty *timeProperty(icalproperty_kind kind, const QDateTime &instant) const;
    // A new VTIMEZONE for the series' zone, whose TZID is the one the properties name; null when
    // the series needs none (UTC or all-day) or libical has no rules for the zone.
    icalcomponent *timeZoneComponent() const;
    // The iCalendar text of `calendar`, which is freed ("" for a null component).
    static QByteArray takeCalendarText(icalcomponent *calendar);

private:
    // The iCalendar time of an instant in the series' form (zone, UTC, floating or date).
    icaltimetype icalTime(const QDateTime &instant) const;
    // Adds TZID to `property` when the series' times carry one.
    void addZoneParameter(icalproperty *property) const;
    bool namedZone() const;
    // The TZID the properties name: the zone's identifier, or for a stored rule a name made of its
    // offsets ("UTC-0500/-0400-1a2b").
    QString tzid() const;

    bool m_valid = false;
    bool m_timesOnly = false; // made by timesIn()
};
