// PrintCommandTest.cpp: the Print command of the main window prints the item of the content tab
// shown, for each kind of item, through the item's web page into a PDF file read back with
// pdftotext.
#include "ApplicationHarness.h"
#include "AppDelegate.h"
#include "FullMessageView.h"
#include "ItemKinds.h"
#include "ItemPrinting.h"
#include "ItemViewerFactory.h"
#include "ItemViewers.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PstFixture.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using namespace itemviewers;
using qtsupport::waitFor;

namespace
{

QString writeStore()
{
    pf::Store store;
    pf::ContactSpec ada = pf::person("Ada", "Lovelace");
    ada.company = "Analytical Engines";
    pf::contact(store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact"), ada);
    pf::TaskSpec task;
    task.subject = "Finish the report";
    task.owner = "Grace";
    pf::task(store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task"), task);
    pf::note(store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote"), "Buy milk\nand bread", 1);
    pf::JournalSpec call;
    call.subject = "Call with Alan";
    call.companies = {"Bletchley"};
    pf::journal(store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal"), call);
    pf::mail::plain(store.addFolder(store.ipmSubtree(), "Inbox"), "Quarterly figures", "Numbers inside",
                    "Alice Walker", "alice@example.com");
    const QString path = ApplicationHarness::freshPath(QStringLiteral("printing.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    return p.waitForFinished(30000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

} // namespace

TEST(PrintCommand, PrintsTheItemOfTheTabShown)
{
    const QString path = writeStore();
    ASSERT_FALSE(path.isEmpty());
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(c);

    QTemporaryDir dir;
    QStringList files;
    ItemPrintJob::setPrinterChooser([&](QPrinter &printer, QWidget *) {
        files << dir.filePath(QStringLiteral("print-%1.pdf").arg(files.size() + 1));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(files.last());
        return true;
    });

    using Tab = ItemViewerFactory::Tab;
    const struct {
        const char *folder;
        Tab tab;
        const char *tabIdentifier;
        QStringList expected;
    } cases[] = {
        {"Contacts", Tab::Contact, "tab_contact", {"Ada Lovelace", "Analytical Engines"}},
        {"Tasks", Tab::Task, "tab_task", {"Finish the report", "Grace"}},
        {"Notes", Tab::Note, "tab_note", {"Buy milk"}},
        {"Journal", Tab::Journal, "tab_journal", {"Call with Alan", "Bletchley"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.folder);
        QTreeView *outline = c->outlineView();
        const QModelIndex row = findRow(outline->model(), QString::fromLatin1(k.folder));
        ASSERT_TRUE(row.isValid());
        outline->setCurrentIndex(row);
        ASSERT_TRUE(waitFor(
            [&] {
                return !c->isLoading() && c->loadedFolder() && c->loadedFolder()->folderName() == k.folder;
            },
            60000));
        c->selectLastItem();
        ASSERT_EQ(c->selectedTabIdentifier(), QString::fromLatin1(k.tabIdentifier));
        auto *viewer = qobject_cast<ItemViewerBase *>(c->viewerForTab(k.tab)->widget());
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(waitFor([&] { return viewer->pendingLoads() == 0; }, 60000));
        QCoreApplication::processEvents();

        // The command goes to the active window's content (a print's wait sheet took it away).
        ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
        QSignalSpy started(viewer, &ItemViewerBase::printStarted);
        app.action(QStringLiteral("menu_printItem"))->trigger();
        ASSERT_EQ(started.size(), 1);
        QSignalSpy finished(started.at(0).at(0).value<ItemPrintJob *>(), &ItemPrintJob::finished);
        ASSERT_TRUE(finished.wait(60000));
        ASSERT_TRUE(finished.at(0).at(0).toBool()) << finished.at(0).at(1).toString().toStdString();
        const QString text = pdfText(files.last());
        for (const QString &e : k.expected)
            EXPECT_TRUE(text.contains(e)) << e.toStdString() << " in " << text.toStdString();
    }
    ItemPrintJob::setPrinterChooser({});
    EXPECT_TRUE(app.alerts().alerts().isEmpty()) << app.alertTexts().join(u'\n').toStdString();
}

// Ctrl+P with the focus in a message's page (the web view's own widget takes the keys) prints the
// message, as the toolbar's Print does, and the page lets every shortcut of the window's menus
// through. Shortcuts go to the active window: where nothing made one active (a display without a
// window manager, or a window of another program active), the key itself makes the window active
// and works its command.
TEST(PrintCommand, MenuShortcutsReachTheWindowFromTheMessagePage)
{
    const QString path = writeStore();
    ASSERT_FALSE(path.isEmpty());
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(c);
    QTreeView *outline = c->outlineView();
    const QModelIndex row = findRow(outline->model(), QStringLiteral("Inbox"));
    ASSERT_TRUE(row.isValid());
    outline->setCurrentIndex(row);
    ASSERT_TRUE(waitFor(
        [&] { return !c->isLoading() && c->loadedFolder() && c->loadedFolder()->folderName() == "Inbox"; },
        60000));
    // Another program's window is active.
    QWindow other;
    other.resize(100, 100);
    const auto leaveOurs = [&] {
        other.show();
        other.requestActivate();
        return waitFor(
            [&] { return !QApplication::activeWindow() && QGuiApplication::focusWindow() == &other; }, 10000);
    };
    ASSERT_TRUE(leaveOurs());

    // A click selects the message.
    QTreeView *table = c->itemsTableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(table->model()->rowCount() - 1, 0)).center());
    ASSERT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
    auto *view = qobject_cast<FullMessageView *>(c->viewerForTab(ItemViewerFactory::Tab::Mail)->widget());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->finishedLoading() && view->fullMessage(); }, 60000));
    QWidget *page = view->bodyPart()->focusProxy() ? view->bodyPart()->focusProxy() : view->bodyPart();
    page->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return page->window()->focusWidget() == page; }, 10000));

    // Whatever the page would do with a key, the window's shortcuts come first.
    QStringList taken;
    for (QAction *action : app.delegate()->mainMenu()->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty())
            continue;
        const QKeyCombination key = action->shortcut()[0];
        QKeyEvent override(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
        override.ignore();
        QCoreApplication::sendEvent(page, &override);
        if (override.isAccepted())
            taken << action->shortcut().toString();
    }
    EXPECT_TRUE(taken.isEmpty()) << taken.join(u' ').toStdString();

    QTemporaryDir dir;
    QStringList files;
    ItemPrintJob::setPrinterChooser([&](QPrinter &printer, QWidget *) {
        files << dir.filePath(QStringLiteral("message-%1.pdf").arg(files.size() + 1));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(files.last());
        return true;
    });
    QSignalSpy started(view, &FullMessageView::printStarted);
    QTest::keyClick(page, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return started.size() == 1; }, 10000));
    QSignalSpy finished(started.at(0).at(0).value<ItemPrintJob *>(), &ItemPrintJob::finished);
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_TRUE(finished.at(0).at(0).toBool()) << finished.at(0).at(1).toString().toStdString();
    EXPECT_TRUE(pdfText(files.last()).contains(QStringLiteral("Quarterly figures")));

    // With the other window active again, a key alone in the page: Print, then another command.
    ASSERT_TRUE(leaveOurs());
    QTest::keyClick(page, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return started.size() == 2; }, 10000));
    QSignalSpy again(started.at(1).at(0).value<ItemPrintJob *>(), &ItemPrintJob::finished);
    ASSERT_TRUE(again.wait(60000));
    ItemPrintJob::setPrinterChooser({});
    ASSERT_TRUE(leaveOurs());
    page->setFocus(Qt::MouseFocusReason);
    QSignalSpy hide(app.action(QStringLiteral("menu_hideShowFolderTree")), &QAction::triggered);
    QTest::keyClick(page, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(hide.size(), 1);

    // A key the focused widget takes for itself stays its own: a text field of a desktop that binds
    // Ctrl+E to the end of the line keeps it rather than open the export window.
    struct TakesCtrlE : QObject {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ShortcutOverride &&
                static_cast<QKeyEvent *>(event)->keyCombination() == (Qt::CTRL | Qt::Key_E)) {
                event->accept();
                return true;
            }
            return false;
        }
    } takesCtrlE;
    QApplication::setActiveWindow(nullptr); // none of ours is active, as after leaveOurs
    ASSERT_TRUE(waitFor([&] { return !QApplication::activeWindow(); }, 10000));
    QLineEdit *field = c->searchField();
    ASSERT_TRUE(field);
    field->installEventFilter(&takesCtrlE);
    field->setFocus(Qt::MouseFocusReason);
    QSignalSpy exportAsked(app.action(QStringLiteral("exportWizard")), &QAction::triggered);
    // Sent as it comes from the window system: the key press alone, no shortcut look-up first.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier);
    QCoreApplication::sendEvent(field, &press);
    EXPECT_EQ(exportAsked.size(), 0);
    field->removeEventFilter(&takesCtrlE);
    other.close();
    EXPECT_TRUE(app.alerts().alerts().isEmpty()) << app.alertTexts().join(u'\n').toStdString();
}
