// ProgressViewsTest.cpp: the percentage pie (values, angles, what it draws, the spinning arc), the
// main status bar (drawing, hiding from a worker), the symbol view (key frames, drawing) and the
// wait window (layout).
#include "MainStatusBarView.h"
#include "PercentagePie.h"
#include "SymbolView.h"
#include "SystemLook.h"
#include "WaitWindow.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using qtsupport::near;
using qtsupport::pixel;

namespace
{

// Angles are in degrees, counted counter-clockwise from three o'clock. The pie starts at the top,
// 90, and fills clockwise, so its end is 90 - 360 * percentage: 0.25 gives 0 and 1.0 gives -270.
// Values outside 0 to 1 are pulled to the nearer bound, and NaN counts as 0.
TEST(PercentagePieTest, PercentageIsKeptWithinZeroAndOne_AndGivesTheEndAngle)
{
    struct Case {
        double given, stored, endAngle;
    } cases[] = {
        {0.0, 0.0, 90},
        {0.25, 0.25, 0},
        {0.5, 0.5, -90},
        {1.0, 1.0, -270},
        {1.5, 1.0, -270},
        {-0.2, 0.0, 90},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 90},
    };
    // One pie takes the cases in turn, so each value has to replace the one before: -0.2 after 1.5
    // must bring the end angle from -270 back to 90.
    PercentagePie pie;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        pie.setPercentage(c.given);
        EXPECT_EQ(pie.percentage(), c.stored);
        EXPECT_EQ(pie.endAngle(), c.endAngle);
    }
}

TEST(PercentagePieTest, HalfPieFillsTheRightHalf_FullPieBoth)
{
    QWidget host;
    // The host paints its own background, so a pixel the pie leaves uncovered shows the window
    // colour that the checks compare with.
    host.setAutoFillBackground(true);
    host.resize(48, 48);
    auto *pie = new PercentagePie(&host);
    pie->setGeometry(0, 0, 48, 48);
    const QColor fill = pie->fillColor();
    const QColor background = helpers::windowBackgroundColor(pie->palette());
    // If the two colours were close, the pixel checks below could not tell a filled place from an
    // empty one, so the test stops here.
    ASSERT_FALSE(near(fill, background));

    // The centre is at (24, 24). Half a pie runs from 90 down to -90, which covers the right side
    // only: the point 10 to the right is filled, the point 10 to the left is not.
    pie->setPercentage(0.5);
    QImage shot = qtsupport::grab(&host, QStringLiteral("pie-half"));
    EXPECT_TRUE(near(pixel(shot, {34, 24}), fill)) << "right of the centre";
    EXPECT_TRUE(near(pixel(shot, {24, 10}), fill)) << "above the centre, just right of the top";
    EXPECT_TRUE(near(pixel(shot, {14, 24}), background)) << "left of the centre";
    // The circle is inset by 1 on each side, as the geometry test below shows, so its rim crosses
    // the top at y = 1. The wider tolerance of 40 allows for a thin line blended with its
    // neighbours.
    EXPECT_TRUE(near(pixel(shot, {24, 1}), pie->borderColor(), 40)) << "the rim at the top";

    // A quarter ends at angle 0, three o'clock. The two points mirror each other across that edge,
    // so a wedge drawn the wrong way round or too far fails one of them.
    pie->setPercentage(0.25);
    shot = qtsupport::grab(&host, QStringLiteral("pie-quarter"));
    EXPECT_TRUE(near(pixel(shot, {32, 16}), fill)) << "upper right quarter";
    EXPECT_TRUE(near(pixel(shot, {32, 32}), background)) << "lower right quarter";

    pie->setPercentage(1.0);
    shot = qtsupport::grab(&host, QStringLiteral("pie-full"));
    EXPECT_TRUE(near(pixel(shot, {14, 24}), fill));
    EXPECT_TRUE(near(pixel(shot, {34, 24}), fill));
}

TEST(PercentagePieTest, SpinningArc_StartsOnlyWhenIndeterminate_OnceAndStops)
{
    QWidget host;
    host.resize(48, 48);
    auto *pie = new PercentagePie(&host);
    pie->setGeometry(0, 0, 48, 48);
    host.show();

    // Spinning takes two steps in this order: setIndeterminate(true), then startAnimating(). A
    // start before the pie is indeterminate is dropped and not remembered, as the check after
    // setIndeterminate shows.
    pie->startAnimating();
    EXPECT_FALSE(pie->isAnimating()) << "a determinate pie does not spin";

    pie->setIndeterminate(true);
    EXPECT_FALSE(pie->isAnimating()) << "turning indeterminate on starts nothing";
    QImage idle = qtsupport::grab(&host, QStringLiteral("pie-indeterminate-idle"));
    EXPECT_EQ(qtsupport::countNear(idle, pie->borderColor(), idle.rect()), 0) << "draws nothing while idle";

    pie->startAnimating();
    ASSERT_TRUE(pie->isAnimating());
    // Going clockwise lowers the angle, so the arc from 90 to 300 passes 0 and covers 90 + 60 =
    // 150 degrees. The difference of 210 between the two numbers is the gap that stays open.
    EXPECT_EQ(pie->animationAngleBegin(), 90);
    EXPECT_EQ(pie->animationAngleEnd(), 300);
    // The arc runs clockwise from the top to four o'clock: the rim at three o'clock is drawn, the
    // rim at nine o'clock is not.
    pie->stopAnimating();
    pie->startAnimating(); // fresh angles, no step taken yet
    QImage arc = qtsupport::grab(&host, QStringLiteral("pie-arc"));
    // In a 48-point square the rim lies near x = 47 on the right and x = 1 on the left, so these
    // two points sit on it at three and nine o'clock.
    EXPECT_TRUE(near(pixel(arc, {46, 24}), pie->borderColor(), 40));
    EXPECT_FALSE(near(pixel(arc, {2, 24}), pie->borderColor(), 40));

    // The begin angle falls as the arc turns clockwise, 90, 70, 50, so the condition is met after
    // the second step.
    ASSERT_TRUE(qtsupport::waitFor([&] { return pie->animationAngleBegin() <= 50; }))
        << "two steps of 20 degrees";
    const double turned = pie->animationAngleBegin();
    // A restart would put the begin angle back to 90, above the value just read. Both ends move by
    // the same step, so their difference stays at 300 - 90 = 210.
    pie->startAnimating(); // already running: no second loop, no reset
    EXPECT_LE(pie->animationAngleBegin(), turned);
    EXPECT_EQ(pie->animationAngleEnd() - pie->animationAngleBegin(), 210);

    pie->setIndeterminate(false);
    EXPECT_FALSE(pie->isAnimating());
    const double stopped = pie->animationAngleBegin();
    // Events are processed once more so that a step still waiting in the queue would show up as a
    // changed angle.
    QApplication::processEvents();
    EXPECT_EQ(pie->animationAngleBegin(), stopped);
}

TEST(PercentagePieTest, ClockwiseArcAndWedgeGeometry)
{
    // Insetting 42 x 22 by 1 on each side leaves 40 x 20. The square takes the shorter side, 20,
    // and is centred across the width: (42 - 20) / 2 = 11.
    const QRectF circle = PercentagePie::circleRect(QRectF(0, 0, 42, 22));
    EXPECT_EQ(circle, QRectF(11, 1, 20, 20)) << "the centred square of the inset height";
    // An arc from 90 clockwise to 300 degrees spans 150 degrees: from the top to the lower right.
    const QPainterPath arc = PercentagePie::clockwiseArc(QRectF(0, 0, 100, 100), 90, 300);
    EXPECT_NEAR(arc.pointAtPercent(0).x(), 50, 0.5);
    EXPECT_NEAR(arc.pointAtPercent(0).y(), 0, 0.5);
    // The end at 300 degrees lies 60 degrees below three o'clock. With y growing downwards that is
    // x = 50 + 25 = 75 and y = 50 + 43.3 = 93.3.
    EXPECT_NEAR(arc.pointAtPercent(1).x(), 50 + 50 * std::cos(M_PI / 3), 0.5);
    EXPECT_NEAR(arc.pointAtPercent(1).y(), 50 + 50 * std::sin(M_PI / 3), 0.5);
    EXPECT_TRUE(arc.boundingRect().right() > 99) << "passes three o'clock";
    EXPECT_TRUE(arc.boundingRect().left() > 49) << "never reaches the left half";
    // 90 and -270 are the same direction, a full turn apart. The wedge must become the whole disc
    // and not collapse to nothing, so a point on each side is tested.
    const QPainterPath full = PercentagePie::wedgePath(QRectF(0, 0, 100, 100), 90, -270);
    EXPECT_TRUE(full.contains(QPointF(10, 50)) && full.contains(QPointF(90, 50)));
}

TEST(MainStatusBarViewTest, DrawsLineAndText_HidesFromAWorker)
{
    MainStatusBarView bar;
    bar.resize(400, bar.sizeHint().height());
    EXPECT_EQ(bar.sizeHint().height(), 26);
    bar.setText(QStringLiteral("<b>Indexing</b> mail.pst"));
    bar.setPercent(0.5);
    bar.show();
    QImage shot = qtsupport::grab(&bar, QStringLiteral("status-bar"));
    EXPECT_TRUE(near(pixel(shot, {200, 0}), helpers::systemGrayColor(), 2)) << "the line along the top";
    EXPECT_TRUE(near(pixel(shot, {395, 13}), helpers::windowBackgroundColor(bar.palette()), 2));
    EXPECT_EQ(bar.textField()->textFormat(), Qt::PlainText);
    EXPECT_GT(qtsupport::countNear(shot, bar.pie()->fillColor(), QRectF(0, 0, 40, 26)), 10) << "the pie";

    // On the bar, turning indeterminate on also starts the arc, whereas a bare pie needs its own
    // startAnimating() call.
    bar.setIndeterminate(true);
    EXPECT_TRUE(bar.pie()->isAnimating());

    // The results start out with the wrong answers, so the checks pass only if the worker really
    // stored what it saw.
    std::atomic<bool> done{false}, hiddenOnReturn{false}, spinningOnReturn{true};
    // The worker reads the widgets directly after setHiddenMode() returns, so the change must be
    // complete by then and not merely queued. done is set last, when both results are in.
    std::thread worker([&] {
        bar.setHiddenMode(true);
        hiddenOnReturn = bar.textField()->isHidden() && bar.pie()->isHidden();
        spinningOnReturn = bar.pie()->isAnimating();
        done = true;
    });
    // The wait comes before join(): joining first would block this thread, which owns the widgets
    // and may be needed to carry out the worker's call.
    EXPECT_TRUE(qtsupport::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(hiddenOnReturn);
    EXPECT_FALSE(spinningOnReturn);
    EXPECT_TRUE(bar.hiddenMode());
    bar.setHiddenMode(false);
    EXPECT_FALSE(bar.hiddenMode());
    EXPECT_FALSE(bar.pie()->isHidden());
}

// Each pair is a time as a share of the whole duration, and an opacity. Fading takes 0.2 at either
// end, so the share is 0.2 / duration: 0.4 for 0.5 and 0.1 for 2.0. It is capped at 0.5, so that
// the two fades cannot overlap.
TEST(SymbolViewTest, BlinkKeyFrames)
{
    using Frames = QList<std::pair<double, double>>;
    EXPECT_EQ(SymbolView::blinkKeyFrames(0.5), (Frames{{0, 0}, {0.4, 1}, {0.6, 1}, {1, 0}}));
    EXPECT_EQ(SymbolView::blinkKeyFrames(2.0), (Frames{{0, 0}, {0.1, 1}, {0.9, 1}, {1, 0}}));
    EXPECT_EQ(SymbolView::blinkKeyFrames(0.2), (Frames{{0, 0}, {0.5, 1}, {0.5, 1}, {1, 0}}))
        << "too short to hold: the frames meet half-way";
}

TEST(SymbolViewTest, StartsInvisible_DrawsSquareAndSymbol)
{
    // Type 4 has no symbol of its own, yet the view still fades in and draws the grey square.
    struct Case {
        int type;
        bool symbol;
    } cases[] = {{SymbolView::WrapBack, true}, {SymbolView::Wrap, true}, {4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        QWidget host;
        host.resize(100, 100);
        host.setAutoFillBackground(true);
        // A black host makes the cut-off corner stand out from the grey square, and the square
        // from the white arrow.
        host.setPalette(QPalette(Qt::black));
        auto *view = new SymbolView(c.type, &host);
        view->setGeometry(0, 0, 100, 100);
        host.show();
        EXPECT_EQ(view->opacity(), 0);
        EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
        view->fadeIn();
        ASSERT_TRUE(qtsupport::waitFor([&] { return view->opacity() == 1; }));
        const QImage shot = qtsupport::grab(&host, QStringLiteral("symbol-type-%1").arg(c.type));
        EXPECT_TRUE(near(pixel(shot, {1, 1}), Qt::black)) << "outside the rounded corner";
        // The symbol's area is inset by 10, so in a 100-point view it ends at y = 90. A point at y
        // = 92 is therefore plain square, whatever the symbol.
        const QColor centre = pixel(shot, {50, 92});
        EXPECT_GT(centre.red(), 40) << "the grey square below the symbol";
        EXPECT_TRUE(near(centre, QColor(centre.red(), centre.red(), centre.red()), 3)) << "grey";
        const int white =
            qtsupport::countNear(shot, Qt::white, SymbolView::symbolRect(QRectF(0, 0, 100, 100)));
        if (c.symbol)
            EXPECT_GT(white, 300) << "the white arrow";
        else
            EXPECT_EQ(white, 0);
        view->fadeOut();
        EXPECT_TRUE(qtsupport::waitFor([&] { return view->opacity() == 0; }));
    }
    EXPECT_EQ(SymbolView::symbolRect(QRectF(0, 0, 100, 50)), QRectF(10, 10, 80, 30));
}

TEST(SymbolViewTest, ProgressTypeSpinsOverTheWholeView)
{
    QWidget host;
    host.resize(80, 80);
    auto *view = new SymbolView(SymbolView::Progress, &host);
    view->setGeometry(0, 0, 80, 80);
    host.show();
    ASSERT_NE(view->progressIndicator(), nullptr);
    view->progressStart();
    EXPECT_TRUE(view->progressIndicator()->isAnimating());
    EXPECT_EQ(view->progressIndicator()->geometry(), QRect(0, 0, 80, 80));
    // progressStart() shows the view at full opacity at once, without the fade that fadeIn() runs,
    // so there is nothing to wait for.
    EXPECT_EQ(view->opacity(), 1);
    EXPECT_TRUE(view->isVisible());
    qtsupport::grab(&host, QStringLiteral("symbol-progress"));
    view->progressStop();
    EXPECT_FALSE(view->progressIndicator()->isAnimating());
    EXPECT_FALSE(view->isVisible());
}

TEST(WaitWindowTest, LaysOutTextAboveACentredSpinner)
{
    WaitWindow window(QStringLiteral("Preparing <i>page</i>…"));
    window.show();
    const QImage shot = qtsupport::grab(&window, QStringLiteral("wait-window"));
    const QRect text = window.textField()->geometry();
    const QRect spin = window.spinner()->geometry();
    EXPECT_EQ(text.left(), 30);
    // QRect::right() and bottom() are the last pixel inside the rectangle, so the gap after it
    // needs the extra - 1: a width of 260 with right() at 229 leaves 30.
    EXPECT_EQ(window.width() - text.right() - 1, 30);
    EXPECT_EQ(text.top(), 20);
    EXPECT_EQ(spin.top() - text.bottom() - 1, 20);
    EXPECT_EQ(window.height() - spin.bottom() - 1, 30);
    // Centres are whole numbers, so an odd and an even width can differ by one although both are
    // centred.
    EXPECT_NEAR(spin.center().x(), text.center().x(), 1);
    EXPECT_TRUE(window.spinner()->isAnimating());
    EXPECT_TRUE(window.textField()->font().bold());
    EXPECT_EQ(window.textField()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    // x = 5 lies inside the 30-point side margin, where neither the text nor the spinner can cover
    // the background.
    EXPECT_TRUE(
        near(pixel(shot, {5.0, window.height() / 2.0}), helpers::windowBackgroundColor(window.palette()), 2));
}

} // namespace
