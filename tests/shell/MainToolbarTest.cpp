// MainToolbarTest.cpp: the main window's toolbar through the whole program: its items enabled and
// set by what the window shows (no file, a folder, a message, each other kind of item, a
// calendar), by menu and by shortcut; its context menu, display mode and visibility, the View
// menu bringing it back, the mode kept for the next start.
#include "ApplicationHarness.h"

#include "AnimatableSplitView.h"
#include "AppDelegate.h"
#include "FontChangeSegment.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "MainToolbar.h"
#include "PSTPreferencesController.h"
#include "PSTStrellMainWindow.h"
#include "PstFixture.h"
#include "SearchTokenField.h"
#include "WidgetTesting.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

namespace pf = pstfixture;
using qtsupport::waitFor;
using Context = MainToolbar::Context;

// The rule alone, for the states the running window never reaches (its panes hidden).
TEST(MainToolbarRule, ItemStatesByTag)
{
    const Context hidden{true, true, true, 3, 200, 200};
    for (int tag : {1, 2, 3, 5, 6, 8, 9}) {
        SCOPED_TRACE(tag);
        const auto state = MainToolbar::stateForTag(tag, hidden, 4);
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->enabled);
        EXPECT_FALSE(state->checked);
        EXPECT_TRUE(state->segmentsEnabled.isEmpty());
        EXPECT_FALSE(state->updateFontControl);
    }
    EXPECT_FALSE(MainToolbar::stateForTag(0, hidden));
    EXPECT_FALSE(MainToolbar::stateForTag(4, Context{}));

    const Context message{false, true, true, 3, 9, 10};
    EXPECT_TRUE(MainToolbar::stateForTag(1, message)->enabled);
    EXPECT_FALSE(MainToolbar::stateForTag(1, Context{false, false, true, 3, 200, 200})->enabled);
    EXPECT_EQ(MainToolbar::stateForTag(2, message)->checked, false); // under 10 points: off
    EXPECT_EQ(MainToolbar::stateForTag(9, message)->checked, true);
    EXPECT_FALSE(MainToolbar::stateForTag(2, Context{false, true, true, 2, 200, 200})->checked);
    EXPECT_EQ(MainToolbar::stateForTag(5, message, 4)->segmentsEnabled,
              (QList<bool>{true, true, true, true}));
    EXPECT_EQ(MainToolbar::stateForTag(5, Context{false, true, false, 3, 200, 200}, 4)->segmentsEnabled,
              (QList<bool>{true, false, false, false}));
    EXPECT_TRUE(MainToolbar::stateForTag(5, message, 3)->segmentsEnabled.isEmpty());
    EXPECT_TRUE(MainToolbar::stateForTag(6, message)->updateFontControl);
}

// A store with a folder per kind of item; "Two" holds two messages.
QString writeKindsStore()
{
    pf::Store store;
    store.set(pf::text(0x3001, "Kinds"));
    pf::mail::plain(store.addFolder(store.ipmSubtree(), "Inbox"), "hello", "body text", "Ann",
                    "ann@example.com");
    pf::Folder &two = store.addFolder(store.ipmSubtree(), "Two");
    pf::mail::plain(two, "first", "one", "Ann", "ann@example.com")
        .set(pf::systime(0x0039, uint64_t(pf::minutesSince1601(2024, 1, 2)) * 600000000ULL));
    pf::mail::plain(two, "second", "two", "Ann", "ann@example.com")
        .set(pf::systime(0x0039, uint64_t(pf::minutesSince1601(2024, 1, 1)) * 600000000ULL));
    pf::contact(store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact"), pf::ContactSpec{});
    pf::distList(store.addFolder(store.ipmSubtree(), "Lists", "IPF.Contact"), "Team", {},
                 {pf::oneOffEntryId("Bob", "SMTP", "bob@example.com")});
    pf::task(store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task"), pf::TaskSpec{});
    pf::note(store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote"), "A note");
    pf::journal(store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal"), pf::JournalSpec{});
    pf::appointment(store.addFolder(store.ipmSubtree(), "Meetings"), pf::AppointmentSpec{});
    pf::appointment(store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment"),
                    pf::AppointmentSpec{});
    const QString path = ApplicationHarness::freshPath(QStringLiteral("kinds.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

class MainToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override { PSTPreferencesController::sharedController()->setToolbarIconsOnly(false); }

    MainContentController *content() const { return app.delegate()->mainContentController(); }
    PSTStrellMainWindow *window() const { return static_cast<PSTStrellMainWindow *>(app.mainWindow()); }
    MainToolbar *toolbar() const { return window()->toolbar(); }

    bool selectFolder(const QString &path, const QString &folder)
    {
        MainContentController *c = content();
        for (const PSTFile::Ptr &f : app.delegate()->pstsInTree()) {
            if (f->filePath() != path)
                continue;
            for (const AppDelegate::FolderPath &p :
                 app.delegate()->folderPathsForPst(path, false, std::nullopt)) {
                if (p.name == folder && c->selectFolderForPstFile(f, p.nid))
                    return waitFor(
                        [&] {
                            return !c->isLoading() && c->loadedFolder() &&
                                   c->loadedFolder()->folderName() == folder;
                        },
                        60000);
            }
        }
        return false;
    }

    // What the toolbar shows once its validation has caught up, as text:
    // "print export | folders items | prev next | new reply all forward | smaller bigger | search"
    // with 1 for enabled (checked for the pane buttons), 0 otherwise.
    QString shown()
    {
        QCoreApplication::processEvents();
        QTest::qWait(1);
        QCoreApplication::processEvents();
        const auto on = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
        MainToolbar *tb = toolbar();
        const auto enabled = [&](const char *name) {
            return on(tb->item(QString::fromLatin1(name))->isEnabled());
        };
        const auto checked = [&](const char *name) {
            return on(tb->item(QString::fromLatin1(name))->isChecked());
        };
        QString segments;
        for (int i = 0; i < 4; ++i)
            segments += on(tb->messageActions()->isSegmentEnabled(i));
        return QStringLiteral("%1%2 | %3%4 | %5%6 | %7 | %8%9 | %10")
            .arg(enabled("tb_print"), enabled("tb_export"), checked("tb_folderPane"), checked("tb_itemPane"),
                 on(tb->prevNextControl()->isSegmentEnabled(0)),
                 on(tb->prevNextControl()->isSegmentEnabled(1)), segments,
                 on(tb->fontSegment()->isSegmentEnabled(0)), on(tb->fontSegment()->isSegmentEnabled(1)),
                 on(!tb->searchTokenField()->fieldDisabled()));
    }

    // The menu items of the message commands, as the menus would show them.
    QString menus()
    {
        QString out;
        for (const char *name : {"menu_NewMessage", "menu_ReplyMessage", "menu_ForwardMessage",
                                 "menu_FindText", "menu_printItem"})
            out += app.delegate()->validateMenuItem(app.action(QString::fromLatin1(name))) ? u'1' : u'0';
        return out;
    }

    ApplicationHarness app;
};

// No file open: the panes give way to the hint, which takes dropped files, and the toolbar's
// items and its search field are off; they come back with a file and go again when it closes.
TEST_F(MainToolbarTest, NoFileOpen)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(ApplicationHarness::activate(window()));
    MainContentController *c = content();
    QLabel *hint = c->noPstFilesOpenView();
    EXPECT_TRUE(c->tripleSplitView()->isHidden());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              QStringLiteral("You may drag PST files here\nor simply use the toolbar Open button"));
    // Every item off; the pane buttons keep whatever mark they had ("--").
    const QString noFile = QStringLiteral("00 | -- | 00 | 0000 | 00 | 0");
    const auto shownWithoutPaneMarks = [this] { return shown().replace(5, 2, QStringLiteral("--")); };
    EXPECT_EQ(shownWithoutPaneMarks(), noFile);
    EXPECT_EQ(menus(), QStringLiteral("10001"));
    ApplicationHarness::screenshot(window(), QStringLiteral("main-window-no-file"));

    const QString path = writeKindsStore();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(hint, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(hint, &drop);
    const auto batch = app.waitForBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->added, 1);
    EXPECT_FALSE(c->tripleSplitView()->isHidden());
    EXPECT_TRUE(hint->isHidden());
    const QString open = shown();
    EXPECT_TRUE(open.startsWith(QStringLiteral("01 | 11 | "))) << open.toStdString();
    EXPECT_TRUE(open.endsWith(QStringLiteral(" | 1"))) << open.toStdString();

    c->closePstFile(app.delegate()->pstsInTree().value(0));
    EXPECT_TRUE(c->tripleSplitView()->isHidden());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(shownWithoutPaneMarks(), noFile);
}

TEST_F(MainToolbarTest, ItemsFollowWhatTheWindowShows)
{
    const QString path = writeKindsStore();
    ASSERT_TRUE(app.launch({path}));
    ASSERT_TRUE(ApplicationHarness::activate(window()));
    const struct {
        const char *folder;
        bool selectItem;
        const char *toolbar;
        const char *menus;
    } cases[] = {
        // A folder without an item selected, then its first item.
        {"Inbox", false, "01 | 11 | 11 | 1000 | 00 | 1", "10001"},
        {"Inbox", true, "11 | 11 | 00 | 1111 | 11 | 1", "11111"},
        {"Contacts", true, "11 | 11 | 00 | 1000 | 11 | 1", "10001"},
        {"Lists", true, "11 | 11 | 00 | 1000 | 11 | 1", "10001"},
        {"Tasks", true, "11 | 11 | 00 | 1000 | 11 | 1", "10001"},
        {"Notes", true, "11 | 11 | 00 | 1000 | 11 | 1", "10001"},
        {"Journal", true, "11 | 11 | 00 | 1000 | 11 | 1", "10001"},
        {"Meetings", true, "11 | 11 | 00 | 1000 | 11 | 1", "10001"},
        // A calendar shows its month: nothing to print from the toolbar.
        {"Calendar", false, "01 | 11 | 11 | 1000 | 11 | 1", "10001"},
    };
    for (const auto &c : cases) {
        const QString folder = QString::fromLatin1(c.folder);
        SCOPED_TRACE(c.folder);
        if (!content()->loadedFolder() || content()->loadedFolder()->folderName() != folder) {
            ASSERT_TRUE(selectFolder(path, folder));
        }
        if (c.selectItem) {
            content()->selectFirstItem();
            ASSERT_TRUE(waitFor([&] { return content()->selectedItem() != nullptr; }, 30000));
        }
        EXPECT_TRUE(waitFor([&] { return shown() == QString::fromLatin1(c.toolbar); }, 30000))
            << shown().toStdString();
        EXPECT_EQ(menus(), QString::fromLatin1(c.menus));
    }
}

TEST_F(MainToolbarTest, ShortcutsAndPaneButtons)
{
    const QString path = writeKindsStore();
    ASSERT_TRUE(app.launch({path}));
    ASSERT_TRUE(ApplicationHarness::activate(window()));
    ASSERT_TRUE(selectFolder(path, QStringLiteral("Two")));
    content()->selectFirstItem();
    EXPECT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("| 01 |")); }, 30000))
        << shown().toStdString();

    // Keys alone, no menu shown: the next message, and the folder tree hidden and shown again.
    QTest::keySequence(window(), QKeySequence(QStringLiteral("Ctrl+Alt+Down")));
    EXPECT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("| 10 |")); }, 30000))
        << shown().toStdString();
    QTest::keySequence(window(), QKeySequence(QStringLiteral("Ctrl+Alt+1")));
    EXPECT_TRUE(
        waitFor([&] { return !toolbar()->item(QStringLiteral("tb_folderPane"))->isChecked(); }, 30000));
    // The toolbar's own buttons: the folder tree comes back, the item list goes.
    toolbar()->item(QStringLiteral("tb_folderPane"))->trigger();
    EXPECT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("| 11 |")); }, 30000))
        << shown().toStdString();
    toolbar()->item(QStringLiteral("tb_itemPane"))->trigger();
    EXPECT_TRUE(waitFor([&] { return content()->tripleSplitView()->sizes().value(1) < 10; }, 30000));
    EXPECT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("| 10 |")); }, 30000))
        << shown().toStdString();
    // Previous from the toolbar.
    toolbar()->item(QStringLiteral("tb_itemPane"))->trigger();
    EXPECT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("| 11 |")); }, 30000))
        << shown().toStdString();
    toolbar()->prevNextControl()->segment(0)->click();
    EXPECT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("| 01 |")); }, 30000))
        << shown().toStdString();
    EXPECT_EQ(content()->selectedItemRow(), content()->itemListModel()->firstRowWithData());
}

// The toolbar is laid out at the window's width from the start: while the files of the last run
// reopen (the panes come in after the window is up) and after, every item has its place on the bar
// and none is in the overflow menu. (Icons only: the whole bar fits the test screen's width.)
TEST_F(MainToolbarTest, NoItemOverflowsAtStart)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setToolbarIconsOnly(true);
    const auto restore = qScopeGuard([prefs] { prefs->setToolbarIconsOnly(false); });
    const QString path = writeKindsStore();
    ASSERT_TRUE(app.launch({path}));
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(app.start());
    QStringList overflowed;
    int looks = 0;
    const auto look = [&] {
        if (!window()->isVisible())
            return;
        ++looks;
        for (QAction *action : toolbar()->actions()) {
            QWidget *widget = toolbar()->widgetForAction(action);
            if (!action->isSeparator() && widget && !widget->isVisible() &&
                !overflowed.contains(action->objectName()))
                overflowed << action->objectName();
        }
    };
    ASSERT_TRUE(waitFor(
        [&] {
            look();
            return window()->isVisible() && app.delegate()->initialLoadComplete() &&
                   !content()->tripleSplitViewHidden();
        },
        60000));
    // What the start left queued (the panes' zero-delay alignment, the layouts it asks for) runs
    // before a call queued now.
    bool settled = false;
    QMetaObject::invokeMethod(
        window(), [&] { settled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] {
        look();
        return settled;
    }));
    QCoreApplication::sendPostedEvents();
    look();
    EXPECT_GT(looks, 0);
    EXPECT_TRUE(overflowed.isEmpty()) << overflowed.join(u' ').toStdString();
    ApplicationHarness::screenshot(window(), QStringLiteral("main-window-second-start"));
}

// The buttons that show only an icon (the folder kinds above the outline, the search field's
// magnifying glass and clear button) are named for assistive technology by their tooltips, as are
// the toolbar's own buttons.
TEST_F(MainToolbarTest, IconButtonsAreNamedByTheirTooltips)
{
    const QString path = writeKindsStore();
    ASSERT_TRUE(app.launch({path}));
    const auto nameOf = [](QWidget *w) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(QAccessible::Name) : QString();
    };
    QList<QToolButton *> iconOnly = content()->folderTypesButtonsView()->findChildren<QToolButton *>();
    ASSERT_EQ(iconOnly.size(), 7);
    for (const char *name : {"searchOperand", "searchClear"}) {
        auto *button = toolbar()->searchTokenField()->findChild<QToolButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        iconOnly << button;
    }
    QStringList names;
    for (QToolButton *button : iconOnly) {
        SCOPED_TRACE(button->toolTip().toStdString());
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_EQ(nameOf(button), button->toolTip());
        names << nameOf(button);
    }
    EXPECT_EQ(names.mid(0, 2), (QStringList{"Show all folder types", "Show only e-mail folders"}));
    EXPECT_EQ(names.mid(7), (QStringList{"Search", "Clear"}));
    // Every button of the window is named by words, never by a lone symbol or nothing.
    for (QToolButton *button : window()->findChildren<QToolButton *>()) {
        const QString name = nameOf(button);
        if (!button->isVisibleTo(window()) || button->objectName() == QLatin1String("qt_toolbar_ext_button"))
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](QChar ch) { return ch.isLetter(); }))
            << name.toStdString();
    }
}

TEST_F(MainToolbarTest, ContextMenuDisplayModeAndVisibility)
{
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(ApplicationHarness::activate(window()));
    MainToolbar *tb = toolbar();
    EXPECT_FALSE(tb->iconsOnly());
    EXPECT_EQ(tb->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    // A right click on the toolbar offers the modes, the one in force checked.
    QContextMenuEvent click(QContextMenuEvent::Mouse, tb->rect().center(),
                            tb->mapToGlobal(tb->rect().center()));
    QCoreApplication::sendEvent(tb, &click);
    QMenu *menu = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (menu = window()->findChild<QMenu *>(QStringLiteral("customizeToolbarMenu"))); },
                10000));
    EXPECT_EQ(menu->title(), QStringLiteral("Customize Toolbar"));
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text() + (a->isChecked() ? QStringLiteral(" *") : QString()));
    EXPECT_EQ(items, (QStringList{"Icon and Text *", "Icon Only", "-", "Hide Toolbar"}));
    menu->findChild<QAction *>(QStringLiteral("iconsOnlyClicked"))->trigger();
    menu->close();
    EXPECT_TRUE(tb->iconsOnly());
    EXPECT_TRUE(PSTPreferencesController::sharedController()->toolbarIconsOnly());

    // Hidden from its menu, back from the View menu.
    QAction *viewItem = app.action(QStringLiteral("toggleToolbar"));
    EXPECT_TRUE(viewItem->isChecked());
    std::unique_ptr<QMenu> second(window()->createPopupMenu());
    second->findChild<QAction *>(QStringLiteral("hideShowToolbarClicked"))->trigger();
    second.reset();
    EXPECT_TRUE(tb->isHidden());
    EXPECT_FALSE(viewItem->isChecked());
    viewItem->trigger();
    EXPECT_FALSE(tb->isHidden());
    EXPECT_TRUE(viewItem->isChecked());

    // Search Items brings a hidden toolbar back with the focus in its field.
    viewItem->trigger();
    ASSERT_TRUE(tb->isHidden());
    app.action(QStringLiteral("menu_ItemSearch"))->trigger();
    EXPECT_FALSE(tb->isHidden());
    EXPECT_TRUE(waitFor([&] { return tb->searchTokenField()->tokenView()->hasFocus(); }, 10000));

    // A right click on the content shows no menu of the window.
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(app.launch());
    EXPECT_TRUE(toolbar()->iconsOnly()); // the mode comes back at the next start
    QWidget *content = window()->centralWidget();
    QContextMenuEvent inside(QContextMenuEvent::Mouse, QPoint(5, 5), content->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(content, &inside);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window()->findChild<QMenu *>(QStringLiteral("customizeToolbarMenu")));
}

} // namespace
