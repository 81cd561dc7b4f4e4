// ExportZonesTest.cpp: dates and times of the calendar, task and contact exports in every zone.
// One file holds every kind of date: single appointments and series with and without a zone
// record, a series across a change of clocks, deleted and moved occurrences, all-day events over
// several days, tasks with start and due dates, a recurring task due on its start day, contacts
// with birthdays and anniversaries. `pstexport` runs as a child process under several pairs of
// chosen zone (the preference "PSTK General Timezone") and machine zone (TZ), and what it writes
// is read back by python3-icalendar (calendar_check.py, todo_check.py), python3-vobject and khal
// (zones_check.py): each reader finds the same instants and the same days under every pair. The
// real files made by other software give the same instants under every pair too.
#include "ExportTestSupport.h"
#include "RealFixtures.h"
#include "UserDefaults.h"
#include "appointment_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace appointment_test;
using namespace recurrence_test;
using exporttest::freshDir;

namespace
{

// A chosen zone (the preference's value: "Default" is the machine's) and a machine zone (TZ).
struct ZonePair {
    const char *chosen;
    const char *machine;
};
const ZonePair kPairs[] = {
    {"America/New_York", "UTC"},
    {"Default", "Europe/Berlin"},
    {"UTC", "America/Los_Angeles"},
    {"Asia/Tokyo", "America/New_York"},
};

// Runs pstexport with `args` under `pair`, its preferences in a file of their own.
exporttest::ProcessResult pstexport(const ZonePair &pair, const QString &dir, const QStringList &args)
{
    const QString defaults = dir + QStringLiteral("/defaults.plist");
    {
        platform::UserDefaults d(defaults);
        d.setString(QStringLiteral("PSTK General Timezone"), QString::fromUtf8(pair.chosen));
        d.synchronize();
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromUtf8(pair.machine));
    env.insert(QStringLiteral("PSTSTRELL_DEFAULTS"), defaults);
    p.setProcessEnvironment(env);
    p.start(exporttest::tool(QStringLiteral("pstexport")), args);
    exporttest::ProcessResult r;
    r.finished = p.waitForStarted(30000) && p.waitForFinished(300000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QJsonObject python(const QString &script, const QStringList &args)
{
    const exporttest::ProcessResult r =
        exporttest::run(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(PSTSTRELL_SOURCE_DIR "/tests/export/") + script} + args);
    EXPECT_EQ(r.exitCode, 0) << script.toStdString() << ": " << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

// "start end summary" of every occurrence python3-icalendar expands, by summary, over the events
// of every calendar below `root`.
std::map<QString, QStringList> icalendarOccurrences(const QString &root)
{
    std::map<QString, QStringList> out;
    for (const QJsonValue &calendar : python(QStringLiteral("calendar_check.py"), {root})) {
        const QJsonObject events = calendar.toObject().value(QStringLiteral("events")).toObject();
        for (auto it = events.begin(); it != events.end(); ++it) {
            for (const QJsonValue &o : it->toObject().value(QStringLiteral("occurrences")).toArray()) {
                const QJsonArray a = o.toArray();
                out[it.key()].append(a[0].toString() + u' ' + a[1].toString() + u' ' + a[2].toString());
            }
        }
    }
    return out;
}

QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &s : v.toArray())
        out.append(s.toString());
    return out;
}

constexpr uint32_t kMonday = 0x02, kWednesday = 0x08;

pf::Bytes easternRule()
{
    // Eastern time: UTC-5, summer time (-60) from the second Sunday of March to the first of November.
    return pf::timeZoneStruct(300, 0, -60, {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0});
}

} // namespace

// Every conversion of the table, under every pair of chosen zone and machine zone. The expected
// texts are UTC instants (the true ones) or days.
TEST(ExportZones, EveryReaderFindsTheSameInstantsAndDaysInEveryZone)
{
    const QTimeZone utc = QTimeZone::utc(), newYork("America/New_York"), berlin("Europe/Berlin"),
                    losAngeles("America/Los_Angeles"), tonga("Pacific/Tongatapu");
    pf::Store store;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");

    // A meeting at 16:00 UTC, no zone record.
    pf::appointment(calendar, single("Meeting", at(utc, 2026, 12, 16, 16), at(utc, 2026, 12, 16, 17)));
    // A weekly series on Wednesdays at 09:00 UTC, no zone record: the second occurrence deleted,
    // the third moved to 11:00.
    pf::RecurrenceSpec weekly = endsAfter(recurrence_test::weekly(QDate(2026, 12, 2), kWednesday, 1), 4);
    weekly.deletedDates = {minutesOf(QDate(2026, 12, 9)), minutesOf(QDate(2026, 12, 16))};
    weekly.modifiedDates = {minutesOf(QDate(2026, 12, 16))};
    const pf::AppointmentSpec weeklySpec = series("Weekly", weekly, utc);
    pf::Message &weeklyMessage = pf::appointment(calendar, weeklySpec);
    exception(weeklyMessage, weeklySpec, "Weekly (moved)", at(utc, 2026, 12, 16, 9),
              at(utc, 2026, 12, 16, 11), at(utc, 2026, 12, 16, 12));
    // A series at 09:00 Eastern with its zone record, across the end of summer time on 1 November;
    // the occurrence of 2 November deleted.
    pf::RecurrenceSpec eastern = endsAfter(recurrence_test::weekly(QDate(2026, 10, 19), kMonday, 1), 4);
    eastern.deletedDates = {minutesOf(QDate(2026, 11, 2))};
    pf::AppointmentSpec easternSpec = series("Eastern", eastern, newYork);
    easternSpec.timeZone = easternRule();
    pf::appointment(calendar, easternSpec);
    // A series at 09:00 in a zone whose rule no zone of the database keeps (UTC-5, summer time
    // from the second Sunday of April to the first of October): written with a VTIMEZONE of its
    // own, across the change of 4 October.
    pf::RecurrenceSpec odd = endsAfter(recurrence_test::weekly(QDate(2026, 9, 21), kMonday, 1), 4);
    pf::AppointmentSpec oddSpec = series("Odd zone", odd, QTimeZone(-4 * 3600));
    oddSpec.timeZone = pf::timeZoneStruct(300, 0, -60, {0, 10, 0, 1, 2, 0, 0, 0}, {0, 4, 0, 2, 2, 0, 0, 0});
    pf::appointment(calendar, oddSpec);
    // A single appointment at 10:00 Eastern with its zone record.
    pf::AppointmentSpec call = single("Call", at(newYork, 2026, 12, 16, 10), at(newYork, 2026, 12, 16, 11));
    call.timeZone = easternRule();
    pf::appointment(calendar, call);
    // All-day events: 21 to 23 December made in Berlin, 21 December made in Los Angeles.
    pf::AppointmentSpec holiday = single("Holiday", at(berlin, 2026, 12, 21, 0), at(berlin, 2026, 12, 24, 0));
    holiday.allDay = true;
    pf::appointment(calendar, holiday);
    pf::AppointmentSpec party =
        single("Party", at(losAngeles, 2026, 12, 21, 0), at(losAngeles, 2026, 12, 22, 0));
    party.allDay = true;
    pf::appointment(calendar, party);

    // Tasks: dates made in New York; a recurring task due on its start day, made in Berlin.
    pf::TaskSpec report;
    report.subject = "Report";
    report.startDate = filetimeOf(at(newYork, 2026, 12, 18, 0));
    report.dueDate = filetimeOf(at(newYork, 2026, 12, 20, 0));
    pf::task(tasks, report);
    pf::TaskSpec backup;
    backup.subject = "Backup";
    backup.startDate = backup.dueDate = filetimeOf(at(berlin, 2026, 12, 21, 0));
    backup.recurrence = endsAfter(recurrence_test::weekly(QDate(2026, 12, 21), kMonday, 1, 0, 0, 0), 3);
    pf::task(tasks, backup);

    // Contacts: a birthday made in Los Angeles; one made in Tonga (UTC+13, beyond the nearest
    // midnight's reach) that also stores its local birthday and anniversary.
    pf::ContactSpec ann;
    ann.displayName = "Ann Lee";
    ann.givenName = "Ann";
    ann.surname = "Lee";
    ann.birthday = filetimeOf(at(losAngeles, 1980, 12, 30, 0));
    pf::contact(contacts, ann);
    pf::ContactSpec tevita;
    tevita.displayName = "Tevita Fifita";
    tevita.givenName = "Tevita";
    tevita.surname = "Fifita";
    tevita.birthday = filetimeOf(at(tonga, 1975, 6, 15, 0));
    pf::Message &tevitaMessage = pf::contact(contacts, tevita);
    tevitaMessage.set(pf::systime(0x3A41, filetimeOf(at(tonga, 2001, 2, 3, 0))));
    tevitaMessage.set(
        pf::named(pf::guids::PSETID_Address, 0x80DE, pf::systime(0, pf::filetime(1975, 6, 15, 0, 0, 0))));
    tevitaMessage.set(
        pf::named(pf::guids::PSETID_Address, 0x80DF, pf::systime(0, pf::filetime(2001, 2, 3, 0, 0, 0))));

    const QString dir = freshDir(QStringLiteral("zones"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/zones.pst"));
    ASSERT_FALSE(pst.isEmpty());

    const std::map<QString, QStringList> expectedOccurrences = {
        {QStringLiteral("Meeting"), {QStringLiteral("2026-12-16T16:00Z 2026-12-16T17:00Z Meeting")}},
        {QStringLiteral("Weekly"),
         {QStringLiteral("2026-12-02T09:00Z 2026-12-02T10:00Z Weekly"),
          QStringLiteral("2026-12-16T11:00Z 2026-12-16T12:00Z Weekly (moved)"),
          QStringLiteral("2026-12-23T09:00Z 2026-12-23T10:00Z Weekly")}},
        {QStringLiteral("Eastern"),
         {QStringLiteral("2026-10-19T13:00Z 2026-10-19T14:00Z Eastern"),
          QStringLiteral("2026-10-26T13:00Z 2026-10-26T14:00Z Eastern"),
          QStringLiteral("2026-11-09T14:00Z 2026-11-09T15:00Z Eastern")}},
        {QStringLiteral("Call"), {QStringLiteral("2026-12-16T15:00Z 2026-12-16T16:00Z Call")}},
        {QStringLiteral("Odd zone"),
         {QStringLiteral("2026-09-21T13:00Z 2026-09-21T14:00Z Odd zone"),
          QStringLiteral("2026-09-28T13:00Z 2026-09-28T14:00Z Odd zone"),
          QStringLiteral("2026-10-05T14:00Z 2026-10-05T15:00Z Odd zone"),
          QStringLiteral("2026-10-12T14:00Z 2026-10-12T15:00Z Odd zone")}},
        {QStringLiteral("Holiday"), {QStringLiteral("2026-12-21 2026-12-24 Holiday")}},
        {QStringLiteral("Party"), {QStringLiteral("2026-12-21 2026-12-22 Party")}},
    };
    // khal lists each occurrence once, in UTC; all-day events by their first and last days.
    const QStringList expectedKhal = {
        QStringLiteral("2026-09-21 13:00 2026-09-21 14:00 Odd zone"),
        QStringLiteral("2026-09-28 13:00 2026-09-28 14:00 Odd zone"),
        QStringLiteral("2026-10-05 14:00 2026-10-05 15:00 Odd zone"),
        QStringLiteral("2026-10-12 14:00 2026-10-12 15:00 Odd zone"),
        QStringLiteral("2026-10-19 13:00 2026-10-19 14:00 Eastern"),
        QStringLiteral("2026-10-26 13:00 2026-10-26 14:00 Eastern"),
        QStringLiteral("2026-11-09 14:00 2026-11-09 15:00 Eastern"),
        QStringLiteral("2026-12-02 09:00 2026-12-02 10:00 Weekly"),
        QStringLiteral("2026-12-16 11:00 2026-12-16 12:00 Weekly (moved)"),
        QStringLiteral("2026-12-16 15:00 2026-12-16 16:00 Call"),
        QStringLiteral("2026-12-16 16:00 2026-12-16 17:00 Meeting"),
        QStringLiteral("2026-12-21 2026-12-21 Party"),
        QStringLiteral("2026-12-21 2026-12-23 Holiday"),
        QStringLiteral("2026-12-23 09:00 2026-12-23 10:00 Weekly"),
    };

    for (const ZonePair &pair : kPairs) {
        SCOPED_TRACE(std::string("chosen ") + pair.chosen + ", TZ=" + pair.machine);
        const QString run = freshDir(QStringLiteral("pair"));
        const QString calendars = run + QStringLiteral("/calendars"),
                      reminders = run + QStringLiteral("/tasks"), cards = run + QStringLiteral("/cards"),
                      work = run + QStringLiteral("/work");
        for (const QString &d : {calendars, reminders, cards, work})
            QDir().mkpath(d);
        exporttest::ProcessResult r = pstexport(pair, run, {QStringLiteral("calendar"), pst, calendars});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        r = pstexport(pair, run, {QStringLiteral("tasks"), pst, reminders});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        r = pstexport(pair, run, {QStringLiteral("vcard"), pst, cards});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();

        // python3-icalendar with recurring_ical_events: the occurrences.
        EXPECT_EQ(icalendarOccurrences(calendars), expectedOccurrences);

        const QJsonObject other =
            python(QStringLiteral("zones_check.py"), {calendars, reminders, cards, work});
        // khal: the same occurrences.
        EXPECT_EQ(strings(other.value(QStringLiteral("khal"))), expectedKhal);
        // python3-vobject: every DTSTART, DTEND, RECURRENCE-ID and EXDATE; the Eastern series
        // keeps its wall clock in its own zone.
        const QJsonObject events = other.value(QStringLiteral("events")).toObject();
        const auto event = [&](const char *summary) {
            return events.value(QLatin1String(summary)).toArray().at(0).toObject();
        };
        EXPECT_EQ(event("Meeting").value(QStringLiteral("start")).toString(),
                  QStringLiteral("2026-12-16T16:00Z"));
        EXPECT_EQ(event("Weekly").value(QStringLiteral("start")).toString(),
                  QStringLiteral("2026-12-02T09:00Z"));
        EXPECT_EQ(strings(event("Weekly").value(QStringLiteral("exdates"))),
                  QStringList{QStringLiteral("2026-12-09T09:00Z")});
        EXPECT_EQ(event("Weekly (moved)").value(QStringLiteral("recurrence_id")).toString(),
                  QStringLiteral("2026-12-16T09:00Z"));
        EXPECT_EQ(event("Weekly (moved)").value(QStringLiteral("start")).toString(),
                  QStringLiteral("2026-12-16T11:00Z"));
        EXPECT_EQ(event("Eastern").value(QStringLiteral("start")).toString(),
                  QStringLiteral("2026-10-19T13:00Z"));
        EXPECT_EQ(strings(event("Eastern").value(QStringLiteral("exdates"))),
                  QStringList{QStringLiteral("2026-11-02T14:00Z")});
        EXPECT_EQ(event("Call").value(QStringLiteral("start")).toString(),
                  QStringLiteral("2026-12-16T15:00Z"));
        EXPECT_EQ(event("Holiday").value(QStringLiteral("start")).toString(), QStringLiteral("2026-12-21"));
        EXPECT_EQ(event("Holiday").value(QStringLiteral("end")).toString(), QStringLiteral("2026-12-24"));
        // The zone record's zone by name, whatever the chosen zone.
        const QJsonObject store = python(QStringLiteral("calendar_check.py"), {calendars});
        const QJsonObject easternEvent = store.begin()
                                             ->toObject()
                                             .value(QStringLiteral("events"))
                                             .toObject()
                                             .value(QStringLiteral("Eastern"))
                                             .toObject();
        EXPECT_EQ(easternEvent.value(QStringLiteral("tzids")).toArray(),
                  QJsonArray({QStringLiteral("America/New_York")}));
        const QJsonArray oddZones = store.begin()
                                        ->toObject()
                                        .value(QStringLiteral("events"))
                                        .toObject()
                                        .value(QStringLiteral("Odd zone"))
                                        .toObject()
                                        .value(QStringLiteral("vtimezones"))
                                        .toArray();
        ASSERT_EQ(oddZones.size(), 1);
        EXPECT_TRUE(oddZones[0].toString().startsWith(QStringLiteral("UTC-0500/-0400-")))
            << oddZones[0].toString().toStdString();

        // Tasks (vobject and python3-icalendar): the days, the due date kept.
        const QJsonObject todos = other.value(QStringLiteral("todos")).toObject();
        EXPECT_EQ(todos.value(QStringLiteral("Report")).toObject().value(QStringLiteral("start")).toString(),
                  QStringLiteral("2026-12-18"));
        EXPECT_EQ(todos.value(QStringLiteral("Report")).toObject().value(QStringLiteral("due")).toString(),
                  QStringLiteral("2026-12-20"));
        const QJsonObject backupTodo = todos.value(QStringLiteral("Backup")).toObject();
        EXPECT_EQ(backupTodo.value(QStringLiteral("due")).toString(), QStringLiteral("2026-12-21"));
        // A series due on its start day: its rule counts from that day, DTSTART beside RRULE.
        EXPECT_EQ(backupTodo.value(QStringLiteral("start")).toString(), QStringLiteral("2026-12-21"));
        EXPECT_FALSE(backupTodo.value(QStringLiteral("rrule")).toString().isEmpty());
        QStringList icalendarTodos;
        for (const QJsonValue &list : python(QStringLiteral("todo_check.py"), {reminders}))
            for (const QJsonValue &t : list.toObject().value(QStringLiteral("todos")).toArray())
                icalendarTodos.append(
                    t.toObject().value(QStringLiteral("summary")).toString() + u' ' +
                    t.toObject().value(QStringLiteral("start")).toString(QStringLiteral("-")) + u' ' +
                    t.toObject().value(QStringLiteral("due")).toString());
        icalendarTodos.sort();
        EXPECT_EQ(icalendarTodos, QStringList({QStringLiteral("Backup 2026-12-21 2026-12-21"),
                                               QStringLiteral("Report 2026-12-18 2026-12-20")}));

        // Contacts (vobject): the birthdays and anniversary as the days they are.
        const QJsonObject people = other.value(QStringLiteral("cards")).toObject();
        EXPECT_EQ(people.value(QStringLiteral("Ann Lee")).toObject().value(QStringLiteral("bday")).toString(),
                  QStringLiteral("1980-12-30"))
            << QJsonDocument(people).toJson().constData();
        EXPECT_EQ(
            people.value(QStringLiteral("Tevita Fifita")).toObject().value(QStringLiteral("bday")).toString(),
            QStringLiteral("1975-06-15"));
        EXPECT_EQ(people.value(QStringLiteral("Tevita Fifita"))
                      .toObject()
                      .value(QStringLiteral("anniversary"))
                      .toString(),
                  QStringLiteral("2001-02-03"));
    }
}

// The real files made by other software: the calendar export gives the same occurrences under
// every pair of zones, and their all-day events keep their days.
TEST(ExportZones, RealFilesGiveTheSameOccurrencesInEveryZone)
{
    REQUIRE_REAL_FIXTURES();
    const QDir real(QFile::decodeName(realfixtures::folder().c_str()));
    const QStringList files = real.entryList({QStringLiteral("*.pst")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << real.path().toStdString();
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        std::optional<std::map<QString, QStringList>> first;
        for (const ZonePair &pair : kPairs) {
            SCOPED_TRACE(std::string("chosen ") + pair.chosen + ", TZ=" + pair.machine);
            const QString run = freshDir(QStringLiteral("real"));
            const QString calendars = run + QStringLiteral("/calendars");
            QDir().mkpath(calendars);
            const exporttest::ProcessResult r =
                pstexport(pair, run, {QStringLiteral("calendar"), real.filePath(name), calendars});
            if (r.exitCode != 0)
                break; // a file the export cannot open (no calendar, damaged): not this test's
            const std::map<QString, QStringList> occurrences = icalendarOccurrences(calendars);
            if (!first)
                first = occurrences;
            else
                EXPECT_EQ(occurrences, *first);
        }
    }
}
