// CalendarExport.cpp: the calendar export. See CalendarExport.h.
#include "CalendarExport.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "PSTAppointment.h"
#include "PSTClass.h"
#include "PSTReadWatch.h"
#include "RecurrenceRule.h"

#include <QDir>
#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace
{

QString tr_(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Whether `zone`'s clocks show what `rule`'s show at noon of every day from `first` for `days`
// days: then both change their clocks on the same days by the same amounts.
bool sameClocks(const SeriesTimeZone &rule, const QTimeZone &zone, const QDate &first, int days)
{
    const SeriesTimeZone named(zone);
    for (int i = 0; i < days; ++i) {
        const QDate day = first.addDays(i);
        if (rule.toUtc(day, 720) != named.toUtc(day, 720))
            return false;
    }
    return true;
}

// The zone of the system's database that keeps the clocks of an appointment's stored rule over
// the two years from `first`, tried in this order: the zone the user chose, the machine's zone,
// the usual zone of each Windows zone with the rule's standard offset, every other zone with that
// offset. Invalid when none does. Kept per rule and year: a file holds few rules.
QTimeZone namedZoneFor(const pst_timezone_struct &rule, const QDate &first)
{
    static std::mutex mutex;
    static std::map<QByteArray, QByteArray> found; // rule bytes and year: zone id ("" for none)
    QByteArray key(reinterpret_cast<const char *>(&rule), sizeof rule);
    key += QByteArray::number(first.year());
    const QByteArray chosenId = DefaultTimeZone::idOf(HelperClass::displayTimeZone(false)).toUtf8();
    const QByteArray systemId = DefaultTimeZone::idOf(DefaultTimeZone::systemZone()).toUtf8();
    key += '/' + chosenId + '/' + systemId;
    {
        std::lock_guard lock(mutex);
        const auto it = found.find(key);
        if (it != found.end())
            return it->second.isEmpty() ? QTimeZone() : QTimeZone(it->second);
    }
    const SeriesTimeZone stored(rule);
    const QDate from(first.year(), 1, 1);
    const int days = int(from.daysTo(from.addYears(2)));
    const int standardOffset = -(rule.lBias + rule.lStandardBias) * 60;
    QList<QByteArray> candidates{chosenId, systemId};
    QList<QByteArray> others;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds(standardOffset)) {
        const QByteArray usual = QTimeZone::windowsIdToDefaultIanaId(QTimeZone::ianaIdToWindowsId(id));
        if (!usual.isEmpty() && !candidates.contains(usual))
            candidates.append(usual);
        others.append(id);
    }
    for (const QByteArray &id : others) {
        if (!candidates.contains(id))
            candidates.append(id);
    }
    QByteArray match;
    for (const QByteArray &id : candidates) {
        const QTimeZone zone(id);
        if (!id.isEmpty() && zone.isValid() && sameClocks(stored, zone, from, days)) {
            match = id;
            break;
        }
    }
    std::lock_guard lock(mutex);
    found[key] = match;
    return match.isEmpty() ? QTimeZone() : QTimeZone(match);
}

// The zone an appointment's times are written in: the zone of its series (PSTAppointment's one
// routine). A stored rule is written as the zone of the system's database that keeps the same
// clocks, so that every reader names it; when there is none, as a VTIMEZONE made from the rule.
SeriesTimeZone exportZone(const PSTAppointment &appointment)
{
    const SeriesTimeZone series = appointment.seriesTimeZone();
    if (!series.hasStoredRule())
        return series;
    const pst_appointment_handler *record = appointment.appt_handler();
    const QDateTime start =
        appointment.wholeStart().isValid() ? appointment.wholeStart() : QDateTime::currentDateTimeUtc();
    if (record && record->time_zone) {
        const QTimeZone named = namedZoneFor(*record->time_zone, series.toLocal(start).date());
        if (named.isValid())
            return named;
    }
    return series; // its own VTIMEZONE, made from the rule (RecurrenceRule)
}

icaltimetype utcValue(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0,
                                         icaltimezone_get_utc_timezone());
}

icaltimetype dateValue(const QDate &day)
{
    icaltimetype t = icaltime_null_date();
    t.year = day.year();
    t.month = day.month();
    t.day = day.day();
    return t;
}

// What one event (the series, or one modified occurrence) carries.
struct EventValues {
    QString subject, location;
    QDateTime start, end;
    bool allDay = false;
    bool alarm = false;
    uint32_t alarmMinutes = 0;
    bool alarmSound = false;
    QString notes; // null for none
};

// The event's own properties (not its times) and its alarm.
void addValues(icalcomponent *event, const QString &uid, const EventValues &v)
{
    icalcomponent_add_property(event, icalproperty_new_uid(utf8(uid).constData()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(utcValue(QDateTime::currentDateTimeUtc())));
    if (!v.subject.isEmpty())
        icalcomponent_add_property(event, icalproperty_new_summary(utf8(v.subject).constData()));
    if (!v.location.isEmpty())
        icalcomponent_add_property(event, icalproperty_new_location(utf8(v.location).constData()));
    if (!v.notes.isEmpty())
        icalcomponent_add_property(event, icalproperty_new_description(utf8(v.notes).constData()));
    if (v.alarm) {
        icalcomponent *alarm = icalcomponent_new_valarm();
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(-60 * int(std::min<uint32_t>(v.alarmMinutes, 5256000)));
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        if (v.alarmSound) {
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_AUDIO));
        } else {
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
            const QString text = v.subject.isEmpty() ? tr_("Reminder") : v.subject;
            icalcomponent_add_property(alarm, icalproperty_new_description(utf8(text).constData()));
        }
        icalcomponent_add_component(event, alarm);
    }
}

// DTSTART and DTEND of an event that the series' rule does not place: in `form`'s zone, or as
// the appointment's own days (the end exclusive) for an all-day event.
void addTimes(icalcomponent *event, const RecurrenceRule &form, const EventValues &v,
              const PSTAppointment &appointment)
{
    if (!v.start.isValid())
        return;
    if (v.allDay) {
        const PSTAppointment::Days days = appointment.allDayDays(v.start, v.end);
        icalcomponent_add_property(event, icalproperty_new_dtstart(dateValue(days.first)));
        icalcomponent_add_property(event, icalproperty_new_dtend(dateValue(days.end)));
        return;
    }
    const RecurrenceRule times = RecurrenceRule::timesIn(form.zone, false);
    icalcomponent_add_property(event, times.timeProperty(ICAL_DTSTART_PROPERTY, v.start));
    if (v.end.isValid() && v.end >= v.start)
        icalcomponent_add_property(event, times.timeProperty(ICAL_DTEND_PROPERTY, v.end));
}

QString joinNotes(const QString &attendees, const QString &body)
{
    if (attendees.isEmpty())
        return body;
    if (body.isEmpty())
        return attendees;
    return attendees + u'\n' + body;
}

} // namespace

CalendarExport::CalendarExport(CalendarExportOptions options)
    // The destination is the store's folder: nothing is written there but through the store.
    : FolderWalkExport(options.storeFolder, options.psts, PST_FOLDER_KIND_APPOINTMENT,
                       PST_ITEM_KIND_APPOINTMENT, true),
      m_options(std::move(options)), m_store(m_options.storeFolder)
{
    QDir().mkpath(m_options.storeFolder);
}

QList<FolderToExport> CalendarExport::foldersOf(const PSTToExport &entry) const
{
    QList<FolderToExport> folders = entry.calendarFolders();
    if (!m_options.folderPaths.isEmpty())
        folders.removeIf([this](const FolderToExport &f) { return !m_options.folderPaths.contains(f.name); });
    return folders;
}

uint32_t CalendarExport::categoryBit(uint32_t colour)
{
    return colour >= 1 && colour <= 10 ? 1u << colour : 1u;
}

bool CalendarExport::isChosen(const PSTAppointment &appointment, const CalendarExportOptions &options)
{
    const QDateTime start = appointment.wholeStart();
    if (!start.isValid())
        return false;
    if (!options.anyDate && (!options.since.isValid() || start < options.since))
        return false;
    if (options.ignoreRecurring && appointment.recurring())
        return false;
    return (options.categories & categoryBit(appointment.color())) != 0;
}

QString CalendarExport::attendeesText(const QString &all, const QString &to, const QString &cc,
                                      const QString &bcc)
{
    if (all.isEmpty() && to.isEmpty() && cc.isEmpty() && bcc.isEmpty())
        return {};
    QString text = tr_("ATTENDEES:\n");
    if (!all.isEmpty()) {
        text += all + u'\n';
    } else {
        if (!to.isEmpty())
            text += tr_("Required: ") + to + u'\n';
        if (!cc.isEmpty())
            text += tr_("Optional: ") + cc + u'\n';
        if (!bcc.isEmpty())
            text += tr_("Resources: ") + bcc + u'\n';
    }
    return text + u'\n';
}

QByteArray CalendarExport::eventICalendar(const PSTAppointment &appointment, const QString &uid,
                                          const CalendarExportOptions &options)
{
    const SeriesTimeZone zone = exportZone(appointment);
    const QString body = PSTClass::noteFromBody(appointment.msg_handler());
    const QString seriesAttendees =
        options.ignoreAttendees ? QString()
                                : attendeesText(appointment.allAttendees(), appointment.toAttendees(),
                                                appointment.ccAttendees(), appointment.bccAttendees());

    EventValues series;
    series.subject = appointment.subject();
    series.location = appointment.location();
    series.start = appointment.wholeStart();
    series.end = appointment.wholeEnd();
    series.allDay = appointment.fullDay();
    series.alarm = !options.ignoreAlarms && appointment.reminderIsSet();
    series.alarmMinutes = appointment.reminderDelta();
    series.alarmSound = appointment.reminderPlaySound();
    series.notes = joinNotes(seriesAttendees, body);

    // The series, when the appointment is one and its pattern can be written.
    RecurrenceRule rule;
    QList<PSTException::Ptr> exceptions;
    // The same test as the calendar views' expansion: a pattern that can be expanded, and the
    // recurring flag not cleared.
    if (const std::shared_ptr<const PSTRecurrence> pattern = appointment.recurrence()) {
        if (appointment.isSeries()) {
            exceptions = appointment.exceptions();
            QList<QDateTime> overridden;
            for (const PSTException::Ptr &e : exceptions)
                overridden.append(e->exceptionDate());
            rule = RecurrenceRule::fromPattern(*pattern, zone, series.allDay, overridden);
        }
        if (!rule.isValid() && appointment.recurring())
            platform::Log::write(
                platform::Log::Info, QStringLiteral("export"),
                QStringLiteral("Calendar export: the recurrence of \"%1\" cannot be written; "
                               "exported as a single event")
                    .arg(series.subject));
    }
    const RecurrenceRule form = rule.isValid() ? rule : RecurrenceRule::timesIn(zone, series.allDay);

    icalcomponent *calendar = icalcomponent_new_vcalendar();
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Veltrane//PST Strell//EN"));
    if (icalcomponent *timezone = form.timeZoneComponent())
        icalcomponent_add_component(calendar, timezone);

    icalcomponent *event = icalcomponent_new_vevent();
    addValues(event, uid, series);
    if (rule.isValid())
        rule.addToComponent(event);
    else
        addTimes(event, form, series, appointment);
    icalcomponent_add_component(calendar, event);

    // One component per modified occurrence: what the exception states, else the series' value.
    const qint64 duration =
        series.start.isValid() && series.end.isValid() ? series.start.secsTo(series.end) : 0;
    for (qsizetype i = 0; rule.isValid() && i < exceptions.size() && i < rule.recurrenceIds.size(); ++i) {
        const PSTException &e = *exceptions[i];
        const QDateTime original = rule.recurrenceIds[i];
        if (!original.isValid())
            continue;
        EventValues v = series;
        if (!e.subject().isNull())
            v.subject = e.subject();
        if (!e.location().isNull())
            v.location = e.location();
        v.start = e.wholeStart().isValid() ? e.wholeStart() : original;
        v.end = e.wholeEnd().isValid() ? e.wholeEnd() : v.start.addSecs(std::max<qint64>(duration, 0));
        if (e.isFullDay() != -1)
            v.allDay = e.isFullDay() == 1;
        if (!options.ignoreAlarms && (e.hasReminder() != -1 || e.reminderDelta() != 0)) {
            v.alarm = e.hasReminder() != 0;
            if (e.reminderDelta() != 0)
                v.alarmMinutes = e.reminderDelta();
        }
        pst_msg_handler *seriesMessage = appointment.msg_handler();
        const PstMsgPtr own =
            seriesMessage ? PSTClass::openMessageFromPst(seriesMessage->pst, e.exception_message_nid(),
                                                         e.exception_message_bid(), PST_LOAD_ENVELOPE)
                          : PstMsgPtr();
        const QString ownBody = own ? PSTClass::noteFromBody(own.get()) : QString();
        QString attendees = seriesAttendees;
        if (!options.ignoreAttendees) {
            const QString ownAttendees =
                attendeesText(e.allAttendees(), e.toAttendees(), e.ccAttendees(), e.bccAttendees());
            if (!ownAttendees.isNull())
                attendees = ownAttendees;
        }
        v.notes = joinNotes(attendees, ownBody.isEmpty() ? body : ownBody);

        icalcomponent *changed = icalcomponent_new_vevent();
        addValues(changed, uid, v);
        icalcomponent_add_property(changed, rule.recurrenceIdProperty(original));
        addTimes(changed, v.allDay == rule.allDay ? rule : RecurrenceRule::timesIn(zone, v.allDay), v,
                 appointment);
        icalcomponent_add_component(calendar, changed);
    }

    return RecurrenceRule::takeCalendarText(calendar);
}

void CalendarExport::beginFile(const PSTToExport &entry)
{
    m_file = entry.pstFileObject();
    if (!m_calendar)
        m_calendar = m_store.calendarWithIdentifier(m_options.calendarIdentifier);
    if (!m_calendar || !m_calendar->holdsEvents)
        fail(tr_("Unable to open selected calendar"),
             QStringLiteral("Make sure the calendar still exists. It is also recommended that you close the "
                            "Calendar application if it is still open."),
             m_options.calendarIdentifier);
}

CalendarExport::ItemOutcome CalendarExport::exportItem(const PSTFileHandle &, uint32_t nid, QString *subject)
{
    const PSTReadWatch watch;
    // Only appointments go on: a mail or a note kept in a calendar folder is not one to export.
    bool otherKind = false;
    const PSTAppointment::Ptr appointment = PSTAppointment::initWithHandle(m_file, nid, &otherKind);
    if (!appointment)
        return otherKind ? ItemOutcome::OtherKind : ItemOutcome::Skipped;
    *subject = appointment->subject();
    if (!isChosen(*appointment, m_options))
        return ItemOutcome::OtherKind; // not chosen: neither exported nor passed over
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray event = eventICalendar(*appointment, uid, m_options);
    if (!watch.sound())
        return ItemOutcome::Skipped; // a part of it could not be read
    QString error;
    if (!m_store.saveItem(*m_calendar, uid, event, &error)) {
        platform::Log::write(platform::Log::Error, QStringLiteral("export"),
                             QStringLiteral("Unable to save calendar item: %1").arg(error));
        return ItemOutcome::Skipped;
    }
    return ItemOutcome::Exported;
}
