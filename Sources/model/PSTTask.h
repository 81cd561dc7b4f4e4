// PSTTask.h: a task of a PST file: its fields as the core's task record holds them, the texts of
// status, priority, effort and recurrence, the keys of the task list, the page its viewer and
// printing show, and the reminder the task export writes into a local reminder list.
//
// The task keeps its message record (envelope) and the core's task record, and a reference to the
// open core file, for its whole life; the fields are copied when it is made. Dates are UTC (the
// record's date-times read as UTC) and invalid when absent. The recurrence and the note are made
// on first use and kept.
//
// Priority: the record holds none of its own, so a task's priority is its message's importance
// (0 low, 1 normal, 2 high), kept as -1, 0 and 1 as the priority texts expect.
//
// The reminder (addAsReminderToCalendar) is a VTODO written with libical into a reminder list of
// the local calendar store (platform::CalendarStore):
//
//   VTODO        from the task
//   SUMMARY      the subject, or "No description"
//   PRIORITY     1 for high importance, 5 for normal, 9 for low
//   DTSTART      the start date (a date: the task's day), or for a recurring task without one the
//                first day of its recurrence pattern (the pattern's own local date)
//   DUE          the due date (a date)
//   STATUS       COMPLETED with COMPLETED (the completion date) for a completed task, else
//                NEEDS-ACTION
//   DESCRIPTION  the note text
//   RRULE        the recurrence (RecurrenceRule, dates), unless ignored
//   VALARM       at the reminder time (a UTC date-time), when a reminder is set, unless ignored:
//                ACTION:AUDIO (the default sound) when the reminder plays a sound, else DISPLAY
//
// The start, due and completion dates are dates (HelperClass::dayOfStoredDate): the same days in
// every zone. RFC 5545 wants DUE later than DTSTART: the due date is always written, and a start
// that is not before it is left out (a recurring task's rule then counts from its due date).
//
// Threads: made on the loading queues; every getter may be called from any thread.
#pragma once

#include "AttributedString.h"
#include "CoreRecords.h"
#include "PSTItem.h"
#include "PSTRecurrence.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace platform
{
class CalendarStore;
struct CalendarStoreCalendar;
} // namespace platform

struct pst_folder_handler;
struct pst_handler;

class PSTTask : public PSTItem
{
public:
    using Ptr = std::shared_ptr<PSTTask>;

    // Row `item` of a folder record loaded with its rows, when the row is a task (kind 5).
    static Ptr taskFromFolderHandler(const pst_folder_handler *folderHandler,
                                     const std::shared_ptr<pst_handler> &pstHandler, uint32_t item);
    // The task of message `nid`: its envelope and task record. Null when the message cannot be
    // read, is no task, or has no task record. *otherKind (when given) tells whether the message
    // was read and is no task.
    static Ptr initWithHandle(const std::shared_ptr<pst_handler> &pst, uint32_t nid,
                              bool *otherKind = nullptr);

    // ---- fields ----
    QString subject() const { return m_subject; }
    QDateTime commonStart() const;
    QDateTime commonEnd() const;
    uint32_t iconIndex() const;
    uint32_t mode() const;
    // 0 not started, 1 in progress, 2 complete, 3 waiting on someone else, 4 deferred.
    uint32_t status() const;
    // The fraction complete, 0 to 1.
    double percentage() const;
    QDateTime startDate() const;
    QDateTime dueDate() const;
    bool resetReminder() const;
    bool accepted() const;
    bool deadOccurrence() const;
    QDateTime dateCompleted() const;
    QDateTime dateLastUpdate() const;
    // Minutes of work; 0xFFFFFFFF when not set.
    uint32_t actualEffort() const;
    uint32_t estimatedEffort() const;
    uint32_t version() const;
    uint32_t assignState() const;
    // The recurrence pattern, or null when the task has none.
    std::shared_ptr<PSTRecurrence> recurrence() const;
    QStringList assigners() const { return m_assigners; }
    bool statusOnComplete() const;
    uint32_t lastUpdateType() const;
    bool updatesRequested() const;
    bool completed() const;
    bool createdByUser() const;
    QString owner() const { return m_owner; }
    uint32_t multipleRecipientsFlag() const;
    QString assigner() const { return m_assigner; }
    QString lastOwner() const { return m_lastOwner; }
    uint32_t ordinal() const;
    QString lastDelegate() const { return m_lastDelegate; }
    bool recurrent() const;
    uint32_t ownershipFlag() const;
    uint32_t acceptanceState() const;
    bool ownerAccurate() const;
    QByteArray globalId() const;
    bool processed() const;
    // -1 low, 0 normal, 1 high (see "Priority" above).
    int importance() const { return m_importance; }
    QStringList categories() const { return m_categories; }
    QStringList companies() const { return m_companies; }
    QStringList contacts() const { return m_contacts; }
    QString milage() const { return m_milage; }
    QString billing() const { return m_billing; }
    QDateTime reminderDate() const;
    bool reminderIsSet() const;
    bool reminderPlaySound() const;
    // The best body as plain text, read once (kept from a sound read only: PSTReadWatch.h); the
    // localized "This note is empty." for an empty text; null without a body.
    QString noteText() const;
    // The best body as styled text, made at each call; empty without one.
    AttributedString attributedBody() const;

    // ---- texts ----

    // "taskStatus_not started" ... "taskStatus_deferred", else "taskStatus_unknown status".
    QString statusDescription() const;
    // "infoTaskPrioLow", "infoTaskPrioNormal", "infoTaskPrioHigh", else "infoTaskPrioUnknown".
    QString priorityDescription() const;
    QString actualEffortString() const { return stringForEffort(actualEffort()); }
    QString estimatedEffortString() const { return stringForEffort(estimatedEffort()); }
    // Minutes as weeks (of 5 days), days (of 8 hours) or hours: "1.5 weeks", "2 days",
    // "25 hours"; "not set" above 1,525,252,318; "0 hours" for 0.
    static QString stringForEffort(uint32_t minutes);
    // The recurrence's frequency text, else the localized "Non Recurrent".
    QString frequencyDrescription() const;
    // The task page (HTML; every value escaped).
    QString html() const;
    // A page row; nothing for a null value; an empty row for an empty label and value.
    static void addToString(QString &html, const QString &label, const QString &value);

    // ---- reminders ----

    // Writes the task as a reminder into `list` of `store` (see the table above). False without
    // a store or list, or when the store cannot save it (*error then says why).
    bool addAsReminderToCalendar(const platform::CalendarStoreCalendar *list, platform::CalendarStore *store,
                                 bool ignoreAlarms, bool ignoreRecurrence, QString *error = nullptr) const;
    // The same reminder as iCalendar text (a VCALENDAR with one VTODO whose UID is `uid`).
    QByteArray reminderICalendar(const QString &uid, bool ignoreAlarms, bool ignoreRecurrence) const;

    // ---- list keys ----

    // The recurrence's frequency; 0x8000 without one.
    uint32_t frequencyGroupOrder() const;
    // 1 low, 2 normal, 3 high, 4 other.
    int priorityGroupOrder() const;
    uint32_t nid() const override;

    PSTTask *taskItem() override { return this; }
    QString sortBySubjectString() const override { return m_subject; }
    QString filterString() const override { return m_subject; }
    QDateTime sortByDateDate() const override { return startDate(); }
    int64_t groupByImportanceNumber() const override;
    QString groupByImportanceDescription() const override;
    QStringList groupByCategoriesArray() const override { return m_categories; }
    const ItemKeyTable &keyTable() const override;
    // "{ subject             = ...", one line per field, "}".
    QString description() const override;

private:
    PSTTask() = default;
    QDateTime date(const pst_datetime *d) const;

    std::shared_ptr<pst_handler> m_pst; // keeps the core file open under the records (declared first)
    PstMsgPtr m_msg;
    PstTaskPtr m_task;
    QString m_subject, m_owner, m_assigner, m_lastOwner, m_lastDelegate, m_milage, m_billing;
    QStringList m_assigners, m_categories, m_companies, m_contacts;
    int m_importance = 0;

    mutable std::mutex m_mutex; // guards the caches below
    mutable std::optional<std::shared_ptr<PSTRecurrence>> m_recurrence;
    mutable std::optional<QString> m_noteText;
};
