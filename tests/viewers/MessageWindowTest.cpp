// MessageWindowTest.cpp: the whole application with a message window opened by a double click,
// item windows of the other kinds, and the find bar of the main viewer and of the window.
#include "AppointmentViewController.h"
#include "ApplicationHarness.h"
#include "FindTextController.h"
#include "FontChangeSegment.h"
#include "FullMessageView.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "ItemPrinting.h"
#include "ItemWindows.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "MessageWindowController.h"
#include "PSTMessage.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "RecordingPrograms.h"
#include "SymbolView.h"
#include "SystemLook.h"
#include "ViewerTestSupport.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using viewertest::pageText;
using viewertest::waitUntil;

namespace
{

// "Fruit" (three "apple", one "banana"), "Other", a message with an empty subject, and one item of
// every other kind in folders of their own.
QString writeStore()
{
    pf::Store store;
    store.set(pf::text(0x3001, "Windows"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &fruit = pf::mail::plain(inbox, "Fruit", "x", "Alice Sender", "alice@example.com",
                                         pf::filetime(2024, 1, 3, 10, 0, 0));
    pf::mail::setHtml(fruit, "<p>apple one</p><p>banana</p><p>apple two</p><p>apple three</p>");
    pf::mail::plain(inbox, "Other", "pear only", "Bob", "bob@example.com", pf::filetime(2024, 1, 2, 10, 0, 0));
    pf::mail::plain(inbox, "", "no subject here", "Bob", "bob@example.com", pf::filetime(2024, 1, 1, 10, 0, 0));
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::contact(contacts, pf::ContactSpec{});
    pf::distList(contacts, "Team", {}, {pf::oneOffEntryId("Ann", "SMTP", "ann@example.com")});
    pf::TaskSpec task;
    task.subject = "Do it";
    pf::task(store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task"), task);
    pf::note(store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote"), "Sticky");
    pf::JournalSpec journal;
    journal.subject = "Call";
    pf::journal(store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal"), journal);
    pf::AppointmentSpec meeting;
    meeting.subject = "Meeting";
    pf::appointment(store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment"), meeting);
    const QString path = ApplicationHarness::freshPath(QStringLiteral("windows.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// Lists the folder `title` (Ctrl-click: every kind listed as its own rows) and waits.
bool listFolder(MainContentController *c, const QString &title)
{
    if (!c->isLoading() && c->loadedFolder() && c->loadedFolder()->folderName() == title)
        return true; // listed already (a second Ctrl-click would unselect it)
    return selectFolder(c, title, Qt::ControlModifier);
}

// The row of the first item whose row shows `text` on one of its lines.
int rowShowing(MainContentController *c, const QString &text)
{
    const ItemListModel *model = c->itemListModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.kind != ItemListModel::RowKind::Title && (t.line1 == text || t.line2 == text))
            return row;
    }
    return -1;
}

// A real double click on `row` of the item table; the window it opened (the active one).
QWidget *doubleClickRow(MainContentController *c, int row)
{
    QTreeView *table = c->itemsTableView();
    const QModelIndex index = c->itemListModel()->index(row);
    table->scrollTo(index);
    const QWidgetList windows = QApplication::topLevelWidgets();
    const QSet<QWidget *> before(windows.cbegin(), windows.cend());
    const QPoint at = table->visualRect(index).center();
    // The first click of a double click presses the row; the second comes as a double click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

FullMessageView *mainViewer(MainContentController *c)
{
    return c->view()->window()->findChild<FullMessageView *>(QStringLiteral("tab_mail"));
}

QString bodyText(FullMessageView *view)
{
    return pageText(view->bodyPart()->page()).simplified();
}

// Collects the find bar's answers.
struct FindAnswers {
    FindTextController *bar;
    QList<FindTextController::FindResult> answers;
    explicit FindAnswers(FindTextController *b) : bar(b)
    {
        QObject::connect(bar, &FindTextController::searchFinished, bar,
                         [this](const FindTextController::FindResult &r) { answers << r; });
    }
    // Runs `step` and waits for the answer to the search it started, for `text`.
    FindTextController::FindResult after(const std::function<void()> &step, const QString &text)
    {
        const int before = int(answers.size());
        step();
        const bool answered = waitUntil([&] { return answers.size() > before && answers.last().text == text; }, 30000);
        EXPECT_TRUE(answered) << text.toStdString();
        return answered ? answers.last() : FindTextController::FindResult{};
    }
};

struct Expect {
    int active;
    bool wrapped;
};

void expectAnswer(const FindTextController::FindResult &r, int count, Expect e, const char *what)
{
    EXPECT_EQ(r.matchCount, count) << what;
    EXPECT_EQ(r.found, count > 0) << what;
    EXPECT_EQ(r.activeMatch, e.active) << what;
    EXPECT_EQ(r.wrapped, e.wrapped) << what;
}

} // namespace

TEST(FindBar, WrapIsToldFromTheActiveMatch)
{
    using R = FindTextController::FindResult;
    const auto r = [](const char *text, bool forward, int count, int active) {
        R x;
        x.text = QString::fromLatin1(text);
        x.forward = forward;
        x.matchCount = count;
        x.activeMatch = active;
        x.found = count > 0;
        return x;
    };
    struct Case {
        R previous, answer;
        bool wrap;
        const char *what;
    } cases[] = {
        {r("a", true, 3, 3), r("a", true, 3, 1), true, "forward from the last to the first"},
        {r("a", true, 3, 2), r("a", true, 3, 3), false, "forward within"},
        {r("a", false, 3, 1), r("a", false, 3, 3), true, "backward from the first to the last"},
        {r("a", true, 3, 1), r("a", false, 3, 3), true, "turning back at the first"},
        {r("a", false, 3, 3), r("a", true, 3, 1), true, "turning forward at the last"},
        {r("a", false, 3, 2), r("a", false, 3, 1), false, "backward within"},
        {r("a", true, 1, 1), r("a", true, 1, 1), false, "a single match never wraps"},
        {r("a", true, 3, 3), r("ab", true, 3, 1), false, "a new text"},
        {r("a", true, 4, 4), r("a", true, 3, 1), false, "another page"},
        {r("a", true, 0, 0), r("a", true, 0, 0), false, "nothing found"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(FindTextController::isWrap(k.previous, k.answer), k.wrap) << k.what;
}

TEST(MessageWindow, DoubleClickOpensItsOwnViewerAndFindWorksInBoth)
{
    recording::installScript(QStringLiteral("xdg-email"));
    ApplicationHarness app;
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setLoadRemoteContent(false);
    prefs->setFontIncreaseForMessage(0);
    const QString path = writeStore();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(listFolder(c, QStringLiteral("Inbox")));
    const int fruit = rowShowing(c, QStringLiteral("Fruit"));
    const int other = rowShowing(c, QStringLiteral("Other"));
    ASSERT_GE(fruit, 0);
    ASSERT_GE(other, 0);

    // Double click: the row is selected in the main window and opens in a window of its own.
    QWidget *opened = doubleClickRow(c, fruit);
    auto *window = qobject_cast<MessageWindowController *>(opened);
    ASSERT_NE(window, nullptr);
    QPointer<MessageWindowController> guard(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Message - Fruit"));
    // While the window's message loads, the main window moves on to another message: neither
    // load cancels the other.
    c->selectItemRow(other);
    FullMessageView *main = mainViewer(c);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(viewertest::waitForLoaded(window->messageView()));
    ASSERT_TRUE(viewertest::waitForLoaded(main));
    EXPECT_TRUE(bodyText(window->messageView()).contains(QStringLiteral("apple three")));
    EXPECT_EQ(bodyText(main), QStringLiteral("pear only"));
    // And the other way round: the main window shows the same message as the window.
    c->selectItemRow(fruit);
    ASSERT_TRUE(waitUntil([&] { return main->finishedLoading() && bodyText(main).contains(u"apple three"); }));
    EXPECT_TRUE(bodyText(window->messageView()).contains(QStringLiteral("apple three")));
    ApplicationHarness::screenshot(window, QStringLiteral("message-window"));

    // ---- the find bar of the main viewer, through the menu commands ----
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    FindTextController *bar = main->findTextController();
    EXPECT_TRUE(bar->panelIsHidden());
    // Find Next while the bar is hidden only shows it and focuses its field.
    app.action(QStringLiteral("menu_FindTextNext"))->trigger();
    EXPECT_FALSE(bar->panelIsHidden());
    EXPECT_TRUE(waitUntil([&] { return bar->searchField()->hasFocus(); }));
    EXPECT_TRUE(window->messageView()->findTextController()->panelIsHidden());

    FindAnswers find(bar);
    const auto next = [&] { app.action(QStringLiteral("menu_FindTextNext"))->trigger(); };
    const auto prev = [&] { app.action(QStringLiteral("menu_FindTextPrevious"))->trigger(); };
    const QString apple = QStringLiteral("apple");
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), apple); }, apple), 3, {1, false}, "typed");
    expectAnswer(find.after(next, apple), 3, {2, false}, "next");
    expectAnswer(find.after(next, apple), 3, {3, false}, "next");
    expectAnswer(find.after(next, apple), 3, {1, true}, "next wraps to the first");
    EXPECT_TRUE(main->wrapDownSymbol()->isVisible());
    EXPECT_FALSE(main->wrapUpSymbol()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return main->wrapDownSymbol()->opacity() > 0.0; }));
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("find-bar-wrapped"));
    expectAnswer(find.after(prev, apple), 3, {3, true}, "previous wraps to the last");
    EXPECT_TRUE(main->wrapUpSymbol()->isVisible());
    EXPECT_FALSE(main->wrapDownSymbol()->isVisible());
    expectAnswer(find.after(prev, apple), 3, {2, false}, "previous");
    // The bar's own buttons.
    expectAnswer(find.after([&] { bar->findChild<QToolButton *>(QStringLiteral("findNext"))->click(); }, apple), 3,
                 {3, false}, "next button");

    // A new text starts from the top; a single match never wraps.
    bar->searchField()->clear();
    const QString banana = QStringLiteral("banana");
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), banana); }, banana), 1, {1, false}, "new text");
    expectAnswer(find.after(next, banana), 1, {1, false}, "single match");

    // Return right after typing does not search again; the next Return finds the next match.
    bar->searchField()->clear();
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), apple); }, apple), 3, {1, false}, "retyped");
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    expectAnswer(find.after([&] { QTest::keyClick(bar->searchField(), Qt::Key_Return); }, apple), 3, {2, false},
                 "second Return");

    // Nothing found: the label says so and the field's text turns red; emptying clears both.
    const QString none = QStringLiteral("zebra");
    bar->searchField()->clear();
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), none); }, none), 0, {0, false}, "no match");
    EXPECT_EQ(bar->matchResultsLabel()->text(), QStringLiteral("No matches found"));
    EXPECT_EQ(bar->searchField()->palette().color(QPalette::Text), veltrane::systemRedColor());
    QTest::keyClick(bar->searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
    EXPECT_TRUE(bar->matchResultsLabel()->text().isEmpty());
    EXPECT_NE(bar->searchField()->palette().color(QPalette::Text), veltrane::systemRedColor());

    // Escape closes the bar; its field no longer takes the focus; the item table has it.
    QTest::keyClick(bar->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(bar->panelIsHidden());
    EXPECT_FALSE(bar->searchField()->allowFocus());
    EXPECT_TRUE(waitUntil([&] { return c->itemsTableView()->hasFocus(); }));

    // ---- the window: its own find bar and its toolbar ----
    ASSERT_TRUE(ApplicationHarness::activate(window));
    app.action(QStringLiteral("menu_FindText"))->trigger();
    FindTextController *windowBar = window->messageView()->findTextController();
    EXPECT_FALSE(windowBar->panelIsHidden());
    EXPECT_TRUE(bar->panelIsHidden());
    FindAnswers windowFind(windowBar);
    expectAnswer(windowFind.after([&] { QTest::keyClicks(windowBar->searchField(), apple); }, apple), 3, {1, false},
                 "window typed");
    expectAnswer(windowFind.after(prev, apple), 3, {3, true}, "window previous wraps");
    EXPECT_TRUE(window->messageView()->wrapUpSymbol()->isVisible());

    // Reply from the window's toolbar composes in the mail program with the window's message.
    window->findChild<QAction *>(QStringLiteral("replyMessage"))->trigger();
    const QStringList args = recording::recordedArguments(QStringLiteral("xdg-email"));
    EXPECT_TRUE(args.join(u' ').contains(QStringLiteral("Fruit"))) << args.join(u' ').toStdString();

    // The font segments follow the message font increase and its bounds.
    FontChangeSegment *font = window->fontIncreaseSegment();
    EXPECT_TRUE(font->isSegmentEnabled(0));
    EXPECT_TRUE(font->isSegmentEnabled(1));
    font->segment(1)->click();
    EXPECT_EQ(prefs->fontIncreaseForMessage(), 2.0);
    prefs->setFontIncreaseForMessage(24);
    EXPECT_TRUE(font->isSegmentEnabled(0));
    EXPECT_FALSE(font->isSegmentEnabled(1));
    prefs->setFontIncreaseForMessage(-6);
    EXPECT_FALSE(font->isSegmentEnabled(0));
    EXPECT_TRUE(font->isSegmentEnabled(1));
    prefs->setFontIncreaseForMessage(0);

    // Two windows for the same message are independent; closing one leaves the other.
    auto *second = qobject_cast<MessageWindowController *>(doubleClickRow(c, fruit));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, window);
    QPointer<MessageWindowController> secondGuard(second);
    window->close();
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    ASSERT_TRUE(viewertest::waitForLoaded(second->messageView()));
    EXPECT_TRUE(bodyText(second->messageView()).contains(QStringLiteral("apple three")));
    second->close();
    EXPECT_TRUE(waitUntil([&] { return secondGuard.isNull(); }));
    ASSERT_TRUE(app.quit());
}

TEST(MessageWindow, ClosingWhileItsMessageLoadsAndAnEmptySubject)
{
    ApplicationHarness app;
    const QString path = writeStore();
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(listFolder(c, QStringLiteral("Inbox")));
    int untitled = -1;
    for (int row = 0; row < c->itemListModel()->rowCount() && untitled < 0; ++row) {
        const PSTItem::Ptr item = c->itemListModel()->itemAt(row);
        if (item && item->messageItem() && item->messageItem()->subject_string().isEmpty())
            untitled = row;
    }
    ASSERT_GE(untitled, 0);

    // Closed at once, while its load is queued or running: nothing is left and nothing breaks.
    for (int i = 0; i < 3; ++i) {
        QPointer<QWidget> window(doubleClickRow(c, untitled));
        ASSERT_NE(window, nullptr);
        window->close();
        EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    }
    FullMessageView *main = mainViewer(c);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitUntil([&] { return main->finishedLoading() && bodyText(main) == u"no subject here"; }));

    auto *window = qobject_cast<MessageWindowController *>(doubleClickRow(c, untitled));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Message - No subject"));
    ASSERT_TRUE(viewertest::waitForLoaded(window->messageView()));
    EXPECT_EQ(bodyText(window->messageView()), QStringLiteral("no subject here"));
    // The application's commands reach the active message window: Print asks for a printer there.
    ASSERT_TRUE(ApplicationHarness::activate(window));
    EXPECT_EQ(PSTItem::activeItemType(), int(PSTItem::ActiveMessage));
    // The print dialog runs its own event loop: a timer answers it from inside.
    QWidget *printParent = nullptr;
    bool printAsked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            printAsked = true;
            printParent = dialog->parentWidget();
            dialog->reject();
        }
    });
    answer.start(50);
    app.action(QStringLiteral("menu_printItem"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return printAsked; }, 60000));
    answer.stop();
    EXPECT_EQ(printParent, window);
    window->close();
    ASSERT_TRUE(app.quit());
}

TEST(ItemWindows, DoubleClickOpensTheWindowOfEachKind)
{
    ApplicationHarness app;
    const QString path = writeStore();
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    struct Case {
        const char *folder, *row, *title;
        const char *className;
    } cases[] = {
        {"Contacts", "John Smith", "Contact - John Smith", "itemviewers::ContactWindowController"},
        {"Contacts", "Team", "Distribution List - Team", "itemviewers::DistListWindowController"},
        {"Tasks", "Do it", "Task - Do it", "itemviewers::TaskWindowController"},
        {"Notes", "Sticky", "Note - Sticky", "itemviewers::NoteWindowController"},
        {"Journal", "Call", "Journal - Call", "itemviewers::JournalWindowController"},
        {"Calendar", "Meeting", "Appointment - Meeting", "itemviewers::AppointmentWindowController"},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(listFolder(c, QString::fromLatin1(k.folder))) << k.folder;
        const int row = rowShowing(c, QString::fromLatin1(k.row));
        ASSERT_GE(row, 0) << k.row;
        QPointer<QWidget> window(doubleClickRow(c, row));
        ASSERT_NE(window, nullptr) << k.row;
        EXPECT_STREQ(window->metaObject()->className(), k.className);
        EXPECT_TRUE(waitUntil([&] { return window->windowTitle() == QString::fromLatin1(k.title); }))
            << window->windowTitle().toStdString();
        window->close();
        EXPECT_TRUE(waitUntil([&] { return window.isNull(); })) << k.row;
    }
    // In an item window the application's Print command and its Ctrl+P print the window's item.
    int chosen = 0;
    itemviewers::ItemPrintJob::setPrinterChooser([&](QPrinter &, QWidget *) {
        ++chosen;
        return false; // cancelled at the dialog
    });
    ASSERT_TRUE(listFolder(c, QStringLiteral("Tasks")));
    auto *task = qobject_cast<itemviewers::TaskWindowController *>(doubleClickRow(c, rowShowing(c, QStringLiteral("Do it"))));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(waitUntil([&] { return task->taskViewController()->loadedTask() != nullptr; }));
    ASSERT_TRUE(ApplicationHarness::activate(task));
    app.action(QStringLiteral("menu_printItem"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return chosen == 1; }));
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    ASSERT_TRUE(ApplicationHarness::activate(task));
    QTest::keySequence(QApplication::activeWindow(), QKeySequence::Print);
    EXPECT_TRUE(waitUntil([&] { return chosen == 2; }));
    itemviewers::ItemPrintJob::setPrinterChooser({});
    QPointer<QWidget> taskGuard(task);
    task->close();
    EXPECT_TRUE(waitUntil([&] { return taskGuard.isNull(); }));

    // A title row opens nothing.
    ASSERT_TRUE(listFolder(c, QStringLiteral("Inbox")));
    for (int row = 0; row < c->itemListModel()->rowCount(); ++row) {
        if (c->itemListModel()->isTitleRow(row)) {
            EXPECT_EQ(c->itemDoubleClick(row), nullptr);
        }
    }
    EXPECT_EQ(c->itemDoubleClick(-1), nullptr);
    EXPECT_EQ(c->itemDoubleClick(c->itemListModel()->rowCount()), nullptr);
    ASSERT_TRUE(app.quit());
}
