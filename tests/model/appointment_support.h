// appointment_support.h: calendars for the tests of PSTAppointment and PSTCalendarEntry. A
// Calendar is a store with one calendar folder; the tests add appointments to it with the fixture
// writer (single ones, series built from the pattern builders of recurrence_support.h, their
// exceptions), write it into the test program's folder, open it as the outline would and read the
// appointments back through the model.
#pragma once

#include "ModelTestSupport.h"
#include "PSTAppointment.h"
#include "PSTCalendarEntry.h"
#include "PSTClass.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "recurrence_support.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appointment_test
{

namespace pf = pstfixture;

// The zone dates are shown in (the preference), for the life of the value; UTC again after it.
struct DisplayZone {
    explicit DisplayZone(const char *zone)
    {
        PSTPreferencesController::sharedController()->setTimezone_conversion(QString::fromUtf8(zone));
    }
    ~DisplayZone()
    {
        PSTPreferencesController::sharedController()->setTimezone_conversion(QStringLiteral("UTC"));
    }
    DisplayZone(const DisplayZone &) = delete;
    DisplayZone &operator=(const DisplayZone &) = delete;
};

// The FILETIME of an instant (whole seconds).
inline uint64_t filetimeOf(const QDateTime &instant)
{
    const QDateTime utc = instant.toUTC();
    return pf::filetime(utc.date().year(), utc.date().month(), utc.date().day(), utc.time().hour(),
                        utc.time().minute(), utc.time().second());
}

// The wall-clock time of `zone` as an instant.
inline QDateTime at(const QTimeZone &zone, int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone).toUTC();
}

// A single appointment from `start` to `end`.
inline pf::AppointmentSpec single(const std::string &subject, const QDateTime &start, const QDateTime &end)
{
    pf::AppointmentSpec a;
    a.subject = subject;
    a.start = filetimeOf(start);
    a.end = filetimeOf(end);
    return a;
}

// An appointment of the series `r`, which keeps the wall clock of `zone`: its own start and end
// are the first occurrence's, as Outlook writes them.
inline pf::AppointmentSpec series(const std::string &subject, const pf::RecurrenceSpec &r,
                                  const QTimeZone &zone)
{
    const std::shared_ptr<PSTRecurrence> p = recurrence_test::pattern(r);
    const PSTRecurrence::Occurrence first = p->occurrenceOn(p->firstDay().value_or(QDate()), zone);
    pf::AppointmentSpec a;
    a.subject = subject;
    a.start = filetimeOf(first.start);
    a.end = filetimeOf(first.end);
    a.recurrence = r;
    return a;
}

// An exception of `appointment` for the occurrence first scheduled at `originalStart`, moved to
// [start, end); returns the embedded message to add or remove properties.
inline pf::Message &exception(pf::Message &appointment, const pf::AppointmentSpec &seriesSpec,
                              const std::string &subject, const QDateTime &originalStart,
                              const QDateTime &start, const QDateTime &end)
{
    pf::AppointmentSpec changed = seriesSpec;
    changed.subject = subject;
    changed.start = filetimeOf(start);
    changed.end = filetimeOf(end);
    return *pf::addException(appointment, changed, filetimeOf(originalStart)).embedded;
}

// A store with one calendar folder.
struct Calendar {
    pf::Store store;
    pf::Folder &folder;
    PSTFile::Ptr file;

    Calendar() : folder(store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment")) {}

    pf::Message &add(const pf::AppointmentSpec &spec) { return pf::appointment(folder, spec); }

    // Writes the store and opens it; false when either fails.
    bool open(const QString &tag)
    {
        const QString path = modeltest::writeStore(store, tag);
        file = path.isEmpty() ? nullptr : modeltest::openFile(path);
        return file != nullptr;
    }

    PSTAppointment::Ptr appointment(const pf::Message &m) const
    {
        return PSTAppointment::initWithHandle(file, m.nid);
    }
};

// The shown starts and ends of entries, "yyyy-MM-dd HH:mm-HH:mm" in `zone` (the end's date is
// left out when it is the start's), with the subject after a blank when `withSubject`.
inline std::vector<std::string> shown(const QList<PSTAppointment::EntryPtr> &entries, const QTimeZone &zone,
                                      bool withSubject = false)
{
    std::vector<std::string> out;
    for (const PSTAppointment::EntryPtr &e : entries) {
        const QDateTime s = e->occurrence_instance_start().toTimeZone(zone);
        const QDateTime end = e->occurrence_instance_end().toTimeZone(zone);
        QString text = s.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + u'-' +
                       end.toString(end.date() == s.date() ? QStringLiteral("HH:mm")
                                                           : QStringLiteral("yyyy-MM-dd HH:mm"));
        if (withSubject)
            text += u' ' + e->occurrence_instance_subject();
        out.push_back(text.toStdString());
    }
    return out;
}

} // namespace appointment_test
