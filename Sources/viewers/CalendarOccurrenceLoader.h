// CalendarOccurrenceLoader.h: expands a calendar's appointments into the entries of a range of
// days on a worker, so that moving through months and weeks never waits for the file.
//
// Each view owns one loader. request() replaces whatever was asked before (the running expansion
// stops at its next appointment) and, when the worker is done, emits loaded() on the GUI thread
// with the entries of the latest request only, as CalendarShownEntry values: the all-day ones first, each
// part sorted by its shown start. The range is whole days of the given zone, from the first instant of
// `firstDay` to that of the day after `lastDay`.
//
// GUI thread, except for the expansion itself.
#pragma once

#include "CalendarGeometry.h"
#include "PSTAppointment.h"
#include "PSTCalendarEntry.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QTimeZone>

#include <memory>

#include <QColor>
#include <QString>

namespace platform
{
class OperationQueue;
}

// What the views draw of an entry, read once on the worker: the single-instance values for a
// single appointment, the occurrence's for an entry of a series.
struct CalendarShownEntry {
    PSTCalendarEntry::Ptr entry;
    QDateTime start; // UTC
    QDateTime end;   // UTC
    bool allDay = false;
    QString subject;
    QString location;
    QString startHour; // short time style, display zone
    QColor color;      // invalid: none
    // Where it lies in the zone it was loaded for: its days for the month grid, and as the day
    // columns take it.
    QDate firstDay;
    QDate lastDay;
    calgeom::DayEntry day;
    static CalendarShownEntry from(const PSTCalendarEntry::Ptr &entry, const QTimeZone &zone);
};

class CalendarOccurrenceLoader : public QObject
{
    Q_OBJECT

public:
    explicit CalendarOccurrenceLoader(QObject *parent = nullptr);
    ~CalendarOccurrenceLoader() override; // stops the worker and waits for it

    void request(const QList<PSTAppointment::Ptr> &appointments, const QDate &firstDay, const QDate &lastDay,
                 const QTimeZone &zone);
    // True while a request has not yet been answered.
    bool isLoading() const { return m_answeredGeneration != m_generation; }
    // Number of requests answered (tests wait on it).
    int answered() const { return m_answered; }

    // The zone the calendar shows dates in: the one the user chose.
    static QTimeZone displayZone();
    // The expansion itself (any thread): every appointment's entries in the range, sorted as above.
    static QList<CalendarShownEntry> expand(const QList<PSTAppointment::Ptr> &appointments,
                                            const QDateTime &from, const QDateTime &to, const QTimeZone &zone,
                                            const std::function<bool()> &cancelled = {});

signals:
    void loaded(const QList<CalendarShownEntry> &entries, const QDate &firstDay, const QDate &lastDay);

private:
    std::unique_ptr<platform::OperationQueue> m_queue;
    quint64 m_generation = 0;         // of the latest request
    quint64 m_answeredGeneration = 0; // of the latest request answered (a replaced one never is)
    int m_answered = 0;
};
