// PreferencesWindowTest.cpp: the preferences window (its first pane, remembering the pane,
// switching panes) and every control of its three panes, each checked by the value that arrives
// in the settings file; the appearance modes switching the palette.
#include "Alerts.h"
#include "DesktopAppearance.h"
#include "HelperClass.h"
#include "NotificationCenter.h"
#include "PSTPreferencesAdvanced.h"
#include "PSTPreferencesController.h"
#include "PSTPreferencesGeneral.h"
#include "PSTPreferencesOther.h"
#include "SystemLook.h"
#include "UserDefaults.h"
#include "WidgetHooks.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolBar>

#include <gtest/gtest.h>

namespace
{

using Appearance = platform::DesktopAppearance;

// Drives the preferences controller and its three panes as a user would and checks what reaches
// the settings file, the controller and the application palette. Each test gets a new fixture with
// its own temporary settings file, and open() stands for a program start: it flushes the old
// store, then builds store, controller and panes anew. A test that needs stored values writes them
// to m_defaults and calls open() again, so that newly built panes pick them up. Input goes in
// through clicks, choose() or typed text, and onDisk() reads the result back from the file.
// Palette, desktop scheme and default time zone belong to the whole process, so TearDown() resets
// them for the next test.
class PreferencesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installWidgetHooks(); // as main() does: the interface mode reaches the palette
        // The settings file lies in a temporary directory, so the tests start without stored
        // values and leave the settings of whoever runs them alone.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("defaults.plist"));
        // Pinned before open(), so that the desktop of the machine running the tests has no say in
        // whether the palette starts light or dark.
        Appearance::instance().setColorSchemeForTesting(Appearance::ColorScheme::NoPreference);
        open();
    }
    void TearDown() override
    {
        // Panes go first because they were given a pointer to the controller, and the controller
        // goes before the store it was built on.
        m_general.reset();
        m_advanced.reset();
        m_other.reset();
        m_prefs.reset();
        m_defaults.reset();
        Appearance::instance().setColorSchemeForTesting(Appearance::ColorScheme::NoPreference);
        // Comes after the scheme is reset, since a scheme change can itself switch the palette;
        // the next test then starts from the style's own colours.
        QApplication::setPalette(QApplication::style()->standardPalette());
        DefaultTimeZone::set(nullptr);
    }
    // A controller and three panes over the test's settings file, as at a start of the program.
    void open()
    {
        // Same order as in TearDown(): users before what they use. Everything obtained from a pane
        // or the controller before this call dangles afterwards, so tests take their references
        // after open().
        m_general.reset();
        m_advanced.reset();
        m_other.reset();
        m_prefs.reset();
        if (m_defaults)
            m_defaults->synchronize(); // what the test wrote before this start
        // Built only after the old store was synchronized, because the new one has nothing but the
        // file at m_path to learn the earlier values from.
        m_defaults = std::make_unique<platform::UserDefaults>(m_path);
        m_prefs = std::make_unique<PSTPreferencesController>(*m_defaults);
        m_general = std::make_unique<PSTPreferencesGeneral>(m_prefs.get());
        m_advanced = std::make_unique<PSTPreferencesAdvanced>(&m_files, m_prefs.get());
        m_other = std::make_unique<PSTPreferencesOther>(m_prefs.get());
    }
    // The order counts: it gives the toolbar buttons their positions, and the first entry is the
    // pane shown when no known pane is remembered. The pointers are not owned by the list and go
    // stale at the next open(), so the list is built again for each call.
    QList<PSTPreferencesModule *> panes() { return {m_general.get(), m_advanced.get(), m_other.get()}; }
    // What the settings file holds now, read by a store of its own.
    QVariant onDisk(const QString &key)
    {
        // A separate store sees only what was really written to the file, so a value still held in
        // the memory of m_defaults makes the check fail.
        platform::UserDefaults fresh(m_path);
        return fresh.objectForKey(key);
    }
    // The user chooses item `index` of a pop-up.
    static void choose(QComboBox *popUp, int index)
    {
        // Setting the index from code does not emit activated(), which Qt keeps for a user's
        // choice, so the signal is emitted by hand. Events are then processed so that work queued
        // by the choice is done before the caller checks. The pop-up may be refilled by that, so
        // an index found earlier may no longer fit.
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
        QApplication::processEvents();
    }
    // Looks at the palette of the application, not of one widget, since that is what the interface
    // mode changes.
    static bool isDark() { return helpers::isDarkPalette(QApplication::palette()); }

    QTemporaryDir m_dir;
    QString m_path;
    // The advanced pane gets the address of this model, so it is declared ahead of the panes and
    // outlives them.
    QStandardItemModel m_files{2, 3};
    // Records alerts for as long as the fixture lives, so a test can count them and read their
    // texts.
    platform::ScopedRecordingAlerts m_alerts;
    // Store, controller, panes: members are destroyed in reverse, so this order of declaration
    // also takes the panes down before what they depend on.
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<PSTPreferencesController> m_prefs;
    std::unique_ptr<PSTPreferencesGeneral> m_general;
    std::unique_ptr<PSTPreferencesAdvanced> m_advanced;
    std::unique_ptr<PSTPreferencesOther> m_other;
};

TEST_F(PreferencesWindowTest, FirstOpeningShowsGeneral_ThePaneShownLastIsRemembered)
{
    m_prefs->setModules(panes());
    QMainWindow *window = m_prefs->window();
    EXPECT_EQ(m_prefs->currentModule(), m_general.get());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("General"));
    // Showing the first pane already stores its identifier, without any click by the user.
    EXPECT_EQ(onDisk(QStringLiteral("PSTK Last Preferences Pane")).toString(), QStringLiteral("general"));
    auto *toolbar = window->findChild<QToolBar *>(QStringLiteral("PreferencesToolbar"));
    ASSERT_NE(toolbar, nullptr);
    // Stops the test here if the count is wrong, because the lines below index the actions
    // directly.
    ASSERT_EQ(toolbar->actions().size(), 3);
    EXPECT_TRUE(toolbar->actions()[0]->isChecked());
    EXPECT_EQ(toolbar->actions()[2]->text(), QStringLiteral("Other"));
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    m_prefs->showWindow();
    qtsupport::waitFor([&] { return window->isVisible(); });
    qtsupport::grab(window, QStringLiteral("preferences-general"));
    const QRect before = window->geometry();
    toolbar->actions()[2]->trigger(); // from the tall General pane to the short Other pane
    EXPECT_EQ(m_prefs->currentModule(), m_other.get());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Other"));
    EXPECT_TRUE(toolbar->actions()[2]->isChecked());
    EXPECT_FALSE(toolbar->actions()[0]->isChecked());
    // The expected size is computed from the pane's view and the toolbar's size hint with the
    // controller's own function, so the test holds no pixel numbers that depend on fonts or style.
    const QSize target =
        PSTPreferencesController::windowSizeForPane(m_other->view()->size(), toolbar->sizeHint());
    // Makes sure the switch really has to shrink the window; with equal heights the checks on the
    // height change and on the fixed top edge would prove little.
    ASSERT_LT(target.height(), before.height());
    // The window reaches its new height over time, so the size is polled instead of compared at
    // once. The position and visibility checks come after that.
    ASSERT_TRUE(qtsupport::waitFor([&] { return window->size() == target; })) << "the height change ends";
    EXPECT_EQ(window->geometry().top(), before.top()) << "the top edge stays";
    EXPECT_TRUE(m_other->view()->isVisible());
    EXPECT_FALSE(m_general->view()->isVisible());
    qtsupport::grab(window, QStringLiteral("preferences-other"));
    toolbar->actions()[1]->trigger();
    qtsupport::grab(window, QStringLiteral("preferences-advanced"));
    EXPECT_EQ(onDisk(QStringLiteral("PSTK Last Preferences Pane")).toString(), QStringLiteral("advanced"));

    m_prefs->setModules(panes()); // the same panes again: nothing happens
    EXPECT_EQ(m_prefs->currentModule(), m_advanced.get());

    // open() flushes the store, so the new controller finds "advanced" in the file. That pane is
    // neither the first nor the last of the list, so getting it back shows that the stored
    // identifier was used.
    open(); // the next start
    m_prefs->setModules(panes());
    EXPECT_EQ(m_prefs->currentModule(), m_advanced.get());
    m_defaults->setString(QStringLiteral("PSTK Last Preferences Pane"), QStringLiteral("nonsense"));
    open();
    // open() has replaced m_defaults, so this write goes to the store the new controller works on,
    // before setModules() chooses the pane.
    m_defaults->setString(QStringLiteral("PSTK Last Preferences Pane"), QStringLiteral("nonsense"));
    m_prefs->setModules(panes());
    EXPECT_EQ(m_prefs->currentModule(), m_general.get()) << "an unknown pane gives the first";
    EXPECT_EQ(m_prefs->moduleForIdentifier(QStringLiteral("other")), m_other.get());
    EXPECT_EQ(m_prefs->moduleForIdentifier(QStringLiteral("x")), nullptr);
}

TEST_F(PreferencesWindowTest, GeneralPaneShowsAndWritesItsSettings)
{
    // SetUp() built its panes on an empty file. These values are therefore written first and the
    // panes built again by open(), which shows that a pane takes its state from the settings at a
    // start.
    m_defaults->setInteger(QStringLiteral("PSTK General Header Font Size"), 10);
    m_defaults->setInteger(QStringLiteral("PSTK General Action For Attachment"), 2);
    m_defaults->setBool(QStringLiteral("PSTK General Show Address On Attachment"), true);
    m_defaults->setData(QStringLiteral("PSTK General Attachments Bookmark"),
                        HelperClass::bookmarkReadWriteFromURL(QUrl::fromLocalFile(m_dir.path())));
    open();
    PSTPreferencesGeneral &g = *m_general;
    EXPECT_EQ(g.headerFontSize()->currentIndex(), 0);
    // The button group's ids are the stored numbers themselves: 2 in the file checks button 2, and
    // clicking button 3 below stores 3.
    EXPECT_TRUE(g.attachmentAction()->button(2)->isChecked());
    EXPECT_TRUE(g.showAddressInHeader()->isChecked());
    EXPECT_FALSE(g.loadRemoteContent()->isChecked());
    // The field shows the folder resolved from the bookmark. Comparing with the canonical path
    // keeps the test right where the temporary directory is reached through a symbolic link.
    EXPECT_EQ(g.attachmentsFolderField()->text(), QDir(m_dir.path()).canonicalPath());
    EXPECT_TRUE(g.attachmentsFolderField()->isReadOnly());

    g.loadRemoteContent()->click();
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Load Remote Content")), QVariant(true));
    g.showAddressInHeader()->click();
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Show Address On Attachment")), QVariant(false));
    // The file holds the font size, not the item's index: item 0 stood for 10 above, and item 2
    // stores 30.
    choose(g.headerFontSize(), 2);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Header Font Size")).toLongLong(), 30);
    g.attachmentAction()->button(3)->click();
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Action For Attachment")).toLongLong(), 3);

    int posted = 0;
    // The center is shared by the whole process and the lambda refers to the local counter, so the
    // observer is registered under this fixture and removed again before the counter goes out of
    // scope.
    platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("com.veltrane.contentModeChanged"), nullptr, [&](const auto &) { ++posted; }, this);
    // Modes are stored as index plus one, so item 1 is written as 2, which the controller reports
    // as dark content.
    choose(g.contentMode(), 1);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Content Mode")).toLongLong(), 2);
    EXPECT_EQ(PSTPreferencesController::contentAppearance(),
              PSTPreferencesController::ContentAppearance::Dark);
    EXPECT_EQ(posted, 1);
    platform::NotificationCenter::defaultCenter().removeObserversOf(this);

    // The menu switches the modes behind the pane's back; the pop-ups follow.
    m_prefs->setInterfaceMode(3);
    m_prefs->setContentMode(1);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("com.veltrane.interfaaceModeSwitched"));
    // Only the interface pop-up is waited for; the next line relies on the content pop-up having
    // been updated by then too.
    EXPECT_TRUE(qtsupport::waitFor([&] { return g.interfaceMode()->currentIndex() == 2; }));
    EXPECT_EQ(g.contentMode()->currentIndex(), 0);

    // Stands in for the delegate that would ask for a folder, and only counts the requests.
    struct Recorder : AttachmentFolderTextFieldDelegate {
        int asked = 0;
        void changeAttachmentsDirectory(AttachmentFolderTextField *) override { ++asked; }
    } recorder;
    g.attachmentsFolderField()->setCustomDelegate(&recorder);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers the press before it returns, so the count can be checked without
    // waiting.
    QApplication::sendEvent(g.attachmentsFolderField(), &press);
    EXPECT_EQ(recorder.asked, 1) << "a click chooses a folder instead of editing";
}

TEST_F(PreferencesWindowTest, InterfaceModeSwitchesThePalette)
{
    PSTPreferencesGeneral &g = *m_general;
    QWidget *view = g.view();
    view->resize(520, 420);
    view->show();
    // The switch to dark below proves something only if the palette starts light.
    ASSERT_FALSE(isDark());
    // The stored mode is again the index plus one: item 0 is 1 (follow the desktop), item 1 is 2
    // (light), item 2 is 3 (dark).
    choose(g.interfaceMode(), 2);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Interface Mode")).toLongLong(), 3);
    EXPECT_TRUE(isDark());
    QImage shot = qtsupport::grab(view, QStringLiteral("preferences-general-dark"));
    // Reads a pixel near the corner of the drawn pane, because a changed palette alone does not
    // show that the widget was painted with it. Lightness runs from 0 to 255; the limits 100 here
    // and 180 for light leave a wide gap, so exact theme colours do not matter.
    EXPECT_LT(qtsupport::pixel(shot, {2, 2}).lightness(), 100) << "the pane is drawn dark";
    choose(g.interfaceMode(), 1);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Interface Mode")).toLongLong(), 2);
    EXPECT_FALSE(isDark());
    shot = qtsupport::grab(view, QStringLiteral("preferences-general-light"));
    EXPECT_GT(qtsupport::pixel(shot, {2, 2}).lightness(), 180);

    // Following the desktop: light without a preference, dark when it prefers dark, at once.
    choose(g.interfaceMode(), 0);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Interface Mode")).toLongLong(), 1);
    EXPECT_FALSE(isDark());
    // No pop-up is touched here: in the following mode the change of the desktop's scheme must
    // reach the palette by itself, before the next line runs.
    Appearance::instance().setColorSchemeForTesting(Appearance::ColorScheme::PreferDark);
    EXPECT_TRUE(isDark());
    Appearance::instance().setColorSchemeForTesting(Appearance::ColorScheme::PreferLight);
    EXPECT_FALSE(isDark());
    choose(g.interfaceMode(), 1);
    // The scheme was left at light, so this is a real change and not a repeat that could pass
    // unnoticed.
    Appearance::instance().setColorSchemeForTesting(Appearance::ColorScheme::PreferDark);
    EXPECT_FALSE(isDark()) << "a chosen light mode ignores the desktop";
}

TEST_F(PreferencesWindowTest, AdvancedPaneWritesItsKeysAndAsksForARestart)
{
    // The keys say "disable" while the checkboxes say "enable", so the pane shows the opposite:
    // true here leaves the map box unchecked, and the index key, which is not set, leaves its box
    // checked.
    m_defaults->setBool(QStringLiteral("PSTK Advanced Disable Address Maps"), true);
    open();
    PSTPreferencesAdvanced &a = *m_advanced;
    EXPECT_TRUE(a.enableIdxCheckbox()->isChecked());
    EXPECT_FALSE(a.enableMapCheckbox()->isChecked());
    EXPECT_EQ(a.tv()->model(), &m_files);

    // Unchecking writes true to the file and raises one alert. The controller still answers with
    // the value it had at the start, so file and running program differ until a restart.
    a.enableIdxCheckbox()->click();
    EXPECT_EQ(onDisk(QStringLiteral("PSTK Advanced Disable Search Indexes")), QVariant(true));
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts()[0].informativeText,
              QStringLiteral("For these changes to take effect, PST Strell needs to be restarted."));
    EXPECT_FALSE(m_prefs->disable_search_index()) << "the running program keeps indexing";
    // The opposite direction: checking the box writes false, a second alert follows, and the
    // controller keeps its true from the start.
    a.enableMapCheckbox()->click();
    EXPECT_EQ(onDisk(QStringLiteral("PSTK Advanced Disable Address Maps")), QVariant(false));
    EXPECT_EQ(m_alerts.alerts().size(), 2);
    EXPECT_TRUE(m_prefs->disable_address_map());
}

TEST_F(PreferencesWindowTest, FormatAndMailPopUps)
{
    // Order 5 belongs to item 3 of the format pop-up. 7 matches no mail program on offer, so the
    // pane must fall back to item 0 instead of showing an empty selection.
    m_defaults->setInteger(QStringLiteral("PSTK General Body Format"), 5);
    m_defaults->setInteger(QStringLiteral("PSTK General Mail Program"), 7);
    open();
    PSTPreferencesOther &o = *m_other;
    EXPECT_EQ(o.fmtPopUp()->count(), 7);
    EXPECT_EQ(o.fmtPopUp()->currentIndex(), 3) << "order 5: RTF, HTML, plain";
    EXPECT_EQ(o.fmtPopUp()->currentText(), QStringLiteral("RTF, HTML, Plain Text"));
    EXPECT_EQ(o.mailPopUp()->currentIndex(), 0) << "an unknown program shows the default";
    EXPECT_EQ(o.mailPopUp()->itemText(0), QStringLiteral("Default Mail Program"));
    EXPECT_EQ(o.mailPopUp()->itemText(1), QStringLiteral("Thunderbird"));
    EXPECT_EQ(o.mailPopUp()->itemText(2), QStringLiteral("Evolution"));

    choose(o.fmtPopUp(), 2);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Body Format")).toLongLong(), 6);
    // The stored program number is not the position in the list: item 1 is written as 3 and item 2
    // as 2. Reordering the items must not change these numbers.
    choose(o.mailPopUp(), 1);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Mail Program")).toLongLong(), 3);
    choose(o.mailPopUp(), 2);
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Mail Program")).toLongLong(), 2);

    // Order 1 is item 0; the others run backwards, item = 8 - order, so 7 gives 1 and 2 gives 6.
    // Orders outside 1 to 7, here 0 and 8, give item 0.
    struct Case {
        qint64 order;
        int item;
    } cases[] = {{1, 0}, {7, 1}, {6, 2}, {5, 3}, {4, 4}, {3, 5}, {2, 6}, {0, 0}, {8, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(PSTPreferencesOther::formatItemForOrder(c.order), c.item);
        // The way back is checked only for valid orders: 0 and 8 also end at item 0, which stands
        // for order 1, so they cannot make the round trip.
        if (c.order >= 1 && c.order <= 7) {
            EXPECT_EQ(PSTPreferencesOther::orderForFormatItem(c.item), c.order);
        }
    }
    // An item that does not exist gives order 1, the same order as item 0.
    EXPECT_EQ(PSTPreferencesOther::orderForFormatItem(9), 1);
}

TEST_F(PreferencesWindowTest, TimeZoneMenuAndSelection)
{
    using Z = PSTPreferencesOther::ZoneItem;
    // The menu is built purely from its arguments (system zone, recent zones, all zones), so
    // made-up zone names serve and the result does not depend on the machine. Without recent zones
    // there is no recent section at all.
    const QList<Z> plain = PSTPreferencesOther::timezoneMenu(QStringLiteral("Europe/Berlin"), {},
                                                             {QStringLiteral("A/B"), QStringLiteral("C/D")});
    EXPECT_EQ(plain, (QList<Z>{{Z::SystemDefault, QStringLiteral("System's default: Europe/Berlin")},
                               {Z::Utc, QStringLiteral("UTC (no adjustment)")},
                               {Z::Separator, QString()},
                               {Z::Header, QStringLiteral("All Available Timezones")},
                               {Z::Zone, QStringLiteral("A/B")},
                               {Z::Zone, QStringLiteral("C/D")}}));
    const QList<Z> withRecent = PSTPreferencesOther::timezoneMenu(
        QStringLiteral("UTC"), {QStringLiteral("C/D")}, {QStringLiteral("C/D")});
    // The size is checked first because entries are then read by index. The recent section starts
    // at 3 with its header, its first zone is at 4, and the item that clears it is at 6.
    ASSERT_EQ(withRecent.size(), 10);
    EXPECT_EQ(withRecent[3], (Z{Z::Header, QStringLiteral("Recent Timezones")}));
    EXPECT_EQ(withRecent[4], (Z{Z::Recent, QStringLiteral("C/D")}));
    EXPECT_EQ(withRecent[6], (Z{Z::ClearRecent, QStringLiteral("Clear recent timezones")}));
    struct Case {
        QString setting;
        // C/D is in the menu twice, and the recent entry at 4 wins over the one in the full list.
        // The title of the clear item gives -1 although such an entry exists, because only entries
        // that stand for a zone setting count.
        int item;
    } cases[] = {{QStringLiteral("Default"), 0},
                 {QStringLiteral("UTC"), 1},
                 {QStringLiteral("C/D"), 4},
                 {QStringLiteral("Mars/Olympus"), -1},
                 {QStringLiteral("Clear recent timezones"), -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        EXPECT_EQ(PSTPreferencesOther::timezoneItemForSetting(withRecent, c.setting), c.item);
    }
}

TEST_F(PreferencesWindowTest, ChoosingTimeZonesKeepsTheRecentListAndTheDefaultZone)
{
    PSTPreferencesOther &o = *m_other;
    QComboBox *popUp = o.tzPopUp();
    // Unlike findText(), this can start further down, which is needed once a zone may stand both
    // in the recent section and in the full list. It gives -1 when the title is not found.
    auto indexOf = [&](const QString &title, int from = 0) {
        for (int i = from; i < popUp->count(); ++i) {
            if (popUp->itemText(i) == title)
                return i;
        }
        return -1;
    };
    EXPECT_EQ(popUp->currentIndex(), 0) << "Default";
    EXPECT_EQ(popUp->findText(QStringLiteral("Recent Timezones")), -1);

    choose(popUp, indexOf(QStringLiteral("Europe/Paris")));
    EXPECT_EQ(m_prefs->timezone_conversion(), QStringLiteral("Europe/Paris"));
    EXPECT_EQ(m_prefs->timezone_recent_selections(), QStringList{QStringLiteral("Europe/Paris")});
    // Choosing a zone also changes the default zone of the whole program, not just the setting.
    EXPECT_TRUE(DefaultTimeZone::sameZone(DefaultTimeZone::get(),
                                          DefaultTimeZone::named(QStringLiteral("Europe/Paris"))));
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Timezone")).toString(), QStringLiteral("Europe/Paris"));
    const int header = popUp->findText(QStringLiteral("Recent Timezones"));
    ASSERT_GE(header, 0) << "the menu was rebuilt with a recent section";
    EXPECT_EQ(popUp->currentIndex(), header + 1) << "the recent entry is selected";

    // With one recent zone the header is followed by the zone, one more entry and the clear item,
    // so header + 3 is past the recent zones and the search ends in the full list.
    choose(popUp, indexOf(QStringLiteral("America/New_York"), header + 3));
    EXPECT_EQ(m_prefs->timezone_recent_selections(),
              (QStringList{QStringLiteral("America/New_York"), QStringLiteral("Europe/Paris")}));
    // The header is looked up again because the last choice rebuilt the menu. New York is now at
    // header + 1 and Paris at header + 2.
    choose(popUp, popUp->findText(QStringLiteral("Recent Timezones")) + 2); // Paris, in the recent list
    // A zone chosen again moves to the front and is not listed twice.
    EXPECT_EQ(m_prefs->timezone_recent_selections(),
              (QStringList{QStringLiteral("Europe/Paris"), QStringLiteral("America/New_York")}));
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Timezone Recent Selections")).toStringList(),
              m_prefs->timezone_recent_selections());

    // Headers cannot be chosen, and choosing them (or the clear item) picks no zone.
    auto *model = qobject_cast<QStandardItemModel *>(popUp->model());
    ASSERT_NE(model, nullptr);
    const int allHeader = popUp->findText(QStringLiteral("All Available Timezones"));
    EXPECT_FALSE(model->item(allHeader)->isEnabled());
    // A user cannot pick a disabled item, but choose() sets the index from code and gets past
    // that. The pane itself must therefore ignore it and leave the zone alone.
    choose(popUp, allHeader);
    EXPECT_EQ(m_prefs->timezone_conversion(), QStringLiteral("Europe/Paris"));
    // Clearing empties the list but keeps the zone in use. With the recent section gone, the
    // selection has to move to Paris in the full list.
    choose(popUp, popUp->findText(QStringLiteral("Clear recent timezones")));
    EXPECT_TRUE(m_prefs->timezone_recent_selections().isEmpty());
    EXPECT_EQ(m_prefs->timezone_conversion(), QStringLiteral("Europe/Paris"));
    EXPECT_EQ(popUp->findText(QStringLiteral("Recent Timezones")), -1);
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Europe/Paris")) << "selected in the full list";

    // The two fixed entries, UTC at 1 and the system default at 0, are not added to the recent
    // zones.
    choose(popUp, 1);
    EXPECT_EQ(m_prefs->timezone_conversion(), QStringLiteral("UTC"));
    EXPECT_TRUE(m_prefs->timezone_recent_selections().isEmpty());
    choose(popUp, 0);
    // The system default is stored as the word "Default", not as the name of the zone it stands
    // for at the moment.
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General Timezone")).toString(), QStringLiteral("Default"));

    // Goes through the controller, not the pop-up, so the pane has to notice the change; the wait
    // allows for it arriving later.
    m_prefs->setTimezone_conversion(QStringLiteral("Asia/Tokyo")); // chosen elsewhere
    EXPECT_TRUE(qtsupport::waitFor([&] { return popUp->currentText() == QStringLiteral("Asia/Tokyo"); }));
}

TEST_F(PreferencesWindowTest, HtmlTimeoutTakesPositiveNumbersOnly_AndIsStoredOnClosing)
{
    // Puts the panes into the controller's window, which the closing step at the end depends on.
    m_prefs->setModules(panes());
    QDoubleSpinBox *field = m_other->htmlTimeoutField();
    // The text is set on the spin box's inner line edit, as setValue() could not enter texts such
    // as "abc" or an empty one.
    auto *text = field->findChild<QLineEdit *>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(field->value(), 1.0);
    EXPECT_EQ(field->singleStep(), 0.1);
    // Each of these must leave the timeout at 1.0, zero included in both spellings. As none is
    // accepted, every round starts from the same value.
    for (const char *typed : {"0", "-3", "abc", "0.0", ""}) {
        SCOPED_TRACE(typed);
        text->setText(QString::fromLatin1(typed));
        m_other->updateHtmlTimeout();
        EXPECT_EQ(m_prefs->html_timeout(), 1.0);
    }
    text->setText(QStringLiteral("2.5"));
    m_other->updateHtmlTimeout();
    EXPECT_EQ(m_prefs->html_timeout(), 2.5);
    // updateHtmlTimeout() is deliberately not called this time: 2.5 is still the stored value, so
    // 4.0 in the file can only come from closing the window.
    text->setText(QStringLiteral("4"));
    m_prefs->window()->show();
    m_prefs->window()->close(); // takes what is typed, then saves
    EXPECT_EQ(onDisk(QStringLiteral("PSTK General HTML Timeout")).toDouble(), 4.0);
}

} // namespace
