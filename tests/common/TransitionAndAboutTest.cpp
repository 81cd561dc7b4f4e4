// TransitionAndAboutTest.cpp: the cross-fade (immediate, interrupted, cancelled, without pictures)
// and the About window (version line, texts, modal run).
#include "AboutForWebsiteViewController.h"
#include "Bundle.h"
#include "TransitionFader.h"
#include "WidgetTesting.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

using qtsupport::near;
using qtsupport::pixel;

namespace
{

// A plain child widget does not paint its own background, so without autoFillBackground the colour
// would not show in the grabs. The parent owns the result.
QWidget *coloured(QWidget *parent, const QColor &color)
{
    auto *w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette p;
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    return w;
}

// Changes the colour of a widget already on screen, which stands for new content arriving during a
// transition.
void paint(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
}

// A content area of 100 x 60 with the fader's container laid over it.
struct Stage {
    // Declared before the fader, so it is destroyed after it; the fader's view is a child of this
    // widget.
    QWidget host;
    QWidget *content;
    TransitionFader fader;
    explicit Stage(double seconds) : fader(QRect(0, 0, 100, 60), seconds)
    {
        host.resize(100, 60);
        content = coloured(&host, Qt::red);
        content->setGeometry(0, 0, 100, 60);
        // Made a child after the content, so it is stacked above it and can cover it.
        fader.view()->setParent(&host);
        fader.view()->setGeometry(0, 0, 100, 60);
        host.show();
    }
};

// Walks through the full order of calls: picture the old content, change it, picture the new
// content, then animate.
TEST(TransitionFaderTest, TheMainWindowsDurationSwitchesAtOnce)
{
    // The duration is so short that animate() has finished by the time it returns, which is why
    // the checks after it do not wait.
    Stage stage(5e-05);
    stage.fader.setFromView(stage.content);
    EXPECT_TRUE(stage.fader.view()->isVisible()) << "armed: the outgoing picture covers the content";
    paint(stage.content, Qt::blue); // the new item arrives behind the picture
    EXPECT_TRUE(near(pixel(qtsupport::grab(&stage.host, QStringLiteral("fader-armed")), {50, 30}), Qt::red));
    stage.fader.setToView(stage.content);
    ASSERT_NE(stage.fader.toView(), nullptr);
    // The incoming picture is taken when setToView() is called, so it must already show the blue
    // painted above.
    EXPECT_TRUE(near(stage.fader.toView()->pixmap().toImage().pixelColor(50, 30), Qt::blue));

    stage.fader.animate();
    EXPECT_FALSE(stage.fader.inProgress());
    EXPECT_FALSE(stage.fader.view()->isVisible()) << "finished: the container hides";
    EXPECT_EQ(stage.fader.fromOpacity(), 0);
    EXPECT_TRUE(near(pixel(qtsupport::grab(&stage.host, QStringLiteral("fader-done")), {50, 30}), Qt::blue));
}

// A second setFromView() in mid-fade must freeze the mixture on screen as the new outgoing
// picture. Picturing the widget passed in would make the display jump.
TEST(TransitionFaderTest, NewOutgoingPictureDuringAFadeKeepsWhatIsOnScreen)
{
    Stage stage(20.0); // long enough that a slow machine never sees it end
    stage.fader.setFromView(stage.content);
    paint(stage.content, Qt::blue);
    stage.fader.setToView(stage.content);
    stage.fader.animate();
    EXPECT_TRUE(stage.fader.inProgress());
    // Below 0.99 the blue picture contributes more than 1% of 255, at least 2 levels, so rounding
    // cannot bring the blue checked below down to 0.
    ASSERT_TRUE(qtsupport::waitFor([&] { return stage.fader.fromOpacity() < 0.99; }));

    // Green occurs in neither picture, so any green in the result would have to come from this
    // widget.
    QWidget *other = coloured(&stage.host, Qt::green);
    other->setGeometry(0, 0, 100, 60);
    other->lower();
    stage.fader.setFromView(other);
    EXPECT_FALSE(stage.fader.inProgress()) << "the fade stopped";
    EXPECT_TRUE(stage.fader.view()->isVisible());
    const QColor shown = stage.fader.fromView()->pixmap().toImage().pixelColor(50, 30);
    EXPECT_GT(shown.red(), 0) << "part of the red picture";
    EXPECT_GT(shown.blue(), 0) << "part of the blue one below it";
    EXPECT_LT(shown.green(), 10) << "the view passed in is not pictured";
    // The mixture is already in the picture, so it starts again fully opaque; keeping the old
    // opacity would apply the fade twice.
    EXPECT_EQ(stage.fader.fromOpacity(), 1);
    qtsupport::grab(&stage.host, QStringLiteral("fader-interrupted"));

    stage.fader.cancel();
    EXPECT_FALSE(stage.fader.view()->isVisible());
}

// With no pictures set, animate() neither starts a fade nor shows the container. A null view gives
// a label with a null pixmap, not a null label, so callers can use the result without a check.
TEST(TransitionFaderTest, WithoutPicturesNothingHappens)
{
    TransitionFader fader(QRect(), 0.3);
    fader.animate();
    EXPECT_FALSE(fader.inProgress());
    EXPECT_FALSE(fader.view()->isVisible());
    fader.setFromView(nullptr);
    ASSERT_NE(fader.fromView(), nullptr);
    EXPECT_TRUE(fader.fromView()->pixmap().isNull()) << "an empty picture for no view";
    // The returned label has no parent here, so the caller has to delete it.
    std::unique_ptr<QLabel> empty(TransitionFader::screenshotWithView(nullptr));
    EXPECT_TRUE(empty->pixmap().isNull());
}

// versionLine() needs nothing but its Info, so it is checked first with fixed values; the window
// is then compared with the values from the bundle.
TEST(AboutWindowTest, VersionLineAndTexts)
{
    using Info = AboutForWebsiteViewController::Info;
    EXPECT_EQ(AboutForWebsiteViewController::versionLine(Info{
                  QStringLiteral("PST Strell"), QStringLiteral("0.1.0"), QStringLiteral("412"), QString()}),
              QStringLiteral("Version 0.1.0 (412)"));
    EXPECT_EQ(AboutForWebsiteViewController::versionLine(
                  Info{QStringLiteral("PST Strell"), QStringLiteral("0.1.0"), QString(), QString()}),
              QStringLiteral("Version 0.1.0 ()"))
        << "no build: empty parentheses";

    AboutForWebsiteWindowController about;
    AboutForWebsiteViewController *content = about.contentViewController();
    EXPECT_EQ(content->applicationName()->text(), QStringLiteral("PST Strell"));
    EXPECT_EQ(content->versionDescription()->text(),
              AboutForWebsiteViewController::versionLine(AboutForWebsiteViewController::Info::fromBundle()));
    // Only the part up to the parenthesis is compared, so the test holds whatever the build number
    // is.
    EXPECT_TRUE(content->versionDescription()->text().startsWith(
        QStringLiteral("Version ") + platform::bundleVersion() + QStringLiteral(" (")));
    EXPECT_EQ(content->copyright()->text(), platform::bundleCopyright());
    EXPECT_FALSE(content->icon()->pixmap().isNull());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About PST Strell"));
    about.show();
    const QImage shot = qtsupport::grab(&about, QStringLiteral("about-window"));
    const QRect icon = content->icon()->geometry();
    EXPECT_NEAR(icon.center().x(), about.width() / 2, 2) << "the icon is centred";
    // Counts the pixels close to this blue inside the icon's rectangle, since a pixmap that is not
    // null could still go undrawn.
    EXPECT_GT(qtsupport::countNear(shot, QColor(0x1f, 0x5f, 0xae), icon, 40), 100) << "the icon is drawn";
    about.hide();

    // Queued before runModal(), which blocks: the timer fires once the modal run processes events,
    // and closing the window ends the run with 0.
    QTimer::singleShot(0, &about, [&about] { about.close(); });
    EXPECT_EQ(about.runModal(), 0);
}

} // namespace
