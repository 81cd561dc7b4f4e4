// CalendarExportTest.cpp: the calendar export read back by python3-icalendar and expanded by
// recurring_ical_events (tests/export/calendar_check.py): every pattern kind of the calendar
// model's table gives the occurrences the model's own expansion gives; exceptions, deleted
// occurrences, alarms, notes and all-day events; the filters, the calendar choice and a title
// that looks like a path, through `pstexport calendar`; the summary's folder figure, with khal.
#include "CalendarExport.h"

#include "ExportTestSupport.h"
#include "appointment_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using namespace appointment_test;
using namespace recurrence_test;
using exporttest::freshDir;
using exporttest::run;
using exporttest::tool;

namespace
{

// One range of a series to expand: [from, to) in UTC.
struct Range {
    QString summary;
    QDateTime from, to;
};

// The store in `root` as calendar_check.py reports it (by folder).
QJsonObject readStore(const QString &root, const QList<Range> &ranges = {})
{
    QStringList args = {
        QStringLiteral(PSTSTRELL_SOURCE_DIR) + QStringLiteral("/tests/export/calendar_check.py"), root};
    if (!ranges.isEmpty()) {
        const QString path = root + QStringLiteral(".ranges");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const Range &r : ranges)
            f.write((r.summary + u'\t' + QString::fromStdString(utcText(r.from)) + u'\t' +
                     QString::fromStdString(utcText(r.to)) + u'\n')
                        .toUtf8());
        args.append(path);
    }
    const exporttest::ProcessResult r = run(QStringLiteral("/usr/bin/python3"), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

// The events of the store's only calendar, by summary.
QJsonObject eventsOf(const QJsonObject &store)
{
    EXPECT_EQ(store.size(), 1);
    return store.isEmpty() ? QJsonObject()
                           : store.begin()->toObject().value(QStringLiteral("events")).toObject();
}

// A new calendar of the store in `root`.
QString newCalendar(const QString &root, const QString &title = QStringLiteral("Imported"))
{
    const std::optional<platform::CalendarStoreCalendar> c =
        platform::CalendarStore(root).createCalendar(title, platform::CalendarStore::Kind::Events);
    EXPECT_TRUE(c);
    return c ? c->identifier : QString();
}

ExportSummary runExport(CalendarExportOptions options)
{
    CalendarExport job(std::move(options));
    ExportControl control;
    return job.run(control);
}

// "start end" of the model's entries (UTC, as the reader prints them), with the subject.
QStringList modelOccurrences(const PSTAppointment &a, const QDateTime &from, const QDateTime &to)
{
    QStringList out;
    for (const PSTAppointment::EntryPtr &e : a.occurrences(from, to))
        out.append(QString::fromStdString(utcText(e->occurrence_instance_start()) + ' ' +
                                          utcText(e->occurrence_instance_end())) +
                   u' ' + e->occurrence_instance_subject());
    return out;
}

QStringList readerOccurrences(const QJsonObject &event, bool withEnds = true)
{
    QStringList out;
    for (const QJsonValue &v : event.value(QStringLiteral("occurrences")).toArray()) {
        const QJsonArray o = v.toArray();
        out.append(withEnds ? o[0].toString() + u' ' + o[1].toString() + u' ' + o[2].toString()
                            : o[0].toString());
    }
    return out;
}

} // namespace

// Every series of the calendar model's table, exported with the zone the user chose as the
// series' zone: the reader expands each event to the model's occurrences, and each event names
// its zone with a VTIMEZONE. Occurrences cut by a change of clocks are compared by their starts
// (the reader adds the length to the wall clock, we to the instant).
TEST(CalendarExport, EveryPatternKindGivesTheModelsOccurrences)
{
    Calendar c;
    const std::vector<Row> table = rows();
    std::vector<pf::Message *> messages;
    for (const Row &row : table)
        messages.push_back(&c.add(series(row.name, row.spec, QTimeZone(row.zone))));
    ASSERT_TRUE(c.open(QStringLiteral("patterns")));
    const QString dir = freshDir(QStringLiteral("patterns"));
    const TreeNode::Ptr node = exporttest::openNode(c.file->filePath());
    ASSERT_TRUE(node);

    std::map<std::string, std::vector<size_t>> byZone;
    for (size_t i = 0; i < table.size(); ++i)
        byZone[table[i].zone].push_back(i);
    for (const auto &[zoneName, indexes] : byZone) {
        SCOPED_TRACE(zoneName);
        const DisplayZone display(zoneName.c_str());
        const QTimeZone zone(zoneName.c_str());
        const QString root = dir + u'/' + QString::fromStdString(zoneName).replace(u'/', u'-');
        CalendarExportOptions options;
        options.storeFolder = root;
        options.calendarIdentifier = newCalendar(root);
        options.psts = {PSTToExport::initWithNode(node)};
        const ExportSummary summary = runExport(options);
        EXPECT_EQ(summary.items, int(table.size()));
        EXPECT_EQ(summary.result, ExportSummary::Success);

        QList<Range> ranges;
        for (size_t i : indexes)
            ranges.append({QString::fromStdString(table[i].name), midnight(table[i].from, zone),
                           midnight(table[i].to.addDays(1), zone)});
        const QJsonObject events = eventsOf(readStore(root, ranges));
        for (size_t i : indexes) {
            const Row &row = table[i];
            SCOPED_TRACE(row.name);
            const QJsonObject event = events.value(QString::fromStdString(row.name)).toObject();
            ASSERT_FALSE(event.isEmpty());
            const PSTAppointment::Ptr a = c.appointment(*messages[i]);
            ASSERT_TRUE(a);
            const QStringList ours =
                modelOccurrences(*a, midnight(row.from, zone), midnight(row.to.addDays(1), zone));
            const QStringList theirs = readerOccurrences(event);
            ASSERT_EQ(theirs.size(), ours.size())
                << event.value(QStringLiteral("rrule")).toString().toStdString();
            EXPECT_EQ(ours.size(), qsizetype(row.expected.size()));
            for (qsizetype k = 0; k < ours.size(); ++k)
                EXPECT_EQ(theirs[k].section(u' ', 0, 0), ours[k].section(u' ', 0, 0));
            if (!row.rrule.empty()) {
                EXPECT_TRUE(event.value(QStringLiteral("rrule"))
                                .toString()
                                .startsWith(QString::fromStdString(row.rrule).section(u';', 0, 0)));
            }
            if (zoneName != "UTC") {
                EXPECT_EQ(event.value(QStringLiteral("tzids")).toArray(),
                          QJsonArray({QString::fromStdString(zoneName)}));
                EXPECT_EQ(event.value(QStringLiteral("vtimezones")).toArray(),
                          QJsonArray({QString::fromStdString(zoneName)}));
            }
        }
    }
}

// A daily series in Tokyo at 08:00 (23:00 UTC the day before): one occurrence deleted, one
// moved and renamed with notes of its own; the deleted day is that of the series' zone, never
// the UTC day. Reminders, attendee notes, an all-day event and a single event in the same file.
TEST(CalendarExport, ExceptionsAlarmsNotesAndAllDayEvents)
{
    const DisplayZone display("Asia/Tokyo");
    const QTimeZone tokyo("Asia/Tokyo");
    Calendar c;
    pf::RecurrenceSpec r = endsAfter(daily(QDate(2024, 5, 6), 1, 480, 540), 5); // 6 to 10 May
    r.deletedDates = {minutesOf(QDate(2024, 5, 7)), minutesOf(QDate(2024, 5, 8))};
    r.modifiedDates = {minutesOf(QDate(2024, 5, 8))};
    pf::AppointmentSpec s = series("Stand-up", r, tokyo);
    s.reminderMinutes = 15;
    s.attendees = "Ann; Bob";
    s.body = "Daily notes";
    s.location = "Room 1";
    pf::Message &seriesMessage = c.add(s);
    pf::AppointmentSpec moved = s;
    moved.reminderMinutes = -1;
    moved.body = "Moved notes";
    exception(seriesMessage, moved, "Stand-up (moved)", at(tokyo, 2024, 5, 8, 8), at(tokyo, 2024, 5, 8, 13),
              at(tokyo, 2024, 5, 8, 14));
    pf::AppointmentSpec allDay = single("Holiday", at(tokyo, 2024, 5, 3, 0), at(tokyo, 2024, 5, 4, 0));
    allDay.allDay = true;
    c.add(allDay);
    c.add(single("Lunch", at(tokyo, 2024, 5, 9, 12), at(tokyo, 2024, 5, 9, 13)));
    ASSERT_TRUE(c.open(QStringLiteral("exceptions")));

    const QString root = freshDir(QStringLiteral("exceptions"));
    const TreeNode::Ptr node = exporttest::openNode(c.file->filePath());
    ASSERT_TRUE(node);
    CalendarExportOptions options;
    options.storeFolder = root;
    options.calendarIdentifier = newCalendar(root);
    options.psts = {PSTToExport::initWithNode(node)};
    EXPECT_EQ(runExport(options).items, 3);

    const QDateTime from = at(tokyo, 2024, 5, 1, 0), to = at(tokyo, 2024, 6, 1, 0);
    const QJsonObject events = eventsOf(
        readStore(root, {{QStringLiteral("Stand-up"), from, to}, {QStringLiteral("Lunch"), from, to}}));
    const QJsonObject standUp = events.value(QStringLiteral("Stand-up")).toObject();
    const PSTAppointment::Ptr a = c.appointment(seriesMessage);
    ASSERT_TRUE(a);
    EXPECT_EQ(readerOccurrences(standUp), modelOccurrences(*a, from, to));
    EXPECT_EQ(readerOccurrences(standUp),
              QStringList({QStringLiteral("2024-05-05T23:00Z 2024-05-06T00:00Z Stand-up"),
                           QStringLiteral("2024-05-08T04:00Z 2024-05-08T05:00Z Stand-up (moved)"),
                           QStringLiteral("2024-05-08T23:00Z 2024-05-09T00:00Z Stand-up"),
                           QStringLiteral("2024-05-09T23:00Z 2024-05-10T00:00Z Stand-up")}));
    EXPECT_EQ(standUp.value(QStringLiteral("tzids")).toArray(), QJsonArray({QStringLiteral("Asia/Tokyo")}));
    EXPECT_EQ(standUp.value(QStringLiteral("vtimezones")).toArray(),
              QJsonArray({QStringLiteral("Asia/Tokyo")}));
    EXPECT_EQ(standUp.value(QStringLiteral("location")).toString(), QStringLiteral("Room 1"));
    EXPECT_EQ(standUp.value(QStringLiteral("description")).toString(),
              QStringLiteral("ATTENDEES:\nAnn; Bob\n\n\nDaily notes"));
    EXPECT_EQ(standUp.value(QStringLiteral("alarms")).toArray(),
              QJsonArray({QJsonArray({QStringLiteral("-PT15M"), QStringLiteral("DISPLAY")})}));
    const QJsonArray overrides = standUp.value(QStringLiteral("overrides")).toArray();
    ASSERT_EQ(overrides.size(), 1);
    const QJsonObject o = overrides[0].toObject();
    EXPECT_EQ(o.value(QStringLiteral("recurrence_id")).toString(), QStringLiteral("2024-05-07T23:00Z"));
    EXPECT_EQ(o.value(QStringLiteral("description")).toString(),
              QStringLiteral("ATTENDEES:\nAnn; Bob\n\n\nMoved notes"));
    EXPECT_TRUE(o.value(QStringLiteral("alarms")).toArray().isEmpty()); // the exception has none

    const QJsonObject holiday = events.value(QStringLiteral("Holiday")).toObject();
    EXPECT_TRUE(holiday.value(QStringLiteral("all_day")).toBool());
    EXPECT_EQ(readerOccurrences(holiday), QStringList({QStringLiteral("2024-05-03 2024-05-04 Holiday")}));
    const QJsonObject lunch = events.value(QStringLiteral("Lunch")).toObject();
    EXPECT_EQ(readerOccurrences(lunch),
              QStringList({QStringLiteral("2024-05-09T03:00Z 2024-05-09T04:00Z Lunch")}));
    EXPECT_EQ(lunch.value(QStringLiteral("tzids")).toArray(), QJsonArray({QStringLiteral("Asia/Tokyo")}));
    EXPECT_TRUE(lunch.value(QStringLiteral("alarms")).toArray().isEmpty());

    // Without alarms and attendees.
    const QString bare = freshDir(QStringLiteral("bare"));
    options.storeFolder = bare;
    options.calendarIdentifier = newCalendar(bare);
    options.ignoreAlarms = true;
    options.ignoreAttendees = true;
    EXPECT_EQ(runExport(options).items, 3);
    const QJsonObject plain = eventsOf(readStore(bare)).value(QStringLiteral("Stand-up")).toObject();
    EXPECT_TRUE(plain.value(QStringLiteral("alarms")).toArray().isEmpty());
    EXPECT_EQ(plain.value(QStringLiteral("description")).toString(), QStringLiteral("Daily notes"));
}

// `pstexport calendar`: the colour labels, the since-date (an appointment starting exactly then
// goes, one a second earlier does not), series left out, chosen folders, a new calendar whose
// title looks like a path, a chosen calendar that does not exist.
TEST(CalendarExport, FiltersAndCalendarsThroughPstexport)
{
    pf::Store store;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::Folder &other = store.addFolder(store.ipmSubtree(), "Other", "IPF.Appointment");
    const QTimeZone utc = QTimeZone::utc();
    const auto colour = [](pf::Message &m, uint32_t n) {
        m.set(pf::named(pf::guids::PSETID_Appointment, 0x8214, pf::i32(0, n)));
    };
    colour(pf::appointment(calendar, single("Olive", at(utc, 2024, 1, 1, 10), at(utc, 2024, 1, 1, 11))), 7);
    colour(pf::appointment(calendar, single("Colour 12", at(utc, 2024, 1, 1, 12), at(utc, 2024, 1, 1, 13))),
           12);
    pf::appointment(calendar, single("No colour", at(utc, 2024, 1, 1, 14), at(utc, 2024, 1, 1, 15)));
    pf::appointment(calendar, single("On time", at(utc, 2024, 3, 1, 0), at(utc, 2024, 3, 1, 1)));
    pf::appointment(
        calendar, single("A second early", at(utc, 2024, 2, 29, 23, 59).addSecs(59), at(utc, 2024, 3, 1, 1)));
    pf::appointment(calendar, series("Weekly", weekly(QDate(2024, 3, 4), 0x02, 1), utc));
    // A Hijri series: written as its first occurrence, not lost and not a wrong rule.
    pf::AppointmentSpec hijri = single("Hijri", at(utc, 2024, 3, 10, 9), at(utc, 2024, 3, 10, 10));
    hijri.recurrence = monthly(QDate(2024, 3, 10), 0xA, 10, 0, 1);
    pf::appointment(calendar, hijri);
    pf::appointment(other, single("Elsewhere", at(utc, 2024, 4, 1, 9), at(utc, 2024, 4, 1, 10)));
    const QString dir = freshDir(QStringLiteral("filters"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/calendar.pst"));
    ASSERT_FALSE(pst.isEmpty());

    const auto exportTo = [&](const QString &name, QStringList flags, const QStringList &folders = {}) {
        const QString root = dir + u'/' + name;
        QDir().mkpath(root);
        flags.prepend(QStringLiteral("calendar"));
        flags << pst << root << folders;
        return std::make_pair(run(tool(QStringLiteral("pstexport")), flags), root);
    };
    const auto summaries = [](const QJsonObject &store) {
        QStringList out = eventsOf(store).keys();
        out.sort();
        return out;
    };

    // Everything, into a new calendar titled "../x": a title only.
    auto [all, allRoot] = exportTo(QStringLiteral("all"), {QStringLiteral("--title=../x")});
    ASSERT_EQ(all.exitCode, 0) << all.err.constData();
    EXPECT_EQ(exporttest::summaryOf(all.out)[QStringLiteral("Appointments")], QStringLiteral("8"));
    const QJsonObject allStore = readStore(allRoot);
    EXPECT_EQ(allStore.begin()->toObject().value(QStringLiteral("title")).toString(), QStringLiteral("../x"));
    EXPECT_EQ(QDir(allRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/x")));
    EXPECT_EQ(eventsOf(allStore)
                  .value(QStringLiteral("Weekly"))
                  .toObject()
                  .value(QStringLiteral("rrule"))
                  .toString(),
              QStringLiteral("FREQ=WEEKLY;BYDAY=MO;WKST=SU"));
    const QJsonObject hijriEvent = eventsOf(allStore).value(QStringLiteral("Hijri")).toObject();
    EXPECT_TRUE(hijriEvent.value(QStringLiteral("rrule")).toString().isEmpty());
    EXPECT_EQ(readerOccurrences(hijriEvent),
              QStringList({QStringLiteral("2024-03-10T09:00Z 2024-03-10T10:00Z Hijri")}));

    // Olive only; then no colour and the unknown colour 12 (both under "none").
    auto [olive, oliveRoot] = exportTo(QStringLiteral("olive"), {QStringLiteral("--categories=0x80")});
    ASSERT_EQ(olive.exitCode, 0) << olive.err.constData();
    EXPECT_EQ(summaries(readStore(oliveRoot)), QStringList({QStringLiteral("Olive")}));
    auto [none, noneRoot] = exportTo(QStringLiteral("none"), {QStringLiteral("--categories=1")});
    ASSERT_EQ(none.exitCode, 0) << none.err.constData();
    EXPECT_EQ(summaries(readStore(noneRoot)),
              QStringList({QStringLiteral("A second early"), QStringLiteral("Colour 12"),
                           QStringLiteral("Elsewhere"), QStringLiteral("Hijri"), QStringLiteral("No colour"),
                           QStringLiteral("On time"), QStringLiteral("Weekly")}));
    // From 1 March on, no series, the calendar folder only.
    auto [since, sinceRoot] = exportTo(
        QStringLiteral("since"), {QStringLiteral("--since=2024-03-01"), QStringLiteral("--no-recurring")},
        {QStringLiteral("Calendar")});
    ASSERT_EQ(since.exitCode, 0) << since.err.constData();
    EXPECT_EQ(summaries(readStore(sinceRoot)), QStringList({QStringLiteral("On time")}));

    // A chosen calendar that does not exist: the run fails, nothing counted.
    auto [missing, missingRoot] = exportTo(QStringLiteral("missing"), {QStringLiteral("--calendar=missing")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Unable to open selected calendar")) << missing.err.constData();
    EXPECT_EQ(exporttest::summaryOf(missing.out)[QStringLiteral("Appointments")], QStringLiteral("0"));
    // An unknown folder is a usage error.
    const exporttest::ProcessResult bad =
        run(tool(QStringLiteral("pstexport")),
            {QStringLiteral("calendar"), pst, missingRoot, QStringLiteral("Nope")});
    EXPECT_EQ(bad.exitCode, 2);
}

// The summary's folder figure counts every calendar folder walked: the empty one and the one whose
// appointments the options all leave out too; other folders count only where an event came from.
// khal lists exactly the events exported.
TEST(CalendarExport, TheSummaryCountsEveryCalendarFolderWalked)
{
    pf::Store store;
    const QTimeZone utc = QTimeZone::utc();
    const auto olive = [](pf::Message &m) {
        m.set(pf::named(pf::guids::PSETID_Appointment, 0x8214, pf::i32(0, 7)));
    };
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::appointment(calendar, single("Plain", at(utc, 2024, 5, 2, 9), at(utc, 2024, 5, 2, 10)));
    olive(pf::appointment(calendar, single("Olive", at(utc, 2024, 5, 3, 9), at(utc, 2024, 5, 3, 10))));
    store.addFolder(store.ipmSubtree(), "Holidays", "IPF.Appointment"); // empty
    pf::Folder &birthdays = store.addFolder(store.ipmSubtree(), "Birthdays", "IPF.Appointment");
    olive(pf::appointment(birthdays, single("Olive too", at(utc, 2024, 5, 4, 9), at(utc, 2024, 5, 4, 10))));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::appointment(inbox, single("Elsewhere", at(utc, 2024, 5, 5, 9), at(utc, 2024, 5, 5, 10)));
    pf::mail::plain(store.addFolder(store.ipmSubtree(), "Archive"), "A mail", "x\r\n");
    const QString dir = freshDir(QStringLiteral("folder-count"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/count.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString root = dir + QStringLiteral("/store");
    QDir().mkpath(root);
    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstexport")),
            {QStringLiteral("calendar"), QStringLiteral("--categories=1"), pst, root});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    std::map<QString, QString> summary = exporttest::summaryOf(r.out);
    EXPECT_EQ(summary[QStringLiteral("Folders")],
              QStringLiteral("4")); // Calendar, Holidays, Birthdays, Inbox
    EXPECT_EQ(summary[QStringLiteral("Appointments")], QStringLiteral("2"));

    // An empty calendar folder alone: one folder, nothing exported.
    const QString emptyRoot = dir + QStringLiteral("/empty");
    QDir().mkpath(emptyRoot);
    const exporttest::ProcessResult e =
        run(tool(QStringLiteral("pstexport")),
            {QStringLiteral("calendar"), pst, emptyRoot, QStringLiteral("Holidays")});
    ASSERT_EQ(e.exitCode, 0) << e.err.constData();
    summary = exporttest::summaryOf(e.out);
    EXPECT_EQ(summary[QStringLiteral("Result")], QStringLiteral("nothing exported"));
    EXPECT_EQ(summary[QStringLiteral("Folders")], QStringLiteral("1"));

    const QString empty = dir + QStringLiteral("/none");
    const QString work = dir + QStringLiteral("/khal");
    QDir().mkpath(empty);
    QDir().mkpath(work);
    const exporttest::ProcessResult k =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PSTSTRELL_SOURCE_DIR "/tests/export/zones_check.py"), root, empty, empty, work});
    ASSERT_EQ(k.exitCode, 0) << k.err.constData();
    QStringList listed;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(k.out).object().value(QStringLiteral("khal")).toArray())
        listed.append(v.toString());
    EXPECT_EQ(listed, QStringList({QStringLiteral("2024-05-02 09:00 2024-05-02 10:00 Plain"),
                                   QStringLiteral("2024-05-05 09:00 2024-05-05 10:00 Elsewhere")}));
}
