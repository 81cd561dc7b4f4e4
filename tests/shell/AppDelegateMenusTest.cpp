// Tests of the menus through the whole program: validation by tag (checked again when a shortcut
// fires), the font-size steps per item kind and their limits, the commands forwarded to the active
// window, and the commands that need an open file.
#include "ApplicationHarness.h"
#include "ShellFixtures.h"

#include "AnimatableSplitView.h"
#include "AppDelegate.h"
#include "ExportRunningFlag.h"
#include "ExportWizardController.h"
#include "FontChangeSegment.h"
#include "ItemKinds.h"
#include "MainContentController.h"
#include "MenuActionProxy.h"
#include "PstFixture.h"
#include "PSTPreferencesController.h"
#include "ScopeBarViewController.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// A stand-in for an item window (a message, note, ... window): it tells its kind and records the
// commands the menus forward to it.
class ItemWindow : public QWidget, public FontChangeItemWindow, public MenuActionProxy
{
public:
    explicit ItemWindow(int kind) : m_kind(kind) { resize(300, 200); }
    int fontChangeItemKind() const override { return m_kind; }
    void printWindowItem(QObject *) override { calls << "print"; }
    void replyMessage() override { calls << "reply"; }
    void changeToRTF(QObject *sender) override { calls << "rtf:" + sender->objectName(); }
    void findText() override { calls << "find"; }
    QStringList calls;

private:
    int m_kind;
};

class AppDelegateMenus : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(app.launch()); }
    AppDelegate *d() { return app.delegate(); }
    // Presses `keys` in the active window, as the user would.
    void press(const QKeySequence &keys)
    {
        QWidget *target = QApplication::activeWindow();
        ASSERT_TRUE(target);
        QTest::keySequence(target, keys);
    }
    ApplicationHarness app;
};

// The font size of the shown item moves by its kind's step and stays within its limits, also
// when the shortcut is pressed past them (the menu item is then disabled as well).
TEST_F(AppDelegateMenus, FontSizeStepsStayWithinTheLimits)
{
    struct Case {
        int kind;
        double (PSTPreferencesController::*get)() const;
        double step, lowest, highest;
    } const cases[] = {
        {0, &PSTPreferencesController::fontIncreaseForMessage, 2, -6, 24},
        {1, &PSTPreferencesController::fontIncreaseForNote, 1, -2, 18},
        {4, &PSTPreferencesController::fontIncreaseForContact, 1, -2, 18},
        {6, &PSTPreferencesController::fontIncreaseForAppointment, 1, -2, 18},
    };
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    QAction *bigger = app.action("menu_IncreaseFontSize");
    QAction *smaller = app.action("menu_DecreaseFontSize");
    ASSERT_TRUE(bigger && smaller);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ItemWindow window(c.kind);
        ASSERT_TRUE(ApplicationHarness::activate(&window));
        EXPECT_EQ(d()->activeItemType(), c.kind);
        app.action("menu_ResetFontSize")->trigger();
        EXPECT_EQ((prefs->*c.get)(), 0);
        press(bigger->shortcut());
        EXPECT_EQ((prefs->*c.get)(), c.step);
        for (int i = 0; i < 30; ++i)
            press(bigger->shortcut());
        EXPECT_EQ((prefs->*c.get)(), c.highest);
        EXPECT_FALSE(d()->validateMenuItem(bigger));
        EXPECT_TRUE(d()->validateMenuItem(smaller));
        for (int i = 0; i < 30; ++i)
            d()->makeFontSizeBigger(false); // the font control's way, without validation
        EXPECT_EQ((prefs->*c.get)(), c.lowest);
        EXPECT_FALSE(d()->validateMenuItem(smaller));
        app.action("menu_ResetFontSize")->trigger();
        EXPECT_EQ((prefs->*c.get)(), 0);
    }
}

// With the main window active and neither an item nor a calendar shown, the font items are
// disabled and do nothing; an item window showing a calendar kind (7) has none either.
TEST_F(AppDelegateMenus, NoFontSizeWithoutAnItem)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setFontIncreaseForMessage(4);
    for (QWidget *window : {app.mainWindow(), static_cast<QWidget *>(new ItemWindow(7))}) {
        ASSERT_TRUE(ApplicationHarness::activate(window));
        EXPECT_EQ(d()->activeItemType(), 7);
        for (const char *name : {"menu_ResetFontSize", "menu_IncreaseFontSize", "menu_DecreaseFontSize"})
            EXPECT_FALSE(d()->validateMenuItem(app.action(name))) << name;
        press(app.action("menu_IncreaseFontSize")->shortcut());
        d()->menu_ResetFontSize();
        EXPECT_EQ(prefs->fontIncreaseForMessage(), 4);
        if (window != app.mainWindow())
            delete window;
    }
    prefs->setFontIncreaseForMessage(0);
}

// Items with tag 0 (and New Message) are disabled while a modal window is up; items of the
// always-tags stay enabled.
TEST_F(AppDelegateMenus, ModalWindowDisablesTheUntaggedItems)
{
    for (const char *name : {"addPst", "menu_NewMessage", "terminate", "showAboutWindow"})
        EXPECT_TRUE(d()->validateMenuItem(app.action(name))) << name;
    QDialog modal(app.mainWindow());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    ASSERT_TRUE(qtsupport::waitFor([&] { return QApplication::activeModalWidget() == &modal; }));
    EXPECT_FALSE(d()->validateMenuItem(app.action("addPst")));
    EXPECT_FALSE(d()->validateMenuItem(app.action("menu_NewMessage")));
    EXPECT_TRUE(d()->validateMenuItem(app.action("terminate")));
    EXPECT_TRUE(d()->validateMenuItem(app.action("showAboutWindow")));
    modal.hide();
}

// The folder-tree item reads "Hide Folder Tree" while the folder pane is at least 10 points wide
// and "Show Folder Tree" below; it works only while the main window is active.
TEST_F(AppDelegateMenus, FolderTreeItemFollowsThePaneWidth)
{
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    AnimatableSplitView *split = d()->mainContentController()->tripleSplitView();
    split->widget(0)->setMinimumWidth(0); // lets the pane be as narrow as the cases need
    split->widget(0)->setMinimumSize(1, 1);
    QAction *item = app.action("menu_hideShowFolderTree");
    const struct {
        int width;
        const char *title;
    } cases[] = {{9, "Show Folder Tree"},
                 {10, "Hide Folder Tree"},
                 {0, "Show Folder Tree"},
                 {240, "Hide Folder Tree"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        split->setSizes({c.width, 250, split->width() - c.width - 250});
        ASSERT_EQ(split->sizes().value(0), c.width);
        EXPECT_TRUE(d()->validateMenuItem(item));
        EXPECT_EQ(item->text(), c.title);
    }
    ItemWindow other(0);
    ASSERT_TRUE(ApplicationHarness::activate(&other));
    EXPECT_FALSE(d()->validateMenuItem(item));
    EXPECT_FALSE(d()->validateMenuItem(app.action("menu_hideShowItemList")));
}

// View > Show Status Bar shows and hides the scope bar with the status bar; its check mark tells
// what is shown, also after the builders hid the bar on their own.
TEST_F(AppDelegateMenus, ShowStatusBarTakesTheScopeBarAlong)
{
    MainContentController *c = d()->mainContentController();
    QAction *item = app.action("toogleStatusBar");
    ASSERT_TRUE(item->isCheckable());
    ASSERT_TRUE(qtsupport::waitFor([&] { return !c->statusBarEnabled(); }, 30000));
    EXPECT_FALSE(item->isChecked());
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    const struct {
        bool shown;
    } steps[] = {{true}, {false}, {true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.shown);
        item->trigger();
        EXPECT_EQ(item->isChecked(), step.shown);
        EXPECT_EQ(c->statusBarEnabled(), step.shown);
        EXPECT_EQ(c->scopeBar()->isScopebarHidden(), !step.shown);
    }
    // The builders' idle pass hides the status bar again: the check mark follows.
    EXPECT_TRUE(qtsupport::waitFor([&] { return !item->isChecked(); }, 30000));
    EXPECT_FALSE(c->statusBarEnabled());
}

// Item commands go to the active window's controller; the find commands only for a message, the
// message commands only while a message is shown.
TEST_F(AppDelegateMenus, ItemCommandsReachTheActiveWindow)
{
    ItemWindow message(0);
    ASSERT_TRUE(ApplicationHarness::activate(&message));
    app.action("menu_printItem")->trigger();
    app.action("menu_ReplyMessage")->trigger();
    app.action("menu_SetBodyRTF")->trigger();
    press(QKeySequence::Find);
    EXPECT_EQ(message.calls, (QStringList{"print", "reply", "rtf:menu_SetBodyRTF", "find"}));

    ItemWindow note(1);
    ASSERT_TRUE(ApplicationHarness::activate(&note));
    app.action("menu_printItem")->trigger();
    app.action("menu_ReplyMessage")->trigger();
    d()->menu_FindText();
    press(QKeySequence::Find);
    EXPECT_EQ(note.calls, QStringList{"print"});
}

// Export without an open file explains what to do; the menus of the main window open with their
// items validated.
TEST_F(AppDelegateMenus, ExportNeedsAnOpenFile)
{
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    app.action("exportWizard")->trigger();
    ASSERT_EQ(app.alerts().alerts().size(), 1);
    EXPECT_EQ(app.alerts().alerts().first().message, "No PST files selected");
    QMenu *view = nullptr;
    for (QAction *a : d()->mainMenu()->actions()) {
        if (a->text() == "&View")
            view = a->menu();
    }
    ASSERT_TRUE(view);
    emit view->aboutToShow();
    EXPECT_FALSE(app.action("menu_IncreaseFontSize")->isEnabled());
    EXPECT_TRUE(app.action("menu_hideShowFolderTree")->isEnabled());
    emit view->aboutToHide();
    EXPECT_TRUE(app.action("menu_IncreaseFontSize")->isEnabled()); // shortcuts are validated when fired
    ApplicationHarness::screenshot(app.mainWindow(), "menus-main-window");
}

// With a file open, Export runs the export wizard over the open files; quitting while it is up
// closes it through its own way out and ends cleanly.
TEST_F(AppDelegateMenus, ExportRunsTheWizardAndQuitClosesIt)
{
    d()->openFiles({shellfixtures::writeStore("Exported")});
    ASSERT_TRUE(app.waitForBatch());
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    app.action("exportWizard")->trigger();
    QDialog *wizard = app.waitForModal();
    ASSERT_TRUE(qobject_cast<ExportWizardController *>(wizard));
    EXPECT_FALSE(d()->validateMenuItem(app.action("addPst"))); // tag 0 while a modal window is up
    ASSERT_TRUE(app.quit(30000));
    EXPECT_TRUE(app.alerts().alerts().isEmpty()) << app.alertTexts().join('\n').toStdString();
}

// Ctrl+Q pressed in the export window while an export runs quits: the export is stopped through
// the wizard's own way out, and what it wrote reads back as whole messages (no part-written file
// is left). File > Quit does the same.
TEST_F(AppDelegateMenus, QuitKeyInTheExportWindowStopsTheExportAndQuits)
{
    namespace pf = pstfixture;
    pf::Store store;
    store.set(pf::text(0x3001, "Big"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    constexpr int kMessages = 3000;
    for (int i = 0; i < kMessages; ++i)
        pf::mail::plain(inbox, "Message " + std::to_string(i), "Body of the message.\r\n");
    const QString path = ApplicationHarness::freshPath(QStringLiteral("big.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl+Q" : "File > Quit");
        if (!app.isRunning()) {
            ASSERT_TRUE(app.launch());
        }
        app.delegate()->openFiles({path});
        ASSERT_TRUE(app.waitForBatch());
        ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
        app.action("exportWizard")->trigger();
        auto *wizard = qobject_cast<ExportWizardController *>(app.waitForModal());
        ASSERT_TRUE(wizard);
        const QString out = ApplicationHarness::freshPath(QStringLiteral("export-out"));
        ASSERT_TRUE(QDir().mkpath(out));
        auto *next = wizard->findChild<QPushButton *>(QStringLiteral("wz_continue"));
        ASSERT_TRUE(next);
        for (int step = 0; step < 3; ++step)
            next->click();
        // The wizard's fields take nothing from an empty clipboard (one that offers no format).
        auto *destination = wizard->findChild<QLineEdit *>(QStringLiteral("destinationDirectory"));
        ASSERT_TRUE(destination);
        const QString proposed = destination->text();
        QGuiApplication::clipboard()->setMimeData(new QMimeData);
        destination->setFocus();
        QTest::keyClick(destination, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(destination, Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(destination->text(), proposed);
        destination->setText(out);
        next->click();
        ASSERT_TRUE(wizard->isExportRunning());
        const QPointer<ExportWizardController> alive(wizard);
        if (byKey)
            QTest::keyClick(wizard, Qt::Key_Q, Qt::ControlModifier);
        else
            app.action("terminate")->trigger();
        EXPECT_TRUE(d()->isTerminating());
        ASSERT_TRUE(app.waitForTermination(30000));
        EXPECT_TRUE(!alive || !alive->isExportRunning());
        EXPECT_FALSE(ExportRunningFlag::isSet());

        // Every file written is an mbox of whole messages.
        QProcess check;
        check.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import json, mailbox, os, sys
files, stray = {}, []
for root, _, names in os.walk(sys.argv[1]):
    for n in names:
        p = os.path.join(root, n)
        if not n.endswith('.mbox'):
            stray.append(n)
            continue
        box = mailbox.mbox(p, create=False)
        files[n] = [m['subject'] for m in box]
print(json.dumps({'files': files, 'stray': stray}))
)"),
                                                out});
        ASSERT_TRUE(check.waitForFinished(60000));
        ASSERT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
        const QJsonObject result = QJsonDocument::fromJson(check.readAllStandardOutput()).object();
        EXPECT_TRUE(result.value("stray").toArray().isEmpty())
            << QJsonDocument(result).toJson().toStdString();
        int messages = 0;
        const QJsonObject files = result.value("files").toObject();
        for (auto it = files.begin(); it != files.end(); ++it) {
            for (const QJsonValue &subject : it.value().toArray()) {
                ++messages;
                EXPECT_TRUE(subject.toString().startsWith("Message ")) << subject.toString().toStdString();
            }
        }
        EXPECT_LE(messages, kMessages);
    }
}

} // namespace
