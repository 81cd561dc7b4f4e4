// CalendarOccurrenceLoader.cpp: the worker behind the calendar views (CalendarOccurrenceLoader.h).
#include "CalendarOccurrenceLoader.h"

#include "CalendarGeometry.h"
#include "HelperClass.h"
#include "SeriesTimeZone.h"
#include "OperationQueue.h"

#include <QPointer>

#include <algorithm>

// Turns appointments into sorted, ready-to-draw values on a worker queue and hands them back on
// this object's own thread. request() raises the generation number, cancels earlier work and
// queues an operation that holds its own copies of the arguments. The operation runs expand(),
// which makes its values with CalendarShownEntry::from(), and posts the list back, where a stale
// generation is dropped. The counters are touched on the receiving side alone, so they need no
// lock.
CalendarOccurrenceLoader::CalendarOccurrenceLoader(QObject *parent)
    : QObject(parent), m_queue(std::make_unique<platform::OperationQueue>(QStringLiteral("calendar"), 1))
{
}

CalendarOccurrenceLoader::~CalendarOccurrenceLoader()
{
    // Cancelling only asks a running expansion to stop at its next appointment. The wait then
    // keeps this object alive until the worker has finished with the pointer it posts to.
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
}

CalendarShownEntry CalendarShownEntry::from(const PSTCalendarEntry::Ptr &entry, const QTimeZone &zone)
{
    CalendarShownEntry s;
    s.entry = entry;
    if (!entry)
        return s;
    const PSTCalendarEntry::Family f = entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry
                                           ? PSTCalendarEntry::Family::SingleInstance
                                           : PSTCalendarEntry::Family::Occurrence;
    s.start = entry->start(f);
    s.end = entry->end(f);
    s.allDay = entry->fullDay(f);
    s.subject = entry->subject(f);
    s.location = entry->location(f);
    s.color = entry->mainColor(f);
    s.startHour = entry->occurrence_instance_formattedStartHour();
    const calgeom::WallSpan span = calgeom::wallSpan(s.start, s.end, zone);
    s.firstDay = span.firstDay();
    s.lastDay = span.lastDay();
    s.day = calgeom::dayEntry(s.start, s.end, s.allDay, zone);
    // The end of allDayDays() is exclusive: first 3 May with end 4 May gives 3 May as both first
    // and last day. The times are stretched over the whole day to match. If the days are invalid,
    // the values computed from the zone stay.
    if (s.allDay) {
        // An all-day entry lies on its own days in every zone, as the calendar export writes it.
        if (const std::shared_ptr<const PSTAppointment> a = entry->appointmentReference()) {
            const PSTAppointment::Days days = a->allDayDays(s.start, s.end);
            if (days.first.isValid()) {
                s.firstDay = s.day.firstDay = days.first;
                s.lastDay = s.day.lastDay = days.end.addDays(-1);
                s.day.startTime = QTime(0, 0);
                s.day.endTime = QTime(23, 59, 59);
            }
        }
    }
    return s;
}

QTimeZone CalendarOccurrenceLoader::displayZone()
{
    return SeriesTimeZone::fromZone(HelperClass::displayTimeZone(false)).timeZone();
}

QList<CalendarShownEntry> CalendarOccurrenceLoader::expand(const QList<PSTAppointment::Ptr> &appointments,
                                                           const QDateTime &from, const QDateTime &to,
                                                           const QTimeZone &zone,
                                                           const std::function<bool()> &cancelled)
{
    QList<CalendarShownEntry> out;
    for (const PSTAppointment::Ptr &a : appointments) {
        if (cancelled && cancelled())
            return {};
        if (!a)
            continue;
        for (const PSTCalendarEntry::Ptr &e : a->occurrences(from, to))
            out.append(CalendarShownEntry::from(e, zone));
    }
    // Stable, so entries with equal starts keep the order of their appointments and do not swap
    // places between two loads.
    std::stable_sort(out.begin(), out.end(), [](const CalendarShownEntry &x, const CalendarShownEntry &y) {
        return x.allDay != y.allDay ? x.allDay : x.start < y.start;
    });
    return out;
}

void CalendarOccurrenceLoader::request(const QList<PSTAppointment::Ptr> &appointments, const QDate &firstDay,
                                       const QDate &lastDay, const QTimeZone &zone)
{
    const quint64 generation = ++m_generation;
    m_queue->cancelAllOperations();
    const QDateTime from = calgeom::dayStart(firstDay, zone),
                    to = calgeom::dayStart(lastDay.addDays(1), zone);
    QPointer<CalendarOccurrenceLoader> self(this);
    m_queue->addOperation(
        [self, appointments, from, to, zone, firstDay, lastDay, generation](platform::Operation &op) {
            QList<CalendarShownEntry> entries =
                op.isCancelled() ? QList<CalendarShownEntry>()
                                 : expand(appointments, from, to, zone, [&op] { return op.isCancelled(); });
            QMetaObject::invokeMethod(
                self.data(),
                [self, entries = std::move(entries), firstDay, lastDay, generation] {
                    // A cancelled expansion still posts its empty list, and this test keeps it
                    // from blanking the views. If request 5 follows request 4 quickly, the answer
                    // to 4 finds m_generation at 5 and is dropped.
                    if (!self || generation != self->m_generation)
                        return; // a newer request is on its way
                    // Set before the signal, so a slot that asks isLoading() already gets false.
                    self->m_answeredGeneration = generation;
                    ++self->m_answered;
                    emit self->loaded(entries, firstDay, lastDay);
                    // The list replaced in the views is freed here, with the last reference to it.
                },
                Qt::QueuedConnection);
        });
}
