// JournalTableTest.cpp: the journal viewer of the main window lays out its label table as tall as
// its rows, so that every row (type, companies, contacts, categories, the separator and the Notes
// line) shows without a scroll bar of the table's own, and the notes below take the rest of the
// viewer's height; also once the viewer's font grows.
#include "ApplicationHarness.h"
#include "ItemListModel.h"
#include "ItemViewerFactory.h"
#include "ItemViewers.h"
#include "MainContentController.h"
#include "MultiUseScrollTable.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "WidgetTesting.h"

#include "ItemKinds.h"
#include "PstFixture.h"

#include <QFile>
#include <QScrollBar>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::waitFor;

TEST(JournalTable, AsTallAsItsRowsTheNotesTakingTheRest)
{
    pf::Store store;
    pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    pf::JournalSpec j;
    j.subject = "Call with Alan";
    j.companies = {"Bletchley Park"};
    j.contacts = {"Alan Turing", "Joan Clarke"};
    j.keywords = {"Machines", "Codes"};
    j.body = "Talked about machines";
    pf::mail::setRtf(pf::journal(folder, j), "{\\rtf1\\ansi Talked about machines\\par}");
    // An entry with more contacts than the viewer has room for.
    pf::JournalSpec crowd;
    crowd.subject = "Conference call";
    for (int i = 0; i < 400; ++i)
        crowd.contacts.push_back("Contact number " + std::to_string(i));
    crowd.body = "Everybody spoke";
    pf::journal(folder, crowd);
    const QString path = ApplicationHarness::freshPath(QStringLiteral("journal-table.pst"));
    ASSERT_TRUE(store.writeFile(QFile::encodeName(path).toStdString()));

    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Journal")));
    const ItemListModel *model = c->itemListModel();
    const auto rowOf = [&](const QString &subject) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->rowTexts(r).kind == ItemListModel::RowKind::Journal &&
                model->rowTexts(r).line1 == subject)
                return r;
        return -1;
    };
    ASSERT_TRUE(waitFor([&] { return rowOf(QStringLiteral("Call with Alan")) >= 0; }));
    c->selectItemRow(rowOf(QStringLiteral("Call with Alan")));
    ItemViewer *shown = c->viewerForTab(ItemViewerFactory::Tab::Journal);
    ASSERT_NE(shown, nullptr);
    auto *viewer = qobject_cast<itemviewers::JournalViewController *>(shown->widget());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer->loadedJournal() && viewer->isVisible(); }));
    MultiUseScrollTable *table = viewer->dataTable();
    QTextBrowser *notes = viewer->notesView();
    // Type, companies, contacts, categories, the separator and the Notes line.
    ASSERT_EQ(table->numberOfRows(), 6);

    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    for (const double increase : {0.0, 6.0}) {
        SCOPED_TRACE(increase);
        prefs->setFontIncreaseForJournal(increase);
        // Laid out again for the new sizes: the table follows its rows.
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::processEvents();
            return table->viewport()->height() >= table->container()->height();
        }));
        EXPECT_FALSE(table->verticalScrollBar()->isVisible());
        const QRect inView = table->viewport()->rect();
        for (int i = 0; i < table->numberOfRows(); ++i) {
            const QRect rect = table->tableView()->rectOfRow(i).translated(
                table->tableView()->mapTo(table->viewport(), QPoint(0, 0)));
            EXPECT_TRUE(inView.contains(rect))
                << "row " << i << " at " << rect.top() << "-" << rect.bottom() << " in " << inView.height();
        }
        // The notes begin below the table and reach the bottom of the viewer.
        const QRect tableRect(table->mapTo(viewer, QPoint(0, 0)), table->size());
        const QRect notesRect(notes->mapTo(viewer, QPoint(0, 0)), notes->size());
        EXPECT_GE(notesRect.top(), tableRect.bottom());
        EXPECT_LE(notesRect.top() - tableRect.bottom(), 20);
        EXPECT_GE(notesRect.bottom(), viewer->height() - 20);
        ApplicationHarness::screenshot(app.mainWindow(),
                                       QStringLiteral("journal-table-%1").arg(int(increase)));
    }
    prefs->setFontIncreaseForJournal(0);

    // Rows taller than the viewer: the window keeps its size, the table scrolls, and the notes keep
    // a part of the height.
    QWidget *window = app.mainWindow();
    const QSize size = window->size();
    c->selectItemRow(rowOf(QStringLiteral("Conference call")));
    ASSERT_TRUE(waitFor([&] {
        return viewer->loadedJournal() &&
               viewer->loadedJournal()->subject() == QStringLiteral("Conference call");
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), size);
    EXPECT_LE(window->minimumSizeHint().height(), size.height());
    EXPECT_TRUE(table->verticalScrollBar()->isVisible());
    EXPECT_GE(notes->height(), 40);
    ApplicationHarness::screenshot(window, QStringLiteral("journal-table-crowded"));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}
