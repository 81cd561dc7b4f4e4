// Tests of the application's launch and shut-down through the whole program: reopening the
// registered files behind the welcome window, files that can no longer be reached, the registry
// written at quit and read by the next start, files handed over during the welcome phase, the
// launch purge, and quitting while a large file is still being reopened.
#include "ApplicationHarness.h"
#include "ShellFixtures.h"
#include "RealFixtures.h"

#include "AddPstModalWindow.h"
#include "AnimatableSplitView.h"
#include "Alerts.h"
#include "AppDelegate.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "PstNoLongerAccessibleWindow.h"
#include "PSTStrellMainWindow.h"
#include "UserDefaults.h"
#include "WelcomeView.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{

using shellfixtures::writeStore;

QByteArray bookmarkOf(const QString &path)
{
    return PSTFileItems::bookmarkFromPath(path);
}

// A registry of four files, one of them gone and one damaged (a real file whose block B-tree is
// broken): the main window shows the two good ones in registry order, the other two are listed in
// the window of files no longer accessible, and the answer "Remove" with "Don't ask again" takes
// them out of the registry and is remembered.
TEST(AppDelegateLaunch, RegisteredFilesReopenAndUnreachableOnesAreListed)
{
    REQUIRE_REAL_FIXTURES();
    ApplicationHarness app;
    const QString good = ApplicationHarness::realFixture("mixed-items.pst");
    const QString other = writeStore("Archive");
    const QString missing = ApplicationHarness::freshPath("moved-away.pst");
    const QString damaged = ApplicationHarness::realFixture("corrupt-bbt.pst");
    ApplicationHarness::registerFiles({good, missing, other, damaged});

    ASSERT_TRUE(app.start());
    QDialog *window = app.waitForModal("pstNoLongerAccessibleWindow");
    ASSERT_TRUE(window);
    ApplicationHarness::screenshot(window, "launch-no-longer-accessible");
    auto *list = static_cast<PstNoLongerAccessibleWindow *>(window);
    const QString text = list->pstNoLongerAccessibleTextView()->toPlainText();
    EXPECT_TRUE(text.contains(missing)) << text.toStdString();
    EXPECT_TRUE(text.contains(QFileInfo(damaged).canonicalFilePath())) << text.toStdString();
    EXPECT_FALSE(text.contains(QFileInfo(other).canonicalFilePath()));

    // Behind it the main window is up with the two files that reopened, in registry order.
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_FALSE(app.welcomeWindow()->isVisible());
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Outlook", "Archive"}));
    EXPECT_TRUE(app.delegate()->initialLoadComplete());
    EXPECT_EQ(app.delegate()->filesNoLongerAccessible().size(), 2);

    list->dontAskAgain()->setChecked(true);
    QTest::mouseClick(list->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(app.waitForInitialLoad());
    EXPECT_EQ(ApplicationHarness::registeredPaths(),
              (QStringList{QFileInfo(good).canonicalFilePath(), QFileInfo(other).canonicalFilePath()}));
    EXPECT_EQ(ApplicationHarness::defaults().integerForKey(AppDelegate::kFilesNoLongerAccessibleActionKey),
              1);
    EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kFilesNoLongerAccessibleDontAskKey));
    ApplicationHarness::screenshot(app.mainWindow(), "launch-main-window");
    EXPECT_TRUE(app.alerts().alerts().isEmpty()) << app.alertTexts().join('\n').toStdString();
}

// The welcome window names the program and its version, and shows the file being reopened.
TEST(AppDelegateLaunch, WelcomeWindowShowsProgramAndProgress)
{
    ApplicationHarness app;
    ApplicationHarness::registerFiles({shellfixtures::writeLargeStore("Large", 400)});
    ASSERT_TRUE(app.start());
    WelcomeView *welcome = app.delegate()->welcomeView();
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(app.welcomeWindow()->isVisible());
    EXPECT_EQ(welcome->welcomeProductName()->text(), "PST Strell");
    EXPECT_TRUE(welcome->welcomeVersion()->text().startsWith("Version "))
        << welcome->welcomeVersion()->text().toStdString();
    EXPECT_EQ(welcome->welcomeProductName()->textFormat(), Qt::PlainText);
    EXPECT_EQ(welcome->welcomeFileBeingOpened()->textFormat(), Qt::PlainText);
    ASSERT_TRUE(qtsupport::waitFor([&] { return !welcome->filePath().isEmpty(); }, 60000));
    EXPECT_TRUE(welcome->filePath().endsWith("Large.pst")) << welcome->filePath().toStdString();
    ApplicationHarness::screenshot(app.welcomeWindow(), "launch-welcome");
    ASSERT_TRUE(app.waitForInitialLoad());
    EXPECT_FALSE(app.welcomeWindow()->isVisible());
}

// What a run leaves in the settings file is what the next start reopens: the files in outline
// order with their uuids and last known paths, "Exit Gracefully", and the remembered answer for
// files no longer accessible (Keep: the entry stays and no window is shown).
TEST(AppDelegateLaunch, RegistryWrittenAtQuitIsReadByTheNextStart)
{
    ApplicationHarness app;
    const QString first = writeStore("First");
    const QString second = writeStore("Second");
    const QString gone = writeStore("Gone");
    ASSERT_TRUE(app.launch({first, second, gone}));
    ASSERT_TRUE(app.waitForBatch());
    EXPECT_EQ(app.outlineTitles(), (QStringList{"First", "Second", "Gone"}));
    QByteArray firstUuid;
    for (const QVariantMap &entry : PSTFileItems::pstItems()) {
        if (entry.value(PSTFileItems::kBookmarkKey).toByteArray() == bookmarkOf(first))
            firstUuid = entry.value(PSTFileItems::kUuidKey).toByteArray();
    }
    EXPECT_EQ(firstUuid.size(), 16);
    ASSERT_TRUE(app.quit());
    EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kExitGracefullyKey));

    // The settings file as written, read back from disk.
    ApplicationHarness::defaults().reload();
    const QStringList canonical = {QFileInfo(first).canonicalFilePath(),
                                   QFileInfo(second).canonicalFilePath(),
                                   QFileInfo(gone).canonicalFilePath()};
    EXPECT_EQ(ApplicationHarness::registeredPaths(), canonical);

    ASSERT_TRUE(QFile::remove(gone));
    ApplicationHarness::defaults().setBool(AppDelegate::kFilesNoLongerAccessibleDontAskKey, true);
    ApplicationHarness::defaults().setInteger(AppDelegate::kFilesNoLongerAccessibleActionKey, 2);
    ApplicationHarness::defaults().synchronize();
    ASSERT_TRUE(app.launch());
    EXPECT_EQ(app.outlineTitles(), (QStringList{"First", "Second"}));
    EXPECT_EQ(app.delegate()->pstsInTree().first()->_file()->uuid(), firstUuid);
    EXPECT_EQ(app.delegate()->pstNoLongerAccessibleWindow(), nullptr); // never shown
    EXPECT_EQ(ApplicationHarness::registeredPaths(), canonical);       // the gone file is kept
    ASSERT_TRUE(app.quit());
}

// A stored frame kept within a screen's available area: unchanged when it fits, moved in as
// little as needed when it sticks out, cut to the area's size when larger, on a screen whose area
// does not start at the origin too.
TEST(AppDelegateLaunch, MainWindowFrameIsKeptWithinTheScreen)
{
    const struct {
        QRect frame, available, expected;
    } cases[] = {
        {{40, 50, 640, 480}, {0, 0, 1920, 1080}, {40, 50, 640, 480}},
        {{1500, 900, 640, 480}, {0, 0, 1920, 1080}, {1280, 600, 640, 480}},
        {{-300, -20, 640, 480}, {0, 0, 1920, 1080}, {0, 0, 640, 480}},
        {{2500, 1500, 2400, 1400}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
        {{100, 100, 900, 2000}, {0, 0, 1280, 800}, {100, 0, 900, 800}},
        {{0, 0, 800, 600}, {1920, 30, 1280, 770}, {1920, 30, 800, 600}},
        {{1279, 799, 1, 1}, {0, 0, 1280, 800}, {1279, 799, 1, 1}},
        {{1280, 800, 1, 1}, {0, 0, 1280, 800}, {1279, 799, 1, 1}},
        {{0, 0, 0, 0}, {0, 0, 1280, 800}, {0, 0, 0, 0}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.frame.x() << "," << k.frame.y() << " " << k.frame.width() << "x"
                                        << k.frame.height());
        EXPECT_EQ(PSTStrellMainWindow::frameWithinScreen(k.frame, k.available), k.expected);
    }
}

// The main window opens at the size and place it had at the last quit; a frame stored on a
// larger screen than there is now opens within the screen.
TEST(AppDelegateLaunch, MainWindowOpensWhereItWasAtTheLastQuit)
{
    ApplicationHarness app;
    const QString first = writeStore("First");
    ASSERT_TRUE(app.launch({first}));
    const QRect available = app.mainWindow()->screen()->availableGeometry();
    EXPECT_EQ(app.mainWindow()->size(), QSize(1100, 700)); // a first start
    const QRect moved(available.left() + 20, available.top() + 30, 760, 560);
    app.mainWindow()->setGeometry(moved);
    ASSERT_TRUE(qtsupport::waitFor([&] { return app.mainWindow()->geometry() == moved; }, 10000));
    ASSERT_TRUE(app.quit());
    ApplicationHarness::defaults().reload();
    const QVariantMap stored =
        ApplicationHarness::defaults().dictionaryForKey(PSTStrellMainWindow::kFrameKey);
    EXPECT_EQ(stored.value("width").toInt(), 760);
    EXPECT_EQ(stored.value("height").toInt(), 560);

    ASSERT_TRUE(app.launch());
    EXPECT_EQ(app.mainWindow()->geometry(), moved);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    ASSERT_TRUE(app.quit());

    // Stored on a screen twice the size of this one, far to the right and below: the window and
    // its title bar and borders open on the screen, as large as it allows.
    QVariantMap larger = stored;
    larger["x"] = available.right() + 200;
    larger["y"] = available.bottom() + 100;
    larger["width"] = available.width() * 2;
    larger["height"] = available.height() - 100;
    ApplicationHarness::defaults().setObject(PSTStrellMainWindow::kFrameKey, larger);
    ApplicationHarness::defaults().synchronize();
    ASSERT_TRUE(app.launch());
    const QRect outer = app.mainWindow()->frameGeometry();
    const QRect inner = app.mainWindow()->geometry();
    EXPECT_TRUE(available.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    EXPECT_EQ(outer.width(), available.width());
    EXPECT_EQ(inner.height(), available.height() - 100);
    ASSERT_TRUE(app.quit());
}

// Files handed over before the initial load completes (the command line, then another start) are
// all added, each once, after the registered files, in one batch.
TEST(AppDelegateLaunch, FilesHandedOverDuringTheWelcomePhaseFollowTheRegisteredOnes)
{
    ApplicationHarness app;
    const QString registered = writeStore("Registered");
    const QString a = writeStore("A");
    const QString b = writeStore("B");
    ApplicationHarness::registerFiles({registered});
    ASSERT_TRUE(app.start({a}));
    // The loader cannot complete before this thread serves its hand-offs: both lists are pending.
    app.delegate()->openFiles({b, a});
    EXPECT_EQ(app.delegate()->filesToTryLoad().size(), 2);
    ASSERT_TRUE(app.waitForInitialLoad());
    const auto batch = app.waitForBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->added, 2);
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Registered", "A", "B"}));
    EXPECT_TRUE(app.alerts().alerts().isEmpty()) << app.alertTexts().join('\n').toStdString();
}

// The launch purge removes the leftovers of earlier runs and nothing else: index files (with their
// SQLite companions) and map files no entry names, "msg." work folders, "atts-" attachment folders. Names in
// the settings file are used only when they have the form the program gives them.
TEST(AppDelegateLaunch, PurgeRemovesOnlyLeftovers)
{
    ApplicationHarness app;
    const QString index = HelperClass::indexDataDirectory().toLocalFile();
    const QString maps = HelperClass::exchangeMapsDirectory().toLocalFile();
    const QString work = HelperClass::workDirectory().toLocalFile();
    const QString atts = HelperClass::tempAttachmentsFolder().toLocalFile();
    const auto touch = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    for (const QString &p :
         {index + "/00000001.sk", index + "/00000002.sk", index + "/notes.txt", index + "/00000001.sk-wal",
          index + "/00000002.sk-wal", index + "/00000002.sk-shm", index + "/00000009.sk-journal",
          maps + "/00000001.map", maps + "/00000003.map", maps + "/keep.me"})
        ASSERT_TRUE(touch(p)) << p.toStdString();
    for (const QString &p : {work + "/msg.abc", atts + "/atts-1", atts + "/other"})
        ASSERT_TRUE(QDir().mkpath(p));
    ASSERT_TRUE(touch(work + "/msg.abc/part.html"));
    ASSERT_TRUE(touch(work + "/keep.txt"));
    // Outside the data folder, reachable through a link inside it: never followed.
    const QString outside = ApplicationHarness::freshPath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(touch(outside + "/precious.txt"));
    ASSERT_TRUE(QFile::link(outside, atts + "/atts-link"));

    QVariantMap entry = ApplicationHarness::registryEntry(writeStore("Indexed"));
    entry.insert(PSTFileItems::kIdxFileKey, "00000001.sk");
    entry.insert(PSTFileItems::kMapFileKey, "00000001.map");
    QVariantMap hostile = ApplicationHarness::registryEntry(ApplicationHarness::freshPath("x.pst"));
    hostile.insert(PSTFileItems::kIdxFileKey, "00000002.sk\n");
    hostile.insert(PSTFileItems::kMapFileKey, "../ExchangeMaps/00000003.map");
    PSTFileItems::setPstItems({entry, hostile});
    // The hostile entry's file does not exist: keep it without asking.
    ApplicationHarness::defaults().setBool(AppDelegate::kFilesNoLongerAccessibleDontAskKey, true);
    ApplicationHarness::defaults().setInteger(AppDelegate::kFilesNoLongerAccessibleActionKey, 2);

    ASSERT_TRUE(app.start());
    const auto exists = [](const QString &p) { return QFileInfo::exists(p) || QFileInfo(p).isSymLink(); };
    EXPECT_TRUE(exists(index + "/00000001.sk"));
    EXPECT_FALSE(exists(index + "/00000002.sk"));
    EXPECT_TRUE(exists(index + "/notes.txt"));
    // An index's SQLite companions go with it, and without it.
    EXPECT_TRUE(exists(index + "/00000001.sk-wal"));
    EXPECT_FALSE(exists(index + "/00000002.sk-wal"));
    EXPECT_FALSE(exists(index + "/00000002.sk-shm"));
    EXPECT_FALSE(exists(index + "/00000009.sk-journal"));
    EXPECT_TRUE(exists(maps + "/00000001.map"));
    EXPECT_FALSE(exists(maps + "/00000003.map"));
    EXPECT_TRUE(exists(maps + "/keep.me"));
    EXPECT_FALSE(exists(work + "/msg.abc"));
    EXPECT_TRUE(exists(work + "/keep.txt"));
    EXPECT_FALSE(exists(atts + "/atts-1"));
    EXPECT_FALSE(exists(atts + "/atts-link"));
    EXPECT_TRUE(exists(atts + "/other"));
    EXPECT_TRUE(exists(outside + "/precious.txt"));
    ASSERT_TRUE(app.waitForInitialLoad());

    // The registry rewrite keeps the guarded names only.
    const QVariantMap rewritten = PSTFileItems::pstItems().value(0);
    EXPECT_EQ(rewritten.value(PSTFileItems::kIdxFileKey).toString(), "00000001.sk");
    const QVariantMap kept = PSTFileItems::pstItems().value(1);
    EXPECT_EQ(kept, hostile); // not open: kept as it was, and never used as a path
}

// Settings that cannot be read: the program starts with none, keeps the damaged file aside and
// says so once, over the main window; the next start says nothing.
TEST(AppDelegateLaunch, DamagedSettingsAreKeptAndTheUserIsToldOnce)
{
    ApplicationHarness app;
    platform::UserDefaults &defaults = ApplicationHarness::defaults();
    {
        QFile file(defaults.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<plist><dict><key>PSTK Pst Items</key><array><dict>");
    }
    defaults.reload(); // what a start reads
    const QString kept = defaults.damagedFileCopy();
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_TRUE(app.launch());
    EXPECT_EQ(
        app.alertTexts(),
        QStringList{"Settings could not be read | The settings file was damaged. PST Strell starts with its "
                    "default settings and without the files opened before. The damaged file was kept as:\n" +
                    kept});
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(app.launch());
    EXPECT_EQ(app.alertTexts().size(), 1);
    EXPECT_TRUE(QFile::exists(kept));
}

// The purge empties only absolute folders of their own name inside the program's data folder.
TEST(AppDelegateLaunch, PurgeRefusesFoldersOutsideTheDataFolder)
{
    ApplicationHarness app;
    const QString data = HelperClass::appSupportDirectory().toLocalFile();
    const QString atts = HelperClass::tempAttachmentsFolder().toLocalFile();
    const QString outside = ApplicationHarness::freshPath("TmpAttachments");
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString link = data + "/Linked";
    ASSERT_TRUE(QDir().mkpath(ApplicationHarness::freshPath("Linked")));
    ASSERT_TRUE(QFile::link(QFileInfo(ApplicationHarness::freshPath("Linked")).path(), link));

    struct Case {
        QString folder;
        QString name;
        bool purgeable;
    } const cases[] = {
        {"", "TmpAttachments", false},
        {"TmpAttachments", "TmpAttachments", false},
        {"./TmpAttachments", "TmpAttachments", false},
        {outside, "TmpAttachments", false},
        {atts, "TmpAttachments", true},
        {atts, "Work", false},
        {data, QFileInfo(data).fileName(), false},
        {link, "Linked", false},
        {atts + "/../TmpAttachments", "TmpAttachments", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(AppDelegate::isPurgeableFolder(c.folder, c.name), c.purgeable);
    }
    ASSERT_TRUE(QDir().mkpath(outside + "/atts-9"));
    EXPECT_EQ(AppDelegate::purgeEntriesWithPrefix(outside, "atts-"), -1);
    EXPECT_EQ(AppDelegate::purgeEntriesWithPrefix(QString(), "atts-"), -1);
    EXPECT_TRUE(QFileInfo::exists(outside + "/atts-9"));
}

// The export offers an open file's folders as paths: a folder whose class is not asked for is left
// out with everything below it, and a slash in a title does not make a new level.
TEST(AppDelegateLaunch, FolderPathsOfAnOpenFile)
{
    namespace pf = pstfixture;
    pf::Store store;
    store.set(pf::text(0x3001, "Paths"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox", "IPF.Note");
    pf::Folder &people = store.addFolder(inbox, "People", "IPF.Contact");
    store.addFolder(people, "Friends", "IPF.Note");
    store.addFolder(inbox, "2019/2020", "ipf.note");
    const QString path = ApplicationHarness::freshPath("paths.pst");
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    ASSERT_TRUE(app.waitForBatch());
    const QString open = QFileInfo(path).canonicalFilePath();
    using FP = AppDelegate::FolderPath;
    const auto names = [](const QList<FP> &paths) {
        QStringList out;
        for (const FP &p : paths)
            out.append(p.name);
        return out;
    };
    EXPECT_EQ(names(app.delegate()->folderPathsForPst(open, false, QStringList{"IPF.Note"})),
              (QStringList{"Inbox", "Inbox/2019_2020"}));
    const QList<FP> all = app.delegate()->folderPathsForPst(open, true, std::nullopt);
    EXPECT_EQ(names(all), (QStringList{"Paths/Deleted Items", "Paths/Inbox", "Paths/Inbox/2019_2020",
                                       "Paths/Inbox/People", "Paths/Inbox/People/Friends"}));
    EXPECT_EQ(all.value(1).nid, inbox.nid);
    EXPECT_TRUE(app.delegate()->folderPathsForPst("/no/such.pst", true, std::nullopt).isEmpty());
}

// Quitting while a large file is still being reopened (Ctrl+Q on the welcome window) stops the
// loader at once and ends cleanly: the registry keeps the file, "Exit Gracefully" is written, and
// no hand-off is left waiting.
TEST(AppDelegateLaunch, QuitDuringTheReopenEndsPromptly)
{
    ApplicationHarness app;
    const QString large = shellfixtures::writeLargeStore("Large", 20000);
    ASSERT_FALSE(large.isEmpty());
    ApplicationHarness::registerFiles({large, writeStore("Small")});
    ASSERT_TRUE(app.start());
    // Once the reopen is under way (the welcome window names the file), the user quits.
    ASSERT_TRUE(
        qtsupport::waitFor([&] { return !app.delegate()->welcomeView()->filePath().isEmpty(); }, 60000));
    ASSERT_TRUE(ApplicationHarness::activate(app.welcomeWindow()));
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(app.welcomeWindow(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(app.delegate()->isTerminating());
    ASSERT_TRUE(app.waitForTermination(20000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kExitGracefullyKey));
    EXPECT_EQ(ApplicationHarness::registeredPaths().size(), 2);
}

// Quit (Ctrl+Q) takes the windows off the screen before the slow part of the shut-down (stopping
// the workers) begins, and still saves what it saves: the pane widths, the window's frame, the
// last selection, the registry and "Exit Gracefully".
TEST(AppDelegateLaunch, QuitHidesTheWindowsFirstAndStillSavesTheirState)
{
    ApplicationHarness app;
    const QString path = writeStore("Kept");
    ASSERT_TRUE(app.launch({path}));
    ASSERT_TRUE(app.waitForBatch());
    ApplicationHarness::defaults().removeObjectForKey(PSTFileItems::kLastSelectionKey);
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    MainContentController *content = app.delegate()->mainContentController();
    ASSERT_TRUE(outlinetesting::selectFolder(content, "Inbox"));
    const uint32_t inboxNid = content->loadedFolder()->nid();
    app.action("menu_navigateFirstItem")->trigger(); // its one message
    ASSERT_TRUE(qtsupport::waitFor(
        [&] {
            return ApplicationHarness::defaults().dictionaryForKey(PSTFileItems::kLastSelectionKey).size() ==
                   3;
        },
        10000));
    const QRect available = app.mainWindow()->screen()->availableGeometry();
    const QRect moved(available.left() + 40, available.top() + 50, 900, 620);
    app.mainWindow()->setGeometry(moved);
    ASSERT_TRUE(qtsupport::waitFor([&] { return app.mainWindow()->geometry() == moved; }, 10000));
    content->tripleSplitView()->setSizes({170, 260, 470});
    const QList<int> sizes = content->tripleSplitView()->sizes();

    // A worker of the program's: its stop is the first step of the slow part.
    std::atomic<bool> stopped{false};
    QStringList visibleAtStop{"not asked"};
    ASSERT_TRUE(app.delegate()->startWorker(
        [&] {
            while (!stopped)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        [&] {
            visibleAtStop.clear();
            for (const QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    visibleAtStop << w->metaObject()->className();
            stopped = true;
        }));
    QTest::keyClick(app.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(app.mainWindow()->isVisible());
    ASSERT_TRUE(app.waitForTermination(20000));
    EXPECT_EQ(visibleAtStop, QStringList());

    ApplicationHarness::defaults().reload();
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    EXPECT_EQ(prefs->splitViewWidthForTreePane(), sizes.value(0));
    EXPECT_EQ(prefs->splitViewWidthForItemsPane(), sizes.value(1));
    const QVariantMap frame = ApplicationHarness::defaults().dictionaryForKey(PSTStrellMainWindow::kFrameKey);
    EXPECT_EQ(QRect(frame.value("x").toInt(), frame.value("y").toInt(), frame.value("width").toInt(),
                    frame.value("height").toInt()),
              moved);
    const QVariantMap last = ApplicationHarness::defaults().dictionaryForKey(PSTFileItems::kLastSelectionKey);
    EXPECT_EQ(last.value("Last Pst").toString(), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(last.value("Last Folder Nid").toLongLong(), qint64(inboxNid));
    EXPECT_NE(last.value("Last Message Nid").toLongLong(), 0);
    EXPECT_EQ(ApplicationHarness::registeredPaths(), QStringList{QFileInfo(path).canonicalFilePath()});
    EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kExitGracefullyKey));
}

// Closing the main window quits, as does Quit while the window of files no longer accessible is
// up (the answer is not stored then).
TEST(AppDelegateLaunch, ClosingTheMainWindowOrQuittingFromAModalWindowQuits)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch());
    app.mainWindow()->close();
    ASSERT_TRUE(app.waitForTermination(20000));

    ApplicationHarness::registerFiles({ApplicationHarness::freshPath("gone.pst")});
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForModal("pstNoLongerAccessibleWindow"));
    app.delegate()->terminate();
    ASSERT_TRUE(app.waitForTermination(20000));
    EXPECT_FALSE(ApplicationHarness::defaults().contains(AppDelegate::kFilesNoLongerAccessibleActionKey));
    EXPECT_EQ(ApplicationHarness::registeredPaths().size(), 1);
}

// Ctrl+Q quits from a modal window too, where the main window's menus cannot be reached: from the
// window of a batch of added files (a large file still being added) and from an alert (a real
// message box, as the program shows them). The shut-down closes the window and ends cleanly.
TEST(AppDelegateLaunch, QuitKeyQuitsFromModalWindows)
{
    ApplicationHarness app;
    const QString large = shellfixtures::writeLargeStore("Large", 20000);
    ASSERT_FALSE(large.isEmpty());
    const struct {
        const char *name;
        std::function<bool(QWidget *)> isTheWindow; // the active modal widget
        std::function<void()> open;                 // opens it; returns once it is closed
    } cases[] = {
        {"Adding PST Files",
         [&](QWidget *w) {
             return w == app.delegate()->addPstModalWindow() &&
                    !app.delegate()->addPstModalWindow()->path().isEmpty();
         },
         [&] { app.delegate()->addPstBookmarksInBatch({bookmarkOf(large)}); }},
        {"alert", [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; },
         [&] {
             platform::Alerts::setSink(nullptr);    // the message boxes
             app.action("exportWizard")->trigger(); // no file open: "No pst files selected"
             platform::Alerts::setSink(&app.alerts());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationHarness::defaults().setBool(AppDelegate::kExitGracefullyKey, false);
        ASSERT_TRUE(app.launch());
        ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
        // The key is pressed from inside the window's own event loop, once it is up.
        bool pressed = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (pressed || !modal || !c.isTheWindow(modal))
                return;
            pressed = true;
            ApplicationHarness::screenshot(modal, QStringLiteral("quit-from-%1").arg(c.name));
            QTest::keyClick(modal, Qt::Key_Q, Qt::ControlModifier);
        });
        poll.start();
        c.open();
        poll.stop();
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(app.delegate()->isTerminating());
        ASSERT_TRUE(app.waitForTermination(30000));
        EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kExitGracefullyKey));
    }
}

// A store named with markup (a link and a local image): the warning that its file changed while
// open, as the program shows it, reads the name as it stands in every text of the box, with no
// link to follow, and belongs to the main window.
TEST(AppDelegateLaunch, TheChangedFileWarningShowsAStoreNameAsItStands)
{
    ApplicationHarness app;
    const QString name =
        R"(<h1><a href="https://example.invalid/">Click me</a></h1><img src="file:///etc/hosts">)";
    namespace pf = pstfixture;
    pf::Store store;
    store.set(pf::text(0x3001, name.toStdString()));
    store.addFolder(store.ipmSubtree(), "Inbox").addMessage("IPM.Note").set(pf::text(0x0037, "Hello"));
    const QString path = ApplicationHarness::freshPath("markup.pst");
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));
    ASSERT_TRUE(app.launch({path}));
    ASSERT_TRUE(app.waitForBatch());
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    QFile pst(path);
    ASSERT_TRUE(pst.resize(pst.size() / 2));

    struct Shown {
        QString name;
        QString text;
        Qt::TextFormat format = Qt::RichText;
        bool links = true;
    };
    QList<Shown> labels;
    QString details;
    QWidget *parent = nullptr;
    bool shown = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (shown || !box || !box->isVisible())
            return;
        shown = true;
        parent = box->parentWidget();
        for (const QLabel *label : box->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                labels.append(
                    {label->objectName(), label->text(), label->textFormat(), label->openExternalLinks()});
        if (const auto *edit = box->findChild<QPlainTextEdit *>())
            details = edit->toPlainText();
        else if (const auto *rich = box->findChild<QTextEdit *>())
            details = rich->toPlainText();
        ApplicationHarness::screenshot(box, QStringLiteral("changed-file-markup-name"));
        box->buttons().value(0)->click();
    });
    platform::Alerts::setSink(nullptr); // the message boxes, as the program shows them
    poll.start();
    // A click on the file's Inbox: the change is found before its items are listed.
    QTreeView *outline = app.delegate()->mainContentController()->outlineView();
    const QModelIndex inbox = outlinetesting::findRow(outline->model(), "Inbox");
    ASSERT_TRUE(inbox.isValid());
    outline->scrollTo(inbox);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(inbox).center());
    const bool answered =
        qtsupport::waitFor([&] { return shown && !QApplication::activeModalWidget(); }, 20000);
    poll.stop();
    platform::Alerts::setSink(&app.alerts());
    ASSERT_TRUE(answered);
    EXPECT_EQ(parent, app.mainWindow());
    const auto find = [&](const char *objectName) {
        for (const Shown &s : labels)
            if (s.name == QLatin1String(objectName))
                return s;
        return Shown();
    };
    const Shown message = find("qt_msgbox_label"), informative = find("qt_msgbox_informativelabel");
    EXPECT_EQ(message.text, "File modification detected");
    EXPECT_TRUE(informative.text.contains(name)) << informative.text.toStdString();
    for (const Shown &s : labels) {
        SCOPED_TRACE(s.name.toStdString());
        EXPECT_EQ(s.format, Qt::PlainText);
        EXPECT_FALSE(s.links);
    }
    EXPECT_EQ(details, QFileInfo(path).canonicalFilePath());
}

} // namespace
