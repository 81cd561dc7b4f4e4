// PSTException.h: one modified occurrence of a recurring appointment, as the PST file stores it:
// an embedded appointment message, attached (hidden) to the series' message, that states what
// the occurrence changes. PSTAppointment::exceptions reads them; PSTCalendarEntry lays the values
// an exception states over the series' values of its occurrence.
//
// Every override has a "not stated" value, and the occurrence keeps the series' value for it:
// a null string, an invalid date, -1 for the flags, 0 for the reminder lead time, 0xFFFFFFFF
// for the colour, nullopt for the lists.
//
// The exception belongs to the occurrence whose start was exceptionDate (the instant in UTC at
// which the occurrence was first scheduled, Outlook's replace time).
//
// A plain value: made once by the appointment and then only read, from any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class PSTException
{
public:
    using Ptr = std::shared_ptr<const PSTException>;

    static constexpr uint32_t kNoColor = 0xFFFFFFFF;

    PSTException() = default;
    // An exception of the occurrence first scheduled at `exceptionDate` (UTC).
    explicit PSTException(const QDateTime &exceptionDate) : m_exceptionDate(exceptionDate.toUTC()) {}

    // When the occurrence was first scheduled (UTC); invalid when not known.
    QDateTime exceptionDate() const { return m_exceptionDate; }
    void setExceptionDate(const QDateTime &date) { m_exceptionDate = date.toUTC(); }
    // The same instant in minutes since 1601 (UTC), the unit of the entries' starts; 0 when the
    // date is not known or lies before 1601.
    uint32_t exceptionDate1601() const;

    // The occurrence's new start and end (UTC).
    QDateTime wholeStart() const { return m_wholeStart; }
    void setWholeStart(const QDateTime &date) { m_wholeStart = date.toUTC(); }
    QDateTime wholeEnd() const { return m_wholeEnd; }
    void setWholeEnd(const QDateTime &date) { m_wholeEnd = date.toUTC(); }

    QString subject() const { return m_subject; }
    void setSubject(const QString &text) { m_subject = text; }
    QString location() const { return m_location; }
    void setLocation(const QString &text) { m_location = text; }
    QString allAttendees() const { return m_allAttendees; }
    void setAllAttendees(const QString &text) { m_allAttendees = text; }
    QString toAttendees() const { return m_toAttendees; }
    void setToAttendees(const QString &text) { m_toAttendees = text; }
    QString ccAttendees() const { return m_ccAttendees; }
    void setCcAttendees(const QString &text) { m_ccAttendees = text; }
    QString bccAttendees() const { return m_bccAttendees; }
    void setBccAttendees(const QString &text) { m_bccAttendees = text; }

    // 1 a reminder is set, 0 none, -1 not stated.
    int8_t hasReminder() const { return m_hasReminder; }
    void setHasReminder(int8_t value) { m_hasReminder = value; }
    // Minutes before the start; 0 when not stated.
    uint32_t reminderDelta() const { return m_reminderDelta; }
    void setReminderDelta(uint32_t minutes) { m_reminderDelta = minutes; }
    // Legacy colour label; kNoColor when not stated.
    uint32_t color() const { return m_color; }
    void setColor(uint32_t value) { m_color = value; }
    // 1 all day, 0 not, -1 not stated.
    int8_t isFullDay() const { return m_isFullDay; }
    void setIsFullDay(int8_t value) { m_isFullDay = value; }
    std::optional<QStringList> contacts() const { return m_contacts; }
    void setContacts(const std::optional<QStringList> &list) { m_contacts = list; }
    std::optional<QStringList> categories() const { return m_categories; }
    void setCategories(const std::optional<QStringList> &list) { m_categories = list; }

    // The embedded message that stores the exception: its subnode NID and the BID of the
    // subnode tree holding it (PSTClass::openMessageFromPst reopens it with both). Its body is
    // the occurrence's notes, read when they are shown (PSTCalendarEntry's rtf text).
    uint32_t exception_message_nid() const { return m_messageNid; }
    void setException_message_nid(uint32_t nid) { m_messageNid = nid; }
    uint64_t exception_message_bid() const { return m_messageBid; }
    void setException_message_bid(uint64_t bid) { m_messageBid = bid; }

    // A multi-line text of the fields, for debugging.
    QString description() const;

private:
    QDateTime m_exceptionDate;
    QDateTime m_wholeStart;
    QDateTime m_wholeEnd;
    QString m_subject;
    QString m_location;
    QString m_allAttendees;
    QString m_toAttendees;
    QString m_ccAttendees;
    QString m_bccAttendees;
    int8_t m_hasReminder = -1;
    uint32_t m_reminderDelta = 0;
    uint32_t m_color = kNoColor;
    int8_t m_isFullDay = -1;
    std::optional<QStringList> m_contacts;
    std::optional<QStringList> m_categories;
    uint32_t m_messageNid = 0;
    uint64_t m_messageBid = 0;
};
