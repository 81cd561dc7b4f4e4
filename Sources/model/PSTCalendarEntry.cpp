// PSTCalendarEntry.cpp: the values of one calendar entry in its three families, and the
// exception overlay. The print page is in PSTCalendarEntry+Page.cpp. See PSTCalendarEntry.h.
#include "PSTCalendarEntry.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTMessageFull.h"

#include "pst_message.h"

#include <cstdlib>

// ---- Making one --------------------------------------------------------------------------------

PSTCalendarEntry::Ptr
PSTCalendarEntry::calendarEntryWithAppointment(const std::shared_ptr<const PSTAppointment> &appointment)
{
    if (!appointment)
        return nullptr;
    // The key 0 marks an entry that stands for the appointment itself and not for a dated
    // occurrence; applyExceptions returns at once for it, so such an entry keeps the appointment's
    // own values.
    return calendarEntryWithStart(appointment->wholeStart(), appointment->wholeEnd(), appointment, 0);
}

// The one place that fills an entry. It refuses a null appointment because the value methods below
// dereference m_appointment without a check. The entry shares ownership of the appointment, and
// carries no exception until applyExceptions finds one.
PSTCalendarEntry::Ptr
PSTCalendarEntry::calendarEntryWithStart(const QDateTime &start, const QDateTime &end,
                                         const std::shared_ptr<const PSTAppointment> &appointment,
                                         uint32_t exception)
{
    if (!appointment)
        return nullptr;
    Ptr entry(new PSTCalendarEntry());
    entry->m_appointment = appointment;
    // Dates are held in UTC, and an invalid one becomes a null date, so the later isValid tests
    // are enough to detect a missing start or end.
    entry->m_start = start.isValid() ? start.toUTC() : QDateTime();
    entry->m_end = end.isValid() ? end.toUTC() : QDateTime();
    entry->m_key = exception;
    return entry;
}

// ---- Matching ----------------------------------------------------------------------------------

bool PSTCalendarEntry::isDeletedInstanceFromAppointment(const PSTAppointment &appointment) const
{
    // The key is the occurrence's day in the form the pattern stores it, minutes since 1601 of the
    // local midnight, so it is compared as a number with no zone conversion. deletedDays leaves
    // out days that are also modified, so a moved occurrence answers false here and true in
    // isModifiedInstanceFromAppointment.
    return appointment.deletedDays().contains(m_key);
}

bool PSTCalendarEntry::isModifiedInstanceFromAppointment(const PSTAppointment &appointment) const
{
    return appointment.modifiedDays().contains(m_key);
}

// Links the entry to at most one exception, after which the overlaid values come from it. The
// exact instant is tried over the whole list before the day, so an exception that merely falls on
// the same day cannot win over one that names this very start. Within each pass the first in list
// order wins. When nothing matches, m_exception is left as it was.
bool PSTCalendarEntry::applyExceptions(const QList<PSTException::Ptr> &exceptions, const SeriesTimeZone &zone)
{
    if (m_key == 0 || !m_start.isValid())
        return false;
    // The exception of this occurrence is the one first scheduled at its start. The day is the
    // fallback for files whose zone we read differently from the program that wrote them: the
    // occurrence then starts at another instant, but on the same day of the series.
    for (const PSTException::Ptr &e : exceptions) {
        if (e && e->exceptionDate() == m_start) {
            m_exception = e;
            return true;
        }
    }
    const QDate day = PSTRecurrence::dayOfKey(m_key);
    for (const PSTException::Ptr &e : exceptions) {
        // The exception's date is an instant and the key is a day of the series, so the date must
        // go through the series' zone first. With a zone one hour ahead of UTC, 23:30 UTC on 11
        // March is 00:30 on 12 March and matches the key of the 12th; the UTC date would miss it.
        if (e && zone.toLocal(e->exceptionDate()).date() == day) {
            m_exception = e;
            return true;
        }
    }
    return false;
}

// ---- Plain values ------------------------------------------------------------------------------

qint64 PSTCalendarEntry::duration() const
{
    if (!m_start.isValid() || !m_end.isValid())
        return 0;
    // Works on the scheduled times, not on those an exception moved the occurrence to;
    // durationMinutes does that. Seconds are cut off, so 90 seconds give 1, and an end before the
    // start gives 0.
    return std::max<qint64>(0, m_start.secsTo(m_end) / 60);
}

// Holds just what the exception states for itself, so a missing key means that the series' value
// applies. Without an exception the map is empty; with one it has at least nid and bid.
QVariantMap PSTCalendarEntry::info() const
{
    QVariantMap map;
    const PSTException *e = m_exception.get();
    if (!e)
        return map;
    const auto text = [&](const char *key, const QString &value) {
        // Null means not stated, while an empty string is a stated value and is kept. stated()
        // draws the same line.
        if (!value.isNull())
            map.insert(QString::fromUtf8(key), value);
    };
    text("subject", e->subject());
    text("location", e->location());
    text("allAttendees", e->allAttendees());
    text("toAttendees", e->toAttendees());
    text("ccAttendees", e->ccAttendees());
    text("bccAttendees", e->bccAttendees());
    if (e->wholeStart().isValid())
        map.insert(QStringLiteral("wholeStart"), e->wholeStart());
    if (e->wholeEnd().isValid())
        map.insert(QStringLiteral("wholeEnd"), e->wholeEnd());
    // hasReminder and isFullDay have three states: negative for not stated, 0 for no, 1 for yes.
    if (e->hasReminder() >= 0)
        map.insert(QStringLiteral("hasReminder"), int(e->hasReminder()));
    if (e->reminderDelta() != 0)
        map.insert(QStringLiteral("reminderDelta"), e->reminderDelta());
    if (e->color() != PSTException::kNoColor)
        map.insert(QStringLiteral("color"), e->color());
    if (e->isFullDay() >= 0)
        map.insert(QStringLiteral("fullDay"), e->isFullDay() == 1);
    if (e->categories())
        map.insert(QStringLiteral("categories"), *e->categories());
    if (e->contacts())
        map.insert(QStringLiteral("contacts"), *e->contacts());
    map.insert(QStringLiteral("nid"), e->exception_message_nid());
    map.insert(QStringLiteral("bid"), quint64(e->exception_message_bid()));
    return map;
}

int PSTCalendarEntry::calendar_entry_type() const
{
    return m_appointment->isSeries() ? SeriesEntry : SingleEntry;
}

// ---- Values of a family ------------------------------------------------------------------------

QDateTime PSTCalendarEntry::start(Family f) const
{
    // This family reads the appointment's own dates, whatever start the entry was made with.
    if (f == Family::SingleInstance)
        return m_appointment->wholeStart();
    // Start and end are overlaid separately: an exception that states only a new start keeps the
    // scheduled end. m_exception may be dereferenced only after overlaid(f) has said yes.
    if (overlaid(f) && m_exception->wholeStart().isValid())
        return m_exception->wholeStart();
    return m_start;
}

QDateTime PSTCalendarEntry::end(Family f) const
{
    if (f == Family::SingleInstance)
        return m_appointment->wholeEnd();
    if (overlaid(f) && m_exception->wholeEnd().isValid())
        return m_exception->wholeEnd();
    return m_end;
}

qint64 PSTCalendarEntry::durationMinutes(Family f) const
{
    const QDateTime s = start(f), e = end(f);
    if (!s.isValid() || !e.isValid())
        return 0;
    // Built on start(f) and end(f), so a moved occurrence reports its own length. An occurrence
    // from 10:00 to 11:00 whose exception states only a start of 10:30 gives 30.
    return std::abs(s.secsTo(e)) / 60;
}

QString PSTCalendarEntry::durationStringFor(Family f) const
{
    return durationString(durationMinutes(f));
}

// The shared rule for text values: the exception's getter is passed as a member pointer and called
// only when the family is overlaid. A null result falls back to the series' text, but an empty one
// replaces it, so an exception can blank a location that the series has.
QString PSTCalendarEntry::stated(Family f, QString (PSTException::*text)() const, const QString &series) const
{
    if (overlaid(f)) {
        QString value = (m_exception.get()->*text)();
        if (!value.isNull())
            return value;
    }
    return series;
}

QString PSTCalendarEntry::subject(Family f) const
{
    return stated(f, &PSTException::subject, m_appointment->subject());
}

QString PSTCalendarEntry::location(Family f) const
{
    return stated(f, &PSTException::location, m_appointment->location());
}

QString PSTCalendarEntry::allAttendees(Family f) const
{
    return stated(f, &PSTException::allAttendees, m_appointment->allAttendees());
}

QString PSTCalendarEntry::toAttendees(Family f) const
{
    return stated(f, &PSTException::toAttendees, m_appointment->toAttendees());
}

QString PSTCalendarEntry::ccAttendees(Family f) const
{
    return stated(f, &PSTException::ccAttendees, m_appointment->ccAttendees());
}

QString PSTCalendarEntry::bccAttendees(Family f) const
{
    return stated(f, &PSTException::bccAttendees, m_appointment->bccAttendees());
}

uint32_t PSTCalendarEntry::color(Family f) const
{
    if (overlaid(f) && m_exception->color() != PSTException::kNoColor)
        return m_exception->color();
    return m_appointment->color();
}

bool PSTCalendarEntry::fullDay(Family f) const
{
    // A stated 0 counts, so an exception can turn one day of an all-day series into a timed
    // occurrence.
    if (overlaid(f) && m_exception->isFullDay() >= 0)
        return m_exception->isFullDay() == 1;
    return m_appointment->fullDay();
}

QStringList PSTCalendarEntry::categories(Family f) const
{
    // The optional tells an absent list from an empty one: a stated empty list clears the series'
    // categories for this occurrence. Contacts follow the same rule.
    if (overlaid(f) && m_exception->categories())
        return *m_exception->categories();
    return m_appointment->categories();
}

QStringList PSTCalendarEntry::contacts(Family f) const
{
    if (overlaid(f) && m_exception->contacts())
        return *m_exception->contacts();
    return m_appointment->contacts();
}

// The flag and the minutes are overlaid one by one. With a series reminder of 15 minutes, an
// exception that states only 30 gives "30 minutes", and one that states hasReminder 0 gives an
// empty string, which makes the print page drop the row. A delta of 0 counts as not stated, so the
// series' minutes stay.
QString PSTCalendarEntry::reminder(Family f) const
{
    bool set = m_appointment->reminderIsSet();
    uint32_t minutes = m_appointment->reminderDelta();
    if (overlaid(f)) {
        if (m_exception->hasReminder() >= 0)
            set = m_exception->hasReminder() == 1;
        if (m_exception->reminderDelta() != 0)
            minutes = m_exception->reminderDelta();
    }
    return set ? durationString(minutes) : QString();
}

QColor PSTCalendarEntry::mainColor(Family f) const
{
    const std::shared_ptr<PSTFile> file = m_appointment->pst();
    const QColor category = file ? file->colorForFirstColoredCategoryFromArray(categories(f)) : QColor();
    // A coloured category wins over the legacy colour label. Both go through the family's getters,
    // so an exception's categories or colour change the result.
    return category.isValid() ? category : HelperClass::colorForOldCategoryColorNumber(color(f));
}

QImage PSTCalendarEntry::icon(Family f) const
{
    const QColor main = mainColor(f);
    return HelperClass::calendarIconWithColor(main.isValid() ? main : QColor(Qt::white));
}

// Reads the file, so it belongs on a worker. An exception without notes of its own, or with empty
// ones, shows the series' notes.
std::optional<AttributedString> PSTCalendarEntry::rtfText(Family f) const
{
    pst_msg_handler *series = m_appointment->msg_handler();
    if (!series)
        return std::nullopt;
    if (overlaid(f)) {
        // The exception's own body; its envelope is enough to read it.
        const PstMsgPtr own =
            PSTClass::openMessageFromPst(series->pst, m_exception->exception_message_nid(),
                                         m_exception->exception_message_bid(), PST_LOAD_ENVELOPE);
        std::optional<AttributedString> notes = PSTClass::attributedStringForBestBodyInMsg(own.get());
        if (notes && !notes->isEmpty())
            return notes;
    }
    return PSTClass::attributedStringForBestBodyInMsg(series);
}

// Unlike the notes, the names of an overlaid entry do not fall back to the series: an exception
// without attachments gives an empty list. nid and bid tell the caller which message the names
// belong to; bid is set only for an exception's message.
PSTCalendarEntry::AttachmentList PSTCalendarEntry::attachments(Family f, PSTCancelToken *token) const
{
    AttachmentList list;
    pst_msg_handler *series = m_appointment->msg_handler();
    if (!series)
        return list;
    if (overlaid(f)) {
        list.nid = m_exception->exception_message_nid();
        list.bid = m_exception->exception_message_bid();
        const PstMsgPtr own =
            PSTClass::openMessageFromPst(series->pst, list.nid, list.bid, PST_LOAD_TABLE, token);
        list.names = PSTMessageFull::visibleAttachmentNames(own.get(), token);
    } else {
        list.nid = m_appointment->nid();
        list.names = PSTMessageFull::visibleAttachmentNames(series, token);
    }
    return list;
}

// Uses the occurrence family, so a moved occurrence shows the hour it was moved to.
QString PSTCalendarEntry::occurrence_instance_formattedStartHour() const
{
    return HelperClass::formatDate(start(Family::Occurrence), HelperClass::DateStyle::None,
                                   HelperClass::DateStyle::Short, false);
}

QString PSTCalendarEntry::series_pattern() const
{
    const std::shared_ptr<const PSTRecurrence> r = m_appointment->recurrence();
    // The pattern belongs to the appointment, so an exception does not change this text. Without a
    // pattern the result is a null string, as in the range methods below.
    return r ? r->recurrencePattern() : QString();
}

QString PSTCalendarEntry::series_range() const
{
    const std::shared_ptr<const PSTRecurrence> r = m_appointment->recurrence();
    return r ? r->recurrenceRangeWithFormatter(HelperClass::DateStyle::Medium) : QString();
}

QString PSTCalendarEntry::series_range_start() const
{
    const std::shared_ptr<const PSTRecurrence> r = m_appointment->recurrence();
    return r ? r->recurrenceRangeStartWithFormat(HelperClass::DateStyle::Medium) : QString();
}

QString PSTCalendarEntry::series_range_end() const
{
    const std::shared_ptr<const PSTRecurrence> r = m_appointment->recurrence();
    return r ? r->recurrenceRangeEndWithFormat(HelperClass::DateStyle::Medium) : QString();
}

QString PSTCalendarEntry::durationString(qint64 minutes)
{
    // The units must run from largest to smallest, since each takes its share and leaves the
    // remainder to the next. 1530 minutes give no week, 1 day (90 left), 1 hour (30 left) and 30
    // minutes: "1 day, 1 hour, 30 minutes".
    static constexpr struct {
        qint64 minutes;
        const char *one;
        const char *many;
    } kParts[] = {{10080, "%d week", "%d weeks"},
                  {1440, "%d day", "%d days"},
                  {60, "%d hour", "%d hours"},
                  {1, "%d minute", "%d minutes"}};
    QStringList parts;
    qint64 rest = std::max<qint64>(0, minutes);
    for (const auto &part : kParts) {
        const qint64 n = rest / part.minutes;
        rest %= part.minutes;
        if (n > 0)
            parts.append(platform::format(
                platform::localizedString(QString::fromUtf8(n == 1 ? part.one : part.many)), {n}));
    }
    // The last unit is one minute, so no parts are left only when the input was zero or negative.
    if (parts.isEmpty())
        return platform::format(platform::localizedString(QStringLiteral("%d minutes")), {0});
    return parts.join(QStringLiteral(", "));
}

QString PSTCalendarEntry::description() const
{
    // A single appointment is described by its own dates, an entry of a series by its occurrence
    // with the exception applied. The lines added from info() come in key order, as QVariantMap is
    // sorted.
    const Family f = calendar_entry_type() == SingleEntry ? Family::SingleInstance : Family::Occurrence;
    const auto date = [](const QDateTime &d) {
        return HelperClass::formatDate(d, HelperClass::DateStyle::Medium, HelperClass::DateStyle::Long,
                                       false);
    };
    QString s = QStringLiteral("FROM: %1 / TO: %2 / DURATION: %3\n")
                    .arg(date(start(f)), date(end(f)), durationStringFor(f));
    const QVariantMap overlay = info();
    for (auto it = overlay.constBegin(); it != overlay.constEnd(); ++it)
        s += QStringLiteral("%1 = %2\n").arg(it.key(), it.value().toString());
    return s;
}
