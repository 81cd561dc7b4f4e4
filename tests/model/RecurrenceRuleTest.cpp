// RecurrenceRuleTest.cpp: the iCalendar form of recurrence patterns. Every row of the pattern
// table is written with libical into an .ics file and expanded by an independent reader (Python's
// recurring_ical_events), which must find the occurrences PSTRecurrence finds; so must it for
// exceptions that delete, move and shorten occurrences, for all-day series and for the recurring
// appointments of the fixture writer read back by the core.
#include "RecurrenceRule.h"
#include "ics_support.h"
#include "recurrence_support.h"

#include "Log.h"
#include "PstFixture.h"
#include "RealFixtures.h"
#include "pstcore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

using namespace recurrence_test;

namespace
{

} // namespace

// The rule of each row that names one, and libical reads every rule back unchanged.
TEST(RecurrenceRule, RuleText)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        const RecurrenceRule rule = RecurrenceRule::fromPattern(*pattern(row.spec), QTimeZone(row.zone));
        ASSERT_TRUE(rule.isValid());
        if (!row.rrule.empty()) {
            EXPECT_EQ(rule.toString().toStdString(), row.rrule);
        }
        icalrecurrencetype ical = rule.toIcal();
        ASSERT_NE(ical.freq, ICAL_NO_RECURRENCE);
        char *back = icalrecurrencetype_as_string_r(&ical);
        icalrecurrencetype again = icalrecurrencetype_from_string(back);
        char *backAgain = icalrecurrencetype_as_string_r(&again);
        EXPECT_STREQ(back, backAgain);
        icalmemory_free_buffer(back);
        icalmemory_free_buffer(backAgain);
        // DTSTART is the first occurrence, and it is an occurrence.
        EXPECT_TRUE(pattern(row.spec)->occursOn(rule.firstDay));
    }
}

// The independent check: the reader expands every row's rule to the occurrences we find. An
// occurrence that a change of clocks cuts through keeps its exact length with us (as RFC 5545
// asks); the reader adds the length to the wall clock, so there only the starts are compared.
TEST(RecurrenceRule, IndependentReaderFindsOurOccurrences)
{
    IcsCheck check;
    std::vector<QList<PSTRecurrence::Occurrence>> ours;
    const std::vector<Row> all = rows();
    for (size_t i = 0; i < all.size(); ++i) {
        const Row &row = all[i];
        const QTimeZone zone(row.zone);
        const std::shared_ptr<PSTRecurrence> p = pattern(row.spec);
        const QDateTime from = midnight(row.from, zone), to = midnight(row.to.addDays(1), zone);
        check.addSeries(RecurrenceRule::fromPattern(*p, zone), QStringLiteral("row-%1").arg(i), from, to);
        ours.push_back(p->occurrences(from, to, zone));
    }
    const QJsonObject found = check.expand(QStringLiteral("rows"));
    ASSERT_EQ(found.size(), qsizetype(all.size())) << check.text().toStdString();
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        const QTimeZone zone(all[i].zone);
        const QJsonArray theirs = found[QStringLiteral("row-%1").arg(i)].toArray();
        ASSERT_EQ(theirs.size(), ours[i].size()) << check.text().toStdString();
        for (qsizetype k = 0; k < theirs.size(); ++k) {
            const PSTRecurrence::Occurrence &o = ours[i][k];
            EXPECT_EQ(theirs[k].toArray()[0].toString().toStdString(), utcText(o.start));
            const bool cutByChange = zone.offsetFromUtc(o.start) != zone.offsetFromUtc(o.end) ||
                                     o.start.toTimeZone(zone).time().msecsSinceStartOfDay() !=
                                         int(all[i].spec.startTimeOffset) * 60000;
            if (!cutByChange) {
                EXPECT_EQ(theirs[k].toArray()[1].toString().toStdString(), utcText(o.end));
            }
        }
        EXPECT_EQ(ours[i].size(), qsizetype(all[i].expected.size()));
    }
}

// Exceptions on consecutive days of a daily series: one deleted, one shortened, one moved to
// another day, one moved to another hour. The deleted one is an EXDATE; the changed ones are
// overridden by components of their own and never EXDATEs, though the pattern lists their
// original days among the deleted ones.
TEST(RecurrenceRule, ExceptionsDeleteMoveAndShortenOccurrences)
{
    const QTimeZone zone("Europe/Berlin");
    pf::RecurrenceSpec spec = endsAfter(daily(QDate(2024, 3, 4), 1), 7); // 4 to 10 March, 09:00-10:00
    const auto day = [](int d) { return minutesOf(QDate(2024, 3, d)); };
    spec.deletedDates = {day(5), day(7), day(8), day(9)};
    spec.modifiedDates = {day(7), day(9), day(11)}; // the day each changed occurrence now falls on
    const std::shared_ptr<PSTRecurrence> p = pattern(spec);
    const auto at = [&](int d, int h, int m = 0) {
        return QDateTime(QDate(2024, 3, d), QTime(h, m), zone).toUTC();
    };
    const QList<QDateTime> originals = {at(7, 9), at(8, 9), at(9, 9), at(20, 9)};
    const RecurrenceRule rule = RecurrenceRule::fromPattern(*p, zone, false, originals);
    ASSERT_TRUE(rule.isValid());
    EXPECT_EQ(rule.exceptionDates, QList<QDateTime>{at(5, 9)});
    ASSERT_EQ(rule.recurrenceIds.size(), 4);
    EXPECT_EQ(rule.recurrenceIds[0], at(7, 9));
    EXPECT_EQ(rule.recurrenceIds[1], at(8, 9));
    EXPECT_EQ(rule.recurrenceIds[2], at(9, 9));
    EXPECT_FALSE(rule.recurrenceIds[3].isValid()); // 20 March is no day of the series

    IcsCheck check;
    const QString uid = QStringLiteral("exceptions");
    check.addSeries(rule, uid, at(1, 0), at(15, 0));
    check.addOverride(rule, uid, rule.recurrenceIds[0], at(7, 9), at(7, 9, 30)); // shortened
    check.addOverride(rule, uid, rule.recurrenceIds[1], at(11, 12), at(11, 13)); // moved to the 11th
    check.addOverride(rule, uid, rule.recurrenceIds[2], at(9, 15), at(9, 16));   // moved to 15:00
    const QJsonObject found = check.expand(QStringLiteral("exceptions"));
    const QString text = check.text();
    EXPECT_TRUE(text.contains(QStringLiteral("EXDATE;TZID=Europe/Berlin:20240305T090000")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:20240308T090000")));
    EXPECT_EQ(pairs(found[uid].toArray()), (std::vector<std::string>{
                                               "2024-03-04T08:00Z - 2024-03-04T09:00Z",
                                               "2024-03-06T08:00Z - 2024-03-06T09:00Z",
                                               "2024-03-07T08:00Z - 2024-03-07T08:30Z",
                                               "2024-03-09T14:00Z - 2024-03-09T15:00Z",
                                               "2024-03-10T08:00Z - 2024-03-10T09:00Z",
                                               "2024-03-11T11:00Z - 2024-03-11T12:00Z",
                                           }));

    // Without the exceptions' starts, a deleted day that is also a modified day stays (the
    // modified occurrence is shown there); the others are EXDATEs.
    const RecurrenceRule plain = RecurrenceRule::fromPattern(*p, zone);
    EXPECT_EQ(plain.exceptionDates, (QList<QDateTime>{at(5, 9), at(8, 9)}));
    EXPECT_TRUE(plain.recurrenceIds.isEmpty());
}

// The forms of the series' times: a named zone, UTC, all-day dates, a task's DUE, and a stored
// zone rule named after its offsets; VTIMEZONE wherever a zone is named.
TEST(RecurrenceRule, ComponentForms)
{
    const pf::RecurrenceSpec spec = endsOn(weekly(QDate(2024, 3, 4), 0x22, 1), QDate(2024, 3, 15));
    const std::shared_ptr<PSTRecurrence> p = pattern(spec);
    struct Case {
        const char *name;
        SeriesTimeZone zone;
        bool allDay;
        icalcomponent_kind kind;
        std::vector<const char *> lines;
        bool vtimezone;
    } cases[] = {
        {"named zone",
         QTimeZone("Europe/Berlin"),
         false,
         ICAL_VEVENT_COMPONENT,
         {"DTSTART;TZID=Europe/Berlin:20240304T090000", "DTEND;TZID=Europe/Berlin:20240304T100000",
          "RRULE:FREQ=WEEKLY;UNTIL=20240315T080000Z;BYDAY=MO,FR;WKST=SU"},
         true},
        {"UTC",
         QTimeZone::utc(),
         false,
         ICAL_VEVENT_COMPONENT,
         {"DTSTART:20240304T090000Z", "DTEND:20240304T100000Z", "UNTIL=20240315T090000Z"},
         false},
        {"fixed offset",
         QTimeZone(5 * 3600 + 1800),
         false,
         ICAL_VEVENT_COMPONENT,
         {"DTSTART;TZID=\"UTC+05:30\":20240304T090000", "UNTIL=20240315T033000Z"},
         true},
        {"all-day",
         QTimeZone("America/New_York"),
         true,
         ICAL_VEVENT_COMPONENT,
         {"DTSTART;VALUE=DATE:20240304", "DTEND;VALUE=DATE:20240305", "UNTIL=20240315;"},
         false},
        {"task",
         QTimeZone("America/New_York"),
         false,
         ICAL_VTODO_COMPONENT,
         {"DTSTART;TZID=America/New_York:20240304T090000", "DUE;TZID=America/New_York:20240304T100000"},
         true},
        {"stored rule",
         SeriesTimeZone(pst_timezone_struct{-60, 0, 0, 0, {}, 0, {}}),
         false,
         ICAL_VEVENT_COMPONENT,
         {"DTSTART;TZID=UTC+0100-", ":20240304T090000\r", "UNTIL=20240315T080000Z;"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecurrenceRule rule = RecurrenceRule::fromPattern(*p, c.zone, c.allDay);
        icalcomponent *component = icalcomponent_new(c.kind);
        rule.addToComponent(component);
        const QString text = QString::fromUtf8(icalcomponent_as_ical_string(component));
        for (const char *line : c.lines)
            EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
        icalcomponent_free(component);
        icalcomponent *zone = rule.timeZoneComponent();
        EXPECT_EQ(zone != nullptr, c.vtimezone);
        if (zone) {
            if (c.zone.hasStoredRule())
                EXPECT_TRUE(tzidOf(zone).startsWith(QStringLiteral("UTC+0100-")));
            else
                EXPECT_EQ(tzidOf(zone), c.zone.id());
            icalcomponent_free(zone);
        }
    }
}

// An all-day series in dates, expanded by the independent reader.
TEST(RecurrenceRule, AllDaySeries)
{
    const QTimeZone zone("America/New_York");
    const std::shared_ptr<PSTRecurrence> p =
        pattern(endsOn(monthly(QDate(2024, 1, 31), 2, 31, 0, 1, false, 0, 1440), QDate(2024, 4, 30)));
    const RecurrenceRule rule = RecurrenceRule::fromPattern(*p, zone, true);
    IcsCheck check;
    check.addSeries(rule, QStringLiteral("all-day"), midnight(QDate(2024, 1, 1), zone),
                    midnight(QDate(2025, 1, 1), zone));
    EXPECT_EQ(pairs(check.expand(QStringLiteral("all-day"))[QStringLiteral("all-day")].toArray()),
              (std::vector<std::string>{"2024-01-31 - 2024-02-01", "2024-02-29 - 2024-03-01",
                                        "2024-03-31 - 2024-04-01", "2024-04-30 - 2024-05-01"}));
}

// A pattern that cannot be expanded, or whose series ends before it begins, has no rule.
TEST(RecurrenceRule, NoRuleWithoutOccurrences)
{
    QuietLog quiet;
    pf::RecurrenceSpec noPeriod = daily(QDate(2024, 3, 4), 1);
    noPeriod.period = 0;
    for (const pf::RecurrenceSpec &spec : {noPeriod, monthly(QDate(2024, 3, 4), 0xA, 4, 0, 1),
                                           endsOn(weekly(QDate(2024, 3, 5), 0x40, 1), QDate(2024, 3, 8))}) {
        const RecurrenceRule rule = RecurrenceRule::fromPattern(*pattern(spec), QTimeZone::utc());
        EXPECT_FALSE(rule.isValid());
        EXPECT_TRUE(rule.toString().isEmpty());
        EXPECT_EQ(rule.toIcal().freq, ICAL_NO_RECURRENCE);
        icalcomponent *event = icalcomponent_new_vevent();
        rule.addToComponent(event);
        EXPECT_EQ(icalcomponent_count_properties(event, ICAL_ANY_PROPERTY), 0);
        icalcomponent_free(event);
        EXPECT_EQ(rule.recurrenceIdProperty(QDateTime::currentDateTimeUtc()), nullptr);
    }
}

// Recurring appointments of the fixture writer, read back by the core with their exceptions: the
// series starts where the appointment does, and the independent reader finds our occurrences
// with the exceptions in place. The real file's "Weekly meeting" carries no pattern at all.
TEST(RecurrenceRule, RecurringAppointmentsReadByTheCore)
{
    const QTimeZone zone("America/Chicago"); // summer time ends on 3 November
    const auto local = [&](int month, int d, int h, int m) {
        return QDateTime(QDate(2024, month, d), QTime(h, m), zone).toUTC();
    };
    const auto filetimeOf = [](const QDateTime &utc) {
        return pf::filetime(utc.date().year(), utc.date().month(), utc.date().day(), utc.time().hour(),
                            utc.time().minute(), 0);
    };
    pf::Store store;
    pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec weeklySpec;
    weeklySpec.subject = "Stand-up";
    weeklySpec.start = filetimeOf(local(10, 28, 8, 30)); // the first occurrence, Monday 28 October
    weeklySpec.end = filetimeOf(local(10, 28, 9, 0));
    // Monday, Wednesday and Friday, nine times; 30 October deleted, 4 November moved to 11:00.
    pf::RecurrenceSpec r = endsAfter(weekly(QDate(2024, 10, 28), 0x2A, 1, 0, 510, 540), 9);
    r.deletedDates = {minutesOf(QDate(2024, 10, 30)), minutesOf(QDate(2024, 11, 4))};
    r.modifiedDates = {minutesOf(QDate(2024, 11, 4))};
    weeklySpec.recurrence = r;
    pf::Message &weeklyMessage = pf::appointment(folder, weeklySpec);
    pf::AppointmentSpec moved = weeklySpec;
    moved.recurrence.reset();
    moved.subject = "Stand-up (later)";
    moved.start = filetimeOf(local(11, 4, 11, 0));
    moved.end = filetimeOf(local(11, 4, 11, 30));
    pf::addException(weeklyMessage, moved, filetimeOf(local(11, 4, 8, 30)));
    const std::string path = testing::TempDir() + "recurring-appointments.pst";
    ASSERT_TRUE(store.writeFile(path));

    pst_handler *pst = pst_open(path.c_str());
    ASSERT_NE(pst, nullptr);
    pst_msg_handler *msg = pst_msg_open(pst, weeklyMessage.nid, 0, PST_LOAD_ALL);
    ASSERT_NE(msg, nullptr);
    pst_recurrence_handler *record = pst_recurrence_open(msg, PST_RECUR_APPOINTMENT);
    pst_appointment_handler *appointment = pst_appointment_open(msg);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(appointment, nullptr);
    const std::shared_ptr<PSTRecurrence> p = PSTRecurrence::initWithStructure(record);
    pst_recurrence_free(&record);
    QList<QDateTime> originals;
    QDateTime movedStart, movedEnd;
    for (uint16_t row = 0; row < msg->row_count; ++row) {
        pst_attachment_handler *attachment = pst_attachment_open(msg, row, 6);
        pst_appointment_handler *exception =
            attachment && attachment->embedded ? pst_appointment_open(attachment->embedded) : nullptr;
        if (exception && exception->exception_replace_time && exception->start && exception->end) {
            originals.append(QDateTime::fromSecsSinceEpoch(
                pst_datetime_to_unix_seconds(*exception->exception_replace_time), Qt::UTC));
            movedStart =
                QDateTime::fromSecsSinceEpoch(pst_datetime_to_unix_seconds(*exception->start), Qt::UTC);
            movedEnd = QDateTime::fromSecsSinceEpoch(pst_datetime_to_unix_seconds(*exception->end), Qt::UTC);
        }
        pst_appointment_free(&exception);
        pst_attachment_free(&attachment);
    }
    ASSERT_EQ(originals.size(), 1);
    const RecurrenceRule rule = RecurrenceRule::fromPattern(*p, zone, false, originals);
    EXPECT_EQ(rule.start.toSecsSinceEpoch(), pst_datetime_to_unix_seconds(*appointment->start));
    EXPECT_EQ(rule.end.toSecsSinceEpoch(), pst_datetime_to_unix_seconds(*appointment->end));
    pst_appointment_free(&appointment);
    pst_msg_free(&msg);
    pst_close(&pst);

    IcsCheck check;
    const QDateTime from = midnight(QDate(2024, 10, 1), zone), to = midnight(QDate(2024, 12, 1), zone);
    check.addSeries(rule, QStringLiteral("stand-up"), from, to);
    check.addOverride(rule, QStringLiteral("stand-up"), rule.recurrenceIds.value(0), movedStart, movedEnd);
    // Ours: the series' occurrences less the EXDATEs, the overridden one replaced.
    std::vector<std::string> ours;
    for (const PSTRecurrence::Occurrence &o : p->occurrences(from, to, zone)) {
        if (rule.exceptionDates.contains(o.start))
            continue;
        ours.push_back(o.start == rule.recurrenceIds.value(0)
                           ? utcText(movedStart) + " - " + utcText(movedEnd)
                           : utcText(o.start) + " - " + utcText(o.end));
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours.size(), 8u); // nine occurrences, one deleted
    EXPECT_EQ(pairs(check.expand(QStringLiteral("stand-up"))[QStringLiteral("stand-up")].toArray()), ours);

    // The real file (the case is skipped here when the real files are missing).
    REQUIRE_REAL_FIXTURES();
    pst_handler *real = pst_open(realfixtures::path("mixed-items.pst").c_str());
    ASSERT_NE(real, nullptr);
    pst_msg_handler *meeting = pst_msg_open(real, 2097860, 0, PST_LOAD_ENVELOPE);
    ASSERT_NE(meeting, nullptr);
    pst_appointment_handler *meetingRecord = pst_appointment_open(meeting);
    ASSERT_NE(meetingRecord, nullptr);
    EXPECT_STREQ(meetingRecord->subject, "Weekly meeting");
    EXPECT_EQ(meetingRecord->recurring, 0);
    pst_recurrence_handler *none = pst_recurrence_open(meeting, PST_RECUR_APPOINTMENT);
    EXPECT_EQ(PSTRecurrence::initWithStructure(none), nullptr);
    pst_appointment_free(&meetingRecord);
    pst_msg_free(&meeting);
    pst_close(&real);
}
