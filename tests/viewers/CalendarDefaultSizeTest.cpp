// CalendarDefaultSizeTest.cpp: the calendar's month view and day list as a new user first sees
// them: the application started on a calendar, its main window at the size of a first start, an
// appointment chosen in the item list. In each of the four pairs of light and dark interface and
// original and dark content: the month's bars show their start time and subject and stand apart
// from every cell, by their fill or their outline; the day list shows each time line whole, the
// marks of an entry that begins before the day or ends after it included, and its bullets stand
// apart from the list.
#include "ApplicationHarness.h"
#include "CalendarViewController.h"
#include "ColorMath.h"
#include "ItemListModel.h"
#include "ItemViewerFactory.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QFile>
#include <QListWidget>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::waitFor;

namespace
{

// "Calendar": a review on Wednesday 13 March 2024 at 9:00 UTC, a standup on Saturday the 16th and
// a conference from 22:00 on the 12th to 2:00 on the 14th; none has a category colour.
QString writeCalendar()
{
    pf::Store store;
    store.set(pf::text(0x3001, "Appointments"));
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec review;
    review.subject = "Quarterly review";
    review.start = pf::filetime(2024, 3, 13, 9, 0, 0);
    review.end = pf::filetime(2024, 3, 13, 10, 0, 0);
    pf::appointment(calendar, review);
    pf::AppointmentSpec standup;
    standup.subject = "Standup";
    standup.start = pf::filetime(2024, 3, 16, 10, 0, 0);
    standup.end = pf::filetime(2024, 3, 16, 10, 30, 0);
    pf::appointment(calendar, standup);
    pf::AppointmentSpec conference;
    conference.subject = "Conference";
    conference.start = pf::filetime(2024, 3, 12, 22, 0, 0);
    conference.end = pf::filetime(2024, 3, 14, 2, 0, 0);
    pf::appointment(calendar, conference);
    const QString path = ApplicationHarness::freshPath(QStringLiteral("default-size.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// The least contrast of `color` with any of `backgrounds`.
double leastContrast(const QColor &color, const QList<QColor> &backgrounds)
{
    double least = 21;
    for (const QColor &b : backgrounds)
        least = std::min(least, helpers::contrastWithColor(color, b));
    return least;
}

} // namespace

TEST(CalendarAtTheDefaultSize, MonthBarsAndDayListInEveryAppearance)
{
    const QString path = writeCalendar();
    ASSERT_FALSE(path.isEmpty());
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setTimezone_conversion(QStringLiteral("UTC"));
    prefs->setCalendarWeekStartsOn(0);
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    EXPECT_EQ(app.mainWindow()->size(), QSize(1100, 700)); // a first start
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    CalendarViewController *calendar = showCalendar(c, 2);
    ASSERT_NE(calendar, nullptr);
    // The standup chosen in the item list: the month moves to March and draws it selected.
    const ItemListModel *model = c->itemListModel();
    int standup = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->rowTexts(row).line1 == QStringLiteral("Standup"))
            standup = row;
    ASSERT_GE(standup, 0);
    c->selectItemRow(standup);
    CalendarMonthView *month = calendar->calendarMonthView();
    ASSERT_TRUE(waitFor(
        [&] { return month->dateForCalendar() == QDate(2024, 3, 1) && month->entries().size() == 3; }));

    for (const viewertest::Appearance &mode : viewertest::kAppearances) {
        SCOPED_TRACE(mode.tag);
        viewertest::applyAppearance(mode);
        calendar->changedViewType(2);
        QCoreApplication::processEvents();
        ASSERT_TRUE(month->isVisible());

        // Month: every bar shows its start time and the beginning of its subject, as much of the
        // subject as the bar holds; it stands apart from every kind of cell.
        const QList<CalendarMonthView::OccRect> bars = month->occurrenceRects();
        ASSERT_EQ(bars.size(), 3); // the conference crosses three days of one row: one segment
        const QList<QColor> cells = month->cellBackgrounds();
        for (const CalendarMonthView::OccRect &bar : bars) {
            const auto shown =
                std::find_if(month->entries().begin(), month->entries().end(),
                             [&](const CalendarShownEntry &e) { return e.entry == bar.entry; });
            ASSERT_NE(shown, month->entries().end());
            SCOPED_TRACE(shown->subject.toStdString());
            const QString whole = shown->startHour + u' ' + shown->subject;
            const QString start = shown->subject.left(1);
            EXPECT_TRUE(bar.text.startsWith(shown->startHour + u' ' + start) ||
                        bar.text.startsWith(calgeom::compactHour(shown->startHour) + u' ' + start))
                << bar.text.toStdString() << " in " << bar.rect.width() << " points";
            if (bar.text != whole) {
                EXPECT_TRUE(bar.text.endsWith(QStringLiteral("…"))) << bar.text.toStdString();
            }
            const QColor fill = month->barColor(*shown), edge = month->barEdgeColor(*shown);
            EXPECT_TRUE(leastContrast(fill, cells) >= 3 ||
                        (edge.isValid() && leastContrast(edge, cells) >= 3))
                << fill.name().toStdString() << " " << edge.name().toStdString();
            EXPECT_GE(helpers::contrastWithColor(helpers::contrastTextColor(fill), fill), 4.5);
        }
        qtsupport::grab(calendar, QStringLiteral("calendar-default-size-month-%1").arg(mode.tag));

        // Day list of the 13th: the conference (from the day before to the day after) and the
        // review; every line whole, the marks at the ends of the conference's two time lines.
        calendar->changedViewType(0);
        CalendarDayController *day = calendar->calendarDayViewController();
        day->multiDayView()->calendarContentView()->scrollToDate(QDate(2024, 3, 13), false);
        ASSERT_TRUE(
            waitFor([&] { return day->currentDate() == QDate(2024, 3, 13) && day->rows().size() == 3; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(day->rows()[1].text, QStringLiteral("Conference"));
        ASSERT_EQ(day->rows()[2].text, QStringLiteral("Quarterly review"));
        EXPECT_GT(day->dayList()->viewport()->width(), 150);
        for (int row = 1; row <= 2; ++row) {
            SCOPED_TRACE(row);
            QStringList whole;
            for (const DayListLine &line : day->linesAt(row))
                whole << line.text;
            EXPECT_EQ(day->drawnLinesAt(row), whole) << day->dayList()->viewport()->width();
            const QColor base = day->dayList()->palette().color(QPalette::Base);
            EXPECT_GE(helpers::contrastWithColor(day->bulletColorAt(row), base), 3.0)
                << day->bulletColorAt(row).name().toStdString() << " on " << base.name().toStdString();
        }
        const QStringList conference = day->drawnLinesAt(1);
        ASSERT_EQ(conference.size(), 3);
        EXPECT_TRUE(conference[1].endsWith(QStringLiteral(" ↑"))) << conference[1].toStdString();
        EXPECT_TRUE(conference[2].endsWith(QStringLiteral(" ↓"))) << conference[2].toStdString();
        qtsupport::grab(calendar, QStringLiteral("calendar-default-size-day-%1").arg(mode.tag));
    }
    prefs->setInterfaceMode(2);
    prefs->setContentMode(1);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// A time line cut to a narrow list keeps its mark; a line without a mark drops its padding first.
TEST(CalendarAtTheDefaultSize, CutTimeLinesKeepTheirMarks)
{
    QFont font = helpers::systemFontOfSize(12, true);
    const QFontMetrics metrics(font);
    const QString before = QStringLiteral("3/12/24, 10:00 PM ↑"),
                  after = QStringLiteral("to 3/14/24, 2:00 AM ↓");
    const QString plain = QStringLiteral("to 3/13/24, 2:00 AM   ");
    for (const QString &text : {before, after}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CalendarDayController::fittedLine({text, font}, metrics.horizontalAdvance(text)), text);
        const int narrow = metrics.horizontalAdvance(text) / 2;
        const QString cut = CalendarDayController::fittedLine({text, font}, narrow);
        EXPECT_TRUE(cut.endsWith(text.right(2))) << cut.toStdString();
        EXPECT_TRUE(cut.contains(QStringLiteral("…"))) << cut.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(cut), narrow);
    }
    EXPECT_EQ(CalendarDayController::fittedLine({plain, font}, metrics.horizontalAdvance(plain.trimmed())),
              plain.chopped(3));
    // The bullet of an entry without a colour, and of a pale one, reads at 3:1 in both appearances.
    for (const QColor &base : {QColor(Qt::white), QColor(0x1e, 0x1e, 0x1e)}) {
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        for (const QColor &entry : {QColor(), QColor(0xe2, 0xe2, 0xe2), QColor(0x20, 0x20, 0x60)})
            EXPECT_GE(helpers::contrastWithColor(CalendarDayController::bulletColor(entry, palette), base),
                      3.0)
                << entry.name().toStdString() << " on " << base.name().toStdString();
    }
    // Only as far as needed: a pale grey on white becomes a mid grey, not black.
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    EXPECT_LT(helpers::contrastWithColor(CalendarDayController::bulletColor(QColor(0xe2, 0xe2, 0xe2), light),
                                         Qt::white),
              3.5);
}
