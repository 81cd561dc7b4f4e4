// DamagedFilesTest.cpp: damaged files as the main window shows them. A folder whose own record
// cannot be read keeps its row, named from its parent's hierarchy table, with the subfolders that
// can still be read below it (on a generated file, and on the real mixed-items.pst with a zeroed
// node B-tree page, where they are found by their parent); a file whose top folder cannot be read
// lists the folders found below it; a message whose properties cannot be read says so in the
// viewer instead of showing as a blank message.
#include "ApplicationHarness.h"
#include "FullMessageView.h"
#include "ItemKinds.h"
#include "ItemListModel.h"
#include "ItemViewers.h"
#include "MainContentController.h"
#include "MessageBodyWebview.h"
#include "OutlineTesting.h"
#include "PstFixture.h"
#include "RealFixtures.h"
#include "WidgetTesting.h"

#include <QFile>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::waitFor;

namespace
{

// The text of the page `view` shows, once it has finished loading.
QString shownText(FullMessageView *view)
{
    if (!waitFor([&] { return view->finishedLoading(); }, 60000))
        return QString();
    bool done = false;
    QString text;
    view->bodyPart()->page()->toPlainText([&](const QString &value) {
        text = value;
        done = true;
    });
    waitFor([&] { return done; }, 30000);
    return text;
}

// The items the list shows (titles left out).
int listedItems(MainContentController *c)
{
    const auto arrangement = c->itemListModel()->arrangement();
    return arrangement ? int(arrangement->itemRowCount) : -1;
}

// Starts the application on `path` with its outline expanded; its content controller, or null.
MainContentController *launchExpanded(ApplicationHarness &app, const QString &path)
{
    if (!app.launch({path}))
        return nullptr;
    MainContentController *c = content(app);
    if (c)
        c->outlineView()->expandAll();
    return c;
}

} // namespace

// Folders whose properties cannot be read keep their rows and names, and the one below such a
// folder stays below it; selecting such a folder lists nothing. A message whose properties
// cannot be read is listed from its folder's table, and the viewer says it cannot be read.
TEST(DamagedFiles, FoldersNotReadKeepTheirRowsAndAMessageNotReadSaysSo)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Damaged"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "Readable", "A body to read.\r\n");
    const uint32_t blank = pf::mail::plain(inbox, "Unreadable", "Never shown.\r\n").nid;
    pf::Folder &nested = store.addFolder(inbox, "Nested");
    pf::mail::plain(nested, "Nested", "x\r\n");
    pf::mail::plain(store.addFolder(nested, "Deeper"), "Deeper", "x\r\n");
    pf::Folder &lost = store.addFolder(store.ipmSubtree(), "LostPeople", "IPF.Contact");
    pf::contact(lost, pf::ContactSpec{});
    pf::Image image = store.build();
    for (uint32_t nid : {nested.nid, lost.nid, blank}) // each heap's root names an allocation it lacks
        image.patchNode(nid, 4, pf::Bytes{0xE0, 0xFF, 0x00, 0x00});
    const QString path = ApplicationHarness::freshPath(QStringLiteral("damaged.pst"));
    ASSERT_TRUE(image.writeFile(QFile::encodeName(path).toStdString()));

    ApplicationHarness app;
    MainContentController *c = launchExpanded(app, path);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(
        visibleOutline(c->outlineView()->model()),
        (QStringList{"Damaged", "  Deleted Items", "  Inbox", "    Nested", "      Deeper", "  LostPeople"}));

    ASSERT_TRUE(selectFolder(c, QStringLiteral("LostPeople")));
    EXPECT_EQ(listedItems(c), 0);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Deeper")));
    EXPECT_EQ(listedItems(c), 1);

    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    const ItemListModel *model = c->itemListModel();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (!model->isTitleRow(r) && model->rowTexts(r).line2 == QStringLiteral("Unreadable"))
            row = r;
    ASSERT_GE(row, 0);
    QTreeView *table = c->itemsTableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(model->index(row, 0)).center());
    ASSERT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
    auto *view = qobject_cast<FullMessageView *>(c->viewerForTab(ItemViewerFactory::Tab::Mail)->widget());
    ASSERT_TRUE(view);
    EXPECT_EQ(shownText(view).trimmed(),
              QStringLiteral("This message cannot be read. The file may be damaged."));
    EXPECT_FALSE(view->fullMessage());
    qtsupport::grab(app.mainWindow(), QStringLiteral("damaged-message"));
}

// The real mixed-items.pst with a node B-tree page zeroed. The page that holds Inbox, Outbox and
// Sent Items: the three keep their rows and names, and Inbox's subfolder, whose table was on that
// page, is found below it. The page that holds the top folder and its hierarchy table: the
// folders that name the top folder as their parent are listed below the file (Deleted Items,
// lost with that page, is not).
TEST(DamagedFiles, AZeroedNodePageOfARealFile)
{
    REQUIRE_REAL_FIXTURES();
    for (const uint32_t nid : {0x8082u, 0x8022u}) {
        SCOPED_TRACE(nid);
        const QString path =
            ApplicationHarness::copyOf(ApplicationHarness::realFixture(QStringLiteral("mixed-items.pst")));
        ASSERT_FALSE(path.isEmpty());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            const uint64_t page = pf::nodePageOffset(pf::Bytes(bytes.begin(), bytes.end()), nid);
            ASSERT_GT(page, 0u);
            ASSERT_TRUE(file.seek(qint64(page)));
            ASSERT_EQ(file.write(QByteArray(512, '\0')), 512);
        }
        ApplicationHarness app;
        MainContentController *c = launchExpanded(app, path);
        ASSERT_NE(c, nullptr);
        const QStringList shown = visibleOutline(c->outlineView()->model());
        for (const char *name : {"  Inbox", "    SubInbox", "  Outbox", "  Sent Items", "  Calendar"})
            EXPECT_TRUE(shown.contains(QString::fromUtf8(name)))
                << name << " in " << shown.join(u'|').toStdString();
        EXPECT_EQ(shown.indexOf(QStringLiteral("    SubInbox")),
                  shown.indexOf(QStringLiteral("  Inbox")) + 1);
        EXPECT_EQ(shown.contains(QStringLiteral("  Deleted Items")), nid == 0x8082u);
        for (const QString &title : shown)
            EXPECT_FALSE(title.trimmed().isEmpty() || title.trimmed() == QStringLiteral("unnamed"))
                << shown.join(u'|').toStdString();
        ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
        EXPECT_EQ(listedItems(c), nid == 0x8082u ? 0 : 8);
        if (nid == 0x8022u)
            qtsupport::grab(app.mainWindow(), QStringLiteral("damaged-top-folder"));
    }
}
