// SegmentSwitchTest.cpp: the switches whose buttons stand side by side and one of which is on (the
// calendar's Day / Week / Month, the appointment pop-up's Series / Occurrence) show which one is on,
// in the four pairs of light or dark interface and light or dark content, measured on the pixels
// the application paints. The application runs on a calendar with a weekly series; the switch is
// clicked as a user does. Under dark content the segment that is on must stand apart from the
// others and from the bar behind them at 3:1 or more on every line of pixels across it (what the
// eye needs to see a state), and every segment's text must read at 4.5:1 on its own fill. Under
// light content the style's own look stays: the segment that is on takes no colours of its own.
#include "AppointmentViewController.h"
#include "ApplicationHarness.h"
#include "CalendarMonthView.h"
#include "CalendarViewController.h"
#include "ColorMath.h"
#include "ItemViewerFactory.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"
#include "appointment_support.h"

#include "CalendarGeometry.h"

#include <QFile>
#include <QFrame>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

using namespace appointment_test;
using namespace recurrence_test;
using qtsupport::waitFor;

namespace
{

// `button`'s place in `root`'s coordinates.
QRect placeIn(const QWidget *button, const QWidget *root)
{
    return QRect(button->mapTo(root, QPoint(0, 0)), button->size());
}

// The fill of `button` on each line of pixels across it (inside its frame): the most frequent
// colour of the line, which its text covers only in part.
QList<QColor> fillLines(const QImage &shot, const QWidget *button, const QWidget *root)
{
    const QRect inside = placeIn(button, root).adjusted(4, 4, -4, -4);
    QList<QColor> lines;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        lines.append(qtsupport::dominantColor(shot, QRect(inside.left(), y, inside.width(), 1)));
    return lines;
}

// The least contrast between the fills of two buttons of one row, line by line.
double leastContrast(const QList<QColor> &a, const QList<QColor> &b)
{
    double least = std::numeric_limits<double>::max();
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        least = std::min(least, helpers::contrastWithColor(a[i], b[i]));
    return least;
}

double leastContrast(const QList<QColor> &lines, const QColor &color)
{
    double least = std::numeric_limits<double>::max();
    for (const QColor &line : lines)
        least = std::min(least, helpers::contrastWithColor(line, color));
    return least;
}

// Clicks `on` among `buttons`, then measures the switch on a picture of the window of `content`, the
// widget that takes the content appearance (as the user sees it: what lies behind the buttons is
// painted by whichever widget paints there). The bar's colour is that of `bar`, a place beside the
// buttons in `content`'s coordinates: the content's window colour.
void expectOnShows(QWidget *content, const QList<QToolButton *> &buttons, QToolButton *on, const QRect &bar,
                   bool darkContent, const QString &tag)
{
    SCOPED_TRACE(on->text().toStdString());
    QTest::mouseClick(on, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return on->isChecked(); }));
    QWidget *root = content->window();
    const QImage shot = qtsupport::grab(root, tag + u'-' + on->text().toLower());
    const QColor behind = qtsupport::dominantColor(shot, bar.translated(content->mapTo(root, QPoint(0, 0))));
    EXPECT_EQ(behind.name().toStdString(),
              helpers::windowBackgroundColor(content->palette()).name().toStdString())
        << "the bar takes the content appearance";
    const QList<QColor> onFill = fillLines(shot, on, root);
    ASSERT_FALSE(onFill.isEmpty());
    for (QToolButton *b : buttons) {
        const QList<QColor> fill = b == on ? onFill : fillLines(shot, b, root);
        // Every text reads on its own fill, painted in the colour its palette gives it.
        const QColor text = b->palette().color(QPalette::Active, QPalette::ButtonText);
        EXPECT_GE(leastContrast(fill, text), helpers::kReadableContrast)
            << b->text().toStdString() << " " << text.name().toStdString() << " on "
            << fill.first().name().toStdString();
        EXPECT_GT(qtsupport::countNear(shot, text, placeIn(b, root), 48), 0) << b->text().toStdString();
        if (b == on)
            continue;
        const double apart = leastContrast(onFill, fill);
        if (darkContent) {
            EXPECT_GE(apart, 3.0) << "on " << onFill.first().name().toStdString() << " beside "
                                  << b->text().toStdString() << " " << fill.first().name().toStdString();
        } else {
            // The style's own checked look: a shade darker than the others.
            EXPECT_GT(apart, 1.1) << b->text().toStdString();
        }
    }
    if (darkContent) {
        EXPECT_GE(leastContrast(onFill, behind), 3.0) << "on the bar " << behind.name().toStdString();
    }
    // Light content keeps the style's look: no colour of the switch's own.
    if (!darkContent) {
        EXPECT_EQ(on->palette(), content->palette());
    }
}

struct NowAt {
    explicit NowAt(const QDateTime &instant) { calgeom::setNowForTesting(instant); }
    ~NowAt() { calgeom::setNowForTesting(QDateTime()); }
};

} // namespace

TEST(SegmentSwitch, TheSegmentThatIsOnShowsInEveryAppearance)
{
    const QTimeZone utc = QTimeZone::utc();
    const NowAt now(QDateTime(QDate(2024, 3, 13), QTime(12, 0), Qt::UTC));
    pf::Store store;
    store.set(pf::text(0x3001, "Switches"));
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::appointment(calendar,
                    series("Weekly", endsOn(weekly(QDate(2024, 3, 4), 0x02, 1), QDate(2024, 4, 1)), utc));
    const QString path = ApplicationHarness::freshPath(QStringLiteral("switches.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    ApplicationHarness app;
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setTimezone_conversion(QStringLiteral("UTC"));
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = outlinetesting::content(app);
    ASSERT_TRUE(c);
    ASSERT_TRUE(outlinetesting::selectFolder(c, QStringLiteral("Calendar")));
    ASSERT_TRUE(waitFor([&] { return c->selectedTabIdentifier() == QStringLiteral("tab_calendar"); }));
    auto *view =
        qobject_cast<CalendarViewController *>(c->viewerForTab(ItemViewerFactory::Tab::Calendar)->widget());
    ASSERT_TRUE(view);
    QList<QToolButton *> types;
    for (const char *name : {"calendarType_Day", "calendarType_Week", "calendarType_Month"})
        types.append(view->findChild<QToolButton *>(QString::fromLatin1(name)));
    ASSERT_FALSE(types.contains(nullptr));
    QToolButton *forward = view->findChild<QToolButton *>(QStringLiteral("calendarForward"));
    ASSERT_TRUE(forward);

    for (const viewertest::Appearance &mode : viewertest::kAppearances) {
        SCOPED_TRACE(mode.tag);
        viewertest::applyAppearance(mode);
        const bool dark = mode.content == 2;
        ASSERT_EQ(helpers::isDarkPalette(view->palette()), dark);
        const QString tag = QStringLiteral("segments-") + QLatin1String(mode.tag);

        // The calendar's bar: the stretch between the forward button and Day.
        const QRect day = placeIn(types[0], view), after = placeIn(forward, view);
        const QRect gap(after.right() + 4, day.top() + 4, day.left() - after.right() - 8, day.height() - 8);
        ASSERT_GT(gap.width(), 4);
        expectOnShows(view, types, types[0], gap, dark, tag);
        expectOnShows(view, types, types[2], gap, dark, tag);

        // The pop-up of an occurrence of the series: its Series / Occurrence switch.
        CalendarMonthView *month = view->calendarMonthView();
        ASSERT_TRUE(
            waitFor([&] { return !month->loader()->isLoading() && !month->occurrenceRects().isEmpty(); }));
        month->highlightAppointmentSeries(nullptr);
        QTest::mouseClick(month, Qt::LeftButton, {},
                          month->occurrenceRects().first().rect.center().toPoint());
        QFrame *popover = view->popover();
        ASSERT_TRUE(waitFor([&] { return popover->isVisible(); }));
        auto *viewer = popover->findChild<AppointmentViewController *>();
        ASSERT_TRUE(viewer && viewer->segmentVisible());
        QList<QToolButton *> parts;
        for (const char *name : {"segmentSeries", "segmentOccurrence"})
            parts.append(viewer->findChild<QToolButton *>(QString::fromLatin1(name)));
        ASSERT_FALSE(parts.contains(nullptr));
        const QRect series = placeIn(parts[0], popover);
        const QRect beside(series.left() - 12, series.top() + 4, 8, series.height() - 8);
        expectOnShows(popover, parts, parts[0], beside, dark, tag + QStringLiteral("-popover"));
        expectOnShows(popover, parts, parts[1], beside, dark, tag + QStringLiteral("-popover"));
        popover->hide();
    }
    prefs->setContentMode(1);
    prefs->setInterfaceMode(2);
}
