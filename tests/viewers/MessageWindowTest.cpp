// MessageWindowTest.cpp: the whole application with a message window opened by a double click,
// item windows of the other kinds, and the find bar of the main viewer and of the window.
#include "AddressBookPerson.h"
#include "AddressBook.h"
#include "AppointmentViewController.h"
#include "ApplicationHarness.h"
#include "FindTextController.h"
#include "FontChangeSegment.h"
#include "FullMessageView.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "ItemPrinting.h"
#include "ItemWindows.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "MessageWindowController.h"
#include "MessageBodyWebview.h"
#include "MessageHeaderView.h"
#include "PSTMessage.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "RecordingPrograms.h"
#include "SymbolView.h"
#include "SystemLook.h"
#include "ViewerTestSupport.h"
#include "WaitWindow.h"
#include "WidgetTesting.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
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

// The turns of the GUI thread (a 50 ms timer) and the time, both counted from its making.
struct GuiClock {
    int ticks = 0;
    QTimer ticker;
    QElapsedTimer clock;
    GuiClock()
    {
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(50);
        clock.start();
    }
};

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
    pf::mail::plain(inbox, "Other", "pear only", "Bob", "bob@example.com",
                    pf::filetime(2024, 1, 2, 10, 0, 0));
    pf::mail::plain(inbox, "", "no subject here", "Bob", "bob@example.com",
                    pf::filetime(2024, 1, 1, 10, 0, 0));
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
        const bool answered =
            waitUntil([&] { return answers.size() > before && answers.last().text == text; }, 30000);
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
    ASSERT_TRUE(
        waitUntil([&] { return main->finishedLoading() && bodyText(main).contains(u"apple three"); }));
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
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), apple); }, apple), 3, {1, false},
                 "typed");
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
    expectAnswer(
        find.after([&] { bar->findChild<QToolButton *>(QStringLiteral("findNext"))->click(); }, apple), 3,
        {3, false}, "next button");

    // A new text starts from the top; a single match never wraps.
    bar->searchField()->clear();
    const QString banana = QStringLiteral("banana");
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), banana); }, banana), 1, {1, false},
                 "new text");
    expectAnswer(find.after(next, banana), 1, {1, false}, "single match");

    // Return right after typing does not search again; the next Return finds the next match.
    bar->searchField()->clear();
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), apple); }, apple), 3, {1, false},
                 "retyped");
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    expectAnswer(find.after([&] { QTest::keyClick(bar->searchField(), Qt::Key_Return); }, apple), 3,
                 {2, false}, "second Return");

    // Nothing found: the label says so and the field's text turns red; emptying clears both.
    const QString none = QStringLiteral("zebra");
    bar->searchField()->clear();
    expectAnswer(find.after([&] { QTest::keyClicks(bar->searchField(), none); }, none), 0, {0, false},
                 "no match");
    EXPECT_EQ(bar->matchResultsLabel()->text(), QStringLiteral("No matches found"));
    EXPECT_EQ(bar->searchField()->palette().color(QPalette::Text), helpers::systemRedColor());
    QTest::keyClick(bar->searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
    EXPECT_TRUE(bar->matchResultsLabel()->text().isEmpty());
    EXPECT_NE(bar->searchField()->palette().color(QPalette::Text), helpers::systemRedColor());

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
    expectAnswer(windowFind.after([&] { QTest::keyClicks(windowBar->searchField(), apple); }, apple), 3,
                 {1, false}, "window typed");
    expectAnswer(windowFind.after(prev, apple), 3, {3, true}, "window previous wraps");
    EXPECT_TRUE(window->messageView()->wrapUpSymbol()->isVisible());

    // Reply from the window's toolbar composes in the mail program with the window's message,
    // handed over off the GUI thread behind the launching window.
    window->findChild<QAction *>(QStringLiteral("replyMessage"))->trigger();
    QWidget *launching = app.delegate()->launchingMailAppWindow();
    ASSERT_TRUE(launching);
    EXPECT_TRUE(waitUntil([&] { return !launching->isVisible(); }));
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
    auto *task = qobject_cast<itemviewers::TaskWindowController *>(
        doubleClickRow(c, rowShowing(c, QStringLiteral("Do it"))));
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

namespace
{

// "Many recipients" to 2,000 people, "Photo" from a sender the address book will know, "Word"
// whose content sits on a named page of its own (as Word writes it), and "Small".
QString writeHandOverStore()
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &many = pf::mail::plain(inbox, "Many recipients", "the body of many", "Carol Sender",
                                        "carol@example.com", pf::filetime(2024, 2, 3, 10, 0, 0));
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        many.addRecipient(PST_RECIPIENT_TO, "Recipient Number " + n, "recipient" + n + "@example.com");
    }
    pf::Message &photo = pf::mail::plain(inbox, "Photo message", "the body of photo", "Dora Known",
                                         "dora@example.com", pf::filetime(2024, 2, 2, 10, 0, 0));
    pf::mail::setHtml(photo, "<p>the body of photo</p>");
    pf::Message &word = pf::mail::plain(inbox, "Word message", "x", "Eve Word", "eve@example.com",
                                        pf::filetime(2024, 2, 1, 10, 0, 0));
    pf::mail::setHtml(word, "<html><head><style>@page Section1 {size: 8.5in 11.0in; margin: 1.0in;}"
                            "div.Section1 {page: Section1;}</style></head>"
                            "<body lang=EN-US><div class=Section1><p class=MsoNormal>Word body text</p></div>"
                            "</body></html>");
    pf::mail::plain(inbox, "Small", "small body", "Bob", "bob@example.com",
                    pf::filetime(2024, 1, 1, 10, 0, 0));
    const QString path = ApplicationHarness::freshPath(QStringLiteral("handover.pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// The text of a PDF file (pages `first` to `last`; 0: all), read back with pdftotext.
QString pdfText(const QString &pdf, int first = 0, int last = 0)
{
    QStringList args;
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l")
             << QString::number(last);
    args << pdf << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/pdftotext"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

int pdfPages(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/pdfinfo"), {pdf});
    p.waitForFinished(60000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// A mail program that runs `first` (shell lines), then copies the message file it is given to
// eml.copy in the records folder and records its arguments.
void installCopyingMailProgram(const QByteArray &first)
{
    recording::installScript(
        QStringLiteral("xdg-email"),
        "#!/bin/sh\n" + first +
            "prev=\n"
            "for a in \"$@\"; do if [ \"$prev\" = --attach ]; then /usr/bin/cat \"$a\" > "
            "\"$RECORD_DIR/eml.copy\"; fi; "
            "prev=$a; done\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RECORD_DIR/xdg-email.args\"\n"
            ": > \"$RECORD_DIR/xdg-email.done\"\n");
}

// The temporary message folders of replies and forwards.
QStringList tempMessageFolders()
{
    return QDir(HelperClass::workDirectory().toLocalFile()).entryList({QStringLiteral("msg.*")}, QDir::Dirs);
}

} // namespace

TEST(MessageView, HeaderScrollsWithTheBodyAndNeverSizesTheWindow)
{
    ApplicationHarness app;
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setFontIncreaseForMessage(0);
    prefs->setMessageHideFullHeader(false); // every recipient listed
    const QString path = writeHandOverStore();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    QWidget *mainWindow = app.mainWindow();
    const QSize windowSize = mainWindow->size();
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(listFolder(c, QStringLiteral("Inbox")));
    const int many = rowShowing(c, QStringLiteral("Many recipients"));
    const int small = rowShowing(c, QStringLiteral("Small"));
    ASSERT_GE(many, 0);
    ASSERT_GE(small, 0);

    c->selectItemRow(many);
    FullMessageView *main = mainViewer(c);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            return main->finishedLoading() && main->fullMessage() &&
                   main->fullMessage()->to_PSTAddresses().size() == 2000;
        },
        60000));
    QCoreApplication::processEvents();
    auto *holder = main->findChild<WebviewWithHeader *>();
    ASSERT_NE(holder, nullptr);
    MessageHeaderView *header = main->header();
    // The full list is far taller than the viewer, and the window keeps its size and minimum.
    EXPECT_GT(header->height(), 3 * holder->height());
    EXPECT_EQ(mainWindow->size(), windowSize);
    EXPECT_LT(mainWindow->minimumSizeHint().height(), 900);
    EXPECT_LT(main->minimumSizeHint().height(), 300);
    // The page keeps the header's height free at its top: header and body are one document.
    EXPECT_EQ(main->bodyPart()->topInset(), header->height());
    EXPECT_EQ(header->geometry().top(), 0);
    EXPECT_TRUE(waitUntil([&] {
        return viewertest::evaluate(main->bodyPart()->page(),
                                    QStringLiteral("document.documentElement.style.paddingTop"))
                   .toString() == QStringLiteral("%1px").arg(header->height());
    }));
    ApplicationHarness::screenshot(mainWindow, QStringLiteral("many-recipients-top"));
    // Scrolling the page scrolls the header away with it.
    viewertest::evaluate(main->bodyPart()->page(), QStringLiteral("window.scrollTo(0, 400); 1"));
    EXPECT_TRUE(waitUntil([&] { return header->geometry().top() == -400; })) << header->geometry().top();
    // Zoomed (a bigger message font), the free band and the scrolling keep to the view's pixels.
    prefs->setFontIncreaseForMessage(20); // zoom 2
    EXPECT_TRUE(waitUntil([&] {
        return viewertest::evaluate(main->bodyPart()->page(),
                                    QStringLiteral("document.documentElement.style.paddingTop"))
                   .toString() == QStringLiteral("%1px").arg(std::ceil(header->height() / 2.0));
    }));
    viewertest::evaluate(main->bodyPart()->page(), QStringLiteral("window.scrollTo(0, 300); 1"));
    EXPECT_TRUE(waitUntil([&] { return header->geometry().top() == -600; })) << header->geometry().top();
    prefs->setFontIncreaseForMessage(0);
    viewertest::evaluate(main->bodyPart()->page(), QStringLiteral("window.scrollTo(0, 400); 1"));
    EXPECT_TRUE(waitUntil([&] { return header->geometry().top() == -400; })) << header->geometry().top();
    // At the end of the document the header's last line lies above the body, both in view.
    viewertest::evaluate(main->bodyPart()->page(), QStringLiteral("window.scrollTo(0, 1e9); 1"));
    EXPECT_TRUE(waitUntil([&] {
        return header->geometry().top() < -400 && header->geometry().bottom() < holder->height() &&
               header->geometry().bottom() > 0;
    })) << header->geometry().top();
    EXPECT_TRUE(pageText(main->bodyPart()->page()).contains(QStringLiteral("the body of many")));
    ApplicationHarness::screenshot(mainWindow, QStringLiteral("many-recipients-bottom"));
    EXPECT_EQ(mainWindow->size(), windowSize);

    // Another message: a short header at the top of its page; the window is as it was.
    c->selectItemRow(small);
    ASSERT_TRUE(waitUntil([&] {
        return main->finishedLoading() && pageText(main->bodyPart()->page()).contains(u"small body");
    }));
    QCoreApplication::processEvents();
    header = main->header();
    EXPECT_LT(header->height(), 300);
    EXPECT_EQ(main->bodyPart()->topInset(), header->height());
    EXPECT_TRUE(waitUntil([&] { return header->geometry().top() == 0; }));
    EXPECT_EQ(mainWindow->size(), windowSize);
    prefs->setMessageHideFullHeader(true);
    ASSERT_TRUE(app.quit());
}

TEST(MessageView, ReplyHandsOverOffTheGuiThreadAndQuotesTheSender)
{
    // A mail program that takes seconds to start, then reads the message it was given.
    recording::removeScripts();
    ASSERT_NO_FATAL_FAILURE(installCopyingMailProgram("/usr/bin/sleep 3\n"));
    ApplicationHarness app;
    const QString path = writeStore();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(listFolder(c, QStringLiteral("Inbox")));
    const int fruit = rowShowing(c, QStringLiteral("Fruit"));
    ASSERT_GE(fruit, 0);
    c->selectItemRow(fruit);
    FullMessageView *main = mainViewer(c);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitUntil([&] { return main->finishedLoading() && main->fullMessage(); }));
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    const QStringList foldersBefore = tempMessageFolders();

    // The GUI thread keeps answering while the mail program starts.
    GuiClock gui;
    QElapsedTimer &clock = gui.clock;
    app.action(QStringLiteral("menu_ReplyMessage"))->trigger();
    EXPECT_LT(clock.elapsed(), 1000);
    QWidget *launching = app.delegate()->launchingMailAppWindow();
    ASSERT_TRUE(launching);
    EXPECT_TRUE(launching->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !launching->isVisible(); }, 60000));
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_GT(gui.ticks, 20);
    const QStringList args = recording::recordedArguments(QStringLiteral("xdg-email"));
    ASSERT_GE(args.size(), 4) << args.join(u' ').toStdString();
    EXPECT_EQ(args.at(1), QStringLiteral("--attach"));
    // The quote line names the sender of the opened message (the list row has no addresses).
    const QString mailto = QUrl::fromPercentEncoding(args.last().toUtf8());
    EXPECT_TRUE(mailto.contains(QStringLiteral("Alice Sender wrote the attached e-mail.")))
        << mailto.toStdString();
    EXPECT_TRUE(mailto.startsWith(QStringLiteral("mailto:alice@example.com?"))) << mailto.toStdString();
    QFile copy(recording::records() + QStringLiteral("/eml.copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().contains("Subject: Fruit"));
    // Once the mail program has read it, the message's folder goes.
    EXPECT_TRUE(waitUntil([&] { return tempMessageFolders() == foldersBefore; }))
        << tempMessageFolders().join(u' ').toStdString();

    // Without the mail program: the "Not Installed" alert, and nothing is written.
    recording::removeScripts();
    const qsizetype alertsBefore = app.alerts().alerts().size();
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    app.action(QStringLiteral("menu_ReplyMessage"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return app.alerts().alerts().size() > alertsBefore; }));
    EXPECT_EQ(app.alerts().alerts().last().message,
              QStringLiteral("Default Mail Program (xdg-email) Not Installed"));
    EXPECT_EQ(tempMessageFolders(), foldersBefore);
    EXPECT_FALSE(launching->isVisible());
    ASSERT_TRUE(app.quit());
    recording::installScript(QStringLiteral("xdg-email"));
}

// Forward from the menu hands the mail program a message that carries a signed message (a signed
// mail forwarded as an attachment) whole: its own text, and the signed message as stored.
TEST(MessageView, ForwardHandsOverAMessageCarryingASignedOneWhole)
{
    recording::removeScripts();
    ASSERT_NO_FATAL_FAILURE(installCopyingMailProgram(""));
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const char *const entity = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                               "boundary=\"sig\"\r\n\r\n--sig\r\nContent-Type: text/plain\r\n\r\n"
                               "Signed words\r\n--sig\r\nContent-Type: application/pkcs7-signature\r\n\r\n"
                               "AAEC\r\n--sig--\r\n";
    pf::mail::forwardedSmimeSigned(pf::mail::plain(inbox, "Carrier", "My own words.\r\n"), "Signed inner",
                                   entity);
    const QString path = ApplicationHarness::freshPath(QStringLiteral("carrier.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(listFolder(c, QStringLiteral("Inbox")));
    const int row = rowShowing(c, QStringLiteral("Carrier"));
    ASSERT_GE(row, 0);
    c->selectItemRow(row);
    FullMessageView *main = mainViewer(c);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitUntil([&] { return main->finishedLoading() && main->fullMessage(); }));
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));

    app.action(QStringLiteral("menu_ForwardMessage"))->trigger();
    const QStringList args = recording::recordedArguments(QStringLiteral("xdg-email"));
    ASSERT_EQ(args.size(), 4) << args.join(u' ').toStdString();
    EXPECT_EQ(args.at(1), QStringLiteral("--attach"));
    QFile copy(recording::records() + QStringLiteral("/eml.copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray eml = copy.readAll();
    EXPECT_TRUE(eml.startsWith("From: ")) << eml.left(200).constData();
    EXPECT_TRUE(eml.contains("Subject: Carrier\r\n"));
    EXPECT_TRUE(eml.contains("My own words."));
    EXPECT_TRUE(eml.contains("Content-Type: message/rfc822\r\n\r\n"));
    EXPECT_TRUE(eml.contains("Subject: Signed inner\r\n"));
    EXPECT_TRUE(eml.contains(QByteArray(entity).mid(QByteArray(entity).indexOf("\r\n\r\n") + 4)))
        << "the signed content as stored";
    ASSERT_TRUE(app.quit());
    recording::installScript(QStringLiteral("xdg-email"));
}

TEST(MessageView, PrintingShowsTheWaitWindowAndWritesTextWithThePhoto)
{
    ApplicationHarness app;
    const QString path = writeHandOverStore();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    // The sender of "Photo message" is in the address book, with a photo.
    ASSERT_TRUE(helpers::addressBook());
    platform::ABPerson dora;
    dora.card.setFormattedName(QStringLiteral("Dora Known"));
    dora.card.setEmails({platform::VCardTypedValue{QStringLiteral("dora@example.com"), {}}});
    dora.card.setPhoto(viewertest::pngBytes(40, Qt::green), QStringLiteral("PNG"));
    ASSERT_TRUE(helpers::addressBook()->save(dora));

    MainContentController *c = app.delegate()->mainContentController();
    ASSERT_TRUE(listFolder(c, QStringLiteral("Inbox")));
    QTemporaryDir dir;
    QString pdf;
    QVariant photoWidth;
    itemviewers::ItemPrintJob *job = nullptr;
    itemviewers::ItemPrintJob::setPrinterChooser([&](QPrinter &printer, QWidget *) {
        if (job && job->printView())
            photoWidth = viewertest::evaluate(
                job->printView()->page(),
                QStringLiteral("(function(){var i=document.querySelector('#veltrane_from_photo img');"
                               "return i ? i.naturalWidth : -1;})()"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    const struct Case {
        const char *subject;
        QString body;
        bool photo;
    } cases[] = {
        {"Photo message", QStringLiteral("the body of photo"), true},
        {"Word message", QStringLiteral("Word body text"), false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.subject);
        c->selectItemRow(rowShowing(c, QString::fromLatin1(k.subject)));
        FullMessageView *main = mainViewer(c);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            return main->finishedLoading() && main->fullMessage() &&
                   main->fullMessage()->pstmessage()->subject_string() == k.subject;
        }));
        ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
        pdf = dir.filePath(QString::fromLatin1(k.subject) + QStringLiteral(".pdf"));
        photoWidth.clear();
        QSignalSpy started(main, &FullMessageView::printStarted);
        app.action(QStringLiteral("menu_printItem"))->trigger();
        ASSERT_EQ(started.size(), 1);
        job = started.at(0).at(0).value<itemviewers::ItemPrintJob *>();
        ASSERT_TRUE(job);
        // The wait window covers the window while the page is made.
        auto *sheet = app.mainWindow()->findChild<WaitWindow *>();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->textField()->text(), QStringLiteral("Generating print job"));
        QSignalSpy finished(job, &itemviewers::ItemPrintJob::finished);
        ASSERT_TRUE(finished.wait(60000));
        ASSERT_TRUE(finished.at(0).at(0).toBool()) << finished.at(0).at(1).toString().toStdString();
        job = nullptr;
        // Text stays text: pdftotext reads the header and the body on the first page.
        const QString first = pdfText(pdf, 1, 1);
        EXPECT_TRUE(first.contains(QStringLiteral("Subject: %1").arg(QString::fromLatin1(k.subject))))
            << first.toStdString();
        EXPECT_TRUE(first.contains(k.body)) << first.toStdString();
        EXPECT_EQ(pdfPages(pdf), 1);
        EXPECT_LT(QFileInfo(pdf).size(), 300 * 1024);
        if (k.photo)
            EXPECT_EQ(photoWidth.toInt(), 40) << photoWidth.toString().toStdString();
        else
            EXPECT_EQ(photoWidth.toInt(), -1);
    }
    itemviewers::ItemPrintJob::setPrinterChooser({});
    ASSERT_TRUE(QFile::remove(dora.filePath));
    EXPECT_TRUE(app.alerts().alerts().isEmpty()) << app.alertTexts().join(u'\n').toStdString();
    ASSERT_TRUE(app.quit());
}

// A mail program that keeps running (xdg-email runs some mail programs in its foreground until
// they end): the "Starting the mail program..." window shows centred on the main window while the
// GUI keeps answering, closes once the program has run 3 s without failing, and a failing exit
// of the program later still brings the alert; a later exit with status 0 brings none.
TEST(MessageView, AMailProgramThatKeepsRunningCountsAsStartedAfterThreeSeconds)
{
    recording::removeScripts();
    const QString stop = recording::records() + QStringLiteral("/stop");
    // Records its arguments, then runs until the test writes the status it is to end with.
    ASSERT_NO_FATAL_FAILURE(recording::installScript(
        QStringLiteral("xdg-email"),
        "#!/bin/sh\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RECORD_DIR/xdg-email.args\"\n"
        ": > \"$RECORD_DIR/xdg-email.done\"\n"
        "while [ ! -s \"$RECORD_DIR/stop\" ]; do /usr/bin/sleep 0.1; done\n"
        "exit $(/usr/bin/cat \"$RECORD_DIR/stop\")\n"));
    const auto endProgramWith = [&](const char *status) {
        QFile f(stop);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(status);
    };
    ApplicationHarness app;
    const QString path = writeStore();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    QWidget *main = app.mainWindow();
    main->setGeometry(120, 90, 900, 640);
    ASSERT_TRUE(ApplicationHarness::activate(main));
    QWidget *launching = app.delegate()->launchingMailAppWindow();
    ASSERT_TRUE(launching);

    for (const char *laterStatus : {"4", "0"}) {
        SCOPED_TRACE(laterStatus);
        QFile::remove(stop);
        QFile::remove(recording::records() + QStringLiteral("/xdg-email.done"));
        const qsizetype alertsBefore = app.alerts().alerts().size();
        GuiClock gui;
        QElapsedTimer &clock = gui.clock;
        app.action(QStringLiteral("menu_NewMessage"))->trigger();
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(launching->isVisible());
        const QPoint offset = launching->frameGeometry().center() - main->frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        qtsupport::grab(main, QStringLiteral("mail-launching-%1").arg(QString::fromUtf8(laterStatus)));
        ASSERT_TRUE(waitUntil([&] { return !launching->isVisible(); }, 30000));
        EXPECT_GE(clock.elapsed(), 2900);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_GT(gui.ticks, 20);
        EXPECT_EQ(recording::recordedArguments(QStringLiteral("xdg-email")),
                  QStringList({QStringLiteral("--utf8"), QStringLiteral("mailto:")}));
        EXPECT_EQ(app.alerts().alerts().size(), alertsBefore);

        endProgramWith(laterStatus);
        if (QByteArray(laterStatus) == "0") {
            QTest::qWait(1500);
            EXPECT_EQ(app.alerts().alerts().size(), alertsBefore);
        } else {
            ASSERT_TRUE(waitUntil([&] { return app.alerts().alerts().size() > alertsBefore; }, 30000));
            const platform::Alert alert = app.alerts().alerts().last();
            EXPECT_EQ(alert.message, QStringLiteral("Mail application not available"));
            EXPECT_EQ(alert.informativeText,
                      QStringLiteral(
                          "Default Mail Program could not compose the message: it ended with status 4."));
        }
    }
    ASSERT_TRUE(app.quit());
    QFile::remove(stop);
    recording::removeScripts();
    recording::installScript(QStringLiteral("xdg-email"));
}
