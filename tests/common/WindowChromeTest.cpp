// WindowChromeTest.cpp: the split view's toggle plan and animation, the aligning toolbar spacer,
// the folder-kind toggles, the font-size control, pinning a view to its parent and the borderless
// window.
#include "AnimatableSplitView.h"
#include "BorderlessWindowAndKeyable_NSWindow.h"
#include "FakeMainContent.h"
#include "FontChangeSegment.h"
#include "HelperClass.h"
#include "IconTabSelectorView.h"
#include "ViewPinning.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"
#include "ToolbarItemAlign.h"
#include "UserDefaults.h"
#include "WidgetTesting.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using qtsupport::near;
using qtsupport::pixel;

namespace
{

using Move = AnimatableSplitView::Move;
using Pane = AnimatableSplitView::Pane;

// togglePlan() moves nothing itself: it returns the dividers to move with their target positions
// and updates the remembered sizes in place. Divider n lies between panes n and n + 1.
TEST(AnimatableSplitViewTest, TogglePlan)
{
    // Each pane is its start and its width, out of 1000 in all, so the dividers of the open layout
    // stand at 200 and 500.
    const QList<Pane> open{{0, 200}, {200, 300}, {500, 500}};
    const QList<Pane> middleClosed{{0, 200}, {200, 0}, {200, 800}};
    const QList<Pane> firstClosed{{0, 0}, {0, 300}, {300, 700}};
    struct Case {
        const char *what;
        QList<Pane> panes;
        int pane;
        // True works with the divider at the pane's right edge and moves it left to close; false
        // works with the one at its left edge and moves it right. The first pane has no left
        // divider and the last no right one, so those toggles give no moves.
        bool rtl;
        // Width by pane index, written when a pane closes. Reopening adds it to the pane's start:
        // 200 + 300 puts divider 1 at 500. With no entry, or one below 10, 200 is used, giving
        // 400, and the map stays as it was.
        QMap<int, double> remembered;
        // Closing or reopening the first pane takes two moves, so that the middle one keeps its
        // 300: on reopening at 250, divider 1 goes to 250 + 300 = 550 and divider 0 to 250. The
        // order of the moves is compared too.
        QList<Move> moves;
        QMap<int, double> rememberedAfter;
    } cases[] = {
        {"close the middle pane to its leading edge", open, 1, true, {}, {{1, 200}}, {{1, 300}}},
        {"reopen it to its remembered size", middleClosed, 1, true, {{1, 300}}, {{1, 500}}, {{1, 300}}},
        {"reopen a pane never open: 200", middleClosed, 1, true, {}, {{1, 400}}, {}},
        {"a remembered size below 10 counts as none", middleClosed, 1, true, {{1, 4}}, {{1, 400}}, {{1, 4}}},
        {"close the first pane: the middle keeps its size",
         open,
         0,
         true,
         {},
         {{0, 0}, {1, 300}},
         {{0, 200}}},
        {"reopen the first pane", firstClosed, 0, true, {{0, 250}}, {{1, 550}, {0, 250}}, {{0, 250}}},
        {"close the last pane into the middle one", open, 2, false, {}, {{1, 1000}}, {{2, 500}}},
        {"reopen the middle pane from the left", middleClosed, 1, false, {{1, 150}}, {{0, 50}}, {{1, 150}}},
        {"first pane towards its trailing edge: nothing", open, 0, false, {}, {}, {}},
        {"last pane towards its leading edge: nothing", open, 2, true, {}, {}, {}},
        {"no such pane: nothing", open, 3, true, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because togglePlan() writes to the map it is given.
        QMap<int, double> remembered = c.remembered;
        EXPECT_EQ(AnimatableSplitView::togglePlan(c.panes, c.pane, c.rtl, remembered), c.moves);
        EXPECT_EQ(remembered, c.rememberedAfter);
    }
}

// Has no parent at first; addWidget() hands the widget to the split view, which then owns it.
QWidget *coloured(const QColor &color)
{
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette p;
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    return w;
}

TEST(AnimatableSplitViewTest, PanesTouch_ToggleAnimatesClosedAndOpenAgain)
{
    AnimatableSplitView split;
    split.addWidget(coloured(Qt::red));
    split.addWidget(coloured(Qt::green));
    split.addWidget(coloured(Qt::blue));
    split.resize(1000, 100);
    split.show();
    // The sizes add up to the width of 1000, so the splitter need not rescale them and the exact
    // positions below hold.
    split.setSizes({200, 300, 500});
    ASSERT_EQ(split.sizes(), (QList<int>{200, 300, 500}));
    EXPECT_EQ(split.dividerPosition(0), 200);
    EXPECT_EQ(split.dividerPosition(1), 500);
    // Three panes have two dividers, so index 2 has no position.
    EXPECT_FALSE(split.dividerPosition(2).has_value());
    EXPECT_TRUE(split.isCollapsible(0));
    EXPECT_FALSE(split.isCollapsible(2)) << "the last pane never collapses";

    const QImage shot = qtsupport::grab(&split, QStringLiteral("split-view"));
    EXPECT_TRUE(near(pixel(shot, {199, 50}), Qt::red)) << "no divider is drawn between the panes";
    EXPECT_TRUE(near(pixel(shot, {200, 50}), Qt::green));
    EXPECT_TRUE(near(pixel(shot, {201, 50}), Qt::green));
    EXPECT_TRUE(near(pixel(shot, {500, 50}), Qt::blue));

    // Attached after the sizes are set, so only the signals of the toggle are counted.
    QSignalSpy resized(&split, &AnimatableSplitView::panesResized);
    split.togglePane(1, true);
    EXPECT_TRUE(split.isAnimating());
    ASSERT_TRUE(qtsupport::waitFor([&] { return !split.isAnimating(); }));
    // The 300 freed by the middle pane go to the last one, 500 + 300 = 800, and the first keeps
    // its 200.
    EXPECT_EQ(split.sizes(), (QList<int>{200, 0, 800}));
    EXPECT_GT(resized.count(), 1) << "the move is animated in steps";
    EXPECT_EQ(split.uncollapsedSizes().value(1), 300);

    // The same call opens the pane again, using the 300 remembered when it closed.
    split.togglePane(1, true);
    ASSERT_TRUE(qtsupport::waitFor([&] { return !split.isAnimating(); }));
    EXPECT_EQ(split.sizes(), (QList<int>{200, 300, 500}));

    // Only the panes on either side of the divider change: the first loses 80, the middle gains 80
    // and the last stays at 500.
    split.setDividerPosition(0, 120);
    EXPECT_EQ(split.sizes(), (QList<int>{120, 380, 500}));
}

// The width is the right edge of the aligned view less the spacer's left edge less 8, and at least
// 1: 250 - 100 - 8 = 142, while 105 - 100 - 8 = -3 becomes 1. An empty rectangle, for no view,
// also gives 1.
TEST(ToolbarItemAlignTest, WidthReachesTheAlignedViewsRightEdgeLessEight)
{
    struct Case {
        const char *what;
        QRect aligned, own;
        int width;
    } cases[] = {
        {"pane ends 150 points right of the spacer", QRect(0, 0, 250, 400), QRect(100, 0, 1, 1), 142},
        {"5 points right: 5 - 8, raised to 1", QRect(0, 0, 105, 400), QRect(100, 0, 1, 1), 1},
        {"pane ends left of the spacer", QRect(0, 0, 80, 400), QRect(100, 0, 1, 1), 1},
        {"no view to align with", QRect(), QRect(100, 0, 1, 1), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToolbarItemAlign::alignedWidth(c.aligned, c.own), c.width);
    }

    QWidget window;
    window.resize(600, 300);
    auto *pane = new QWidget(&window);
    pane->setGeometry(0, 40, 250, 260);
    auto *spacer = new ToolbarItemAlign(QStringLiteral("align"), &window);
    spacer->move(100, 10);
    window.show();
    // True asks the spacer to follow later size changes of the pane; the resize below relies on it
    // and does not call updateWidth() again.
    spacer->setViewToAlignWith(pane, true);
    spacer->updateWidth();
    EXPECT_EQ(spacer->size(), QSize(142, 1));
    pane->resize(300, 260);
    // 300 - 100 - 8 = 192.
    EXPECT_EQ(spacer->width(), 192) << "follows the pane when asked to";
    EXPECT_EQ(spacer->label(), QString());
    EXPECT_EQ(spacer->itemIdentifier(), QStringLiteral("align"));
}

// Keeps each type it is told, in order and with repeats, so the test can see how often the
// delegate was called and not just the last value.
struct RecordingTabDelegate : IconTabSelectorViewDelegate {
    QList<int> told;
    void iconTabSelectorViewChangedTo(IconTabSelectorView *, int type) override { told.append(type); }
};

TEST(IconTabSelectorViewTest, OneToggleOn_TellsTheDelegate_DrawsCentredIcons)
{
    IconTabSelectorView view;
    view.resize(300, 26);
    RecordingTabDelegate delegate;
    view.setIconDelegate(&delegate);
    view.show();
    const QList<QToolButton *> buttons = view.buttons();
    // Stops the test here if the count is wrong, because the loop below indexes up to 6.
    ASSERT_EQ(buttons.size(), 7);
    EXPECT_TRUE(buttons[0]->isChecked());
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(buttons[k]->size(), QSize(20, 20));
        EXPECT_EQ(buttons[k]->toolTip(), IconTabSelectorView::tabItemTooltip(k));
        EXPECT_FALSE(view.images()[k].isNull())
            << "artwork " << IconTabSelectorView::imageNames()[k].toStdString();
        if (k > 0) {
            EXPECT_EQ(buttons[k]->x() - (buttons[k - 1]->x() + 20), 10) << "10 points apart";
        }
    }
    EXPECT_EQ(IconTabSelectorView::tabItemTooltip(1), QStringLiteral("Show only e-mail folders"));
    EXPECT_EQ(IconTabSelectorView::tabItemTooltip(7), QString());
    // Seven buttons of 20 with six gaps of 10 make 200, which leaves 50 on either side of the 300
    // wide view. The tolerance of 1 allows for an odd remainder.
    EXPECT_NEAR(buttons[0]->x(), view.width() - (buttons[6]->x() + 20), 1) << "the row is centred";

    QImage shot = qtsupport::grab(&view, QStringLiteral("icon-tabs"));
    EXPECT_TRUE(near(pixel(shot, {2, 2}), helpers::textBackgroundColor(view.palette()), 2));
    const QRect on = buttons[0]->geometry(), off = buttons[1]->geometry();
    const QColor accent = helpers::controlAccentColor(view.palette());
    EXPECT_GT(qtsupport::countNear(shot, accent, on, 40), 10)
        << "the toggle that is on is drawn in the accent";
    // The accent must be missing entirely from the toggle that is off, or the two states could not
    // be told apart.
    EXPECT_EQ(qtsupport::countNear(shot, accent, off, 40), 0);
    EXPECT_GT(qtsupport::countNear(shot, view.palette().color(QPalette::ButtonText), off, 60), 10);

    buttons[3]->click();
    EXPECT_EQ(view.selectedType(), 3);
    EXPECT_TRUE(buttons[3]->isChecked());
    EXPECT_FALSE(buttons[0]->isChecked());
    buttons[3]->click(); // pressing the toggle that is on keeps it on
    EXPECT_TRUE(buttons[3]->isChecked());
    // The type is kept as given although no toggle belongs to it, so selectedType() and the
    // checked button can differ.
    view.setSelectedType(9);
    EXPECT_EQ(view.selectedType(), 9);
    EXPECT_TRUE(buttons[0]->isChecked()) << "a type outside 1 to 6 turns on the first toggle";
    EXPECT_FALSE(buttons[3]->isChecked());
    // Pressing the toggle that is already on tells the delegate again, and so does
    // setSelectedType(), which gives 3, 3 and 9.
    EXPECT_EQ(delegate.told, (QList<int>{3, 3, 9}));

    view.setImages({});
    EXPECT_EQ(view.buttons().size(), 7) << "an empty list changes nothing";
}

using qtsupport::FakeMainContent;

// A window tells the font control which kind of item it shows through this interface; the control
// reads it from the window it was made with.
class NoteWindow : public QWidget, public FontChangeItemWindow
{
public:
    int fontChangeItemKind() const override { return FontChangeSegment::Note; }
};

// Gives each test its own empty settings file and a fake main content, whose fields decide what
// the control believes the main window is showing.
class FontChangeSegmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The settings live in the temporary folder, so the tests neither read nor change the
        // user's own.
        m_defaults = std::make_unique<platform::UserDefaults>(m_dir.filePath(QStringLiteral("d.plist")));
        m_prefs = std::make_unique<PSTPreferencesController>(*m_defaults);
        HelperClass::setMainContentControllerProvider([this] { return &m_main; });
    }
    // The provider is global and captures this fixture; left in place it would point to a
    // destroyed object once the test ends.
    void TearDown() override { HelperClass::setMainContentControllerProvider(nullptr); }

    // Members are destroyed in reverse order: the preferences, which are built on the defaults, go
    // first, then the defaults, and the folder holding their file last.
    QTemporaryDir m_dir;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<PSTPreferencesController> m_prefs;
    FakeMainContent m_main;
};

// Segment 0 makes the text smaller and segment 1 bigger. For messages the limit is 24 and one
// click changes the value by 2, so 24 becomes 22 and the bigger segment is enabled again.
TEST_F(FontChangeSegmentTest, MessageAtTheTopOfItsRange)
{
    FontChangeSegment control(nullptr, m_prefs.get());
    // The object name is what marks a control as the main window's; the calendar test below shows
    // that one without it leaves the calendar sizes alone.
    control.setObjectName(QStringLiteral("mainWindowFontSegment"));
    m_main.kind = FontChangeSegment::Message;
    m_prefs->setFontIncreaseForMessage(24);
    control.updateAsApropriate();
    EXPECT_TRUE(control.isEnabled());
    EXPECT_FALSE(control.isSegmentEnabled(1)) << "bigger is disabled at 24";
    EXPECT_TRUE(control.isSegmentEnabled(0));
    control.segment(0)->click();
    EXPECT_EQ(m_prefs->fontIncreaseForMessage(), 22) << "one step of 2";
    EXPECT_TRUE(control.isSegmentEnabled(1));
    // The new value has already reached the defaults under its key, with no separate save.
    EXPECT_EQ(m_defaults->doubleForKey(QStringLiteral("Font Increase For Message")), 22);
}

// For the kind Other the calendar view decides which setting changes: 3 is the month and 1 the
// day. The step is 1 here, so one click gives 1 for the month and -1 for the day.
TEST_F(FontChangeSegmentTest, CalendarViewsChangeOnlyFromTheMainWindow)
{
    m_main.kind = FontChangeSegment::Other;
    m_main.calendarView = 3;
    FontChangeSegment mainControl(nullptr, m_prefs.get());
    mainControl.setObjectName(QStringLiteral("mainWindowFontSegment"));
    EXPECT_EQ(mainControl.currentType(), FontChangeSegment::Other);
    mainControl.clickedSegment(1);
    EXPECT_EQ(m_prefs->fontIncreaseForCalMonth(), 1);
    m_main.calendarView = 1;
    mainControl.clickedSegment(0);
    EXPECT_EQ(m_prefs->fontIncreaseForCalDay(), -1);

    // Without the object name this control is not the main window's, so its click must leave both
    // values as they were.
    FontChangeSegment elsewhere(nullptr, m_prefs.get());
    elsewhere.clickedSegment(1);
    EXPECT_EQ(m_prefs->fontIncreaseForCalDay(), -1);
    EXPECT_EQ(m_prefs->fontIncreaseForCalMonth(), 1);

    // -2 is the lower limit for the day view, so only the smaller segment is disabled.
    m_prefs->setFontIncreaseForCalDay(-2);
    mainControl.updateAsApropriate();
    EXPECT_FALSE(mainControl.isSegmentEnabled(0));
    EXPECT_TRUE(mainControl.isSegmentEnabled(1));
}

TEST_F(FontChangeSegmentTest, ItemWindowsChangeTheirOwnKind_HiddenPanesDisable)
{
    NoteWindow window;
    // A child of the window, which deletes it. Its kind comes from that window, so the click
    // raises the note size and leaves the message size at 0.
    auto *control = new FontChangeSegment(&window, m_prefs.get());
    m_main.kind = FontChangeSegment::Message; // what the main window shows does not matter here
    EXPECT_EQ(control->currentType(), FontChangeSegment::Note);
    control->clickedSegment(1);
    EXPECT_EQ(m_prefs->fontIncreaseForNote(), 1);
    EXPECT_EQ(m_prefs->fontIncreaseForMessage(), 0);

    // Hidden panes disable even the control of a separate item window, unlike canChange further
    // down, which affects the main window's control alone.
    m_main.panesHidden = true;
    control->updateAsApropriate();
    EXPECT_FALSE(control->isEnabled());
    m_main.panesHidden = false;
    FontChangeSegment mainControl(nullptr, m_prefs.get());
    mainControl.setObjectName(QStringLiteral("mainWindowFontSegment"));
    m_main.canChange = false;
    mainControl.updateAsApropriate();
    EXPECT_FALSE(mainControl.isEnabled());
    control->updateAsApropriate();
    EXPECT_TRUE(control->isEnabled()) << "only the main window's control asks canChangeFontSize";
}

// Pinning sets the size at once and keeps following the parent, so the children have the new
// geometry right after each resize.
TEST(WindowHelpersTest, PinnedViewFollowsItsParent_BorderlessWindowTakesFocus)
{
    QWidget parent;
    parent.resize(100, 50);
    parent.show();
    auto *a = new QWidget(&parent);
    auto *b = new QWidget(&parent);
    widgethelpers::stretchToSuperview(a);
    widgethelpers::stretchToSuperview(b);
    // Pinning the same view twice must not add a second follower; the count of named child objects
    // below stays at 1.
    widgethelpers::stretchToSuperview(b);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 100, 50));
    parent.resize(200, 80);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 200, 80));
    EXPECT_EQ(b->geometry(), QRect(0, 0, 200, 80));
    EXPECT_EQ(b->findChildren<QObject *>(QStringLiteral("stretchToSuperview")).size(), 1);
    QWidget orphan;
    widgethelpers::stretchToSuperview(&orphan); // no parent: nothing

    BorderlessWindowAndKeyable_NSWindow window;
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.canBecomeKeyWindow());
    // Strong focus means that the window accepts the keyboard focus both by Tab and by a click.
    EXPECT_EQ(window.focusPolicy(), Qt::StrongFocus);
}

} // namespace
