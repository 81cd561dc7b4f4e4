// MonthChipEdgesTest.cpp: the bars ("chips") of the application's month view stand apart from the
// cells they lie on, measured on the pixels painted. A calendar holds an appointment of every
// colour a bar can have (the 25 category colours, the travel label and no colour at all) on a
// weekday and on a weekend day; the month view is drawn at device pixel ratios 1 and 2, in the four
// pairs of light and dark interface and original and dark content. Across every straight edge of
// every bar (top, bottom, left and right), the first pixel that is not the cell's must read at 3:1
// or more against the cell colour beside it: an edge spread over two half-covered pixel lines
// blends the cell in and reads less.
#include "ApplicationHarness.h"
#include "CalendarViewController.h"
#include "ColorMath.h"
#include "ItemListModel.h"
#include "ItemViewerFactory.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::waitFor;

namespace
{

constexpr int kCategoryColours = 25;

// "Calendar": for each colour, one appointment on a weekday and one on a weekend day of March 2024
// (weeks start on Sunday; the grid runs from 25 February to 6 April), 9:00 to 10:00 UTC. Colours
// 0 to 24 come from categories "Colour 0" to "Colour 24"; then the travel label (6) and no colour.
QString writeCalendar()
{
    pf::Store store;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    store.setSpecial(pf::Special::Calendar, calendar);
    std::vector<pf::CategorySpec> categories;
    for (int i = 0; i < kCategoryColours; ++i)
        categories.push_back({"Colour " + std::to_string(i), i});
    pf::categoryList(calendar, categories);
    std::vector<QDate> weekdays, weekends;
    for (QDate d(2024, 2, 25); d <= QDate(2024, 4, 6); d = d.addDays(1))
        (d.dayOfWeek() >= 6 ? weekends : weekdays).push_back(d);
    const int colours = kCategoryColours + 2;
    for (int i = 0; i < colours; ++i) {
        for (const QDate &d :
             {weekdays[size_t(i) % weekdays.size()], weekends[size_t(i) % weekends.size()]}) {
            pf::AppointmentSpec a;
            a.subject = "Chip " + std::to_string(i);
            a.start = pf::filetime(d.year(), d.month(), d.day(), 9, 0, 0);
            a.end = pf::filetime(d.year(), d.month(), d.day(), 10, 0, 0);
            pf::Message &m = pf::appointment(calendar, a);
            if (i < kCategoryColours)
                m.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                                pf::mvText(0, {"Colour " + std::to_string(i)})));
            else
                m.set(pf::named(pf::guids::PSETID_Appointment, 0x8214,
                                pf::i32(0, i == kCategoryColours ? 6 : 0)));
        }
    }
    const QString path = ApplicationHarness::freshPath(QStringLiteral("chips.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// The month view drawn at `ratio` device pixels per point.
QImage render(CalendarMonthView *month, int ratio)
{
    QImage image(month->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    month->render(&image);
    image.setDevicePixelRatio(1); // read by device pixel
    return image;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

struct EdgeCheck {
    int measured = 0;
    std::vector<std::string> failures;
};

// Walks `steps` device pixels from (x, y) by (dx, dy), from outside a bar inwards. The first pixel
// must be one of the cells' colours (else the place is not measured: a neighbour's text or line);
// the first pixel that differs from it must read at 3:1 or more on it.
void walkEdge(const QImage &image, int x, int y, int dx, int dy, int steps, const QList<QColor> &cells,
              const std::string &what, EdgeCheck &check)
{
    if (!image.rect().contains(x, y))
        return;
    const QRgb outside = image.pixel(x, y);
    const bool onCell =
        std::any_of(cells.begin(), cells.end(), [&](const QColor &c) { return near(outside, c.rgb(), 2); });
    if (!onCell)
        return;
    for (int i = 1; i <= steps; ++i) {
        const int px = x + dx * i, py = y + dy * i;
        if (!image.rect().contains(px, py))
            return;
        const QRgb inside = image.pixel(px, py);
        if (near(inside, outside, 2))
            continue;
        ++check.measured;
        const double contrast = helpers::contrastWithColor(QColor(inside), QColor(outside));
        if (contrast < 3.0)
            check.failures.push_back(what + ": " + QColor(inside).name().toStdString() + " on " +
                                     QColor(outside).name().toStdString() + " reads " +
                                     std::to_string(contrast) + ":1 at " + std::to_string(px) + "," +
                                     std::to_string(py));
        return;
    }
}

// Every straight edge of every bar segment in `image` (drawn at `ratio`).
EdgeCheck checkEdges(CalendarMonthView *month, const QImage &image, int ratio)
{
    EdgeCheck check;
    const QList<QColor> cells = month->cellBackgrounds();
    for (const CalendarMonthView::OccRect &o : month->occurrenceRects()) {
        const QRectF r(o.rect.left() * ratio, o.rect.top() * ratio, o.rect.width() * ratio,
                       o.rect.height() * ratio);
        const std::string bar = o.text.toStdString();
        const int steps = 4 * ratio;
        // Top and bottom, across the left half (clear of the rounded corners and of a day number).
        for (int x = int(r.left()) + 8 * ratio; x < int(r.center().x()); x += 3) {
            walkEdge(image, x, int(std::floor(r.top())) - 1, 0, 1, steps, cells, bar + " top", check);
            walkEdge(image, x, int(std::ceil(r.bottom())), 0, -1, steps, cells, bar + " bottom", check);
        }
        // Left and right, in the middle of the height.
        for (int y = int(r.center().y()) - ratio; y <= int(r.center().y()) + ratio; ++y) {
            walkEdge(image, int(std::floor(r.left())) - 1, y, 1, 0, steps, cells, bar + " left", check);
            walkEdge(image, int(std::ceil(r.right())), y, -1, 0, steps, cells, bar + " right", check);
        }
    }
    return check;
}

} // namespace

TEST(MonthChipEdges, EveryEdgeReadsOnItsCellInEveryAppearanceAndScale)
{
    const QString path = writeCalendar();
    ASSERT_FALSE(path.isEmpty());
    ApplicationHarness app;
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setTimezone_conversion(QStringLiteral("UTC"));
    prefs->setCalendarWeekStartsOn(0);
    ASSERT_TRUE(app.launch({path}));
    app.mainWindow()->resize(1500, 1100); // three bars in a cell
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    CalendarViewController *calendar = showCalendar(c, 2);
    ASSERT_NE(calendar, nullptr);
    CalendarMonthView *month = calendar->calendarMonthView();
    month->setDateForCalendar(QDate(2024, 3, 15));
    const int entries = 2 * (kCategoryColours + 2);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return month->dateForCalendar() == QDate(2024, 3, 1) && month->entries().size() == entries;
    }));
    // One appointment chosen in the item list: its bars drawn selected (with their border).
    const ItemListModel *model = c->itemListModel();
    int chosen = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->rowTexts(row).line1 == QStringLiteral("Chip 3"))
            chosen = row;
    ASSERT_GE(chosen, 0);
    c->selectItemRow(chosen);
    ASSERT_TRUE(waitFor([&] { return month->selectedEntry() != nullptr; }));
    ASSERT_EQ(month->dateForCalendar(), QDate(2024, 3, 1));

    for (const viewertest::Appearance &mode : viewertest::kAppearances) {
        SCOPED_TRACE(mode.tag);
        viewertest::applyAppearance(mode);
        ASSERT_TRUE(month->isVisible());
        ASSERT_EQ(month->occurrenceRects().size(), entries);
        for (int ratio : {1, 2}) {
            SCOPED_TRACE(ratio);
            const QImage image = render(month, ratio);
            if (const QString folder = qEnvironmentVariable("PSTSTRELL_SCREENSHOTS"); !folder.isEmpty()) {
                QDir().mkpath(folder);
                image.save(folder + QStringLiteral("/month-chips-%1-x%2.png").arg(mode.tag).arg(ratio));
            }
            const EdgeCheck check = checkEdges(month, image, ratio);
            // Most edges lie on a cell (those beside a day number or a grid line are passed over).
            EXPECT_GT(check.measured, entries * 10);
            EXPECT_TRUE(check.failures.empty()) << check.failures.size() << " of " << check.measured
                                                << " edge pixels, first: " << check.failures.front();
        }
    }
    prefs->setInterfaceMode(2);
    prefs->setContentMode(1);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}
