// PSTAppointmentTest.cpp: appointments read from the file and their expansion into calendar
// entries: every kind of pattern of the table, in the zone the user chose or the one the
// appointment stores; exceptions that delete, shorten and move occurrences (checked also by an
// independent iCalendar reader); single appointments that overlap a range; patterns that cannot
// be expanded; damaged lengths; the list keys (month titles around New Year); the real file.
#include "appointment_support.h"
#include "ics_support.h"
#include "RealFixtures.h"

#include "HelperClass.h"
#include "Log.h"
#include "PSTPreferencesController.h"
#include "UsEnglishDefaults.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <thread>

using namespace appointment_test;
using namespace recurrence_test;

namespace
{

// Builds small calendars, writes them to a file, opens it, and compares what PSTAppointment reads
// and expands with written-out expectations. The cases with built data keep one order: add the
// messages to a Calendar, change them further if needed, open it, and only then fetch appointments
// through the references that add returned. A DisplayZone local holds the zone the user chose
// while results depend on it. Ranges are asked either as exact instants, through occurrences, or
// as whole days, through occurrencesBetweenDay, for which this function makes the bounds. The last
// case reads a real file instead.
pst_datetime coreDay(int year, int month, int day)
{
    // Only the date is filled in below; the remaining fields keep what the zero value holds.
    pst_datetime d = pst_datetime_zero();
    d.year = uint16_t(year);
    d.month = uint8_t(month);
    d.day = uint8_t(day);
    return d;
}

} // namespace

// What an appointment copies out of its records, and the factories that make it.
TEST(PSTAppointment, FieldsAndFactories)
{
    Calendar c;
    pf::AppointmentSpec spec = single("Planning", QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC),
                                      QDateTime(QDate(2024, 3, 4), QTime(10, 30), Qt::UTC));
    spec.location = "Room 5";
    spec.attendees = "Ann; Bob";
    spec.reminderMinutes = 15;
    spec.allDay = true;
    spec.body = "Agenda: budget";
    pf::Message &m = c.add(spec);
    // The two strings come back from categories() in the order stored here. Further properties can
    // be set on the message only because the store is not yet written; that happens in open.
    m.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                    pf::mvText(0, {"Red", "Blue"})));
    // This list is what contacts() reads, and the number 3 in the next property is what color()
    // reads.
    m.set(pf::named(pf::guids::PSETID_Common, 0x853A, pf::mvText(0, {"Carl", "Dora"})));
    m.set(pf::named(pf::guids::PSETID_Appointment, 0x8214, pf::i32(0, 3)));
    // The recipient type decides the list: type 1 lands in toAttendees, type 2 in ccAttendees. No
    // other type is added, so bccAttendees must be empty. allAttendees comes from the text in the
    // spec, not from these rows.
    m.addRecipient(1, "Ann", "ann@example.com");
    m.addRecipient(2, "Bob", "bob@example.com");
    // A second item in the same folder that is no appointment, so that the factories below have
    // something to refuse.
    pf::Message &mail = pf::mail::plain(c.folder, "Not an appointment", "text");
    ASSERT_TRUE(c.open(QStringLiteral("fields")));

    const PSTAppointment::Ptr a = c.appointment(m);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->subject(), QStringLiteral("Planning"));
    EXPECT_EQ(a->location(), QStringLiteral("Room 5"));
    EXPECT_EQ(a->allAttendees(), QStringLiteral("Ann; Bob"));
    EXPECT_EQ(a->toAttendees(), QStringLiteral("Ann"));
    EXPECT_EQ(a->ccAttendees(), QStringLiteral("Bob"));
    EXPECT_EQ(a->bccAttendees(), QString(""));
    EXPECT_EQ(a->wholeStart(), QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(a->wholeEnd(), QDateTime(QDate(2024, 3, 4), QTime(10, 30), Qt::UTC));
    // From 09:00 to 10:30 is 90 minutes; the all-day flag set above does not stretch the length to
    // a day.
    EXPECT_EQ(a->durationInMinutes(), 90);
    EXPECT_TRUE(a->reminderIsSet());
    EXPECT_EQ(a->reminderDelta(), 15u);
    // The reminder date is the start itself, not the start less the 15 minutes, which are reported
    // apart as the delta.
    EXPECT_EQ(a->reminderDate(), a->wholeStart());
    EXPECT_TRUE(a->fullDay());
    EXPECT_FALSE(a->recurring());
    EXPECT_FALSE(a->isSeries());
    EXPECT_EQ(a->recurrence(), nullptr);
    EXPECT_EQ(a->color(), 3u);
    EXPECT_EQ(a->categories(), (QStringList{"Red", "Blue"}));
    EXPECT_EQ(a->contacts(), (QStringList{"Carl", "Dora"}));
    EXPECT_TRUE(a->exceptions().isEmpty());
    EXPECT_TRUE(a->modifiedDays().isEmpty() && a->deletedDays().isEmpty());
    EXPECT_EQ(a->nid(), m.nid);
    EXPECT_EQ(a->pst(), c.file);
    // An appointment is its own appointmentItem and has no messageItem; callers tell the kinds of
    // PSTItem apart by which of the two is not null.
    EXPECT_EQ(a->appointmentItem(), a.get());
    EXPECT_EQ(a->messageItem(), nullptr);
    EXPECT_EQ(a->itemClass(), uint32_t(PSTItem::Appointment));
    EXPECT_FALSE(a->icon().isNull());
    EXPECT_TRUE(a->description().contains(QStringLiteral("Room 5")));
    {
        const DisplayZone berlin("Europe/Berlin");
        // On 4 March Berlin is still on winter time, one hour ahead of UTC, hence 3600. The block
        // ends the zone's use before the checks that follow.
        EXPECT_EQ(a->wholeStartSecondsToGMTFromLocal(), 3600);
    }
    EXPECT_EQ(a->valueForKey(QStringLiteral("subject")).toString(), QStringLiteral("Planning"));
    EXPECT_EQ(a->valueForKey(QStringLiteral("sortByDateDate")).toDateTime(), a->wholeStart());
    EXPECT_EQ(a->valueForKey(QStringLiteral("groupByCategoriesArray")).toStringList(), a->categories());

    // The item factories make appointments from rows and NIDs; other kinds, closed files and rows
    // past the end give none.
    const PstFolderPtr record =
        PSTClass::openFolderFromPst(c.file->_file()->pst(), c.folder.nid, true, false);
    ASSERT_TRUE(record);
    const PSTMessageFolder::Ptr folder =
        PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, c.folder.nid, c.file);
    // Both factories are tried on each row. The mail's row must give an item whose appointmentItem
    // is null, and null outright from calendarFromFolderHandler, which makes appointments only.
    for (uint32_t row = 0; row < record->message_count; ++row) {
        const bool isAppointment = record->items[row].nid == m.nid;
        const PSTItem::Ptr item = PSTItem::itemWithPSTFolder(folder, record.get(), row);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->appointmentItem() != nullptr, isAppointment);
        EXPECT_EQ(PSTAppointment::calendarFromFolderHandler(record.get(), c.file, row) != nullptr,
                  isAppointment);
        if (isAppointment) {
            EXPECT_EQ(item->itemNid(), m.nid);
            EXPECT_EQ(item->itemPnid(), c.folder.nid);
            EXPECT_EQ(item->appointmentItem()->subject(), QStringLiteral("Planning"));
        }
    }
    // Rows count from 0, so message_count is the first index past the end.
    EXPECT_EQ(PSTAppointment::calendarFromFolderHandler(record.get(), c.file, record->message_count),
              nullptr);
    EXPECT_EQ(PSTAppointment::calendarFromFolderHandler(nullptr, c.file, 0), nullptr);
    EXPECT_TRUE(PSTItem::itemWithPSTFile(c.file, m.nid, 0)->appointmentItem());
    // Three ways for a NID to fail: it belongs to a mail, it names no item in the file, or there
    // is no file to look in.
    EXPECT_EQ(PSTAppointment::initWithHandle(c.file, mail.nid), nullptr);
    EXPECT_EQ(PSTAppointment::initWithHandle(c.file, 0x7FFFFFE4), nullptr);
    EXPECT_EQ(PSTAppointment::initWithHandle(nullptr, m.nid), nullptr);
    // A second PSTFile on the same path, so that dropping its core file leaves c.file open for the
    // checks after it.
    const PSTFile::Ptr closed = modeltest::openFile(c.file->filePath());
    ASSERT_TRUE(closed);
    closed->set_file(nullptr);
    EXPECT_EQ(PSTAppointment::initWithHandle(closed, m.nid), nullptr);
    // An appointment keeps its core file open when its file is closed meanwhile.
    c.file->set_file(nullptr);
    // The range is exactly the appointment's own span, the tightest one that still holds it whole.
    // The notes are asked for only after the core file was taken from c.file, which is what puts
    // the appointment's own hold on it to the test.
    const auto entries = a->occurrences(a->wholeStart(), a->wholeEnd());
    ASSERT_EQ(entries.size(), 1);
    const std::optional<AttributedString> notes = entries[0]->series_rtf_text();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->plainText().trimmed(), QStringLiteral("Agenda: budget"));
}

// Every series of the pattern table, as an appointment of the file: without a stored zone rule
// the series keeps the wall clock of the zone the user chose, east or west of UTC, across changes
// of clocks.
TEST(PSTAppointment, SeriesOfEveryPatternKind)
{
    Calendar c;
    const std::vector<Row> table = rows();
    std::vector<pf::Message *> messages;
    // The addresses are kept while more messages are added and are used again after open, so this
    // relies on add returning references that stay valid as the calendar grows.
    for (const Row &row : table)
        messages.push_back(&c.add(series(row.name, row.spec, QTimeZone(row.zone))));
    ASSERT_TRUE(c.open(QStringLiteral("series")));
    for (size_t i = 0; i < table.size(); ++i) {
        const Row &row = table[i];
        SCOPED_TRACE(row.name);
        // These series store no zone rule, so the zone must be in place before the appointment is
        // fetched and expanded; it decides which wall clock the occurrences keep.
        const DisplayZone display(row.zone);
        const QTimeZone zone(row.zone);
        const PSTAppointment::Ptr a = c.appointment(*messages[i]);
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->isSeries());
        // The end of a range is exclusive, while row.to is a day that still counts. The bound is
        // therefore the next midnight: for a last day of 31 March the range runs to 1 April 00:00
        // in the row's zone.
        const QList<PSTAppointment::EntryPtr> entries =
            a->occurrences(midnight(row.from, zone), midnight(row.to.addDays(1), zone));
        std::vector<std::string> starts;
        for (const PSTAppointment::EntryPtr &e : entries) {
            starts.push_back(localText(e->occurrence_instance_start(), zone));
            EXPECT_EQ(e->calendar_entry_type(), PSTCalendarEntry::SeriesEntry);
            EXPECT_FALSE(e->exceptionApplied());
            // Without exceptions an occurrence begins where the series puts it, so both starts
            // agree. The single-instance start below is the appointment's own and stays the same
            // for all entries.
            EXPECT_EQ(e->series_start(), e->occurrence_instance_start());
            EXPECT_EQ(e->single_instance_start(), a->wholeStart());
            // The key names a day of the series' wall clock, so the start is taken to the zone
            // before its date is read. The UTC date can differ: 08:00 in Tokyo is 23:00 UTC on the
            // day before.
            EXPECT_EQ(PSTRecurrence::dayOfKey(e->exception()),
                      e->occurrence_instance_start().toTimeZone(zone).date());
        }
        EXPECT_EQ(starts, row.expected);
        // The same days asked as whole days of the display zone.
        const QList<PSTAppointment::EntryPtr> byDay =
            a->occurrencesBetweenDay(coreDay(row.from.year(), row.from.month(), row.from.day()),
                                     coreDay(row.to.year(), row.to.month(), row.to.day()));
        // occurrencesBetweenDay counts its last day in, so row.to is passed as it is, where the
        // call by instants needed the day after.
        EXPECT_EQ(byDay.size(), entries.size());
    }
}

// An appointment that stores its zone's rule keeps that zone's wall clock, whatever the zone the
// user chose: a New York series seen from Tokyo stays at 09:00 New York time across the change of
// clocks in March.
TEST(PSTAppointment, StoredZoneRuleWins)
{
    Calendar c;
    const QTimeZone newYork("America/New_York");
    pf::AppointmentSpec spec = series("Stand-up", endsAfter(daily(QDate(2024, 3, 8), 1), 4), newYork);
    // The rule written out: 300 minutes west of UTC, 60 less in summer, with winter time from the
    // first Sunday of November and summer time from the second Sunday of March, both at 02:00. In
    // 2024 that March Sunday is the 10th, inside the four days of the series.
    spec.timeZone = pf::timeZoneStruct(300, 0, -60, {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0});
    const pf::Message &m = c.add(spec);
    ASSERT_TRUE(c.open(QStringLiteral("stored-zone")));
    const DisplayZone display("Asia/Tokyo");
    const PSTAppointment::Ptr a = c.appointment(m);
    ASSERT_TRUE(a && a->isSeries());
    EXPECT_TRUE(a->seriesTimeZone().hasStoredRule());
    const auto entries = a->occurrences(at(newYork, 2024, 3, 1, 0), at(newYork, 2024, 4, 1, 0));
    // Seen from Tokyo these meetings slip from 23:00 to 22:00 on the 10th. Had the series followed
    // the display zone, the New York times would have moved instead.
    EXPECT_EQ(shown(entries, newYork),
              (std::vector<std::string>{"2024-03-08 09:00-10:00", "2024-03-09 09:00-10:00",
                                        "2024-03-10 09:00-10:00", "2024-03-11 09:00-10:00"}));
    // The first start is 14:00 UTC on the 8th, the last 13:00 UTC on the 11th: three days less the
    // hour lost on the 10th. Comparing instants shows the shift that the equal wall-clock texts
    // above hide.
    EXPECT_EQ(entries[0]->occurrence_instance_start().secsTo(entries[3]->occurrence_instance_start()),
              3 * 86400 - 3600);
}

// Exceptions on consecutive days of a daily series west of UTC: one deleted, one shortened, one
// moved to another hour, one moved to another day. Each overlays its own occurrence (matched by
// the original start in UTC), both with the series' zone taken from the display zone and with it
// stored as the appointment's rule while the user looks from Berlin; an independent iCalendar
// reader, given the same series and exceptions, finds the same occurrences.
TEST(PSTAppointment, ExceptionsDeleteShortenAndMoveOccurrences)
{
    const QTimeZone newYork("America/New_York");
    const auto ny = [&](int day, int hour, int minute = 0) {
        return at(newYork, 2024, 3, day, hour, minute);
    };
    // Seven occurrences less the four listed as deleted leave the 4th, 9th and 10th; the three
    // exceptions make six. The order is by actual start, so the one moved from the 8th to the 12th
    // comes last, at index 5.
    const std::vector<std::string> expected = {
        "2024-03-04 09:00-10:00 Daily", "2024-03-06 09:00-09:30 Shortened", "2024-03-07 15:00-16:00 Later",
        "2024-03-09 09:00-10:00 Daily", "2024-03-10 09:00-10:00 Daily",     "2024-03-12 12:00-13:00 Moved"};
    for (const bool storedRule : {false, true}) {
        SCOPED_TRACE(storedRule ? "stored rule, seen from Berlin" : "the display zone's");
        Calendar c;
        pf::RecurrenceSpec r = endsAfter(daily(QDate(2024, 3, 4), 1), 7); // 4 to 10 March, 09:00-10:00
        const auto day = [](int d) { return minutesOf(QDate(2024, 3, d)); };
        // The pattern lists the original day of each changed occurrence as deleted too. Only the
        // 5th is gone for good; the 6th, 7th and 8th come back through the exceptions added below.
        // If they were missing here, the pattern itself would still claim those days.
        r.deletedDates = {day(5), day(6), day(7), day(8)};
        r.modifiedDates = {day(6), day(7), day(12)}; // the days the changed occurrences now fall on
        pf::AppointmentSpec spec = series("Daily", r, newYork);
        if (storedRule)
            spec.timeZone =
                pf::timeZoneStruct(300, 0, -60, {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0});
        pf::Message &m = c.add(spec);
        // The three times are the original start, the new start and the new end. The original
        // start ties the exception to its occurrence, so it stays 09:00 even where the meeting
        // moves to another hour or day.
        exception(m, spec, "Shortened", ny(6, 9), ny(6, 9), ny(6, 9, 30));
        exception(m, spec, "Later", ny(7, 9), ny(7, 15), ny(7, 16));
        exception(m, spec, "Moved", ny(8, 9), ny(12, 12), ny(12, 13));
        ASSERT_TRUE(c.open(QStringLiteral("exceptions")));
        // The stored rule is tried under a zone six hours away from New York for most of the
        // range, and five hours after the 10th, so leaning on the display zone by mistake would
        // shift the results.
        const DisplayZone display(storedRule ? "Europe/Berlin" : "America/New_York");
        const PSTAppointment::Ptr a = c.appointment(m);
        ASSERT_TRUE(a && a->isSeries());
        ASSERT_EQ(a->exceptions().size(), 3);
        // exceptionDate is the original start; for the first exception it equals the new start,
        // since only the end was changed.
        EXPECT_EQ(a->exceptions()[0]->exceptionDate(), ny(6, 9));

        const auto entries = a->occurrences(ny(1, 0), ny(15, 0));
        EXPECT_EQ(shown(entries, newYork, true), expected);
        for (const PSTAppointment::EntryPtr &e : entries) {
            // None of the exceptions is called Daily, so the subject alone tells changed entries
            // from plain ones. The series subject must stay Daily on both.
            const bool changed = e->occurrence_instance_subject() != QStringLiteral("Daily");
            EXPECT_EQ(e->exceptionApplied(), changed) << e->occurrence_instance_subject().toStdString();
            EXPECT_EQ(e->series_subject(), QStringLiteral("Daily"));
        }
        // The moved occurrence keeps its series start and its original day's key.
        EXPECT_EQ(entries[5]->series_start(), ny(8, 9));
        // The key is that of the 8th, the day the pattern gave, although the entry now lies on the
        // 12th.
        EXPECT_EQ(entries[5]->exception(), minutesOf(QDate(2024, 3, 8)));

        // Narrow ranges: the moved occurrence shows where it went, not where it was.
        const struct {
            // Days and hours are New York time in March, and the end is exclusive. The empty
            // results matter most: the whole 8th, whose meeting went to the 12th; the morning of
            // the 7th, whose meeting went to 15:00; and the 5th, which was deleted.
            int fromDay, fromHour, toDay, toHour;
            std::vector<std::string> subjects;
        } ranges[] = {{12, 0, 13, 0, {"2024-03-12 12:00-13:00 Moved"}},
                      {8, 0, 9, 0, {}},
                      {7, 0, 7, 12, {}},
                      {7, 12, 8, 0, {"2024-03-07 15:00-16:00 Later"}},
                      {5, 0, 6, 0, {}},
                      {6, 9, 6, 10, {"2024-03-06 09:00-09:30 Shortened"}}};
        for (const auto &range : ranges) {
            // The trace shows day and hour as one number: 712 is the 7th at 12:00.
            SCOPED_TRACE(range.fromDay * 100 + range.fromHour);
            EXPECT_EQ(shown(a->occurrences(ny(range.fromDay, range.fromHour), ny(range.toDay, range.toHour)),
                            newYork, true),
                      range.subjects);
        }

        // Once is enough: both rounds are held to the same expected list, so the reader's answer
        // covers the stored rule as well.
        if (!storedRule) {
            // The independent reader: the series with its deleted day as EXDATE and the three
            // exceptions as overriding components.
            QList<QDateTime> originals;
            // The order of this list carries through: recurrenceIds[i] in the rule is paired below
            // with exceptions()[i], so both must be walked in the same order.
            for (const PSTException::Ptr &e : a->exceptions())
                originals.append(e->exceptionDate());
            const RecurrenceRule rule =
                RecurrenceRule::fromPattern(*a->recurrence(), newYork, false, originals);
            IcsCheck check;
            const QString uid = QStringLiteral("daily");
            check.addSeries(rule, uid, ny(1, 0), ny(15, 0));
            for (qsizetype i = 0; i < originals.size(); ++i)
                check.addOverride(rule, uid, rule.recurrenceIds[i], a->exceptions()[i]->wholeStart(),
                                  a->exceptions()[i]->wholeEnd());
            std::vector<std::string> ours;
            // Both sides are turned into UTC text, start and end, so that the comparison does not
            // depend on how either one names its zone. The entries are already in order of start.
            for (const PSTAppointment::EntryPtr &e : entries)
                ours.push_back(utcText(e->occurrence_instance_start()) + " - " +
                               utcText(e->occurrence_instance_end()));
            EXPECT_EQ(pairs(check.expand(QStringLiteral("appointment-exceptions"))[uid].toArray()), ours);
        }
    }
}

// A single appointment is listed when it overlaps the range at all, not only when the range holds
// it whole; whole days are days of the display zone.
TEST(PSTAppointment, SingleAppointmentsOverlapTheRange)
{
    Calendar c;
    const auto utc = [](int day, int hour, int minute = 0) {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute), Qt::UTC);
    };
    const pf::Message &hour = c.add(single("Hour", utc(4, 9), utc(4, 10)));
    // An appointment of no length. It has no span to overlap with, so it counts when its start
    // lies in the range: at or after the beginning and before the end.
    const pf::Message &instant = c.add(single("Instant", utc(4, 9), utc(4, 9)));
    const QTimeZone berlin("Europe/Berlin");
    // In UTC this runs from 22:30 to 23:30, wholly on the 4th. Only when days are taken in Berlin
    // does it touch the 5th as well, which the checks by day rely on.
    const pf::Message &midnightCrossing =
        c.add(single("Late", at(berlin, 2024, 3, 4, 23, 30), at(berlin, 2024, 3, 5, 0, 30)));
    ASSERT_TRUE(c.open(QStringLiteral("single")));
    const PSTAppointment::Ptr a = c.appointment(hour), zero = c.appointment(instant);
    ASSERT_TRUE(a && zero);

    const struct {
        const char *name;
        QDateTime from, to;
        // The expected counts for the hour and for the instant. They part where the range begins
        // at 09:30: the hour still runs until 10:00, while the instant is over.
        int hour, instant;
    } cases[] = {
        {"range holds it", utc(4, 0), utc(5, 0), 1, 1},
        {"range crosses its start", utc(4, 8), utc(4, 9, 30), 1, 1},
        {"range crosses its end", utc(4, 9, 30), utc(4, 11), 1, 0},
        {"range inside it", utc(4, 9, 15), utc(4, 9, 45), 1, 0},
        {"range begins at its end", utc(4, 10), utc(4, 11), 0, 0},
        {"range ends at its start", utc(4, 8), utc(4, 9), 0, 0},
        {"range before", utc(3, 0), utc(4, 0), 0, 0},
        {"range after", utc(5, 0), utc(6, 0), 0, 0},
        {"range reversed", utc(5, 0), utc(4, 0), 0, 0},
        {"empty range", utc(4, 9), utc(4, 9), 0, 0},
        {"invalid range", QDateTime(), utc(5, 0), 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const QList<PSTAppointment::EntryPtr> hours = a->occurrences(k.from, k.to);
        // The hour is listed when it starts before the range ends and ends after the range starts.
        // Touching is not enough: 10:00 to 11:00 and 08:00 to 09:00 both give none.
        EXPECT_EQ(hours.size(), k.hour);
        EXPECT_EQ(zero->occurrences(k.from, k.to).size(), k.instant);
        for (const PSTAppointment::EntryPtr &e : hours) {
            EXPECT_EQ(e->calendar_entry_type(), PSTCalendarEntry::SingleEntry);
            // An entry carries the appointment's full times, not the part cut out by the range:
            // asking for 09:15 to 09:45 still gives 09:00 to 10:00.
            EXPECT_EQ(e->single_instance_start(), utc(4, 9));
            EXPECT_EQ(e->single_instance_end(), utc(4, 10));
            // Zero is the key of an entry that belongs to no series.
            EXPECT_EQ(e->exception(), 0u);
        }
    }

    const DisplayZone display("Europe/Berlin");
    const PSTAppointment::Ptr late = c.appointment(midnightCrossing);
    ASSERT_TRUE(late);
    // The meeting crosses midnight, so it is listed on both days, while the days next to them stay
    // empty.
    EXPECT_EQ(late->occurrencesBetweenDay(coreDay(2024, 3, 4), coreDay(2024, 3, 4)).size(), 1);
    EXPECT_EQ(late->occurrencesBetweenDay(coreDay(2024, 3, 5), coreDay(2024, 3, 5)).size(), 1);
    EXPECT_EQ(late->occurrencesBetweenDay(coreDay(2024, 3, 3), coreDay(2024, 3, 3)).size(), 0);
    EXPECT_EQ(late->occurrencesBetweenDay(coreDay(2024, 3, 6), coreDay(2024, 3, 9)).size(), 0);
    // A last day before the first gives an empty list, and so does a bound that is no date at all,
    // as the zero value below.
    EXPECT_TRUE(late->occurrencesBetweenDay(coreDay(2024, 3, 5), coreDay(2024, 3, 4)).isEmpty());
    EXPECT_TRUE(late->occurrencesBetweenDay(pst_datetime_zero(), coreDay(2024, 3, 4)).isEmpty());
    // 10:00 UTC on the 4th is 11:00 in Berlin: the hour lies on the 4th there.
    EXPECT_EQ(a->occurrencesBetweenDay(coreDay(2024, 3, 4), coreDay(2024, 3, 4)).size(), 1);
}

// Patterns that cannot be expanded, and series whose PidLidRecurring is 0, show the appointment
// once at its own start, as a single appointment.
TEST(PSTAppointment, UnexpandablePatternsShowTheAppointmentOnce)
{
    const DisplayZone display("UTC");
    const QuietLog quiet;
    Calendar c;
    const QDate start(2024, 3, 4);
    pf::RecurrenceSpec noPeriod = daily(start, 1);
    // With a period of 0 the pattern would step by no days and could not move on from its first
    // occurrence.
    noPeriod.period = 0;
    const pf::RecurrenceSpec hijri = monthly(start, 0xA, 4, 0, 1);
    const QDateTime s(start, QTime(9, 0), Qt::UTC), e(start, QTime(10, 0), Qt::UTC);
    std::vector<pf::Message *> messages;
    // The third pattern is a sound daily one; it is kept from expanding by the flag set after the
    // loop, not by its own content.
    for (const pf::RecurrenceSpec &r : {noPeriod, hijri, daily(start, 1)}) {
        pf::AppointmentSpec spec = single("Odd", s, e);
        spec.recurrence = r;
        messages.push_back(&c.add(spec));
    }
    // back() is the message with the sound pattern. The flag has to be set before open, which
    // writes the store.
    messages.back()->set(pf::named(pf::guids::PSETID_Appointment, 0x8223, pf::boolean(0, false)));
    ASSERT_TRUE(c.open(QStringLiteral("unexpandable")));
    for (pf::Message *m : messages) {
        const PSTAppointment::Ptr a = c.appointment(*m);
        // The pattern is still read and can be asked for; it just does not make the appointment a
        // series. Callers therefore have to go by isSeries and not by recurrence being non-null.
        ASSERT_TRUE(a && a->recurrence());
        EXPECT_FALSE(a->isSeries());
        // The range is wide enough to tell the two apart: a daily expansion would give ten entries
        // here, from 4 to 13 March.
        const QList<PSTAppointment::EntryPtr> entries = a->occurrences(s.addDays(-10), s.addDays(10));
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0]->occurrence_instance_start(), s);
        EXPECT_EQ(entries[0]->calendar_entry_type(), PSTCalendarEntry::SingleEntry);
    }
}

// A long series over a wide range stops at the limit.
TEST(PSTAppointment, LongSeriesStopAtTheLimit)
{
    const DisplayZone display("UTC");
    Calendar c;
    const pf::Message &m = c.add(series("Every day", daily(QDate(2020, 1, 1), 1), QTimeZone::utc()));
    ASSERT_TRUE(c.open(QStringLiteral("limit")));
    const PSTAppointment::Ptr a = c.appointment(m);
    ASSERT_TRUE(a);
    const QDateTime from(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    // Ten years from here hold 3653 days, far more than the limit, so it is the limit and not the
    // range that ends the list.
    const auto entries = a->occurrences(from, from.addYears(10));
    EXPECT_EQ(entries.size(), PSTRecurrence::kMaxOccurrences);
    // The entries kept are the earliest ones, with no gaps: the first is day 0 and the last day
    // 1000, which is 27 September 2022, at 09:00. That makes 1001 entries.
    EXPECT_EQ(entries.last()->occurrence_instance_start(), from.addDays(1000).addSecs(9 * 3600));
    // The third argument lowers the limit for one call.
    EXPECT_EQ(a->occurrences(from, from.addYears(10), 5).size(), 5);
}

// A damaged appointment whose end lies before its start, or far after it: lengths never wrap.
TEST(PSTAppointment, DamagedLengthsStayBounded)
{
    const DisplayZone display("UTC");
    Calendar c;
    const QDateTime nine(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC);
    const pf::Message &backwards = c.add(single("Backwards", nine, nine.addSecs(-3600)));
    // From 1601 to 9999 is about 4.4 billion minutes, more than the 4,294,967,295 that 32 unsigned
    // bits can hold.
    const pf::Message &huge = c.add(single("Huge", QDateTime(QDate(1601, 1, 2), QTime(0, 0), Qt::UTC),
                                           QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::UTC)));
    // The last two arguments are minutes after midnight, 600 for 10:00 and 540 for 09:00; the
    // spec's own start and end are turned round in the same way.
    pf::RecurrenceSpec r = daily(QDate(2024, 3, 4), 1, 600, 540); // ends before it starts
    pf::AppointmentSpec spec = single("Inverted series", nine.addSecs(3600), nine);
    spec.recurrence = r;
    const pf::Message &inverted = c.add(spec);
    ASSERT_TRUE(c.open(QStringLiteral("damaged")));

    const PSTAppointment::Ptr b = c.appointment(backwards);
    ASSERT_TRUE(b);
    // An end before the start counts as a length of 0, not as a negative number. The text and the
    // single-instance length are expected to fall back to 60 minutes, while the entry's own
    // duration stays 0.
    EXPECT_EQ(b->durationInMinutes(), 0);
    EXPECT_EQ(b->durationString(), HelperClass::stringFromDuration(60));
    const auto entries = b->occurrences(nine.addDays(-1), nine.addDays(1));
    // The appointment must still be listed, at its start, or a damaged item would vanish from the
    // calendar.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->duration(), 0);
    EXPECT_EQ(entries[0]->single_instance_duration(), 60);

    const PSTAppointment::Ptr h = c.appointment(huge);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->durationInMinutes(), h->wholeStart().secsTo(h->wholeEnd()) / 60);
    // This guards the check above it: if the span fitted in 32 bits, a narrow type would pass
    // unnoticed.
    EXPECT_GT(h->durationInMinutes(), qint64(UINT32_MAX));
    // A span of thousands of years overlaps an ordinary day and is listed once, not once for each
    // day it covers.
    EXPECT_EQ(h->occurrences(nine, nine.addDays(1)).size(), 1);

    const PSTAppointment::Ptr i = c.appointment(inverted);
    ASSERT_TRUE(i && i->isSeries());
    const auto occurrences = i->occurrences(nine.addDays(-1), nine.addDays(3));
    // The range runs from 09:00 on the 3rd to 09:00 on the 7th. Occurrences start at 10:00, so the
    // 4th, 5th and 6th fall inside and the 7th is too late.
    ASSERT_EQ(occurrences.size(), 3);
    for (const PSTAppointment::EntryPtr &e : occurrences)
        EXPECT_EQ(e->duration(), 0);
}

// The keys the calendar list groups by: month titles name the calendar year, also in the last
// days of December that already belong to the next year's first week, and in the display zone.
TEST(PSTAppointment, ListKeysAndMonthTitles)
{
    const DisplayZone utc("UTC");
    // The setting lives in a controller shared by the whole program, so the case states it and
    // does not rely on what ran before. With 0 the week begins on Sunday.
    PSTPreferencesController::sharedController()->setCalendarWeekStartsOn(0);
    Calendar c;
    const struct {
        QDateTime start;
        const char *zone;
        const char *month;
        // The keys are dates written as numbers, which sort in order of time: 202412 for a month,
        // 20241230 for a day. The week's key is the day it begins on, so 1 January 2021, a Friday,
        // gives 20201227, a Sunday in the year before.
        int64_t monthOrder, yearOrder, dayOrder, weekOrder;
    } cases[] = {
        {QDateTime(QDate(2024, 12, 30), QTime(10, 0), Qt::UTC), "UTC", "December 2024", 202412, 2024,
         20241230, 20241229},
        {QDateTime(QDate(2025, 12, 29), QTime(10, 0), Qt::UTC), "UTC", "December 2025", 202512, 2025,
         20251229, 20251228},
        {QDateTime(QDate(2021, 1, 1), QTime(10, 0), Qt::UTC), "UTC", "January 2021", 202101, 2021, 20210101,
         20201227},
        {QDateTime(QDate(2024, 12, 31), QTime(20, 0), Qt::UTC), "Asia/Tokyo", "January 2025", 202501, 2025,
         20250101, 20241229},
        {QDateTime(QDate(2025, 1, 1), QTime(2, 0), Qt::UTC), "America/Los_Angeles", "December 2024", 202412,
         2024, 20241231, 20241229},
    };
    std::vector<pf::Message *> messages;
    for (const auto &k : cases)
        messages.push_back(&c.add(single("New Year", k.start, k.start.addSecs(3600))));
    pf::Message &weeklyMessage =
        c.add(series("Weekly", weekly(QDate(2024, 3, 4), 0x02, 1), QTimeZone::utc()));
    // The appointments of the table leave importance unset and are expected to read as Normal,
    // order 1; this one makes the other value visible.
    weeklyMessage.set(pf::i32(0x0017, 2)); // high importance
    ASSERT_TRUE(c.open(QStringLiteral("keys")));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &k = cases[i];
        SCOPED_TRACE(k.month);
        // The zone can change the year: 20:00 UTC on 31 December is 05:00 on 1 January in Tokyo,
        // and 02:00 UTC on 1 January is 18:00 on 31 December in Los Angeles. Month, year and day
        // keys must all follow.
        const DisplayZone display(k.zone);
        const PSTAppointment::Ptr a = c.appointment(*messages[i]);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->monthDescription().toStdString(), k.month);
        EXPECT_EQ(a->valueForKey(QStringLiteral("monthDescription")).toString().toStdString(), k.month);
        EXPECT_EQ(a->monthGroupOrder(), k.monthOrder);
        EXPECT_EQ(a->yearGroupOrder(), k.yearOrder);
        EXPECT_EQ(a->yearDescription(), QString::number(k.yearOrder));
        EXPECT_EQ(a->dayGroupOrder(), k.dayOrder);
        EXPECT_EQ(a->weekGroupOrder(), k.weekOrder);
        // Appointments without a pattern get a number of their own, larger than the 0x200B of the
        // weekly series below, so in ascending order they come after it.
        EXPECT_EQ(a->frequencyGroupOrder(), 0x8000);
        EXPECT_EQ(a->frequencyDescription(), QStringLiteral("Non Recurrent"));
        EXPECT_EQ(a->importanceGroupOrder(), 1);
        EXPECT_EQ(a->importanceDescription(), QStringLiteral("Normal"));
        EXPECT_EQ(a->groupByImportanceDescription(), QStringLiteral("Normal"));
    }
    const PSTAppointment::Ptr w = c.appointment(weeklyMessage);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->dayDescription(), QStringLiteral("March 4, 2024"));
    // 4 March 2024 is a Monday, so a week that begins on Sunday starts on the 3rd.
    EXPECT_EQ(w->weekDescription(), QStringLiteral("March 3, 2024"));
    EXPECT_EQ(w->frequencyGroupOrder(), 0x200B);
    EXPECT_EQ(w->frequencyDescription(), QStringLiteral("Weekly"));
    EXPECT_EQ(w->importanceGroupOrder(), 2);
    EXPECT_EQ(w->importanceDescription(), QStringLiteral("High"));
    EXPECT_EQ(w->groupByImportanceNumber(), 2);
    EXPECT_EQ(w->groupByImportanceDescription(), QStringLiteral("High"));
    // With 1 the week begins on Monday, which is the day of the meeting itself. The same object
    // must give the new answer, so the week keys cannot be kept from an earlier call.
    PSTPreferencesController::sharedController()->setCalendarWeekStartsOn(1);
    EXPECT_EQ(w->weekGroupOrder(), 20240304);
    EXPECT_EQ(w->weekDescription(), QStringLiteral("March 4, 2024"));
}

// Several threads expanding one appointment at once read its exceptions once and agree.
TEST(PSTAppointment, ExpansionFromManyThreads)
{
    const DisplayZone display("UTC");
    Calendar c;
    const QTimeZone utc = QTimeZone::utc();
    pf::RecurrenceSpec r = endsAfter(daily(QDate(2024, 3, 4), 1), 20);
    // The 6th is listed both as deleted and as modified: the pattern gives up its own occurrence
    // and the exception takes its place on the same day, two hours later.
    r.deletedDates = {minutesOf(QDate(2024, 3, 6))};
    r.modifiedDates = {minutesOf(QDate(2024, 3, 6))};
    const pf::AppointmentSpec spec = series("Daily", r, utc);
    pf::Message &m = c.add(spec);
    exception(m, spec, "Changed", at(utc, 2024, 3, 6, 9), at(utc, 2024, 3, 6, 11), at(utc, 2024, 3, 6, 12));
    ASSERT_TRUE(c.open(QStringLiteral("threads")));
    const PSTAppointment::Ptr a = c.appointment(m);
    ASSERT_TRUE(a);
    const QDateTime from = at(utc, 2024, 3, 1, 0), to = at(utc, 2024, 4, 1, 0);
    // Both vectors have their full size before the first thread starts. Each thread then writes
    // only to its own index and nothing is reallocated, so no lock is needed around the results.
    std::vector<std::vector<std::string>> results(8);
    std::vector<const PSTException *> firsts(8);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop goes on changing its own i while the
    // threads run.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = shown(a->occurrences(from, to), utc, true);
            // The address shows whether one list was built: equal pointers mean that the threads
            // share the same exception objects. value(0) gives a null pointer for an empty list,
            // where operator[] would be out of bounds.
            firsts[i] = a->exceptions().value(0).get();
        });
    // All threads must be done before the results are compared, and a std::thread destroyed while
    // still joinable would end the program.
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], results[0]);
        // Equal pointers alone would also hold if all of them were null; the changed entry checked
        // below rules that out.
        EXPECT_EQ(firsts[i], firsts[0]);
    }
    // The exception replaces an occurrence and adds none, so the count stays at 20. Index 2 is the
    // third day, 6 March, and shows the changed hours.
    ASSERT_EQ(results[0].size(), 20u);
    EXPECT_EQ(results[0][2], "2024-03-06 11:00-12:00 Changed");
}

// The real file's appointment ("Weekly meeting", stored without a pattern) as pstdump reads it.
TEST(PSTAppointment, RealFileAppointment)
{
    REQUIRE_REAL_FIXTURES();
    const PSTFile::Ptr file = modeltest::openFile(modeltest::realFixture(QStringLiteral("mixed-items.pst")));
    ASSERT_TRUE(file);
    const PstFolderPtr record = PSTClass::openFolderFromPst(file->_file()->pst(), 33058, true, false);
    ASSERT_TRUE(record);
    // The folder holds this one item, which is why row 0 can be taken without a search.
    ASSERT_EQ(record->message_count, 1u);
    const PSTAppointment::Ptr a = PSTAppointment::calendarFromFolderHandler(record.get(), file, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->nid(), 2097860u);
    EXPECT_EQ(a->subject(), QStringLiteral("Weekly meeting"));
    EXPECT_EQ(a->location(), QStringLiteral("Room 5"));
    EXPECT_EQ(a->wholeStart(), QDateTime(QDate(2011, 6, 22), QTime(5, 30), Qt::UTC));
    EXPECT_EQ(a->wholeEnd(), QDateTime(QDate(2011, 6, 22), QTime(6, 0), Qt::UTC));
    EXPECT_EQ(a->reminderDelta(), 15u);
    // The file keeps a reminder time of 15 minutes although no reminder is set, so the delta alone
    // does not tell whether one is due.
    EXPECT_FALSE(a->reminderIsSet());
    EXPECT_FALSE(a->isSeries());
    EXPECT_EQ(a->color(), 0u);
    const auto entries = a->occurrences(QDateTime(QDate(2011, 6, 1), QTime(0, 0), Qt::UTC),
                                        QDateTime(QDate(2011, 7, 1), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(entries.size(), 1);
    // From 05:30 to 06:00. The range above spans the whole of June, so the single entry also shows
    // that the item's subject does not make it repeat.
    EXPECT_EQ(entries[0]->occurrence_instance_duration(), 30);
    const std::optional<AttributedString> notes = entries[0]->series_rtf_text();
    ASSERT_TRUE(notes);
    EXPECT_FALSE(notes->isEmpty());
    // The location appears in the page made for the entry, not only in the appointment's own
    // field.
    EXPECT_TRUE(entries[0]->series_html().contains(QStringLiteral("Room 5")));
    EXPECT_TRUE(entries[0]->series_attachments().names.isEmpty());
}
