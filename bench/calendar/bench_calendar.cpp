// bench_calendar: expands one month of a generated calendar with the item model and, side by side
// in the same run, with Python's recurring_ical_events over the same series written as iCalendar:
//
//   bench_calendar [--appointments N] [--recurring FRACTION] [--runs N] [--month YYYY-MM]
//
// (bench/run-calendar builds it in release mode and runs it; the default month is October 2024,
// in which the clocks change.)
//
// The calendar (a fixed seed, so every run makes the same file) holds N appointments (default
// 5,000), a fraction of them recurring (default 0.2): daily, weekly, monthly on a day or an n-th
// weekday, yearly; ending never, after a count or on a date; each series with one to three changed
// occurrences near the month (deleted, moved, shortened, renamed). Series keep the wall clock of
// Europe/Berlin, the zone the program is set to show. The file is written with the fixture writer,
// opened through the model and its appointments loaded; then:
//
//   ours, cold    every appointment's occurrences(month) once, as a calendar view asks the first
//                 time: the changed occurrences are read from the file on the way
//   ours, warm    the same again, fastest of --runs passes
//   reader        the calendar written with RecurrenceRule (RRULE, EXDATE, one overriding VEVENT per
//                 exception) and expanded by recurring_ical_events between the month's bounds,
//                 parsed once, fastest of --runs expansions
//
// The occurrences both find are compared (series, start and end) and must be the same. The goal:
// the reader's expansion takes at least 20 times as long as ours, cold. Exits 1 when anything
// fails, 3 when the goal is missed.
#include "HelperClass.h"
#include "ItemKinds.h"
#include "PSTAppointment.h"
#include "PSTCalendarEntry.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "PSTRecurrence.h"
#include "PstFixture.h"
#include "RecurrenceRule.h"
#include "calendar_generator.h"

#include "pstcore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <libical/ical.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace calendar_bench;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- The same calendar as iCalendar ----

icaltimetype utcTime(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(instant.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
}

QByteArray icsOf(const QList<PSTAppointment::Ptr> &appointments)
{
    icalcomponent *calendar = icalcomponent_new_vcalendar();
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid("-//PST Strell//bench//EN"));
    bool zoneAdded = false;
    for (const PSTAppointment::Ptr &a : appointments) {
        const QByteArray uid = "appt-" + QByteArray::number(a->nid());
        icalcomponent *event = icalcomponent_new_vevent();
        icalcomponent_add_property(event, icalproperty_new_uid(uid.constData()));
        if (!a->isSeries()) {
            icalcomponent_add_property(event, icalproperty_new_dtstart(utcTime(a->wholeStart())));
            icalcomponent_add_property(event, icalproperty_new_dtend(utcTime(a->wholeEnd())));
            icalcomponent_add_component(calendar, event);
            continue;
        }
        const QList<PSTException::Ptr> exceptions = a->exceptions();
        QList<QDateTime> originals;
        for (const PSTException::Ptr &e : exceptions)
            originals.append(e->exceptionDate());
        const RecurrenceRule rule = RecurrenceRule::fromPattern(*a->recurrence(), kZone, false, originals);
        if (!zoneAdded) {
            if (icalcomponent *zone = rule.timeZoneComponent()) {
                icalcomponent_add_component(calendar, zone);
                zoneAdded = true;
            }
        }
        rule.addToComponent(event);
        icalcomponent_add_component(calendar, event);
        for (qsizetype i = 0; i < originals.size(); ++i) {
            if (!rule.recurrenceIds.value(i).isValid())
                continue;
            const PSTException::Ptr &e = exceptions[i];
            icalcomponent *override = icalcomponent_new_vevent();
            icalcomponent_add_property(override, icalproperty_new_uid(uid.constData()));
            icalcomponent_add_property(override, rule.recurrenceIdProperty(rule.recurrenceIds[i]));
            icalcomponent_add_property(override, icalproperty_new_dtstart(utcTime(e->wholeStart())));
            icalcomponent_add_property(override, icalproperty_new_dtend(utcTime(e->wholeEnd())));
            icalcomponent_add_component(calendar, override);
        }
    }
    const QByteArray text(icalcomponent_as_ical_string(calendar));
    icalcomponent_free(calendar);
    return text;
}

QString instantText(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm'Z'"));
}

// "uid start end" of every occurrence found.
using Found = QSet<QString>;

Found foundOf(const QList<PSTAppointment::Ptr> &appointments,
              const std::vector<QList<PSTAppointment::EntryPtr>> &entries)
{
    Found out;
    for (size_t i = 0; i < entries.size(); ++i) {
        for (const PSTAppointment::EntryPtr &e : entries[i])
            out.insert(QStringLiteral("appt-%1 %2 %3")
                           .arg(appointments[qsizetype(i)]->nid())
                           .arg(instantText(e->occurrence_instance_start()),
                                instantText(e->occurrence_instance_end())));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 5000, runs = 5;
    double recurringShare = 0.2;
    QDate month(2024, 10, 1); // Berlin changes its clocks on 27 October
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--appointments" && value)
            count = std::max(1, atoi(value));
        else if (arg == "--recurring" && value)
            recurringShare = std::clamp(atof(value), 0.0, 1.0);
        else if (arg == "--runs" && value)
            runs = std::max(1, atoi(value));
        else if (arg == "--month" && value)
            month = QDate::fromString(QString::fromUtf8(value) + QStringLiteral("-01"), Qt::ISODate);
        else {
            fprintf(stderr, "usage: bench_calendar [--appointments N] [--recurring FRACTION] [--runs N] "
                            "[--month YYYY-MM]\n");
            return 2;
        }
        ++i;
    }
    if (!month.isValid()) {
        fprintf(stderr, "bench_calendar: --month wants YYYY-MM\n");
        return 2;
    }

    // A folder of its own for the defaults, the data folder and the files.
    QTemporaryDir work;
    if (!work.isValid()) {
        fprintf(stderr, "bench_calendar: cannot make a temporary folder\n");
        return 1;
    }
    setenv("PSTSTRELL_DEFAULTS",
           QFile::encodeName(work.filePath(QStringLiteral("defaults.plist"))).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(work.path()).constData(), 1);
    QCoreApplication app(argc, argv);
    PSTPreferencesController::sharedController()->setTimezone_conversion(QString::fromUtf8(kZone.id()));

    // Make and open the calendar.
    const int recurring = int(count * recurringShare + 0.5);
    Clock::time_point t0 = Clock::now();
    pf::Store store;
    pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    Generator generator;
    generator.monthStart = month;
    generator.fill(folder, count, recurring);
    const QString path = work.filePath(QStringLiteral("calendar.pst"));
    if (!store.writeFile(QFile::encodeName(path).toStdString())) {
        fprintf(stderr, "bench_calendar: cannot write %s\n", qPrintable(path));
        return 1;
    }
    const double made = since(t0);

    t0 = Clock::now();
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(path));
    if (!handle) {
        fprintf(stderr, "bench_calendar: cannot open %s\n", qPrintable(path));
        return 1;
    }
    handle->setUuid(HelperClass::UUIDData());
    const PSTFile::Ptr file = PSTFile::initWithRootFolder(handle->name(), handle);
    const PstFolderPtr record =
        file ? PSTClass::openFolderFromPst(handle->pst(), folder.nid, true, false) : nullptr;
    if (!record) {
        fprintf(stderr, "bench_calendar: cannot open the calendar folder\n");
        return 1;
    }
    QList<PSTAppointment::Ptr> appointments;
    for (uint32_t row = 0; row < record->message_count; ++row) {
        if (PSTAppointment::Ptr a = PSTAppointment::calendarFromFolderHandler(record.get(), file, row))
            appointments.append(std::move(a));
    }
    const double loaded = since(t0);
    int series = 0, changed = 0, deleted = 0;
    for (const PSTAppointment::Ptr &a : appointments) {
        series += a->isSeries();
        changed += int(a->modifiedDays().size());
        deleted += int(a->deletedDays().size());
    }

    // Ours: the month, cold and warm.
    const QDateTime from = QDateTime(month, QTime(0, 0), kZone).toUTC();
    const QDateTime to = QDateTime(month.addMonths(1), QTime(0, 0), kZone).toUTC();
    std::vector<QList<PSTAppointment::EntryPtr>> entries;
    entries.reserve(size_t(appointments.size()));
    t0 = Clock::now();
    for (const PSTAppointment::Ptr &a : appointments)
        entries.push_back(a->occurrences(from, to));
    const double cold = since(t0);
    qsizetype ours = 0;
    for (const QList<PSTAppointment::EntryPtr> &list : entries)
        ours += list.size();
    const Found oursFound = foundOf(appointments, entries);
    double warm = 1e9;
    for (int i = 0; i < runs; ++i) {
        qsizetype n = 0;
        t0 = Clock::now();
        for (const PSTAppointment::Ptr &a : appointments)
            n += a->occurrences(from, to).size();
        warm = std::min(warm, since(t0));
        if (n != ours) {
            fprintf(stderr, "bench_calendar: a second expansion found %lld occurrences, the first %lld\n",
                    static_cast<long long>(n), static_cast<long long>(ours));
            return 1;
        }
    }

    // The reader, on the same series as iCalendar.
    const QString ics = work.filePath(QStringLiteral("calendar.ics"));
    QFile icsFile(ics);
    if (!icsFile.open(QIODevice::WriteOnly) || icsFile.write(icsOf(appointments)) < 0) {
        fprintf(stderr, "bench_calendar: cannot write %s\n", qPrintable(ics));
        return 1;
    }
    icsFile.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(PSTSTRELL_SOURCE_DIR "/bench/calendar/expand_month.py"), ics,
                  instantText(from), instantText(to), QString::number(runs)});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        fprintf(stderr, "bench_calendar: the reader failed:\n%s\n",
                python.readAllStandardError().constData());
        return 1;
    }
    const QJsonObject reader = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    Found theirsFound;
    for (const QJsonValue &v : reader[QStringLiteral("occurrences")].toArray())
        theirsFound.insert(v.toString());
    const double parse = reader[QStringLiteral("parse")].toDouble();
    const double theirs = reader[QStringLiteral("expand")].toDouble();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("calendar: %lld appointments, %d series with %d changed and %d deleted occurrences; month %s\n",
           static_cast<long long>(appointments.size()), series, changed, deleted,
           qPrintable(month.toString(QStringLiteral("yyyy-MM"))));
    printf("made the file in %.2f s, opened it and loaded the appointments in %.2f s (peak %.1f MB)\n", made,
           loaded, double(usage.ru_maxrss) / 1024.0);
    printf("occurrences in the month: ours %lld, reader %lld\n", static_cast<long long>(ours),
           static_cast<long long>(theirsFound.size()));
    printf("ours, cold       %9.4f s\n", cold);
    printf("ours, warm       %9.4f s   (fastest of %d)\n", warm, runs);
    printf("reader, expand   %9.4f s   (fastest of %d; parsing the .ics took %.3f s more)\n", theirs, runs,
           parse);
    printf("reader / ours:   %.1fx cold, %.1fx warm\n", theirs / std::max(cold, 1e-9),
           theirs / std::max(warm, 1e-9));

    int status = 0;
    if (oursFound != theirsFound || ours != theirsFound.size()) {
        const QStringList onlyOurs = QStringList((oursFound - theirsFound).values());
        const QStringList onlyTheirs = QStringList((theirsFound - oursFound).values());
        printf("the occurrences differ: %lld only ours, %lld only the reader's\n",
               static_cast<long long>(onlyOurs.size()), static_cast<long long>(onlyTheirs.size()));
        for (const QString &s : onlyOurs.mid(0, 5))
            printf("  only ours:   %s\n", qPrintable(s));
        for (const QString &s : onlyTheirs.mid(0, 5))
            printf("  only reader: %s\n", qPrintable(s));
        status = 1;
    }
    const bool met = theirs >= 20 * cold;
    printf("goal %s the reader's expansion takes at least 20x ours, cold\n", met ? "met:   " : "missed:");
    return status ? status : (met ? 0 : 3);
}
