// CalendarViewerTest.cpp: the calendar viewer on a calendar from our writer (a weekly series with
// a moved and a deleted occurrence, a single appointment late in the UTC day, an all-day trip over
// three days) and on the real mixed-items.pst: the right entries on the right days in a zone east
// and one west of UTC, Today on the first of a month, switching views and zones, the day list,
// and the appointment viewer for a single appointment, a series and an occurrence.
#include "AppointmentViewController.h"
#include "CalendarViewController.h"
#include "RealFixtures.h"

#include "PSTClass.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"
#include "UserDefaults.h"
#include "UsEnglishDefaults.h"
#include "WidgetTesting.h"
#include "appointment_support.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace appointment_test;
using namespace recurrence_test;

namespace
{

// The writer's calendar, with its appointments read back through the model.
struct TestCalendar {
    Calendar c;
    QList<PSTAppointment::Ptr> appointments;

    // Series and trip keep the wall clock of `zone` (the display zone while the test runs).
    explicit TestCalendar(const QTimeZone &zone)
    {
        const auto z = [&](int month, int day, int hour, int minute = 0) {
            return at(zone, 2024, month, day, hour, minute);
        };
        pf::RecurrenceSpec r =
            endsOn(weekly(QDate(2024, 3, 4), 0x02, 1), QDate(2024, 4, 1)); // Mondays 4 March to 1 April
        r.deletedDates = {minutesOf(QDate(2024, 3, 11)), minutesOf(QDate(2024, 3, 18))};
        r.modifiedDates = {minutesOf(QDate(2024, 3, 13))};
        const pf::AppointmentSpec weeklySpec = series("Weekly", r, zone);
        pf::Message &weeklyMessage = c.add(weeklySpec);
        exception(weeklyMessage, weeklySpec, "Moved", z(3, 11, 9), z(3, 13, 14), z(3, 13, 15));
        c.add(single("Late", QDateTime(QDate(2024, 3, 4), QTime(23, 30), Qt::UTC),
                     QDateTime(QDate(2024, 3, 5), QTime(0, 30), Qt::UTC)));
        pf::AppointmentSpec trip = single("Trip", z(3, 6, 0), z(3, 9, 0));
        trip.allDay = true;
        c.add(trip);
    }
    bool open()
    {
        if (!c.open(QStringLiteral("calendar")))
            return false;
        const PstFolderPtr record =
            PSTClass::openFolderFromPst(c.file->_file()->pst(), c.folder.nid, true, false);
        if (!record)
            return false;
        for (uint32_t i = 0; i < record->message_count; ++i)
            if (const PSTAppointment::Ptr a =
                    PSTAppointment::calendarFromFolderHandler(record.get(), c.file, i))
                appointments.append(a);
        return appointments.size() == 3;
    }
};

// Waits until the loader has answered a request made after `before` answers.
bool waitForEntries(CalendarOccurrenceLoader *loader, int before)
{
    return qtsupport::waitFor([&] { return loader->answered() > before && !loader->isLoading(); });
}

// Subject -> the days of the grid its bar covers, as "d" or "d-d" (days of the month).
std::map<std::string, std::vector<std::string>> barDays(const CalendarMonthView &view)
{
    std::map<std::string, std::vector<std::string>> out;
    const calgeom::MonthLayout layout = view.currentLayout();
    for (const calgeom::MonthBar &bar : layout.bars) {
        const calgeom::BarSegment &first = bar.segments.first(), &last = bar.segments.last();
        const QDate a = view.grid().dateForCell({first.row, first.firstColumn});
        const QDate b = view.grid().dateForCell({last.row, last.lastColumn});
        const std::string text =
            a == b ? std::to_string(a.day()) : std::to_string(a.day()) + "-" + std::to_string(b.day());
        out[view.entries()[bar.entry].subject.toStdString()].push_back(text);
    }
    return out;
}

PSTCalendarEntry::Ptr entryNamed(const CalendarMonthView &view, const QString &subject)
{
    for (const CalendarShownEntry &e : view.entries())
        if (e.subject == subject)
            return e.entry;
    return nullptr;
}

// Shows the viewer offscreen, laid out at a size of its own.
void show(CalendarViewController &viewer)
{
    viewer.resize(1100, 800);
    viewer.show();
    QCoreApplication::processEvents();
}

// The viewer showing the month of `day`, loaded with the calendar; null when its entries never
// came.
CalendarMonthView *monthWith(CalendarViewController &viewer, const TestCalendar &cal, const QDate &day)
{
    show(viewer);
    viewer.changedViewType(2);
    CalendarMonthView *month = viewer.calendarMonthView();
    month->setDateForCalendar(day);
    const int before = month->loader()->answered();
    viewer.setAppointments(cal.appointments);
    return waitForEntries(month->loader(), before) ? month : nullptr;
}

struct NowAt {
    explicit NowAt(const QDateTime &instant) { calgeom::setNowForTesting(instant); }
    ~NowAt() { calgeom::setNowForTesting(QDateTime()); }
};

} // namespace

// The month of March 2024 seen from Tokyo and from Los Angeles: the series on its Mondays, its
// deleted occurrences gone, the moved one on its new day; the late single appointment on the 5th
// in Tokyo and on the 4th in Los Angeles; the trip as one bar over three days.
TEST(CalendarViewer, MonthShowsEntriesOnTheirDaysEastAndWest)
{
    struct Case {
        const char *zone;
        const char *lateDay;
    } cases[] = {{"Asia/Tokyo", "5"}, {"America/Los_Angeles", "4"}};
    PSTPreferencesController::sharedController()->setCalendarWeekStartsOn(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        const DisplayZone display(c.zone);
        TestCalendar cal{QTimeZone(c.zone)};
        ASSERT_TRUE(cal.open());
        CalendarViewController viewer;
        CalendarMonthView *month = monthWith(viewer, cal, QDate(2024, 3, 20));
        ASSERT_TRUE(month);
        EXPECT_EQ(month->zone().id(), QByteArray(c.zone));
        const auto days = barDays(*month);
        // Weeks start on Monday: the grid ends on 31 March, before the series' last Monday.
        EXPECT_EQ(month->weekStartsOn(), 1);
        EXPECT_EQ(days.at("Weekly"), (std::vector<std::string>{"4", "25"}));
        EXPECT_EQ(days.at("Moved"), (std::vector<std::string>{"13"}));
        EXPECT_EQ(days.at("Late"), (std::vector<std::string>{c.lateDay}));
        EXPECT_EQ(days.at("Trip"), (std::vector<std::string>{"6-8"}));
        EXPECT_EQ(month->monthTitle(), QStringLiteral("March 2024"));
        if (c.zone == std::string("Asia/Tokyo")) {
            qtsupport::grab(&viewer, QStringLiteral("calendar-month"));
            // Too small a cell for any bar: every covered cell counts its entries.
            month->resize(400, 200);
            const calgeom::MonthLayout none = month->currentLayout();
            EXPECT_TRUE(none.bars.isEmpty());
            EXPECT_EQ(none.hiddenAt(*month->grid().cellForDate(QDate(2024, 3, 7))), 1u);
            EXPECT_EQ(none.hiddenAt(*month->grid().cellForDate(QDate(2024, 3, 4))), 1u);
        }
    }
}

// The real file's "Weekly meeting" (22 June 2011, 05:30 UTC) lies on the 22nd in Tokyo and on
// the 21st in Los Angeles.
TEST(CalendarViewer, RealFileEastAndWest)
{
    REQUIRE_REAL_FIXTURES();
    const PSTFile::Ptr file = modeltest::openFile(modeltest::realFixture(QStringLiteral("mixed-items.pst")));
    ASSERT_TRUE(file);
    const PstFolderPtr record = PSTClass::openFolderFromPst(file->_file()->pst(), 33058, true, false);
    ASSERT_TRUE(record);
    const PSTAppointment::Ptr a = PSTAppointment::calendarFromFolderHandler(record.get(), file, 0);
    ASSERT_TRUE(a);
    for (const auto &[zone, day] : {std::pair{"Asia/Tokyo", "22"}, std::pair{"America/Los_Angeles", "21"}}) {
        SCOPED_TRACE(zone);
        const DisplayZone display(zone);
        CalendarViewController viewer;
        show(viewer);
        CalendarMonthView *month = viewer.calendarMonthView();
        const int before = month->loader()->answered();
        viewer.setAppointments({a});
        viewer.selectAppointment(a); // shows its month and highlights it
        ASSERT_TRUE(waitForEntries(month->loader(), before));
        EXPECT_EQ(month->dateForCalendar(), QDate(2011, 6, 1));
        EXPECT_EQ(barDays(*month).at("Weekly meeting"), (std::vector<std::string>{day}));
        // The day view of that day lists it.
        viewer.calendarViewShowDetailForDate(month, QDate(2011, 6, std::stoi(day)));
        EXPECT_EQ(viewer.viewType(), 2);
        CalendarDayController *dayView = viewer.calendarDayViewController();
        ASSERT_TRUE(
            qtsupport::waitFor([&] { return dayView->rows().size() == 2 && dayView->rows()[1].entry; }));
        EXPECT_EQ(dayView->rows()[1].text, QStringLiteral("Weekly meeting"));
        EXPECT_EQ(dayView->rows()[1].location, QStringLiteral("Room 5"));
    }
}

// Today is the day of the chosen zone: late on the last day of a month in UTC is already the
// 1st in Tokyo, and early on the 1st in UTC is still the last day in Los Angeles.
TEST(CalendarViewer, TodayOnTheFirstOfAMonth)
{
    struct Case {
        const char *zone;
        QDateTime now;
        QDate today;
    } cases[] = {
        {"Asia/Tokyo", QDateTime(QDate(2024, 2, 29), QTime(16, 0), Qt::UTC), {2024, 3, 1}},
        {"America/Los_Angeles", QDateTime(QDate(2024, 3, 1), QTime(3, 0), Qt::UTC), {2024, 2, 29}},
        {"America/Los_Angeles", QDateTime(QDate(2024, 4, 1), QTime(6, 59), Qt::UTC), {2024, 3, 31}},
        {"Pacific/Auckland", QDateTime(QDate(2024, 12, 31), QTime(11, 0), Qt::UTC), {2025, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        const DisplayZone display(c.zone);
        const NowAt now(c.now);
        CalendarViewController viewer;
        show(viewer);
        viewer.changedViewType(2);
        viewer.calendarMonthView()->setDateForCalendar(QDate(2020, 1, 1));
        viewer.todaySegmentPressed(1);
        EXPECT_EQ(viewer.calendarMonthView()->dateForCalendar(), QDate(c.today.year(), c.today.month(), 1));
        viewer.changedViewType(0);
        viewer.todaySegmentPressed(1);
        CalendarMultiDayContentView *day =
            viewer.calendarDayViewController()->multiDayView()->calendarContentView();
        ASSERT_TRUE(qtsupport::waitFor([&] { return !day->isAnimating(); }));
        EXPECT_EQ(day->firstDateShown(), c.today);
        // Forward and back move by whole days of the calendar.
        viewer.todaySegmentPressed(2);
        EXPECT_EQ(day->firstDateShown(), c.today.addDays(1));
        viewer.todaySegmentPressed(0);
        EXPECT_EQ(day->firstDateShown(), c.today);
    }
}

// Switching views carries the date: week to month shows the month of the week's last day, month
// to week the week of the grid's first day; forward in the week view moves 7 days. The stored
// view type comes back at the next start.
TEST(CalendarViewer, SwitchingViews)
{
    const DisplayZone display("Europe/Berlin");
    PSTPreferencesController::sharedController()->setCalendarWeekStartsOn(0);
    TestCalendar cal{QTimeZone("Europe/Berlin")};
    ASSERT_TRUE(cal.open());
    CalendarViewController viewer;
    show(viewer);
    viewer.setAppointments(cal.appointments);
    viewer.changedViewType(2);
    viewer.calendarMonthView()->setDateForCalendar(QDate(2024, 10, 10));
    viewer.changedViewType(1);
    EXPECT_EQ(viewer.viewType(), 1);
    CalendarMultiDayContentView *week = viewer.calendarWeekView()->calendarContentView();
    EXPECT_EQ(week->firstDateShown(), QDate(2024, 9, 29));
    EXPECT_EQ(viewer.calendarWeekView()->monthLabelText(), QStringLiteral("October 2024"));
    viewer.todaySegmentPressed(2);
    EXPECT_EQ(week->firstDateShown(), QDate(2024, 10, 6));
    week->scrollToDate(QDate(2024, 9, 29), false);
    viewer.changedViewType(2);
    EXPECT_EQ(viewer.calendarMonthView()->dateForCalendar(), QDate(2024, 10, 1));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("PST Calendar Last View Type")),
              2);

    // The week of the series' moved occurrence, and its day in the day view.
    viewer.changedViewType(1);
    week->scrollToDate(QDate(2024, 3, 10), false);
    ASSERT_TRUE(qtsupport::waitFor([&] { return !week->entriesForDate(QDate(2024, 3, 13)).isEmpty(); }));
    EXPECT_EQ(week->entriesForDate(QDate(2024, 3, 13)).first().subject, QStringLiteral("Moved"));
    EXPECT_TRUE(week->entriesForDate(QDate(2024, 3, 11)).isEmpty());
    EXPECT_EQ(week->entriesForDate(QDate(2024, 3, 7)).first().subject, QStringLiteral("Trip"));
    qtsupport::grab(&viewer, QStringLiteral("calendar-week"));
    viewer.changedViewType(0);
    CalendarDayController *day = viewer.calendarDayViewController();
    EXPECT_EQ(day->currentDate(), QDate(2024, 3, 10));
    day->multiDayView()->calendarContentView()->scrollToDate(QDate(2024, 3, 13), false);
    ASSERT_TRUE(qtsupport::waitFor([&] { return day->rows().size() == 2 && day->rows()[1].entry; }));
    EXPECT_EQ(day->rows()[1].text, QStringLiteral("Moved"));
    day->multiDayView()->calendarContentView()->scrollToDate(QDate(2024, 3, 11), false);
    ASSERT_EQ(day->rows().size(), 2);
    EXPECT_EQ(day->rows()[1].kind, DayListRow::Note);
    EXPECT_EQ(day->dayList()->item(1)->flags() & Qt::ItemIsSelectable, Qt::NoItemFlags);
    day->multiDayView()->calendarContentView()->scrollToDate(QDate(2024, 3, 13), false);
    qtsupport::grab(&viewer, QStringLiteral("calendar-day"));

    CalendarViewController again;
    EXPECT_EQ(again.viewType(), 2); // the day view, stored as type segment 0
}

// The day list draws an entry's subject and time lines in the bold system font and its location
// in the plain one, at 12 points plus the day view's font increase; the title plain at 16 plus it.
// Each row is tall enough for its lines.
TEST(CalendarViewer, DayListFonts)
{
    const DisplayZone display("UTC");
    const QTimeZone utc = QTimeZone::utc();
    Calendar c;
    pf::AppointmentSpec review = single("Review", at(utc, 2024, 3, 13, 10), at(utc, 2024, 3, 13, 11));
    review.location = "Room 4";
    const pf::Message &reviewMessage = c.add(review);
    const pf::Message &night = c.add(single("Night", at(utc, 2024, 3, 13, 22), at(utc, 2024, 3, 14, 2)));
    ASSERT_TRUE(c.open(QStringLiteral("day-fonts")));
    CalendarViewController viewer;
    show(viewer);
    viewer.setAppointments({c.appointment(reviewMessage), c.appointment(night)});
    viewer.changedViewType(0);
    CalendarDayController *day = viewer.calendarDayViewController();
    day->multiDayView()->calendarContentView()->scrollToDate(QDate(2024, 3, 13), false);
    ASSERT_TRUE(qtsupport::waitFor([&] { return day->rows().size() == 3; }));
    ASSERT_EQ(day->rows()[1].text, QStringLiteral("Review"));
    ASSERT_EQ(day->rows()[2].times.size(), 2);

    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    for (const double f : {0.0, 3.0}) {
        SCOPED_TRACE(f);
        prefs->setFontIncreaseForCalDay(f);
        // Each row's lines as "text:size:bold".
        const auto lines = [&](int row) {
            QStringList out;
            for (const DayListLine &l : day->linesAt(row))
                out << QStringLiteral("%1:%2:%3")
                           .arg(l.text)
                           .arg(l.font.pointSizeF())
                           .arg(int(l.font.bold()));
            return out;
        };
        const QString title = day->rows()[0].text;
        // Design points, scaled to the desktop's text size.
        const QString size = QString::number(helpers::screenPointSize(12 + f)),
                      big = QString::number(helpers::screenPointSize(16 + f));
        EXPECT_EQ(lines(0), QStringList{title + u':' + big + QStringLiteral(":0")});
        const QStringList reviewTimes = day->rows()[1].times, nightTimes = day->rows()[2].times;
        EXPECT_EQ(lines(1), (QStringList{QStringLiteral("Review:%1:1").arg(size),
                                         QStringLiteral("Room 4:%1:0").arg(size),
                                         reviewTimes.value(0) + QStringLiteral(":%1:1").arg(size)}));
        EXPECT_EQ(lines(2), (QStringList{QStringLiteral("Night:%1:1").arg(size),
                                         nightTimes.value(0) + QStringLiteral(":%1:1").arg(size),
                                         nightTimes.value(1) + QStringLiteral(":%1:1").arg(size)}));
        QCoreApplication::processEvents();
        for (int row = 1; row < 3; ++row) {
            int height = 0;
            for (const DayListLine &l : day->linesAt(row))
                height += QFontMetrics(l.font).height();
            EXPECT_GE(day->dayList()->visualItemRect(day->dayList()->item(row)).height(), height);
        }
    }
    qtsupport::grab(&viewer, QStringLiteral("calendar-day-list-fonts"));
    prefs->setFontIncreaseForCalDay(0);
}

// The zone pop-up changes the one preference zone as the preferences' Other pane does: a chosen
// zone goes to the front of the recent list and the views move the entries to its days; "UTC"
// leaves the recent list alone; clearing empties it.
TEST(CalendarViewer, SwitchingTheTimeZone)
{
    const DisplayZone display("America/Los_Angeles");
    auto *prefs = PSTPreferencesController::sharedController();
    prefs->setTimezone_recent_selections({QStringLiteral("Europe/Berlin")});
    TestCalendar cal{QTimeZone("America/Los_Angeles")};
    ASSERT_TRUE(cal.open());
    CalendarViewController viewer;
    CalendarMonthView *month = monthWith(viewer, cal, QDate(2024, 3, 1));
    ASSERT_TRUE(month);
    EXPECT_EQ(barDays(*month).at("Late"), (std::vector<std::string>{"4"}));

    const auto indexOf = [&](PSTPreferencesOther::ZoneItem::Kind kind, const QString &title) {
        for (int i = 0; i < viewer.zoneMenu().size(); ++i)
            if (viewer.zoneMenu()[i].kind == kind && (title.isEmpty() || viewer.zoneMenu()[i].title == title))
                return i;
        return -1;
    };
    const int tokyo = indexOf(PSTPreferencesOther::ZoneItem::Zone, QStringLiteral("Asia/Tokyo"));
    ASSERT_GE(tokyo, 0);
    const int before = month->loader()->answered();
    viewer.updateTimezone(tokyo);
    EXPECT_EQ(prefs->timezone_conversion(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(prefs->timezone_recent_selections(),
              (QStringList{QStringLiteral("Asia/Tokyo"), QStringLiteral("Europe/Berlin")}));
    EXPECT_EQ(viewer.zone().id(), QByteArray("Asia/Tokyo"));
    EXPECT_EQ(viewer.tzPopUp()->currentText(), QStringLiteral("Asia/Tokyo"));
    ASSERT_TRUE(waitForEntries(month->loader(), before));
    EXPECT_EQ(barDays(*month).at("Late"), (std::vector<std::string>{"5"}));

    viewer.updateTimezone(indexOf(PSTPreferencesOther::ZoneItem::Utc, QString()));
    EXPECT_EQ(prefs->timezone_conversion(), QStringLiteral("UTC"));
    EXPECT_EQ(prefs->timezone_recent_selections().size(), 2);
    EXPECT_EQ(viewer.tzPopUp()->currentIndex(), 1);
    viewer.updateTimezone(indexOf(PSTPreferencesOther::ZoneItem::ClearRecent, QString()));
    EXPECT_TRUE(prefs->timezone_recent_selections().isEmpty());
    EXPECT_EQ(indexOf(PSTPreferencesOther::ZoneItem::Recent, QString()), -1);
    EXPECT_EQ(indexOf(PSTPreferencesOther::ZoneItem::ClearRecent, QString()), -1);
}

// A request replaced before its worker started is never answered, and the loader still ends up
// idle with the latest request's entries.
TEST(CalendarViewer, ReplacedRequestsEndLoading)
{
    const DisplayZone display("Europe/Berlin");
    TestCalendar cal{QTimeZone("Europe/Berlin")};
    ASSERT_TRUE(cal.open());
    CalendarOccurrenceLoader loader;
    QList<QDate> answeredFirstDays;
    QObject::connect(&loader, &CalendarOccurrenceLoader::loaded,
                     [&](const QList<CalendarShownEntry> &, const QDate &first, const QDate &) {
                         answeredFirstDays.append(first);
                     });
    for (int month = 1; month <= 4; ++month)
        loader.request(cal.appointments, QDate(2024, month, 1), QDate(2024, month, 28),
                       QTimeZone("Europe/Berlin"));
    EXPECT_TRUE(loader.isLoading());
    ASSERT_TRUE(qtsupport::waitFor([&] { return !loader.isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(answeredFirstDays, (QList<QDate>{QDate(2024, 4, 1)}));
}

// The appointment viewer for a single appointment, a series and a changed occurrence, in the
// popup and in a window of its own (where the notes are read on a worker and then shown).
TEST(CalendarViewer, AppointmentViewer)
{
    const DisplayZone display("Europe/Berlin");
    TestCalendar cal{QTimeZone("Europe/Berlin")};
    ASSERT_TRUE(cal.open());
    CalendarViewController viewer;
    CalendarMonthView *month = monthWith(viewer, cal, QDate(2024, 3, 1));
    ASSERT_TRUE(month);
    const auto labels = [](const QList<AppointmentViewController::Row> &rows) {
        QStringList out;
        for (const AppointmentViewController::Row &r : rows)
            if (r.kind != AppointmentViewController::Row::Separator)
                out.append(r.labelKey);
        return out;
    };

    // A single appointment: one sheet, "Open Appointment".
    AppointmentViewController *popup = viewer.popoverViewer();
    viewer.calendarViewClickedItem(month, entryNamed(*month, QStringLiteral("Late")), QRect(10, 10, 1, 10),
                                   Qt::NoModifier);
    EXPECT_TRUE(viewer.popover()->isVisible());
    EXPECT_FALSE(popup->segmentVisible());
    EXPECT_EQ(popup->currentTab(), 0);
    EXPECT_EQ(popup->seriesButtonTitle(), QStringLiteral("Open Appointment"));
    EXPECT_EQ(popup->subjectText(), QStringLiteral("Late"));
    EXPECT_EQ(labels(popup->seriesRows()), (QStringList{"calstart", "calend", "duration", "all day"}));
    EXPECT_TRUE(popup->occurrenceRows().isEmpty());
    viewer.popover()->hide();

    // The moved occurrence: its own subject and the exception note; Shift opens the series.
    const PSTCalendarEntry::Ptr moved = entryNamed(*month, QStringLiteral("Moved"));
    viewer.calendarViewClickedItem(month, moved, QRect(10, 10, 1, 10), Qt::NoModifier);
    EXPECT_TRUE(popup->segmentVisible());
    EXPECT_EQ(popup->selectedSegment(), 1);
    EXPECT_EQ(popup->currentTab(), 1);
    EXPECT_TRUE(popup->exceptionNoteVisible());
    EXPECT_EQ(popup->subjectText(), QStringLiteral("Moved"));
    EXPECT_EQ(popup->seriesButtonTitle(), QStringLiteral("Open Series"));
    EXPECT_EQ(labels(popup->seriesRows()), (QStringList{"calstart", "calend", "duration", "all day",
                                                        "calrepeat", "calrangestart", "calrangeend"}));
    EXPECT_EQ(labels(popup->occurrenceRows()), (QStringList{"calstart", "calend", "duration", "all day"}));
    qtsupport::grab(viewer.popover(), QStringLiteral("appointment-popup"));
    viewer.calendarViewClickedItem(month, moved, QRect(10, 10, 1, 10), Qt::ShiftModifier);
    EXPECT_EQ(popup->selectedSegment(), 0);
    EXPECT_EQ(popup->subjectText(), QStringLiteral("Weekly"));
    viewer.popover()->hide();

    // A window of its own: no exception note or buttons, and the notes row once read.
    AppointmentViewController window;
    window.resize(520, 560);
    window.makeViewForWindow();
    window.showOccurrence();
    window.loadOccurrence(moved);
    EXPECT_FALSE(window.exceptionNoteVisible());
    ASSERT_TRUE(qtsupport::waitFor([&] { return window.extrasLoaded(); }));
    EXPECT_EQ(labels(window.occurrenceRows()).last(), QStringLiteral("notes"));
    qtsupport::grab(&window, QStringLiteral("appointment-window"));

    // The whole series from an item list: the series sheet only.
    window.loadAppointment(moved->appointmentReference()
                               ? std::const_pointer_cast<PSTAppointment>(moved->appointmentReference())
                               : nullptr);
    EXPECT_FALSE(window.segmentVisible());
    EXPECT_EQ(window.currentTab(), 0);
    EXPECT_EQ(window.subjectText(), QStringLiteral("Weekly"));
    EXPECT_TRUE(window.occurrenceRows().isEmpty());
    EXPECT_TRUE(labels(window.seriesRows()).contains(QStringLiteral("calrepeat")));
}

// A click on an entry in the day view's one-day column, as in the week view: the entry is
// selected with its row in the day list, and one popup opens on it; a click on the list row
// opens it too.
TEST(CalendarViewer, ClickInTheDayColumnOpensThePopup)
{
    const DisplayZone display("Europe/Berlin");
    TestCalendar cal{QTimeZone("Europe/Berlin")};
    ASSERT_TRUE(cal.open());
    CalendarViewController viewer;
    show(viewer);
    viewer.setAppointments(cal.appointments);
    viewer.changedViewType(0);
    ASSERT_EQ(viewer.viewType(), 2);
    CalendarDayController *day = viewer.calendarDayViewController();
    CalendarMultiDayContentView *column = day->multiDayView()->calendarContentView();
    column->scrollToDate(QDate(2024, 3, 13), false);
    ASSERT_TRUE(qtsupport::waitFor([&] { return day->rows().size() == 2 && day->rows()[1].entry; }));
    QCoreApplication::processEvents();
    const QList<calgeom::DayBlock> blocks = column->blocksForDate(QDate(2024, 3, 13));
    ASSERT_EQ(blocks.size(), 1);
    const QRectF block = column->rectForBlock(QDate(2024, 3, 13), blocks.first());
    ASSERT_TRUE(QRectF(column->rect()).contains(block.center())) << block.x() << " " << block.y();

    // Counts the popup's showings.
    struct ShowCounter : QObject {
        int shown = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                ++shown;
            return false;
        }
    } counter;
    viewer.popover()->installEventFilter(&counter);
    ASSERT_FALSE(viewer.popover()->isVisible());

    QTest::mouseClick(column, Qt::LeftButton, Qt::NoModifier, block.center().toPoint());
    EXPECT_TRUE(viewer.popover()->isVisible());
    EXPECT_EQ(counter.shown, 1);
    EXPECT_EQ(viewer.popoverViewer()->subjectText(), QStringLiteral("Moved"));
    ASSERT_EQ(day->dayList()->selectedItems().size(), 1);
    EXPECT_EQ(day->dayList()->row(day->dayList()->selectedItems().first()), 1);
    qtsupport::grab(&viewer, QStringLiteral("calendar-day-popup"));
    viewer.popover()->hide();

    // The same entry chosen in the list opens it again, beside the row.
    day->dayList()->clearSelection();
    const QRect row = day->dayList()->visualItemRect(day->dayList()->item(1));
    QTest::mouseClick(day->dayList()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_TRUE(viewer.popover()->isVisible());
    EXPECT_EQ(counter.shown, 2);
    EXPECT_EQ(viewer.popoverViewer()->subjectText(), QStringLiteral("Moved"));
    viewer.popover()->hide();
    viewer.popover()->removeEventFilter(&counter);
}
