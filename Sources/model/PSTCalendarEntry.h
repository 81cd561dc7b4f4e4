// PSTCalendarEntry.h: one entry of the calendar views and of the appointment viewer: a single
// appointment, or one occurrence of a recurring series with its exception (PSTException) laid
// over the series' values when it has one.
//
// An entry answers every value in three families, one per way of looking at it:
//   SingleInstance  the appointment on its own: its record's start and end, its values;
//   Series          the series at this occurrence: the occurrence's computed start and end, the
//                   appointment's other values, the pattern and range texts;
//   Occurrence      this occurrence as the user sees it: each value the exception states, else
//                   the series' value.
// calendar_entry_type tells which family a view shows: 1 (SingleInstance) for an entry of an
// appointment that does not expand as a series, 2 (Occurrence) for an entry of a series. Each
// value has the family-taking form (subject(Family::Series)) and the named form the viewers use
// (series_subject()).
//
// Reading the file: the notes (rtfText), the attachment list and the page (html) read the PST
// file through PSTClass and belong on a worker; everything else is computed from values held in
// memory. The attachment list is plain values (the message that holds the attachments and their
// names); the viewer makes its attachments button from it.
//
// Threads: an entry is made by PSTAppointment's expansion (or for a whole appointment by
// calendarEntryWithAppointment) and is not changed once handed out; read it from any thread. It
// keeps its appointment alive.
#pragma once

#include "AttributedString.h"
#include "PSTAppointment.h"
#include "PSTCancelToken.h"
#include "PSTException.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class PSTCalendarEntry
{
public:
    using Ptr = std::shared_ptr<PSTCalendarEntry>;

    enum class Family { SingleInstance, Series, Occurrence };
    enum EntryType : int { SingleEntry = 1, SeriesEntry = 2 };

    // The attachments of the message behind an entry: which message holds them (reopen it with
    // PSTClass::openMessageFromPst(pst, nid, bid, ...), bid 0 for a message of the file's node
    // tree) and the names of those a user sees (hidden ones left out), in table order.
    struct AttachmentList {
        uint32_t nid = 0;
        uint64_t bid = 0;
        QStringList names;
    };

    // ---- making one ----

    // The whole appointment: its record's start and end, key 0. Null for a null appointment.
    static Ptr calendarEntryWithAppointment(const std::shared_ptr<const PSTAppointment> &appointment);
    // An occurrence from `start` to `end` (UTC) whose day has the key `exception` (minutes since
    // 1601 of its local midnight; 0 for a single appointment). Null for a null appointment.
    static Ptr calendarEntryWithStart(const QDateTime &start, const QDateTime &end,
                                      const std::shared_ptr<const PSTAppointment> &appointment,
                                      uint32_t exception);

    // ---- matching against the appointment (used while the expansion makes the entry) ----

    // The key is one of the appointment's deletedDays (modifiedDays).
    bool isDeletedInstanceFromAppointment(const PSTAppointment &appointment) const;
    bool isModifiedInstanceFromAppointment(const PSTAppointment &appointment) const;
    // Lays over this occurrence the exception whose replace time equals its start (UTC), else the
    // first whose replace time falls on its day in `zone`; true when one was applied. Only the
    // expansion calls it, before the entry is handed out.
    bool applyExceptions(const QList<PSTException::Ptr> &exceptions, const SeriesTimeZone &zone);

    // ---- plain values ----

    std::shared_ptr<const PSTAppointment> appointmentReference() const { return m_appointment; }
    // The computed start and end (UTC), never overlaid.
    QDateTime occurrenceStart() const { return m_start; }
    QDateTime occurrenceEnd() const { return m_end; }
    // End minus start in minutes, 0 when the end lies before the start or either is missing.
    qint64 duration() const;
    // The occurrence key (0 for a single appointment).
    uint32_t exception() const { return m_key; }
    bool exceptionApplied() const { return m_exception != nullptr; }
    // The applied exception, or null.
    PSTException::Ptr appliedException() const { return m_exception; }
    // The overlay as a dictionary ("subject", "wholeStart", ..., "nid", "bid": the keys the
    // exception states); empty without one. For debugging and inspection.
    QVariantMap info() const;
    int calendar_entry_type() const;

    // ---- values of a family ----

    QDateTime start(Family f) const; // UTC; invalid when absent
    QDateTime end(Family f) const;
    // |end - start| in whole minutes; 0 when either is absent.
    qint64 durationMinutes(Family f) const;
    QString durationStringFor(Family f) const;
    QString subject(Family f) const;
    QString location(Family f) const;
    uint32_t color(Family f) const;
    bool fullDay(Family f) const;
    QStringList categories(Family f) const;
    QStringList contacts(Family f) const;
    QString allAttendees(Family f) const;
    QString toAttendees(Family f) const;
    QString ccAttendees(Family f) const;
    QString bccAttendees(Family f) const;
    // The reminder's lead time as durationString text; null when no reminder is set.
    QString reminder(Family f) const;
    // The colour of the first coloured category (the file's list), else of the colour label.
    QColor mainColor(Family f) const;
    QImage icon(Family f) const;
    // Reads the file: the notes (the exception's own body for an occurrence that has one, else
    // the appointment's best body); nullopt when there is none.
    std::optional<AttributedString> rtfText(Family f) const;
    // Reads the file: the attachments of the family's message (the exception's own message for
    // an occurrence that has one). No names when it has none, cannot be read, or `token` is
    // cancelled.
    AttachmentList attachments(Family f, PSTCancelToken *token = nullptr) const;
    // Reads the file: the print page (an HTML document; every text from the file escaped).
    QString html(Family f) const;

    // The occurrence's start in the short time style of the display zone.
    QString occurrence_instance_formattedStartHour() const;
    // The pattern's texts (series only); null without a pattern.
    QString series_pattern() const;
    QString series_range() const;       // medium date style
    QString series_range_start() const; // medium date style
    QString series_range_end() const;   // medium date style

    // "1 week, 2 days, 3 hours, 1 minute": weeks, days, hours and minutes, each part left out
    // when 0, localized; "0 minutes" for 0 (and for a negative value).
    static QString durationString(qint64 minutes);
    // "FROM: ... / TO: ... / DURATION: ...\n", then the overlay; for debugging.
    QString description() const;

    // ---- the named forms ----

    // clang-format off
#define PST_ENTRY_FAMILY_ACCESSORS(prefix, family)                                       \
    QDateTime prefix##start() const { return start(family); }                            \
    QDateTime prefix##end() const { return end(family); }                                \
    qint64 prefix##duration() const { return durationMinutes(family); }                  \
    QString prefix##duration_string() const { return durationStringFor(family); }        \
    QString prefix##subject() const { return subject(family); }                          \
    QString prefix##location() const { return location(family); }                        \
    uint32_t prefix##color() const { return color(family); }                             \
    bool prefix##fullDay() const { return fullDay(family); }                             \
    QStringList prefix##categories() const { return categories(family); }                \
    QStringList prefix##contacts() const { return contacts(family); }                    \
    QString prefix##allAttendees() const { return allAttendees(family); }                \
    QString prefix##toAttendees() const { return toAttendees(family); }                  \
    QString prefix##ccAttendees() const { return ccAttendees(family); }                  \
    QString prefix##bccAttendees() const { return bccAttendees(family); }                \
    QString prefix##reminder() const { return reminder(family); }                        \
    QColor prefix##main_color() const { return mainColor(family); }                      \
    QImage prefix##icon() const { return icon(family); }                                 \
    std::optional<AttributedString> prefix##rtf_text() const { return rtfText(family); } \
    QString prefix##html() const { return html(family); }                                \
    AttachmentList prefix##attachments(PSTCancelToken *token = nullptr) const            \
    {                                                                                    \
        return attachments(family, token);                                               \
    }

    PST_ENTRY_FAMILY_ACCESSORS(single_instance_, Family::SingleInstance)
    PST_ENTRY_FAMILY_ACCESSORS(series_, Family::Series)
    PST_ENTRY_FAMILY_ACCESSORS(occurrence_instance_, Family::Occurrence)
#undef PST_ENTRY_FAMILY_ACCESSORS
    // clang-format on

    bool occurrence_instance_is_exception() const
    {
        return exceptionApplied();
    }

private:
    PSTCalendarEntry() = default;
    bool overlaid(Family f) const
    {
        return f == Family::Occurrence && m_exception;
    }
    // The exception's text when the family is overlaid and it states one, else `series`.
    QString stated(Family f, QString (PSTException::*text)() const, const QString &series) const;

    std::shared_ptr<const PSTAppointment> m_appointment; // never null once made
    QDateTime m_start;                                   // UTC
    QDateTime m_end;                                     // UTC
    uint32_t m_key = 0;
    PSTException::Ptr m_exception; // the overlay; null when none was applied
};
