// DayListMidnightTest.cpp: the day list of the application's calendar shows an entry that ends at
// midnight with the end it has ("to 12/21/26, 12:00 AM"), in its one-line and its two-line form
// alike, and such an entry does not reach into the day after. Checked under several pairs of chosen
// zone (the preference) and machine zone (TZ): each pair runs this test again in a new process with
// TZ set, the entries lying at the same wall-clock times of the zone the calendar shows.
#include "ApplicationHarness.h"
#include "CalendarViewController.h"
#include "ItemViewerFactory.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "WidgetTesting.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::waitFor;

namespace
{

const char kChosen[] = "PSTSTRELL_DAY_LIST_CHOSEN_ZONE";

// The FILETIME of a wall-clock time of `zone`.
uint64_t wall(const QTimeZone &zone, const QDate &day, int hour)
{
    const QDateTime utc = QDateTime(day, QTime(hour, 0), zone).toUTC();
    return pf::filetime(utc.date().year(), utc.date().month(), utc.date().day(), utc.time().hour(),
                        utc.time().minute(), 0);
}

// "Calendar" with three entries around Sunday 20 December 2026 in `zone`: one from the evening
// before to midnight after it, one from its evening to midnight, one from its evening to the
// midnight two days later.
QString writeCalendar(const QTimeZone &zone)
{
    pf::Store store;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    const QDate day(2026, 12, 20);
    const struct {
        const char *subject;
        QDate firstDay;
        int hour;
        QDate endDay;
    } entries[] = {{"Overnight", day.addDays(-1), 22, day.addDays(1)},
                   {"Evening", day, 21, day.addDays(1)},
                   {"Late", day, 22, day.addDays(2)}};
    for (const auto &e : entries) {
        pf::AppointmentSpec spec;
        spec.subject = e.subject;
        spec.start = wall(zone, e.firstDay, e.hour);
        spec.end = wall(zone, e.endDay, 0);
        pf::appointment(calendar, spec);
    }
    const QString path = ApplicationHarness::freshPath(QStringLiteral("midnight.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// ICU puts a narrow no-break space before AM and PM: compare it as a space.
std::vector<std::string> plain(QStringList lines)
{
    std::vector<std::string> out;
    for (QString &line : lines)
        out.push_back(line.replace(QChar(0x202F), u' ').toStdString());
    return out;
}

// One pair, in this process: the chosen zone from the environment, the machine zone from TZ.
void checkDayList(const QString &chosen)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    ApplicationHarness app;
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setTimezone_conversion(chosen);
    const QTimeZone shown = chosen == u"Default" ? QTimeZone(qgetenv("TZ")) : QTimeZone(chosen.toUtf8());
    ASSERT_TRUE(shown.isValid());
    const QString path = writeCalendar(shown);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    CalendarViewController *calendar = showCalendar(c, 0);
    ASSERT_NE(calendar, nullptr);
    CalendarDayController *day = calendar->calendarDayViewController();
    day->multiDayView()->calendarContentView()->scrollToDate(QDate(2026, 12, 20), false);
    ASSERT_TRUE(
        waitFor([&] { return day->currentDate() == QDate(2026, 12, 20) && day->rows().size() == 4; }));
    QCoreApplication::processEvents();

    const struct {
        const char *subject;
        std::vector<std::string> times;
    } rows[] = {{"Overnight", {"12/19/26, 10:00 PM ↑", "to 12/21/26, 12:00 AM   "}},
                {"Evening", {"9:00 PM to 12:00 AM"}},
                {"Late", {"12/20/26, 10:00 PM   ", "to 12/22/26, 12:00 AM ↓"}}};
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(day->rows()[row].text.toStdString(), rows[row - 1].subject);
        EXPECT_EQ(plain(day->rows()[row].times), rows[row - 1].times);
        // As drawn, whole, below the subject.
        std::vector<std::string> drawn = plain(day->drawnLinesAt(row));
        ASSERT_EQ(drawn.size(), rows[row - 1].times.size() + 1);
        drawn.erase(drawn.begin());
        EXPECT_EQ(drawn, rows[row - 1].times);
    }
    qtsupport::grab(calendar, QStringLiteral("day-list-midnight"));

    // The day after the one it ends at midnight: the first entry is not listed there.
    day->multiDayView()->calendarContentView()->scrollToDate(QDate(2026, 12, 21), false);
    ASSERT_TRUE(waitFor([&] { return day->currentDate() == QDate(2026, 12, 21); }));
    QCoreApplication::processEvents();
    QStringList listed;
    for (const DayListRow &r : day->rows())
        if (r.kind == DayListRow::Entry)
            listed << r.text;
    EXPECT_EQ(listed, QStringList{QStringLiteral("Late")});
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

} // namespace

TEST(DayListMidnight, EndShownAsItIsUnderEveryPairOfZones)
{
    const QString chosen = qEnvironmentVariable(kChosen);
    if (!chosen.isEmpty()) {
        checkDayList(chosen);
        return;
    }
    // Chosen zone, machine zone: west and east of UTC both ways, and the machine's own ("Default").
    const struct {
        const char *chosen, *machine;
    } pairs[] = {{"UTC", "America/Los_Angeles"},
                 {"America/New_York", "Asia/Tokyo"},
                 {"Pacific/Auckland", "UTC"},
                 {"Default", "Pacific/Kiritimati"},
                 {"Default", "America/Sao_Paulo"}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(std::string(pair.chosen) + " chosen, TZ=" + pair.machine);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(pair.machine));
        env.insert(QString::fromLatin1(kChosen), QString::fromLatin1(pair.chosen));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DayListMidnight.EndShownAsItIsUnderEveryPairOfZones")});
        ASSERT_TRUE(child.waitForFinished(300000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}
