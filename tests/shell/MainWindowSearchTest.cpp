// MainWindowSearchTest.cpp: the token search through the main window, as a user runs it: tokens
// typed into the toolbar's field, the scope bar above the item list, the hits of every chosen
// file in the item list with the window title and the field's label counting them, the filter
// field over the results, a file closed while its hits are shown, words inside Chinese, Japanese
// and Thai sentences, and the end of the search.
#include "ApplicationHarness.h"

#include "AppDelegate.h"
#include "ButtonTableHeaderView.h"
#include "ItemKinds.h"
#include "ExchangeToInternetMap.h"
#include "HelperClass.h"
#include "ItemListModel.h"
#include "MainContentController.h"
#include "MainToolbar.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "PSTStrellMainWindow.h"
#include "PSTTextIndex.h"
#include "PstFixture.h"
#include "ScopeBarViewController.h"
#include "SearchTokenField.h"
#include "TokenSearch.h"
#include "WidgetTesting.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{

namespace pf = pstfixture;
using qtsupport::waitFor;

// alpha.pst: Inbox (quarterly report, lunch plans), Inbox/Archive (quarterly lunch); beta.pst:
// Inbox (quarterly review).
struct Files {
    QString alphaPath, betaPath;

    Files()
    {
        pf::Store alpha, beta;
        alpha.set(pf::text(0x3001, "Alpha"));
        pf::Folder &inbox = alpha.addFolder(alpha.ipmSubtree(), "Inbox");
        pf::Folder &archive = alpha.addFolder(inbox, "Archive");
        pf::mail::plain(inbox, "quarterly report", "budget numbers", "Alice Walker", "alice@example.com");
        pf::mail::plain(inbox, "lunch plans", "pizza tomorrow", "Carol Ng", "carol@example.com");
        pf::mail::plain(archive, "quarterly lunch", "old pizza", "Alice Walker", "alice@example.com");
        beta.set(pf::text(0x3001, "Beta"));
        pf::Folder &betaInbox = beta.addFolder(beta.ipmSubtree(), "Inbox");
        pf::mail::plain(betaInbox, "quarterly review", "figures", "Frank Hill", "frank@example.com");
        alphaPath = ApplicationHarness::freshPath(QStringLiteral("alpha.pst"));
        betaPath = ApplicationHarness::freshPath(QStringLiteral("beta.pst"));
        alpha.writeFile(QFile::encodeName(alphaPath).toStdString());
        beta.writeFile(QFile::encodeName(betaPath).toStdString());
    }
};

class MainWindowSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
        prefs->setDisable_address_map(true);
        prefs->setDisable_search_index(false);
        prefs->setSearchWithOROperand(false);
        prefs->setSearchResultsSortOrderField(1); // by subject, ascending
        prefs->setSearchResultsSortSubjectDescending(false);
        prefs->setSearchResultsGroupByField(0);
    }
    void TearDown() override { PSTPreferencesController::sharedController()->setDisable_address_map(false); }

    bool launchAndIndex()
    {
        if (!app.start({files.alphaPath, files.betaPath}))
            return false;
        if (!app.waitForInitialLoad())
            return false;
        return app.waitForIndexes(2, 120000);
    }

    MainContentController *content() const { return app.delegate()->mainContentController(); }
    // Whether the filter field shows its clear button.
    bool clearButtonShown() const
    {
        const auto *clear = content()->searchField()->findChild<QToolButton *>();
        return clear && clear->isVisible();
    }
    MainToolbar *toolbar() const { return static_cast<PSTStrellMainWindow *>(app.mainWindow())->toolbar(); }
    SearchTokenField *field() const { return toolbar()->searchTokenField(); }

    // Types `text` into the token field and makes it a token (Return).
    void typeToken(const QString &text)
    {
        QWidget *view = field()->tokenView();
        QTest::keyClicks(view, text);
        QTest::keyClick(view, Qt::Key_Return);
    }

    // Waits until the search has ended and its hits are listed; the list's subjects.
    QStringList results()
    {
        MainContentController *c = content();
        EXPECT_TRUE(waitFor([&] { return c->searchSettled(); }, 60000));
        QStringList subjects;
        const ItemListModel *model = c->itemListModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const ItemListModel::RowTexts t = model->rowTexts(row);
            subjects << (t.kind == ItemListModel::RowKind::Title ? QStringLiteral("[%1]").arg(t.line1)
                                                                 : t.line2);
        }
        return subjects;
    }

    // Items (not group titles) in the folder's list.
    qint64 listedItems() const
    {
        const auto arrangement = content()->itemListModel()->arrangement();
        return arrangement ? arrangement->itemRowCount : -1;
    }

    // Selects the folder `folderPath` ("Inbox/Archive") of the file at `path` in the outline and
    // waits until its items are listed.
    bool selectFolder(const QString &path, const QString &folderPath)
    {
        MainContentController *c = content();
        for (const PSTFile::Ptr &f : app.delegate()->pstsInTree()) {
            if (f->filePath() != path)
                continue;
            for (const AppDelegate::FolderPath &p :
                 app.delegate()->folderPathsForPst(path, false, std::nullopt)) {
                if (p.name != folderPath || !c->selectFolderForPstFile(f, p.nid))
                    continue;
                const QString title = folderPath.section(QLatin1Char('/'), -1);
                return waitFor(
                    [&] {
                        return !c->isLoading() && c->loadedFolder() &&
                               c->loadedFolder()->folderName() == title;
                    },
                    60000);
            }
        }
        return false;
    }

    // Starts, lists alpha's Inbox and searches every file for "subject: quarterly" (three hits).
    bool searchEveryFileFromAlphaInbox()
    {
        if (!launchAndIndex() || !selectFolder(files.alphaPath, QStringLiteral("Inbox")))
            return false;
        content()->scopeBar()->pressedScopeButtonAtIndex(0);
        typeToken(QStringLiteral("subject: quarterly"));
        return results().size() == 3;
    }

    // Writes `store` as `name`, starts on it alone, and searches every file from its Inbox for
    // `token`; false when a step fails.
    bool searchEveryFileFromInboxOf(pf::Store &store, const QString &name, const QString &token)
    {
        const QString path = ApplicationHarness::freshPath(name);
        if (!store.writeFile(QFile::encodeName(path).toStdString()) || !app.start({path}) ||
            !app.waitForInitialLoad() || !app.waitForIndexes(1, 120000) ||
            !selectFolder(path, QStringLiteral("Inbox")))
            return false;
        content()->scopeBar()->pressedScopeButtonAtIndex(0);
        typeToken(token);
        return true;
    }

    Files files;
    ApplicationHarness app;
};

TEST_F(MainWindowSearchTest, HitsOfEveryChosenFileFillTheItemList)
{
    ASSERT_TRUE(launchAndIndex());
    MainContentController *c = content();
    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox")));
    ScopeBarViewController *scope = c->scopeBar();
    EXPECT_TRUE(scope->isHidden());
    EXPECT_EQ(toolbar()->searchLabel()->text(), QStringLiteral("Search"));

    // Edit > Search Items puts the focus into the toolbar's field.
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    app.action(QStringLiteral("menu_ItemSearch"))->trigger();
    EXPECT_TRUE(waitFor([&] { return field()->tokenView()->hasFocus(); }, 10000));

    QSignalSpy titles(c, &MainContentController::windowTitleChanged);
    scope->pressedScopeButtonAtIndex(0);
    typeToken(QStringLiteral("subject: quarterly"));
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report", "quarterly review"}));
    EXPECT_FALSE(scope->isHidden());
    EXPECT_EQ(c->windowTitle(), QStringLiteral("Search results - 3 messages"));
    EXPECT_EQ(toolbar()->searchLabel()->text(), QStringLiteral("3 results"));
    bool searchingShown = false;
    for (const QList<QVariant> &args : std::as_const(titles))
        searchingShown = searchingShown || args.at(0).toString() == QStringLiteral("Searching...");
    EXPECT_TRUE(searchingShown);

    // The scope bar follows the loaded folder; each scope lists its own hits.
    EXPECT_EQ(scope->selectedFolder(), QStringLiteral("Inbox"));
    scope->btRecursiveFolder()->click();
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report"}));
    scope->btNonRecursiveFolder()->click();
    EXPECT_EQ(results(), (QStringList{"quarterly report"}));
    scope->btAllPsts()->click();
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report", "quarterly review"}));

    // A second token narrows (AND); the filter field filters the hits shown.
    typeToken(QStringLiteral("body: pizza"));
    EXPECT_EQ(results(), (QStringList{"quarterly lunch"}));
    field()->clearField();
    typeToken(QStringLiteral("subject: quarterly"));
    EXPECT_EQ(results().size(), 3);
    c->searchField()->setText(QStringLiteral("review"));
    EXPECT_EQ(results(), (QStringList{"quarterly review"}));
    EXPECT_EQ(toolbar()->searchLabel()->text(), QStringLiteral("3 results (1 shown)"));
    c->searchField()->clear();

    // The header's menu is the results' own; "Z to A" arranges the hits found again.
    EXPECT_EQ(c->sortMenuKind(), MainContentController::SortMenuKind::SearchResults);
    c->buttonTableHeaderViewItemClicked(1201);
    EXPECT_EQ(results(), (QStringList{"quarterly review", "quarterly report", "quarterly lunch"}));
    c->buttonTableHeaderViewItemClicked(201);
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report", "quarterly review"}));

    // Selecting a hit shows it; a hit of the other file is read from that file.
    const int row = c->itemListModel()->rowCount() - 1;
    c->selectItemRow(row);
    EXPECT_EQ(c->selectedItem()->itemPstFile()->filePath(), files.betaPath);
    EXPECT_TRUE(c->loadedItemIsMessage());

    // Closing a file drops its hits.
    c->closePstFile(c->selectedItem()->itemPstFile());
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report"}));

    // Nothing found says so; an empty field ends the search and the folder's list comes back.
    field()->clearField();
    typeToken(QStringLiteral("subject: nowhere"));
    EXPECT_TRUE(results().isEmpty());
    EXPECT_EQ(c->windowTitle(), QStringLiteral("0 items found"));
    field()->clearField();
    EXPECT_TRUE(waitFor([&] { return !c->inSearchMode() && listedItems() == 2; }, 60000));
    EXPECT_TRUE(scope->isHidden());
    EXPECT_EQ(toolbar()->searchLabel()->text(), QStringLiteral("Search"));
}

// The header over the results names the order they are in: "Unsorted" while they are (never the
// title of the folder listed before), then the field chosen from its menu, and "Unsorted" again.
TEST_F(MainWindowSearchTest, TheResultsHeaderNamesTheirOrder)
{
    PSTPreferencesController::sharedController()->setSearchResultsSortOrderField(0);
    ASSERT_TRUE(launchAndIndex());
    MainContentController *c = content();
    ButtonTableHeaderView *header = c->sortHeader();
    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox")));
    ASSERT_TRUE(header->buttonTitle().startsWith(QStringLiteral("Sort by")));
    c->scopeBar()->pressedScopeButtonAtIndex(0);
    typeToken(QStringLiteral("subject: quarterly"));
    ASSERT_EQ(results().size(), 3);
    EXPECT_EQ(header->loadingText(), std::nullopt);
    EXPECT_EQ(header->buttonTitle(), QStringLiteral("Unsorted"));
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("search-results-unsorted"));

    const auto choose = [&](const QString &label) {
        QMenu *menu = outlinetesting::openHeaderMenu(c);
        if (!menu)
            return false;
        for (QAction *a : menu->actions()) {
            if (a->text() == label) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return waitFor([&] { return !header->shownMenu(); }, 10000);
            }
        }
        menu->close();
        return false;
    };
    ASSERT_TRUE(choose(QStringLiteral("Subject")));
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report", "quarterly review"}));
    EXPECT_EQ(header->buttonTitle(), QStringLiteral("Sort by Subject"));
    ASSERT_TRUE(choose(QStringLiteral("Z to A")));
    EXPECT_EQ(results(), (QStringList{"quarterly review", "quarterly report", "quarterly lunch"}));
    EXPECT_EQ(header->buttonTitle(), QStringLiteral("Sort by Subject"));
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("search-results-by-subject"));
    ASSERT_TRUE(choose(QStringLiteral("Unsorted")));
    EXPECT_EQ(results().size(), 3);
    EXPECT_EQ(header->buttonTitle(), QStringLiteral("Unsorted"));
    // The search ended, the folder's list comes back under its own order.
    field()->clearField();
    EXPECT_TRUE(waitFor([&] { return !c->inSearchMode() && listedItems() == 2; }, 60000));
    EXPECT_TRUE(header->buttonTitle().startsWith(QStringLiteral("Sort by")));
}

TEST_F(MainWindowSearchTest, LoadingAnotherFolderEndsTheSearch)
{
    ASSERT_TRUE(searchEveryFileFromAlphaInbox());
    MainContentController *c = content();
    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox/Archive")));
    EXPECT_FALSE(c->inSearchMode());
    EXPECT_TRUE(field()->tokenContents().isEmpty());
    EXPECT_EQ(c->scopeBar()->selectedFolder(), QStringLiteral("Archive"));
    EXPECT_EQ(listedItems(), 1);
}

// The filter field is emptied as a search begins and as it ends: the results are all shown,
// whatever filtered the folder, and the folder comes back whole, whatever filtered the results.
TEST_F(MainWindowSearchTest, TheFilterFieldIsEmptiedAsTheSearchBeginsAndEnds)
{
    ASSERT_TRUE(launchAndIndex());
    MainContentController *c = content();
    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox")));
    QTest::keyClicks(c->searchField(), QStringLiteral("lunch"));
    ASSERT_TRUE(waitFor([&] { return !c->isLoading() && listedItems() == 1; }, 60000));

    c->scopeBar()->pressedScopeButtonAtIndex(0);
    typeToken(QStringLiteral("subject: quarterly"));
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report", "quarterly review"}));
    EXPECT_TRUE(c->searchField()->text().isEmpty());
    EXPECT_TRUE(waitFor([&] { return !clearButtonShown(); }, 10000)); // as for any empty field
    EXPECT_EQ(toolbar()->searchLabel()->text(), QStringLiteral("3 results"));
    EXPECT_EQ(c->windowTitle(), QStringLiteral("Search results - 3 messages"));

    QTest::keyClicks(c->searchField(), QStringLiteral("review"));
    EXPECT_EQ(results(), (QStringList{"quarterly review"}));
    EXPECT_EQ(toolbar()->searchLabel()->text(), QStringLiteral("3 results (1 shown)"));

    EXPECT_TRUE(waitFor([&] { return clearButtonShown(); }, 10000));
    field()->clearField();
    EXPECT_TRUE(c->searchField()->text().isEmpty());
    EXPECT_TRUE(waitFor([&] { return !clearButtonShown(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return !c->inSearchMode() && !c->isLoading() && listedItems() == 2; }, 60000));
    EXPECT_EQ(c->itemListModel()->rowCount(), 2 + 1); // the two messages under their importance title
    EXPECT_TRUE(c->windowTitle().startsWith(QStringLiteral("Inbox (2 messages)")))
        << c->windowTitle().toStdString();
}

// A search begun in a calendar folder lists its hits in place of the calendar: nothing is shown
// until a hit is chosen, an appointment among them opens in the appointment viewer (it may come
// from any folder), and the calendar comes back as the search ends.
TEST_F(MainWindowSearchTest, ACalendarFolderGivesWayToTheResultsAndComesBack)
{
    pf::Store store;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::AppointmentSpec meeting;
    meeting.subject = "planning meeting";
    pf::appointment(calendar, meeting);
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "planning notes", "agenda", "Alice Walker", "alice@example.com");
    const QString path = ApplicationHarness::freshPath(QStringLiteral("calendar-search.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));
    ASSERT_TRUE(app.start({path}) && app.waitForInitialLoad() && app.waitForIndexes(1, 120000));
    MainContentController *c = content();
    ASSERT_TRUE(selectFolder(path, QStringLiteral("Calendar")));
    ASSERT_TRUE(waitFor([&] { return c->loadedItemIsCalendar(); }, 10000));

    c->scopeBar()->pressedScopeButtonAtIndex(0);
    typeToken(QStringLiteral("subject: planning"));
    EXPECT_EQ(results().size(), 2);
    EXPECT_FALSE(c->loadedItemIsCalendar());
    EXPECT_FALSE(c->loadedItemIsAppointment());

    const int row = outlinetesting::rowShowing(c, QStringLiteral("planning meeting"));
    ASSERT_GE(row, 0);
    c->selectItemRow(row);
    EXPECT_TRUE(waitFor([&] { return c->loadedItemIsAppointment(); }, 10000));

    field()->clearField();
    ASSERT_TRUE(waitFor([&] { return !c->inSearchMode() && !c->isLoading(); }, 60000));
    EXPECT_TRUE(waitFor([&] { return c->loadedItemIsCalendar(); }, 10000));
}

// Another kind of folders chosen with the type buttons above the outline ends the search: the
// token field and the filter field are empty, and the folder still selected is listed again.
TEST_F(MainWindowSearchTest, ChangingTheFolderTypeButtonsEndsTheSearch)
{
    ASSERT_TRUE(searchEveryFileFromAlphaInbox());
    MainContentController *c = content();
    QTest::keyClicks(c->searchField(), QStringLiteral("lunch"));
    ASSERT_TRUE(waitFor([&] { return results().size() == 1; }, 60000));

    QToolButton *mail = nullptr;
    for (QToolButton *button : c->folderTypesButtonsView()->buttons())
        if (button->property("tag").toInt() == 1)
            mail = button;
    ASSERT_TRUE(mail);
    QTest::mouseClick(mail, Qt::LeftButton);
    EXPECT_EQ(c->folderTypesButtonsView()->selectedType(), 1);
    EXPECT_TRUE(field()->tokenContents().isEmpty());
    EXPECT_TRUE(c->searchField()->text().isEmpty());
    EXPECT_TRUE(waitFor([&] { return !c->inSearchMode(); }, 60000));
    EXPECT_EQ(c->loadedFolder()->folderName(), QStringLiteral("Inbox"));
    EXPECT_TRUE(waitFor([&] { return !c->isLoading() && listedItems() == 2; }, 60000));
    EXPECT_FALSE(c->windowTitle().startsWith(QStringLiteral("Search results")))
        << c->windowTitle().toStdString();
}

// Whether every message row on screen shows what was loaded for it (preview and photo), and
// each its own message's preview.
bool visibleResultsLoaded(MainContentController *c)
{
    const ItemListModel *model = c->itemListModel();
    if (model->rowCount() == 0)
        return false;
    const auto [first, last] = qtsupport::visibleRows(c->itemsTableView(), model->rowCount());
    for (int row = first; row <= last; ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.kind != ItemListModel::RowKind::Message)
            continue;
        if (!t.restLoaded || t.preview != QStringLiteral("Body of ") + t.line2)
            return false;
    }
    return true;
}

// Search results keep their previews when the user sorts, groups or filters them again: the rows
// then on screen (others than before, never scrolled to) are asked for without a scroll.
TEST_F(MainWindowSearchTest, ResultsSortedGroupedOrFilteredAgainLoadTheirPreviews)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Reports"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &archive = store.addFolder(inbox, "Archive");
    for (int i = 0; i < 60; ++i) {
        const std::string subject = "report " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        pf::mail::plain(i % 2 ? archive : inbox, subject, "Body of " + subject, "Alice Walker",
                        "alice@example.com");
    }
    ASSERT_TRUE(
        searchEveryFileFromInboxOf(store, QStringLiteral("reports.pst"), QStringLiteral("subject: report")));
    MainContentController *c = content();
    ASSERT_EQ(results().size(), 60);
    ASSERT_TRUE(waitFor([&] { return visibleResultsLoaded(c); }, 60000));
    EXPECT_EQ(c->itemListModel()->rowTexts(0).line2, QStringLiteral("report 00"));

    // Z to A: the rows at the bottom, never shown nor asked for, come to the top.
    c->buttonTableHeaderViewItemClicked(1201);
    ASSERT_EQ(results().size(), 60);
    EXPECT_EQ(c->itemListModel()->rowTexts(0).line2, QStringLiteral("report 59"));
    EXPECT_TRUE(waitFor([&] { return visibleResultsLoaded(c); }, 60000));

    // Grouped by mailbox: titles between the rows, the rows of each folder in order.
    c->buttonTableHeaderViewItemClicked(303);
    ASSERT_TRUE(waitFor([&] { return c->searchSettled(); }, 60000));
    EXPECT_TRUE(c->itemListModel()->isTitleRow(0));
    EXPECT_TRUE(waitFor([&] { return visibleResultsLoaded(c); }, 60000));

    // Filtered: other rows again.
    c->searchField()->setText(QStringLiteral("report 3"));
    ASSERT_TRUE(waitFor([&] { return c->searchSettled(); }, 60000));
    EXPECT_TRUE(waitFor([&] { return visibleResultsLoaded(c); }, 60000));
    c->searchField()->clear();
    PSTPreferencesController::sharedController()->setSearchResultsGroupByField(0);
}

// A hit whose subject and sender hold line breaks and a tab is listed on one line each, every
// break a space, in the results as in the folder.
TEST_F(MainWindowSearchTest, ResultRowsShowBreaksAsSpaces)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Breaks"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "Budget\r\nBcc: injected\tline", "body", "Alice\nWalker", "alice@example.com");
    pf::mail::plain(inbox, "Other", "body");
    ASSERT_TRUE(
        searchEveryFileFromInboxOf(store, QStringLiteral("breaks.pst"), QStringLiteral("subject: injected")));
    MainContentController *c = content();
    ASSERT_EQ(results(), QStringList{QStringLiteral("Budget Bcc: injected line")});
    ASSERT_TRUE(c->inSearchMode());
    const ItemListModel::RowTexts t = c->itemListModel()->rowTexts(0);
    EXPECT_EQ(t.line1, QStringLiteral("Alice Walker"));
    EXPECT_EQ(c->itemListModel()->index(0).data(Qt::AccessibleTextRole).toString().split(u'\n').mid(0, 2),
              (QStringList{QStringLiteral("Alice Walker"), QStringLiteral("Budget Bcc: injected line")}));
    c->searchField()->clear();
}

// The outline's row of a file (its display title).
QModelIndex fileRow(MainContentController *c, const QString &title)
{
    const QAbstractItemModel *model = c->outlineView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == title)
            return model->index(row, 0);
    return {};
}

// A right click on a file row opens its menu and leaves the folder listed, its selection and the
// running search as they were; the menu's "Close file" closes the clicked file, and its search
// index (with the database's companion files) and address map leave the disk.
TEST_F(MainWindowSearchTest, RightClickOnAFileRowKeepsTheSearchAndCloseRemovesItsIndexAndMap)
{
    PSTPreferencesController::sharedController()->setDisable_address_map(false);
    ASSERT_TRUE(launchAndIndex());
    MainContentController *c = content();
    PSTFile::Ptr beta;
    for (const PSTFile::Ptr &f : app.delegate()->pstsInTree())
        if (f->filePath() == files.betaPath)
            beta = f;
    ASSERT_TRUE(beta);
    ASSERT_TRUE(waitFor([&] { return beta->map() && QFile::exists(beta->map()->path()); }, 120000));
    const QString indexPath = beta->idx()->path();
    const QString mapPath = beta->map()->path();
    ASSERT_TRUE(QFile::exists(indexPath));
    // What a crash leaves beside a database: the companions go with it.
    for (const char *suffix : {"-wal", "-shm"}) {
        QFile companion(indexPath + QLatin1String(suffix));
        if (!companion.exists()) {
            ASSERT_TRUE(companion.open(QIODevice::WriteOnly));
        }
    }

    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox")));
    c->scopeBar()->pressedScopeButtonAtIndex(0);
    typeToken(QStringLiteral("subject: quarterly"));
    EXPECT_EQ(results().size(), 3);
    QTreeView *outline = c->outlineView();
    const QModelIndex selected = outline->selectionModel()->selectedRows().value(0);
    ASSERT_TRUE(selected.isValid());

    const QModelIndex row = fileRow(c, QStringLiteral("Beta"));
    ASSERT_TRUE(row.isValid());
    const QPoint at = outline->visualRect(row).center();
    QTest::mousePress(outline->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, outline->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(outline->viewport(), &menuEvent);
    QTest::mouseRelease(outline->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitFor([&] {
        menu = outline->findChild<QMenu *>(QStringLiteral("outlineFileMenu"));
        return menu && menu->isVisible();
    }));
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    // The desktop's file manager, not a program of another system.
    EXPECT_EQ(texts, (QStringList{files.betaPath, "Show in File Manager", "", "Close file"}));
    EXPECT_EQ(outline->selectionModel()->selectedRows(), QModelIndexList{selected});
    EXPECT_EQ(c->loadedFolder()->folderName(), QStringLiteral("Inbox"));
    EXPECT_TRUE(c->inSearchMode());
    EXPECT_EQ(field()->tokenContents().size(), 1);

    QAction *close = menu->findChild<QAction *>(QStringLiteral("closePstFile"));
    ASSERT_TRUE(close);
    close->trigger();
    menu->close();
    EXPECT_EQ(app.outlineTitles(), QStringList{"Alpha"});
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report"}));
    EXPECT_EQ(c->loadedFolder()->folderName(), QStringLiteral("Inbox"));
    beta.reset();
    for (const QString &gone : {indexPath, indexPath + "-wal", indexPath + "-shm", mapPath}) {
        EXPECT_TRUE(waitFor([&] { return !QFile::exists(gone); }, 30000)) << gone.toStdString();
    }
    EXPECT_FALSE(ApplicationHarness::registeredPaths().contains(files.betaPath));
}

// Previous and next are off while a search runs, and follow the results once it ends, also when
// a new search empties the list while nothing is selected.
TEST_F(MainWindowSearchTest, PreviousAndNextFollowTheSearch)
{
    ASSERT_TRUE(launchAndIndex());
    MainContentController *c = content();
    ToolbarSegments *prevNext = toolbar()->prevNextControl();
    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox")));
    c->scopeBar()->pressedScopeButtonAtIndex(0);
    // Told at once when the search starts (the controller hears it first).
    int startsSeen = 0;
    bool offWhileRunning = true;
    QObject::connect(c->tokenSearch(), &TokenSearch::runningChanged, c, [&](bool running) {
        if (!running)
            return;
        ++startsSeen;
        offWhileRunning = offWhileRunning && !c->nextItemSelectable() && !c->prevItemSelectable() &&
                          !c->firstItemSelectable() && !prevNext->isSegmentEnabled(0) &&
                          !prevNext->isSegmentEnabled(1);
    });
    typeToken(QStringLiteral("subject: quarterly"));
    EXPECT_EQ(results().size(), 3);
    EXPECT_GE(startsSeen, 1);
    EXPECT_TRUE(offWhileRunning);
    ASSERT_EQ(c->selectedItemRow(), -1);
    EXPECT_TRUE(waitFor([&] { return prevNext->isSegmentEnabled(1); }));

    // A second condition that nothing meets: the results empty while nothing is selected.
    typeToken(QStringLiteral("body: nowhere"));
    EXPECT_TRUE(results().isEmpty());
    EXPECT_GE(startsSeen, 2);
    EXPECT_TRUE(offWhileRunning);
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->nextItemSelectable());
    EXPECT_FALSE(prevNext->isSegmentEnabled(0));
    EXPECT_FALSE(prevNext->isSegmentEnabled(1));
}

// Edit > Search Items (Ctrl+Alt+F) without search indexes says why nothing can be searched, as a
// click into the field does.
TEST_F(MainWindowSearchTest, SearchItemsWarnsWhenIndexesAreDisabled)
{
    PSTPreferencesController::sharedController()->setDisable_search_index(true);
    const bool launched = app.launch({files.alphaPath});
    PSTPreferencesController::sharedController()->setDisable_search_index(false);
    ASSERT_TRUE(launched);
    ASSERT_TRUE(field()->searchDisabled());
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    QTest::keyClick(app.mainWindow(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(app.alertTexts().size(), 1);
    EXPECT_TRUE(app.alertTexts().value(0).startsWith(QStringLiteral("Search is not available | ")));
    app.action(QStringLiteral("menu_ItemSearch"))->trigger();
    EXPECT_EQ(app.alertTexts().size(), 2);
}

// Words inside Chinese, Japanese and Thai sentences, which are written without blanks, committed
// into the field by an input method as such text arrives: a word alone, and a sentence whole.
TEST_F(MainWindowSearchTest, WordsInsideChineseJapaneseAndThaiSentencesAreFound)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Asia"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "日本語の件名です", "会議の議事録を送ります");
    pf::mail::plain(inbox, "简体中文的测试邮件", "请查收附件中的报告");
    pf::mail::plain(inbox, "ภาษาไทยสำหรับการทดสอบ", "ส่งรายงานการประชุม");
    pf::mail::plain(inbox, "quarterly report", "budget numbers");
    ASSERT_TRUE(
        searchEveryFileFromInboxOf(store, QStringLiteral("asia.pst"), QStringLiteral("subject: quarterly")));
    EXPECT_EQ(results(), QStringList{"quarterly report"});
    const struct {
        const char *prefix, *committed;
        QStringList subjects;
    } cases[] = {
        {"subject: ", "件名", {"日本語の件名です"}},
        {"subject: ", "测试邮件", {"简体中文的测试邮件"}},
        {"subject: ", "ทดสอบ", {"ภาษาไทยสำหรับการทดสอบ"}},
        {"body: ", "議事録", {"日本語の件名です"}},
        {"body: ", "报告", {"简体中文的测试邮件"}},
        {"subject: ", "简体中文的测试邮件", {"简体中文的测试邮件"}},
        {"subject: ", "件", {"日本語の件名です"}},
        {"subject: ", "名", {}},
    };
    QWidget *view = field()->tokenView();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.committed);
        field()->clearField();
        QTest::keyClicks(view, QString::fromUtf8(c.prefix));
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(c.committed));
        QCoreApplication::sendEvent(view, &commit);
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_EQ(field()->tokenContents().size(), 1);
        EXPECT_EQ(results(), c.subjects);
    }
    field()->clearField();
}

// Ctrl+V in the toolbar's search field: nothing from an empty clipboard (a new desktop session's,
// which offers no format at all), and the clipboard's text, which the search then follows.
TEST_F(MainWindowSearchTest, PasteIntoTheSearchFieldFromAnEmptyOrAFilledClipboard)
{
    ASSERT_TRUE(launchAndIndex());
    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox")));
    content()->scopeBar()->pressedScopeButtonAtIndex(0);
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    app.action(QStringLiteral("menu_ItemSearch"))->trigger();
    QWidget *view = field()->tokenView();
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }, 10000));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(new QMimeData);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_TRUE(field()->tokenContents().isEmpty());
    clipboard->setText(QStringLiteral("subject: quarterly\n"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(results(), (QStringList{"quarterly lunch", "quarterly report", "quarterly review"}));
    clipboard->clear();
}

// After a session with a search, Ctrl+Q leaves only the index files in the index folder: the
// searches' connections are closed and SQLite's "-wal" and "-shm" files are gone with them.
TEST_F(MainWindowSearchTest, QuitAfterASearchLeavesNoWalOrShmBesideTheIndexes)
{
    ASSERT_TRUE(searchEveryFileFromAlphaInbox());
    const QDir folder(HelperClass::indexDataDirectory().toLocalFile());
    ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
    QTest::keyClick(app.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(app.waitForTermination());
    const QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), 2) << left.join(u' ').toStdString();
    for (const QString &name : left)
        EXPECT_TRUE(name.endsWith(QLatin1String(".sk"))) << name.toStdString();
}

// A file cut short while it is open keeps its header, but not its size or time: a click on one of
// its folders warns, naming the store and the file (open files often share a store name), and
// lists nothing.
TEST_F(MainWindowSearchTest, AFileCutShortWhileOpenIsReportedWhenItsFolderIsShown)
{
    ASSERT_TRUE(launchAndIndex());
    ASSERT_TRUE(selectFolder(files.alphaPath, QStringLiteral("Inbox")));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
    QFile pst(files.betaPath);
    ASSERT_TRUE(pst.resize(pst.size() / 2));
    // A click on the file's Inbox in the outline.
    QTreeView *outline = content()->outlineView();
    const QAbstractItemModel *model = outline->model();
    QModelIndex inbox;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex file = model->index(row, 0);
        if (file.data().toString() != QLatin1String("Beta"))
            continue;
        outline->expand(file);
        for (int child = 0; child < model->rowCount(file); ++child)
            if (model->index(child, 0, file).data().toString() == QLatin1String("Inbox"))
                inbox = model->index(child, 0, file);
    }
    ASSERT_TRUE(inbox.isValid());
    outline->scrollTo(inbox);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(inbox).center());
    ASSERT_TRUE(waitFor([&] { return !app.alerts().alerts().isEmpty(); }, 10000));
    ASSERT_EQ(app.alerts().alerts().size(), 1) << app.alertTexts().join(u'\n').toStdString();
    const platform::Alert alert = app.alerts().alerts().first();
    EXPECT_EQ(alert.message, QStringLiteral("File modification detected"));
    EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("The file \"Beta (beta.pst)\" was changed")))
        << alert.informativeText.toStdString();
    EXPECT_EQ(alert.detailedText, files.betaPath);
    const auto loaded = content()->loadedFolder();
    EXPECT_TRUE(!loaded || loaded->pstfile()->filePath() != files.betaPath);
}

} // namespace
