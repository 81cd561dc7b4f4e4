// SeriesTimeZone.h: the zone whose wall clock a recurring series keeps.
//
// A recurrence pattern names days and minutes after midnight; every occurrence happens at that
// wall-clock time in one zone, so occurrences on both sides of a change of clocks differ by the
// change in UTC. This value says which zone that is and turns wall-clock times into instants and
// back. It is either a QTimeZone (the zone the user chose, DefaultTimeZone's, or any other) or the
// time-zone rule an appointment stores with itself (bias, standard and daylight dates), applied
// the way the core applies it.
//
// Wall-clock times that a change of clocks skips or shows twice are read as iCalendar reads them
// (RFC 5545, 3.3.5): a skipped time with the offset in force before the change, a repeated time
// as its first instant. So the instants computed here equal those of any iCalendar reader given
// the same rule in the same zone.
//
// A plain value: copy it freely, use it from any thread.
#pragma once

#include "DefaultTimeZone.h"

#include "pst_appointment.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

class SeriesTimeZone
{
public:
    // UTC.
    SeriesTimeZone();
    // A zone of the system's time-zone database; an invalid zone is taken as UTC.
    SeriesTimeZone(const QTimeZone &zone); // NOLINT: a QTimeZone is the usual way to name one
    // The rule an appointment stores (PidLidTimeZoneStruct).
    explicit SeriesTimeZone(const pst_timezone_struct &rule);
    // The zone of a DefaultTimeZone holder value (an ICU zone), by its identifier; an identifier
    // Qt does not know gives a fixed zone of the ICU zone's standard offset. Null gives UTC.
    static SeriesTimeZone fromZone(const TimeZonePtr &zone);

    // True for a stored rule; timeZone() is then invalid.
    bool hasStoredRule() const { return m_rule.has_value(); }
    // The stored rule; null for a zone of the database.
    const pst_timezone_struct *storedRule() const { return m_rule ? &*m_rule : nullptr; }
    QTimeZone timeZone() const { return m_zone; }
    // The zone's identifier ("Europe/Berlin", "UTC"); empty for a stored rule.
    QString id() const;

    // The instant (UTC) at which the zone's clocks show `minutes` after the midnight that begins
    // `day` (minutes may pass 1,440 and run into later days). Invalid for an invalid day.
    QDateTime toUtc(const QDate &day, qint64 minutes) const;
    // The same instant in the zone: date() and time() are the wall-clock time shown there.
    // Invalid for an invalid instant.
    QDateTime toLocal(const QDateTime &instant) const;

private:
    QTimeZone m_zone;
    std::optional<pst_timezone_struct> m_rule;
};
