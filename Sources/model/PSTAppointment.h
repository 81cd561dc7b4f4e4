// PSTAppointment.h: the item of a calendar appointment (item kind 4), and its expansion into the
// dated entries the calendar views draw.
//
// An appointment keeps its full message record (envelope, attachment table, bodies), its
// appointment record and its recurrence pattern (PSTRecurrence) for its whole life, with the
// file's handle so that the core file stays open under them. Everything it shows is copied out of
// the records when it is made; the modified occurrences (PSTException) are read from the file on
// first use.
//
// Expansion. occurrences(from, to) gives one PSTCalendarEntry per occurrence that overlaps the
// instants [from, to):
//   - a single appointment (no pattern, a pattern that cannot be expanded, or PidLidRecurring 0):
//     one entry when its own start and end overlap the range;
//   - a series: the pattern's occurrences at the wall-clock times of the series' zone (the
//     appointment's stored time-zone rule when it has one, else the zone the user chose), less
//     the deleted ones; an occurrence whose original start equals an exception's replace time
//     (compared in UTC; failing that, the same day in the series' zone) carries that exception,
//     shown where the exception moved it. An exception that moves its occurrence into the range
//     is found although the original start lies outside it; one that moves it out is not listed.
// Entries come sorted by their shown start; at most PSTRecurrence::kMaxOccurrences of them.
// occurrencesBetweenDay takes whole days of the display zone instead.
//
// Threads: made on the loading queues; then read from any thread. The exception list is read
// once, under the appointment's own lock, by the first caller that needs it. Everything that can
// read the file (exceptions, bodies, attachment names) belongs on a worker.
#pragma once

#include "CoreRecords.h"
#include "PSTException.h"
#include "PSTFileHandle.h"
#include "PSTItem.h"
#include "PSTRecurrence.h"
#include "SeriesTimeZone.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class PSTCalendarEntry;
class PSTFile;
struct pst_datetime;
struct pst_folder_handler;

class PSTAppointment : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTAppointment>;
    using EntryPtr = std::shared_ptr<PSTCalendarEntry>;

    // ---- making one ----

    // The appointment of row `item` of `folderHandler` (a folder record loaded with its item
    // rows) of `file`. Null when the file has no open core file, the record is missing, the row
    // is not below the row count, the row's kind is not 4, or initWithHandle gives nothing.
    static Ptr calendarFromFolderHandler(const pst_folder_handler *folderHandler,
                                         const std::shared_ptr<PSTFile> &file, uint32_t item);
    // Message `nid` of `file`, opened with load flags 5. Null when the file has no open core file,
    // the message cannot be read, it is not of kind 4, or its appointment record cannot be read.
    // *otherKind (when given) tells whether the message was read and is of another kind.
    static Ptr initWithHandle(const std::shared_ptr<PSTFile> &file, uint32_t nid, bool *otherKind = nullptr);
    ~PSTAppointment() override;

    // ---- fields ----

    std::shared_ptr<PSTFile> pst() const override { return m_pst; }
    uint32_t nid() const override { return m_nid; }
    // True when both stand for the same appointment: the same message (NID) of the same file,
    // whichever objects were made for it (a folder's list and a search make objects of their own).
    // False when either is null.
    static bool sameAppointment(const PSTAppointment *a, const PSTAppointment *b);
    pst_msg_handler *msg_handler() const { return m_msg.get(); }
    pst_appointment_handler *appt_handler() const { return m_appointment.get(); }

    QString subject() const { return m_subject; }   // "" when absent
    QString location() const { return m_location; } // "" when absent
    uint32_t color() const { return m_color; }      // legacy colour label; 0xFFFFFFFF when absent
    // True only when the record's value is exactly 1.
    bool fullDay() const { return m_fullDay; }
    bool recurring() const { return m_recurring; }
    bool reminderIsSet() const { return m_reminderIsSet; }
    bool reminderPlaySound() const { return m_reminderPlaySound; }
    uint32_t reminderDelta() const { return m_reminderDelta; } // minutes; 0 when absent
    // The record's dates (UTC); invalid when absent.
    QDateTime wholeStart() const { return m_wholeStart; }
    QDateTime wholeEnd() const { return m_wholeEnd; }
    QDateTime clipStart() const { return m_clipStart; }
    QDateTime clipEnd() const { return m_clipEnd; }
    QDateTime replaceDate() const { return m_replaceDate; }
    QDateTime reminderDate() const { return m_reminderDate; }
    QString allAttendees() const { return m_allAttendees; }
    QString toAttendees() const { return m_toAttendees; }
    QString ccAttendees() const { return m_ccAttendees; }
    QString bccAttendees() const { return m_bccAttendees; }
    // The message's "Keywords" and its contacts (named property 0x853A), in stored order.
    QStringList categories() const { return m_categories; }
    QStringList contacts() const { return m_contacts; }
    // The pattern; null when the message has none (or it does not parse).
    std::shared_ptr<const PSTRecurrence> recurrence() const { return m_recurrence; }
    // The pattern's modified instance dates, in stored order; and its deleted instance dates that
    // are not also modified ones (minutes since 1601 of the local midnight). Empty without one.
    QList<uint32_t> modifiedDays() const;
    QList<uint32_t> deletedDays() const;
    // The modified occurrences, in attachment order: every attachment that is an embedded
    // appointment with a start and a replace time (the series needs a start too). Read from the
    // file at the first call; later calls give the same list (a read refused or failed part way
    // is not kept, and the next call reads again: PSTReadWatch.h).
    QList<PSTException::Ptr> exceptions() const;

    // True when the appointment expands as a series: it has a pattern that can be expanded and
    // its PidLidRecurring is not 0 (an absent value counts as set).
    bool isSeries() const;
    // The zone whose wall clock the series keeps, the one routine through which the calendar
    // views and the calendar export turn the pattern's wall-clock times into instants: the stored
    // time-zone rule; else, for an appointment without one, the zone the user chose (asked at
    // each call) when that zone puts the pattern's start time at the appointment's own start;
    // else the fixed offset from UTC that does (the offset of the zone it was made in, on the day
    // of its start), so that the first occurrence is always at the stored instant.
    SeriesTimeZone seriesTimeZone() const;
    // The days of an all-day appointment (or of an all-day occurrence) from `start` to `end`, the
    // end exclusive and at least one day after the first: each the wall-clock day of the stored
    // time-zone rule when the appointment has one, else HelperClass::dayOfStoredDate. The same in
    // every chosen zone and machine zone. Invalid days for an invalid start.
    struct Days {
        QDate first, end;
    };
    Days allDayDays(const QDateTime &start, const QDateTime &end) const;
    Days allDayDays() const { return allDayDays(m_wholeStart, m_wholeEnd); }
    // wholeEnd minus wholeStart in minutes; 0 when either is absent or the end lies before the
    // start.
    qint64 durationInMinutes() const;
    // HelperClass::stringFromDuration of that length.
    QString durationString() const;
    // The display zone's offset from UTC, in seconds, at the start and at the end; 0 without one.
    int wholeStartSecondsToGMTFromLocal() const;
    int wholeEndSecondsToGMTFromLocal() const;
    // The calendar icon in the colour of the first coloured category (the file's category list),
    // else of the legacy colour label.
    QImage icon() const;

    // ---- occurrences ----

    // The entries that overlap the instants [from, to), as described above; empty when none,
    // for an invalid range or one that ends before it starts.
    QList<EntryPtr> occurrences(const QDateTime &from, const QDateTime &to,
                                int limit = PSTRecurrence::kMaxOccurrences) const;
    // The entries that overlap the days `firstDay` to `lastDay` (both included; wall-clock days
    // of the display zone, the time of day is not looked at). Empty when the first day is after
    // the last.
    QList<EntryPtr> occurrencesBetweenDay(const pst_datetime &firstDay, const pst_datetime &lastDay) const;

    // ---- keys of the calendar list ----

    // Year, year x 100 + month, year x 10,000 + month x 100 + day of wholeStart in the display
    // zone (0 without a start); the week's is that of the first day of its week (the
    // calendarWeekStartsOn preference).
    int64_t yearGroupOrder() const;
    QString yearDescription() const;
    int64_t monthGroupOrder() const;
    // "March 2024" (the calendar year, "MMMM yyyy").
    QString monthDescription() const;
    int64_t weekGroupOrder() const;
    QString weekDescription() const; // that first day in the long date style
    int64_t dayGroupOrder() const;
    QString dayDescription() const;
    // The pattern's frequency (0x200A ...); 0x8000 without a pattern.
    int64_t frequencyGroupOrder() const;
    // PSTRecurrence::frequencyDrescription, or the localized "Non Recurrent".
    QString frequencyDescription() const;
    // The importance (4 without a message record) and its localized text.
    int64_t importanceGroupOrder() const;
    QString importanceDescription() const;

    // ---- item ----

    PSTAppointment *appointmentItem() override { return this; }
    QString sortBySubjectString() const override { return m_subject; }
    QDateTime sortByDateDate() const override { return m_wholeStart; }
    int64_t groupByImportanceNumber() const override;
    QString groupByImportanceDescription() const override;
    QStringList groupByCategoriesArray() const override { return m_categories; }
    QString filterString() const override { return m_subject; }
    // The hooks and the keys above, plus "subject", "location", "wholeStart", "wholeEnd",
    // "fullDay", "recurring", "categories", "contacts", "durationString".
    QVariant valueForKey(const QString &key) const override;
    QString description() const override;

private:
    PSTAppointment() = default;
    bool loadProperties(); // false when the appointment record cannot be read
    QList<PSTException::Ptr> readExceptions() const;
    EntryPtr entryFor(const PSTRecurrence::Occurrence &occurrence) const;

    PSTFileHandle::Ptr m_handle; // keeps the core file open while the records live
    std::shared_ptr<PSTFile> m_pst;
    uint32_t m_nid = 0;
    PstMsgPtr m_msg;                 // load flags 5; never null once made
    PstAppointmentPtr m_appointment; // never null once made
    std::shared_ptr<const PSTRecurrence> m_recurrence;
    std::optional<SeriesTimeZone> m_storedZone; // the record's time-zone rule, when it has one

    QString m_subject, m_location;
    QString m_allAttendees, m_toAttendees, m_ccAttendees, m_bccAttendees;
    uint32_t m_color = 0xFFFFFFFF;
    uint32_t m_reminderDelta = 0;
    bool m_fullDay = false, m_recurring = false, m_reminderIsSet = false, m_reminderPlaySound = false;
    bool m_recurringNotZero = false; // PidLidRecurring is 1 or absent
    QDateTime m_wholeStart, m_wholeEnd, m_clipStart, m_clipEnd, m_replaceDate, m_reminderDate;
    QStringList m_categories, m_contacts;

    mutable std::mutex m_exceptionsMutex; // guards the one below
    mutable std::optional<QList<PSTException::Ptr>> m_exceptions;
};
