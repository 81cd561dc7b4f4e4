// CalendarExport.h: the calendar export: the appointments of the chosen PST files as events
// (VEVENT, written with libical) of one calendar of the local calendar store
// (platform::CalendarStore, the "Calendars" folder of the data folder).
//
// Appointments are taken from every folder whose contents table lists them (calendar folders and
// any other); another item kept in a calendar folder (a mail, a note) is neither exported nor
// passed over. Each one that passes the filters becomes one .ics file holding a VCALENDAR with:
//   - the VTIMEZONE its times name (TZID): the zone of the series (PSTAppointment::seriesTimeZone,
//     the routine the calendar views use too). An appointment with a stored zone rule keeps its
//     own zone and wall clock: the rule is named by the zone of the system's database that keeps
//     the same clocks (else by a VTIMEZONE made from the rule); one without a rule is
//     in the zone the user chose when that zone agrees with its start, else in its own offset.
//     Every DTSTART, DTEND, RECURRENCE-ID and EXDATE names the true instant whatever the chosen
//     zone and the machine's zone; all-day events are the appointment's own days (VALUE=DATE);
//   - the event: UID, SUMMARY, LOCATION, DTSTART and DTEND (dates for all-day events), a VALARM
//     (relative to the start, AUDIO when the reminder plays a sound, else DISPLAY) and the notes
//     (DESCRIPTION: the attendee text, then the body);
//   - for a series, RecurrenceRule's RRULE and EXDATEs and one further VEVENT per modified
//     occurrence (RECURRENCE-ID), carrying what the exception changes over the series' values.
// A pattern that cannot be expanded (a Hijri one, say) gives the appointment as a single event
// and a log line.
//
// Filters: the appointment has a start; unless anyDate, it starts at or after `since`; with
// ignoreRecurring, it is no series; its colour label's bit is set in `categories` (bit n for
// label n, 1-10; bit 0 for none or any other number).
//
// No calendar (none chosen, or the chosen one gone) ends the run with the failure "Unable to
// open selected calendar"; an event that cannot be saved is passed over and counted. A second
// run adds the events again (new UIDs).
#pragma once

#include "CalendarStore.h"
#include "FolderWalkExport.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

class PSTAppointment;

struct CalendarExportOptions {
    QList<PSTToExport> psts;    // the exported entries are those with doExport and an open file
    QString storeFolder;        // the calendar store's folder (HelperClass::calendarsDirectory())
    QString calendarIdentifier; // the chosen calendar
    QStringList folderPaths;    // when not empty, only the folders of these paths ("Calendar/Work")
    bool anyDate = true;        // every appointment; else only those that start at `since` or later
    QDateTime since;
    bool ignoreRecurring = false;
    bool ignoreAlarms = false;
    uint32_t categories = 0xFFFF;
    bool ignoreAttendees = false;
};

class CalendarExport : public FolderWalkExport
{
public:
    explicit CalendarExport(CalendarExportOptions options);

    // Whether `appointment` passes the options' filters.
    static bool isChosen(const PSTAppointment &appointment, const CalendarExportOptions &options);
    // The bit of `categories` a colour label stands under.
    static uint32_t categoryBit(uint32_t colour);
    // The whole VCALENDAR of `appointment` as event `uid` (reads the exceptions' bodies from the
    // file).
    static QByteArray eventICalendar(const PSTAppointment &appointment, const QString &uid,
                                     const CalendarExportOptions &options);
    // The attendee text of the notes: "ATTENDEES:" and the all-attendees text, else the To, Cc
    // and Bcc texts labelled; null when there is none.
    static QString attendeesText(const QString &all, const QString &to, const QString &cc,
                                 const QString &bcc);

protected:
    QList<FolderToExport> foldersOf(const PSTToExport &entry) const override;
    void beginFile(const PSTToExport &entry) override;
    ItemOutcome exportItem(const PSTFileHandle &file, uint32_t nid, QString *subject) override;
    // The summary's folders: every calendar folder walked, and any other an event came from.
    bool countsEveryFolderOfKind() const override { return true; }

private:
    CalendarExportOptions m_options;
    platform::CalendarStore m_store;
    std::optional<platform::CalendarStoreCalendar> m_calendar;
    PSTFile::Ptr m_file; // the current file's object
};
