// PSTTask+Reminders.cpp: a task as a reminder of a local reminder list (a VTODO written with
// libical into platform::CalendarStore). See the table in PSTTask.h.
#include "PSTTask.h"

#include "CalendarStore.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "RecurrenceRule.h"

#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

namespace
{

// A date value (VALUE=DATE).
icaltimetype dateValue(const QDate &day)
{
    icaltimetype t = icaltime_null_date();
    t.year = day.year();
    t.month = day.month();
    t.day = day.day();
    return t;
}

// A UTC date-time value.
icaltimetype utcValue(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0,
                                         icaltimezone_get_utc_timezone());
}

} // namespace

QByteArray PSTTask::reminderICalendar(const QString &uid, bool ignoreAlarms, bool ignoreRecurrence) const
{
    icalcomponent *calendar = icalcomponent_new_vcalendar();
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Veltrane//PST Strell//EN"));
    icalcomponent *todo = icalcomponent_new_vtodo();
    icalcomponent_add_property(todo, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(todo, icalproperty_new_dtstamp(utcValue(QDateTime::currentDateTimeUtc())));
    const QString title =
        m_subject.isEmpty() ? platform::localizedString(QStringLiteral("No description")) : m_subject;
    icalcomponent_add_property(todo, icalproperty_new_summary(title.toUtf8().constData()));
    // The importance as a priority: high 1, normal 5, low 9.
    icalcomponent_add_property(todo, icalproperty_new_priority(m_importance > 0   ? 1
                                                               : m_importance < 0 ? 9
                                                                                  : 5));

    // The task's dates are dates: the same days whatever the zone (HelperClass::dayOfStoredDate).
    QDate start = HelperClass::dayOfStoredDate(startDate());
    const QDate due = HelperClass::dayOfStoredDate(dueDate());
    RecurrenceRule rule;
    bool recurring = false;
    if (!ignoreRecurrence) {
        if (const std::shared_ptr<PSTRecurrence> pattern = recurrence()) {
            // The series' days are the pattern's own (local) dates: no time zone moves them.
            rule = RecurrenceRule::fromPattern(*pattern, SeriesTimeZone(QTimeZone::utc()), true);
            recurring = rule.isValid();
            if (!start.isValid()) {
                const pst_datetime first = pattern->start();
                start = recurring ? rule.firstDay : QDate(first.year, first.month, first.day);
            }
        }
    }
    // DUE comes after DTSTART. The due date is always kept; a start that is not before it gives
    // way. A rule, though, counts from DTSTART and means nothing without it: a recurring task
    // whose start is not before its due date starts on its due date, and both are written. That
    // one case has DTSTART equal to DUE, which readers take as a task of that one day; leaving
    // out either date would lose the due date or the series.
    if (recurring && due.isValid() && (!start.isValid() || !(start < due)))
        start = due;
    recurring = recurring && start.isValid();
    if (start.isValid() && (!due.isValid() || start < due || recurring))
        icalcomponent_add_property(todo, icalproperty_new_dtstart(dateValue(start)));
    if (due.isValid())
        icalcomponent_add_property(todo, icalproperty_new_due(dateValue(due)));

    if (completed()) {
        icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_COMPLETED));
        if (dateCompleted().isValid())
            icalcomponent_add_property(todo, icalproperty_new_completed(utcValue(dateCompleted())));
    } else {
        icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    }
    const QString notes = noteText();
    if (!notes.isNull())
        icalcomponent_add_property(todo, icalproperty_new_description(notes.toUtf8().constData()));

    if (recurring) {
        icalcomponent_add_property(todo, icalproperty_new_rrule(rule.toIcal()));
        for (const QDateTime &deleted : rule.exceptionDates)
            icalcomponent_add_property(todo, icalproperty_new_exdate(dateValue(deleted.toUTC().date())));
    }

    if (!ignoreAlarms && reminderIsSet() && reminderDate().isValid()) {
        icalcomponent *alarm = icalcomponent_new_valarm();
        icaltriggertype trigger{};
        trigger.time = utcValue(reminderDate());
        trigger.duration = icaldurationtype_null_duration();
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        if (reminderPlaySound()) {
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_AUDIO));
        } else {
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
            icalcomponent_add_property(alarm, icalproperty_new_description(title.toUtf8().constData()));
        }
        icalcomponent_add_component(todo, alarm);
    }

    icalcomponent_add_component(calendar, todo);
    return RecurrenceRule::takeCalendarText(calendar);
}

bool PSTTask::addAsReminderToCalendar(const platform::CalendarStoreCalendar *list,
                                      platform::CalendarStore *store, bool ignoreAlarms,
                                      bool ignoreRecurrence, QString *error) const
{
    if (!list || !store)
        return false;
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return store->saveItem(*list, uid, reminderICalendar(uid, ignoreAlarms, ignoreRecurrence), error);
}
