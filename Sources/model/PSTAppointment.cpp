// PSTAppointment.cpp: the appointment item, its exceptions and its expansion into calendar
// entries. See PSTAppointment.h.
//
// Sections: making one; fields; exceptions; occurrences; list keys; item.
#include "PSTAppointment.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "PSTCalendarEntry.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTPreferencesController.h"
#include "PSTReadWatch.h"

#include "pst_attachment.h"
#include "pst_folder.h"
#include "pst_message.h"

#include <unicode/timezone.h>

#include <QSet>

#include <algorithm>
#include <functional>

namespace
{

// The UTC moment of a record's date; invalid for none.
QDateTime utcDate(const pst_datetime *date)
{
    // A month of 0 marks a date as absent, so it is tested before any conversion.
    return date && date->month ? PSTClass::dateFrom_pst_datetime(date) : QDateTime();
}

QString textOf(const char *utf8)
{
    // A missing text becomes "", so the series' own text fields do not tell missing from empty.
    return utf8 ? QString::fromUtf8(utf8) : QString("");
}

// The texts of a string list, NULL entries left out; nullopt without a list.
std::optional<QStringList> stringsOf(const PstStringListPtr &list)
{
    // No list and an empty list stay apart here: readExceptions() passes the difference on, while
    // loadProperties() flattens both to an empty list.
    if (!list)
        return std::nullopt;
    QStringList out;
    // The array is tested along with the count, so a count without an array gives an empty list.
    for (uint32_t i = 0; list->items && i < list->count; ++i) {
        if (list->items[i])
            out.append(QString::fromUtf8(list->items[i]));
    }
    return out;
}

// Contacts are looked up by this number, categories by the name "Keywords".
constexpr uint32_t kContactsLid = 0x853A; // PidLidContacts

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// A day of `date` (time of day ignored) as a QDate; invalid for no date.
QDate dayOf(const pst_datetime &date)
{
    // QDate turns an impossible day, such as 31 April, into an invalid date as well, which
    // occurrencesBetweenDay() rejects.
    return date.month ? QDate(date.year, date.month, date.day) : QDate();
}

} // namespace

// ---- Making one --------------------------------------------------------------------------------

PSTAppointment::Ptr PSTAppointment::calendarFromFolderHandler(const pst_folder_handler *folderHandler,
                                                              const std::shared_ptr<PSTFile> &file,
                                                              uint32_t item)
{
    // The order of these tests matters: the folder's items must be loaded and `item` below
    // message_count before items[item] is read. Only the nid is taken from the row;
    // initWithHandle() opens the message itself and checks its kind again.
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst() || !folderHandler || !folderHandler->items_loaded ||
        !folderHandler->items || item >= folderHandler->message_count ||
        folderHandler->items[item].kind != PSTItem::Appointment)
        return nullptr;
    return initWithHandle(file, folderHandler->items[item].nid);
}

PSTAppointment::Ptr PSTAppointment::initWithHandle(const std::shared_ptr<PSTFile> &file, uint32_t nid,
                                                   bool *otherKind)
{
    // Cleared before anything can fail, so a null result with otherKind false means the item could
    // not be opened or read, and with true that it is a readable item of another kind.
    if (otherKind)
        *otherKind = false;
    PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return nullptr;
    PstMsgPtr msg = PSTClass::openMessageFromPst(handle->pst(), nid, 0, PST_LOAD_BODY);
    if (!msg)
        return nullptr;
    if (msg->item_kind != PSTItem::Appointment) {
        if (otherKind)
            *otherKind = true;
        return nullptr;
    }
    // From here the appointment owns both the file handle and the message opened through it. The
    // nid is copied before the message is moved, since msg is empty afterwards.
    Ptr appointment(new PSTAppointment());
    appointment->m_handle = std::move(handle);
    appointment->m_pst = file;
    appointment->m_nid = msg->nid;
    appointment->m_msg = std::move(msg);
    appointment->setItemClass(PSTItem::Appointment);
    // Needs m_msg in place. When it fails, the half-filled appointment is dropped and the caller
    // gets null.
    if (!appointment->loadProperties())
        return nullptr;
    return appointment;
}

PSTAppointment::~PSTAppointment() = default;

bool PSTAppointment::sameAppointment(const PSTAppointment *a, const PSTAppointment *b)
{
    if (!a || !b)
        return false;
    // Either the same object, or the same nid in the same PSTFile object. A nid of 0 identifies
    // nothing, so two appointments with nid 0 match only when they are one object.
    return a == b || (a->m_nid != 0 && a->m_nid == b->m_nid && a->m_pst == b->m_pst);
}

bool PSTAppointment::loadProperties()
{
    pst_msg_handler *msg = m_msg.get();
    // `pattern` lives only as long as this statement, so m_recurrence must not keep pointers into
    // it. An appointment without a pattern goes on loading with m_recurrence empty.
    if (const PstRecurrencePtr pattern = PSTClass::appointmentRecurrence(msg))
        m_recurrence = PSTRecurrence::initWithStructure(pattern.get());
    m_appointment = PSTClass::openAppointment(msg);
    if (!m_appointment)
        return false;
    // The record stays in m_appointment after this copy: readExceptions() checks its start and
    // description() prints its time zone.
    const pst_appointment_handler &a = *m_appointment;
    m_subject = textOf(a.subject);
    m_location = textOf(a.location);
    m_allAttendees = textOf(a.all_attendees);
    m_toAttendees = textOf(a.display_to);
    m_ccAttendees = textOf(a.display_cc);
    m_bccAttendees = textOf(a.display_bcc);
    m_color = a.colour;
    m_reminderDelta = a.reminder_delta;
    // The flags count as set only at exactly 1.
    m_fullDay = a.all_day == 1;
    m_recurring = a.recurring == 1;
    // Kept beside m_recurring because isSeries() accepts any value but 0: a stored 2 leaves
    // m_recurring false, yet the series can still be expanded.
    m_recurringNotZero = a.recurring != 0;
    m_reminderIsSet = a.reminder_set == 1;
    m_reminderPlaySound = a.reminder_sound == 1;
    m_wholeStart = utcDate(a.start);
    m_wholeEnd = utcDate(a.end);
    m_clipStart = utcDate(a.clip_start);
    m_clipEnd = utcDate(a.clip_end);
    m_replaceDate = utcDate(a.exception_replace_time);
    m_reminderDate = utcDate(a.reminder_time);
    // Without a stored zone m_storedZone stays empty, and seriesTimeZone() works one out from the
    // pattern and the start.
    if (a.time_zone)
        m_storedZone = SeriesTimeZone(*a.time_zone);
    m_categories = stringsOf(PSTClass::findMultiStringWithNameIdForMsg(msg, QStringLiteral("Keywords")))
                       .value_or(QStringList());
    m_contacts =
        stringsOf(PSTClass::findMultiStringWithNameIdForMsg(msg, kContactsLid)).value_or(QStringList());
    return true;
}

// ---- Fields ------------------------------------------------------------------------------------

QList<uint32_t> PSTAppointment::modifiedDays() const
{
    return m_recurrence ? m_recurrence->modifiedInstances() : QList<uint32_t>();
}

QList<uint32_t> PSTAppointment::deletedDays() const
{
    return m_recurrence ? m_recurrence->deletedDays() : QList<uint32_t>();
}

bool PSTAppointment::isSeries() const
{
    // occurrences() dereferences m_recurrence on the strength of this answer, so the test for a
    // pattern must stay part of it.
    return m_recurrence && m_recurrence->canExpand() && m_recurringNotZero;
}

SeriesTimeZone PSTAppointment::seriesTimeZone() const
{
    // A zone stored with the appointment wins over anything derived below.
    if (m_storedZone)
        return *m_storedZone;
    // The display zone is the fallback when there is no pattern or no valid start to compare.
    const SeriesTimeZone chosen = SeriesTimeZone::fromZone(HelperClass::displayTimeZone(false));
    if (!m_recurrence || !m_wholeStart.isValid())
        return chosen;
    // The offset the pattern's start time had where the series was made: its wall-clock minutes
    // after midnight less the stored start's UTC minutes, within a day. A start in UTC+13 or
    // UTC+14 reads as UTC-11 or UTC-10: the same wall clock, a day apart only in the date.
    constexpr qint64 kDay = 86400;
    const QTime utc = m_wholeStart.toUTC().time();
    // Example: a pattern start of 540 minutes (09:00) and a stored start of 14:00 UTC give 32400 -
    // 50400 = -18000 seconds. Adding a day makes 68400, which is over half a day, so a day comes
    // off again: -18000, or UTC-5.
    qint64 offset = (qint64(m_recurrence->startTimeOffset()) * 60 - utc.msecsSinceStartOfDay() / 1000) % kDay;
    // The remainder keeps the sign of the difference in C++, so a negative one is first brought
    // into 0 to 86399.
    if (offset < 0)
        offset += kDay;
    // Exactly half a day is not reduced and stays UTC+12.
    if (offset > kDay / 2)
        offset -= kDay;
    // When the display zone had this offset at the start it is preferred, because it can carry
    // daylight-saving rules; the fixed offset below is the same all year, and occurrences in the
    // other season would shift by an hour.
    if (chosen.timeZone().offsetFromUtc(m_wholeStart) == offset)
        return chosen;
    return offset == 0 ? SeriesTimeZone() : SeriesTimeZone(QTimeZone(int(offset)));
}

PSTAppointment::Days PSTAppointment::allDayDays(const QDateTime &start, const QDateTime &end) const
{
    Days days;
    // With a stored zone, the moment is turned into that zone's wall clock and the same date and
    // time are then labelled UTC. dayOfStoredDate() thus judges the day by the clock of the
    // appointment's zone instead of by the UTC moment.
    const auto dayOf = [this](const QDateTime &stored) {
        if (!m_storedZone)
            return HelperClass::dayOfStoredDate(stored);
        const QDateTime wall = m_storedZone->toLocal(stored);
        return HelperClass::dayOfStoredDate(QDateTime(wall.date(), wall.time(), Qt::UTC));
    };
    days.first = dayOf(start);
    if (!days.first.isValid())
        return days;
    const QDate last = end.isValid() ? dayOf(end) : QDate();
    // `end` is the first day after the appointment, and there is always at least one day: a start
    // and end both on 5 May, or a missing end, give 5 May to 6 May.
    days.end = last.isValid() && last > days.first ? last : days.first.addDays(1);
    return days;
}

qint64 PSTAppointment::durationInMinutes() const
{
    if (!m_wholeStart.isValid() || !m_wholeEnd.isValid())
        return 0;
    // Whole minutes, the rest cut off: 90 seconds count as 1. An end before the start counts as 0.
    return std::max<qint64>(0, m_wholeStart.secsTo(m_wholeEnd) / 60);
}

QString PSTAppointment::durationString() const
{
    if (!m_wholeStart.isValid() || !m_wholeEnd.isValid())
        return HelperClass::stringFromDuration(0);
    // Takes the distance between the two dates whichever comes first, where durationInMinutes()
    // gives 0 for an end before the start.
    return HelperClass::stringFromDuration(std::abs(m_wholeStart.secsTo(m_wholeEnd)) / 60);
}

namespace
{

// Seconds the display zone is ahead of UTC at `date`, daylight saving included; 0 for an invalid
// date or when ICU reports an error.
int offsetFromGmt(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    const TimeZonePtr zone = HelperClass::displayTimeZone(false);
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // `false` tells ICU that the time given is UTC, not local. Both parts come back in
    // milliseconds: 3600000 raw and 3600000 daylight saving make 7200 seconds.
    zone->getOffset(UDate(date.toMSecsSinceEpoch()), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

} // namespace

int PSTAppointment::wholeStartSecondsToGMTFromLocal() const
{
    return offsetFromGmt(m_wholeStart);
}

int PSTAppointment::wholeEndSecondsToGMTFromLocal() const
{
    return offsetFromGmt(m_wholeEnd);
}

QImage PSTAppointment::icon() const
{
    // The colour of a category comes first; the appointment's own colour number serves when the
    // file is gone or no category gives a valid colour.
    QColor color = m_pst ? m_pst->colorForFirstColoredCategoryFromArray(m_categories) : QColor();
    if (!color.isValid())
        color = HelperClass::colorForOldCategoryColorNumber(m_color);
    return HelperClass::calendarIconWithColor(color);
}

// ---- Exceptions --------------------------------------------------------------------------------

QList<PSTException::Ptr> PSTAppointment::exceptions() const
{
    // Held for the whole read, so threads asking at the same time wait for one read instead of
    // each opening the attachments. The caller gets a copy of the list.
    const std::lock_guard<std::mutex> lock(m_exceptionsMutex);
    if (m_exceptions)
        return *m_exceptions;
    // Made before readExceptions() runs, so that it spans the entire read whose result keep() is
    // given.
    const PSTReadWatch watch;
    return watch.keep(m_exceptions, readExceptions());
}

// Makes one exception for each embedded message that is an appointment with a start and a date it
// replaces. exceptions() calls it with the mutex held, so nothing in here may call exceptions()
// again.
QList<PSTException::Ptr> PSTAppointment::readExceptions() const
{
    QList<PSTException::Ptr> out;
    pst_msg_handler *msg = m_msg.get();
    if (!m_appointment->start)
        return out;
    // The row is passed on as 16 bits; without the upper bound, row 65536 would wrap round and
    // open row 0 again.
    for (uint32_t row = 0; row < msg->row_count && row <= UINT16_MAX; ++row) {
        // Exceptions are embedded messages; other attachments are not opened at all.
        if (!msg->row_methods || msg->row_methods[row] != PST_ATTACH_EMBEDDED_MESSAGE)
            continue;
        // Names-only open of an embedded message loads its envelope: the exception's values are
        // properties of it, and its body is read only when its notes are shown.
        const PstAttachmentPtr attachment =
            PSTClass::attachmentOpenForMsg(msg, uint16_t(row), PST_LOAD_ENVELOPE);
        // Belongs to `attachment` and is valid only in this pass of the loop; the texts taken from
        // it are therefore copied into QStrings.
        pst_msg_handler *embedded = attachment ? attachment->embedded : nullptr;
        if (!embedded)
            continue;
        const PstAppointmentPtr record = PSTClass::openAppointment(embedded);
        // The replaced date is what ties an exception to its occurrence, so a record without one
        // cannot be used.
        if (!record || !record->start || !record->exception_replace_time)
            continue;
        auto e = std::make_shared<PSTException>(utcDate(record->exception_replace_time));
        // A replaced date can be present yet have month 0, which utcDate() turns into an invalid
        // date.
        if (!e->exceptionDate().isValid())
            continue;
        e->setException_message_nid(embedded->nid);
        e->setException_message_bid(embedded->container_bid);
        // A text the record lacks is not set at all, where the series' own missing texts become
        // "": the exception can then tell "not given" from "given as empty". The same holds for
        // the texts below.
        if (record->subject)
            e->setSubject(QString::fromUtf8(record->subject));
        if (record->location)
            e->setLocation(QString::fromUtf8(record->location));
        e->setIsFullDay(record->all_day);
        e->setWholeStart(utcDate(record->start));
        e->setWholeEnd(utcDate(record->end));
        if (record->all_attendees)
            e->setAllAttendees(QString::fromUtf8(record->all_attendees));
        if (record->display_to)
            e->setToAttendees(QString::fromUtf8(record->display_to));
        if (record->display_cc)
            e->setCcAttendees(QString::fromUtf8(record->display_cc));
        if (record->display_bcc)
            e->setBccAttendees(QString::fromUtf8(record->display_bcc));
        e->setColor(record->colour);
        e->setHasReminder(record->reminder_set);
        e->setReminderDelta(record->reminder_delta);
        // Passed on as an optional for the same reason: nullopt when the exception has no such
        // list, an empty list when it has one without entries.
        e->setCategories(
            stringsOf(PSTClass::findMultiStringWithNameIdForMsg(embedded, QStringLiteral("Keywords"))));
        e->setContacts(stringsOf(PSTClass::findMultiStringWithNameIdForMsg(embedded, kContactsLid)));
        out.append(std::move(e));
    }
    return out;
}

// ---- Occurrences -------------------------------------------------------------------------------

PSTAppointment::EntryPtr PSTAppointment::entryFor(const PSTRecurrence::Occurrence &occurrence) const
{
    // shared_from_this() works only while a shared_ptr owns the appointment, as with those
    // initWithHandle() returns; otherwise it throws.
    return PSTCalendarEntry::calendarEntryWithStart(
        occurrence.start, occurrence.end, std::static_pointer_cast<const PSTAppointment>(shared_from_this()),
        occurrence.key);
}

namespace
{

// Whether [start, end) overlaps [from, to); an entry without length overlaps when it starts
// inside.
bool overlaps(const QDateTime &start, const QDateTime &end, const QDateTime &from, const QDateTime &to)
{
    if (!start.isValid())
        return false;
    // The start of the range counts and its end does not: for 10:00 to 11:00, an entry without
    // length is in at 10:00 and out at 11:00.
    if (!end.isValid() || end <= start)
        return start >= from && start < to;
    // Ranges that only touch do not overlap: an entry ending at 11:00 is not part of a range
    // starting at 11:00.
    return start < to && end > from;
}

} // namespace

// Gives the entries shown within [from, to), sorted by shown start. A series is expanded in two
// passes: the pattern's occurrences in the range, with exceptions applied and deleted ones
// dropped, then exceptions whose occurrence lies outside the range but whose new time falls inside
// it.
QList<PSTAppointment::EntryPtr> PSTAppointment::occurrences(const QDateTime &from, const QDateTime &to,
                                                            int limit) const
{
    QList<EntryPtr> out;
    if (!from.isValid() || !to.isValid() || from >= to || limit <= 0)
        return out;
    if (!isSeries()) {
        // Both dates are required here, although overlaps() alone would accept a missing end.
        if (m_wholeStart.isValid() && m_wholeEnd.isValid() && overlaps(m_wholeStart, m_wholeEnd, from, to))
            out.append(PSTCalendarEntry::calendarEntryWithAppointment(
                std::static_pointer_cast<const PSTAppointment>(shared_from_this())));
        return out;
    }

    const SeriesTimeZone zone = seriesTimeZone();
    const PSTRecurrence &pattern = *m_recurrence;
    // Only a series whose pattern lists changed instances has exceptions worth reading.
    const bool changed = !pattern.modifiedInstances().isEmpty() || !pattern.deletedInstances().isEmpty();
    // Reading exceptions opens attachments, so a series without changes never pays for it.
    const QList<PSTException::Ptr> found = changed ? exceptions() : QList<PSTException::Ptr>();
    const QList<uint32_t> deletedList = pattern.deletedDays();
    const QSet<uint32_t> deleted(deletedList.begin(), deletedList.end());
    QSet<uint32_t> seen; // keys of the occurrences already looked at

    // Where an occurrence is shown: its exception's start and end, else its own.
    const auto shownOverlaps = [&](const PSTCalendarEntry &entry) {
        // Uses the entry's times after applyExceptions(), which can differ from those the pattern
        // gave.
        return overlaps(entry.occurrence_instance_start(), entry.occurrence_instance_end(), from, to);
    };
    for (const PSTRecurrence::Occurrence &o : pattern.occurrences(from, to, zone, limit)) {
        // Noted even when the occurrence is then dropped, so the second pass does not bring it
        // back.
        seen.insert(o.key);
        EntryPtr entry = entryFor(o);
        // Exceptions are tried before the deleted days, so an occurrence that is on the deleted
        // list but has an exception appears in its changed form. One moved out of the range is
        // dropped here and does not reach the deleted test.
        if (!found.isEmpty() && entry->applyExceptions(found, zone)) {
            if (shownOverlaps(*entry))
                out.append(std::move(entry));
        } else if (!deleted.contains(o.key)) {
            // No exception applies and the day is not deleted: shown as the pattern has it.
            out.append(std::move(entry));
        }
    }
    // Exceptions that move their occurrence into the range from outside it.
    for (const PSTException::Ptr &e : found) {
        if (out.size() >= limit)
            break;
        if (!overlaps(e->wholeStart(), e->wholeEnd(), from, to))
            continue;
        // The replaced date is a UTC moment, while the pattern works in days of the series' zone:
        // 02:00 UTC on 6 May is still 5 May at UTC-5. Taking the UTC day would look for the wrong
        // occurrence.
        const PSTRecurrence::Occurrence o =
            pattern.occurrenceOn(zone.toLocal(e->exceptionDate()).date(), zone);
        // Skips exceptions for a day the pattern does not have, occurrences the first pass has
        // dealt with, and a second exception for the same occurrence.
        if (!o.day.isValid() || seen.contains(o.key))
            continue;
        seen.insert(o.key);
        EntryPtr entry = entryFor(o);
        // The overlap is tested again because the entry's times after applying the exceptions
        // decide, not those of `e` alone.
        if (entry->applyExceptions(found, zone) && shownOverlaps(*entry))
            out.append(std::move(entry));
    }
    // Moved occurrences can be out of order and the second pass appends at the end, hence the
    // sort; entries with equal starts keep their order.
    std::stable_sort(out.begin(), out.end(), [](const EntryPtr &a, const EntryPtr &b) {
        return a->occurrence_instance_start() < b->occurrence_instance_start();
    });
    // Cut only after sorting, so that the latest entries are the ones to go.
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

QList<PSTAppointment::EntryPtr> PSTAppointment::occurrencesBetweenDay(const pst_datetime &firstDay,
                                                                      const pst_datetime &lastDay) const
{
    const QDate first = dayOf(firstDay), last = dayOf(lastDay);
    if (!first.isValid() || !last.isValid() || first > last)
        return {};
    // The days are those of the display zone, not of the series' zone.
    const SeriesTimeZone display = SeriesTimeZone::fromZone(HelperClass::displayTimeZone(false));
    // The last day is included: 5 to 7 May runs from the start of 5 May up to, but not including,
    // the start of 8 May.
    return occurrences(display.toUtc(first, 0), display.toUtc(last.addDays(1), 0));
}

// ---- List keys ---------------------------------------------------------------------------------

int64_t PSTAppointment::yearGroupOrder() const
{
    // Grouping goes by the stored start, for a series too: its later occurrences do not move it to
    // another year, month, week or day.
    return HelperClass::dateComponentsFromDate(m_wholeStart, false).year;
}

QString PSTAppointment::yearDescription() const
{
    return QString::number(yearGroupOrder());
}

int64_t PSTAppointment::monthGroupOrder() const
{
    const HelperClass::DateComponents c = HelperClass::dateComponentsFromDate(m_wholeStart, false);
    // May 2024 gives 202405, so numeric order is order in time across years.
    return int64_t(c.year) * 100 + c.month;
}

QString PSTAppointment::monthDescription() const
{
    // "yyyy" is the calendar year; "YYYY" would be the year of the week, which in late December
    // can already be the next one.
    return HelperClass::formatDate(m_wholeStart, QStringLiteral("MMMM yyyy"), false);
}

namespace
{

// Both the week's number and its label come from this day, so they agree whichever weekday the
// preference starts the week on.
QDateTime firstDayOfWeek(const QDateTime &date)
{
    return HelperClass::dateForFirstDayOfWeekForDate(
        date, PSTPreferencesController::sharedController()->calendarWeekStartsOn(), false);
}

int64_t dayOrder(const QDateTime &date)
{
    const HelperClass::DateComponents c = HelperClass::dateComponentsFromDate(date, false);
    // 7 May 2024 gives 20240507; two digits each for month and day keep the numbers in calendar
    // order.
    return int64_t(c.year) * 10000 + c.month * 100 + c.day;
}

} // namespace

int64_t PSTAppointment::weekGroupOrder() const
{
    // The week goes by its first day, so one spanning New Year stays whole: with weeks starting on
    // Monday, 1 January 2025 gives 20241230.
    return dayOrder(firstDayOfWeek(m_wholeStart));
}

QString PSTAppointment::weekDescription() const
{
    return HelperClass::formatDate(firstDayOfWeek(m_wholeStart), HelperClass::DateStyle::Long,
                                   HelperClass::DateStyle::None, false);
}

int64_t PSTAppointment::dayGroupOrder() const
{
    return dayOrder(m_wholeStart);
}

QString PSTAppointment::dayDescription() const
{
    return HelperClass::formatDate(m_wholeStart, HelperClass::DateStyle::Long, HelperClass::DateStyle::None,
                                   false);
}

int64_t PSTAppointment::frequencyGroupOrder() const
{
    // Asks only whether there is a pattern, not isSeries(). The fixed value without one goes with
    // the "Non Recurrent" label below, so the two must keep the same test.
    return m_recurrence ? m_recurrence->recurFrequency() : 0x8000;
}

QString PSTAppointment::frequencyDescription() const
{
    return m_recurrence ? m_recurrence->frequencyDrescription() : localized("Non Recurrent");
}

int64_t PSTAppointment::importanceGroupOrder() const
{
    // 4 stands for no message here, while groupByImportanceNumber() answers 1 in that case.
    return m_msg ? uint16_t(m_msg->importance) : 4;
}

QString PSTAppointment::importanceDescription() const
{
    if (!m_msg)
        return QString("");
    switch (m_msg->importance) {
    case 0:
        return localized("infoTaskPrioLow");
    case 1:
        return localized("infoTaskPrioNormal");
    case 2:
        return localized("infoTaskPrioHigh");
    // Any other stored value shares this label, though importanceGroupOrder() still gives each its
    // own number.
    default:
        return localized("infoTaskPrioUnknown");
    }
}

// ---- Item --------------------------------------------------------------------------------------

int64_t PSTAppointment::groupByImportanceNumber() const
{
    // Without a message the answer is 1, which the description below shows as "Normal".
    return m_msg ? int64_t(m_msg->importance) : 1;
}

QString PSTAppointment::groupByImportanceDescription() const
{
    const int64_t importance = groupByImportanceNumber();
    // Everything but 0 and 2 reads "Normal", including values outside 0 to 2.
    return localized(importance == 0 ? "Low" : importance == 2 ? "High" : "Normal");
}

QVariant PSTAppointment::valueForKey(const QString &key) const
{
    // An invalid date becomes an empty QVariant, so callers can test for "no date" without looking
    // inside.
    const auto date = [](const QDateTime &d) { return d.isValid() ? QVariant(d) : QVariant(); };
    // Built once, at the first call, and shared by all appointments: the functions therefore take
    // the appointment as a parameter instead of capturing `this`. They capture `date` by value
    // because the table outlives this call's local variables.
    static const QHash<QString, std::function<QVariant(const PSTAppointment &)>> keys = {
        {QStringLiteral("subject"), [](const PSTAppointment &a) { return QVariant(a.m_subject); }},
        {QStringLiteral("location"), [](const PSTAppointment &a) { return QVariant(a.m_location); }},
        {QStringLiteral("wholeStart"), [date](const PSTAppointment &a) { return date(a.m_wholeStart); }},
        {QStringLiteral("wholeEnd"), [date](const PSTAppointment &a) { return date(a.m_wholeEnd); }},
        {QStringLiteral("fullDay"), [](const PSTAppointment &a) { return QVariant(a.m_fullDay); }},
        {QStringLiteral("recurring"), [](const PSTAppointment &a) { return QVariant(a.m_recurring); }},
        {QStringLiteral("categories"), [](const PSTAppointment &a) { return QVariant(a.m_categories); }},
        {QStringLiteral("contacts"), [](const PSTAppointment &a) { return QVariant(a.m_contacts); }},
        {QStringLiteral("durationString"),
         [](const PSTAppointment &a) { return QVariant(a.durationString()); }},
        {QStringLiteral("yearGroupOrder"),
         [](const PSTAppointment &a) { return QVariant(qint64(a.yearGroupOrder())); }},
        {QStringLiteral("yearDescription"),
         [](const PSTAppointment &a) { return QVariant(a.yearDescription()); }},
        {QStringLiteral("monthGroupOrder"),
         [](const PSTAppointment &a) { return QVariant(qint64(a.monthGroupOrder())); }},
        {QStringLiteral("monthDescription"),
         [](const PSTAppointment &a) { return QVariant(a.monthDescription()); }},
        {QStringLiteral("weekGroupOrder"),
         [](const PSTAppointment &a) { return QVariant(qint64(a.weekGroupOrder())); }},
        {QStringLiteral("weekDescription"),
         [](const PSTAppointment &a) { return QVariant(a.weekDescription()); }},
        {QStringLiteral("dayGroupOrder"),
         [](const PSTAppointment &a) { return QVariant(qint64(a.dayGroupOrder())); }},
        {QStringLiteral("dayDescription"),
         [](const PSTAppointment &a) { return QVariant(a.dayDescription()); }},
        {QStringLiteral("frequencyGroupOrder"),
         [](const PSTAppointment &a) { return QVariant(qint64(a.frequencyGroupOrder())); }},
        {QStringLiteral("frequencyDescription"),
         [](const PSTAppointment &a) { return QVariant(a.frequencyDescription()); }},
        {QStringLiteral("importanceGroupOrder"),
         [](const PSTAppointment &a) { return QVariant(qint64(a.importanceGroupOrder())); }},
        {QStringLiteral("importanceDescription"),
         [](const PSTAppointment &a) { return QVariant(a.importanceDescription()); }},
    };
    const auto it = keys.constFind(key);
    // Keys not in the table go to the base class.
    return it != keys.constEnd() ? (*it)(*this) : PSTItem::valueForKey(key);
}

QString PSTAppointment::description() const
{
    // Each date is printed twice, in UTC and in the formatted form with its zone, so that zone
    // errors show up.
    const auto both = [](const QDateTime &d) {
        return d.isValid()
                   ? QStringLiteral("%1 (%2)").arg(
                         d.toUTC().toString(Qt::ISODate),
                         HelperClass::formatDate(d, QStringLiteral("yyyy-MM-dd HH:mm:ss zzzz"), false))
                   : QStringLiteral("NOT PRESENT");
    };
    QString s;
    s += QStringLiteral("{ subject             = %1\n").arg(m_subject);
    s += QStringLiteral("  nid                 = %1\n").arg(m_nid);
    s += QStringLiteral("  location            = %1\n").arg(m_location);
    s += QStringLiteral("  wholeStart          = %1\n").arg(both(m_wholeStart));
    s += QStringLiteral("  wholeEnd            = %1\n").arg(both(m_wholeEnd));
    s += QStringLiteral("  clipStart           = %1\n").arg(both(m_clipStart));
    s += QStringLiteral("  clipEnd             = %1\n").arg(both(m_clipEnd));
    s += QStringLiteral("  replaceDate         = %1\n").arg(both(m_replaceDate));
    s += QStringLiteral("  reminder            = %1, %2 minutes, at %3, sound %4\n")
             .arg(m_reminderIsSet)
             .arg(m_reminderDelta)
             .arg(both(m_reminderDate))
             .arg(m_reminderPlaySound);
    s += QStringLiteral("  fullDay             = %1\n").arg(m_fullDay);
    s += QStringLiteral("  recurring           = %1\n").arg(m_recurring);
    // Eight hexadecimal digits padded with zeros: 10 prints as 0x0000000a.
    s += QStringLiteral("  color               = 0x%1\n").arg(m_color, 8, 16, QLatin1Char('0'));
    // All four texts go into one arg() call, so a "%2" inside an attendee's name is not taken for
    // a place to fill.
    s += QStringLiteral("  attendees           = %1 / to %2 / cc %3 / bcc %4\n")
             .arg(m_allAttendees, m_toAttendees, m_ccAttendees, m_bccAttendees);
    s += QStringLiteral("  categories          = %1\n").arg(m_categories.join(QStringLiteral(", ")));
    s += QStringLiteral("  contacts            = %1\n").arg(m_contacts.join(QStringLiteral(", ")));
    // Prints the zone as the record stores it, not the one seriesTimeZone() may derive.
    s += QStringLiteral("  timezone            = %1\n")
             .arg(HelperClass::stringFromMS_timezoneStruct(m_appointment ? m_appointment->time_zone
                                                                         : nullptr));
    if (m_recurrence) {
        s += QStringLiteral("  first date          = %1\n")
                 .arg(HelperClass::stringFromMinutesSince1601(m_recurrence->firstDateTime()));
        s += QStringLiteral("  start/end offsets   = %1 / %2 minutes\n")
                 .arg(m_recurrence->startTimeOffset())
                 .arg(m_recurrence->endTimeOffset());
        s += QStringLiteral("  pattern             = %1\n").arg(m_recurrence->description());
    }
    // Can be slow the first time, as it may open the embedded messages. It also takes the
    // exceptions' mutex, so description() must not be called with that held.
    const QList<PSTException::Ptr> list = exceptions();
    for (int i = 0; i < list.size(); ++i)
        s += QStringLiteral("Exception %1\n%2\n").arg(i).arg(list[i]->description());
    s += QStringLiteral("}");
    return s;
}
