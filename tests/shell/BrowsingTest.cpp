// BrowsingTest.cpp: the main road through the whole application: open a file, filter and select
// its folders, see their items listed, sorted and grouped, the title following; drop and close
// files; reselect the last folder and message after a restart.
#include "ApplicationHarness.h"
#include "CalendarViewController.h"
#include "FullMessageView.h"
#include "ItemViewers.h"
#include "FolderOutlineModel.h"
#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "ItemListModel.h"
#include "ItemKinds.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTFile.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "SelectionTracking.h"
#include "ReadFaults.h"
#include "ShellFixtures.h"
#include "SystemLook.h"
#include "TreeNode.h"
#include "WidgetTesting.h"
#include "RealFixtures.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace pf = pstfixture;
using namespace outlinetesting;
using qtsupport::waitFor;

namespace
{

// A store with a folder of each kind: "Inbox" (three messages of different importance),
// "Sent Items", "Contacts" (two contacts), "Calendar", "Tasks", "Notes", "Journal" (one each) and
// "Big" with `bigCount` messages.
QString writeKindsStore(const QString &name, int bigCount = 0)
{
    pf::Store store;
    store.set(pf::text(0x3001, name.toStdString()));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const struct {
        const char *subject;
        int importance;
        int day;
    } mails[] = {{"beta", 1, 3}, {"Alpha", 2, 1}, {"gamma", 1, 2}};
    for (const auto &m : mails) {
        pf::Message &msg = inbox.addMessage("IPM.Note");
        msg.set(pf::text(0x0037, m.subject));
        msg.set(pf::i32(0x0017, m.importance));
        msg.set(pf::systime(0x0039, uint64_t(pf::minutesSince1601(2024, 1, m.day)) * 600000000ULL));
    }
    store.addFolder(store.ipmSubtree(), "Sent Items");
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    pf::contact(contacts, pf::ContactSpec{});
    pf::ContactSpec other;
    other.displayName = "Ann Other";
    other.givenName = "Ann";
    other.surname = "Other";
    pf::contact(contacts, other);
    store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment")
        .addMessage("IPM.Appointment")
        .set(pf::text(0x0037, "Meeting"));
    store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task")
        .addMessage("IPM.Task")
        .set(pf::text(0x0037, "Do"));
    store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote")
        .addMessage("IPM.StickyNote")
        .set(pf::text(0x0037, "Note"));
    store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal")
        .addMessage("IPM.Activity")
        .set(pf::text(0x0037, "Call"));
    if (bigCount > 0) {
        pf::Folder &big = store.addFolder(store.ipmSubtree(), "Big");
        for (int i = 0; i < bigCount; ++i)
            big.addMessage("IPM.Note").set(pf::text(0x0037, "Message " + std::to_string(i)));
    }
    const QString path = ApplicationHarness::freshPath(name + QStringLiteral(".pst"));
    return store.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// The rows of the item list as text: titles in brackets, items by their first shown line.
QStringList listedRows(MainContentController *c)
{
    QStringList out;
    const ItemListModel *model = c->itemListModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        out << (t.kind == ItemListModel::RowKind::Title     ? QStringLiteral("[%1]").arg(t.line1)
                : t.kind == ItemListModel::RowKind::Message ? t.line2
                                                            : t.line1);
    }
    return out;
}

// Writes `store` as `name` in the test's home (with `knobs`) and starts the application on it: its
// content controller, null when a step failed. `path` (when given) is where the file was written.
MainContentController *launchOn(ApplicationHarness &app, pf::Store &store, const QString &name,
                                const pf::Knobs &knobs = {}, QString *path = nullptr)
{
    const QString file = ApplicationHarness::freshPath(name);
    if (path)
        *path = file;
    if (!store.writeFile(QFile::encodeName(file).toStdString(), knobs) || !app.launch({file}))
        return nullptr;
    return content(app);
}

bool rearrangeAndWait(MainContentController *c)
{
    bool listed = false;
    const QMetaObject::Connection connection =
        QObject::connect(c, &MainContentController::itemsListed, [&] { listed = true; });
    c->rearrange();
    const bool ok = waitFor([&] { return listed; }, 60000);
    QObject::disconnect(connection);
    return ok;
}

} // namespace

// Folder names come from the file and its path from outside: the outline's tooltips show them as
// text, never as markup (an image, bold type).
TEST(Browsing, OutlineTooltipsShowNamesAsText)
{
    const QString hostile = QStringLiteral("<img src=\"file:///etc/x.png\"><b>Bold</b> & co");
    const QString path = shellfixtures::writeStore(QStringLiteral("Tips <i>x"), {hostile});
    const TreeNode::Ptr node = TreeNode::initWithPSTBookmark(PSTFileItems::bookmarkFromPath(path), nullptr);
    ASSERT_TRUE(node);
    FolderTreeContent content;
    content.addNode(node);
    FolderOutlineModel model(content);
    QStringList shown;
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, FolderOutlineModel::TitleColumn, parent);
            QTextDocument tip;
            tip.setHtml(model.data(index, Qt::ToolTipRole).toString());
            shown << tip.toPlainText();
            walk(index);
        }
    };
    walk({});
    EXPECT_TRUE(shown.contains(path)) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(hostile)) << shown.join(u'|').toStdString();
}

TEST(Browsing, FoldersOfEachKindAreListedSortedAndGrouped)
{
    ApplicationHarness app;
    const QString path = writeKindsStore(QStringLiteral("Kinds"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->windowTitle(), QStringLiteral("No Folder Selected"));
    EXPECT_EQ(app.mainWindow()->windowTitle(), QStringLiteral("No Folder Selected"));

    // Defaults: subject ascending, grouped by importance (low, normal, high).
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    EXPECT_EQ(listedRows(c), (QStringList{"[Normal]", "beta", "gamma", "[High]", "Alpha"}));
    EXPECT_EQ(c->windowTitle(), QStringLiteral("Inbox (3 messages) | Kinds"));
    EXPECT_EQ(app.mainWindow()->windowTitle(), c->windowTitle());
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("browsing-inbox"));

    // Each sort key and the group choices, through the arranger.
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setMessageGroupByField(2); // no groups
    struct Case {
        qint64 field;
        bool descending;
        QStringList rows;
    } cases[] = {
        {0, false, {"Alpha", "beta", "gamma"}},
        {0, true, {"gamma", "beta", "Alpha"}},
        {1, false, {"Alpha", "gamma", "beta"}},
        {1, true, {"beta", "gamma", "Alpha"}},
    };
    for (const Case &k : cases) {
        prefs->setMessageSortOrderField(k.field);
        prefs->setMessageSortSubjectDescending(k.descending);
        prefs->setMessageSortDateDescending(k.descending);
        ASSERT_TRUE(rearrangeAndWait(c));
        EXPECT_EQ(listedRows(c), k.rows) << "field " << k.field << " descending " << k.descending;
    }
    prefs->setMessageGroupByField(1); // categories: none set, all under the other title
    ASSERT_TRUE(rearrangeAndWait(c));
    EXPECT_EQ(listedRows(c).first(), QStringLiteral("[No Category Assigned]"));
    prefs->setMessageSortOrderField(0);
    prefs->setMessageSortSubjectDescending(false);
    prefs->setMessageSortDateDescending(false);
    prefs->setMessageGroupByField(0);

    // The filter field narrows the list.
    c->searchField()->setText(QStringLiteral("GAM"));
    ASSERT_TRUE(waitFor([&] { return listedRows(c) == QStringList{"[Normal]", "gamma"}; }, 60000));
    c->searchField()->clear();

    // Navigation skips the titles.
    ASSERT_TRUE(rearrangeAndWait(c));
    c->selectFirstItem();
    EXPECT_EQ(c->selectedItemRow(), 1);
    EXPECT_FALSE(c->prevItemSelectable());
    c->selectLastItem();
    EXPECT_EQ(c->selectedItemRow(), 4);
    EXPECT_FALSE(c->nextItemSelectable());
    c->selectPrevItem();
    EXPECT_EQ(c->selectedItemRow(), 2);

    // Every other folder lists its items; a contacts folder lists contacts only. The title counts
    // them in words, never in the field labels that share their keys ("Contacts:", "Notes:").
    const struct {
        const char *folder;
        int items;
        const char *title;
    } folders[] = {{"Sent Items", 0, "Sent Items | Kinds"},
                   {"Contacts", 2, "Contacts (2 contacts) | Kinds"},
                   {"Calendar", 1, "Calendar (1 appointment) | Kinds"},
                   {"Tasks", 1, "Tasks (1 task) | Kinds"},
                   {"Notes", 1, "Notes (1 note) | Kinds"},
                   {"Journal", 1, "Journal (1 journal entry) | Kinds"}};
    for (const auto &f : folders) {
        ASSERT_TRUE(selectFolder(c, QString::fromLatin1(f.folder))) << f.folder;
        EXPECT_EQ(c->itemListModel()->arrangement()->itemRowCount, f.items) << f.folder;
        EXPECT_EQ(c->windowTitle(), QString::fromLatin1(f.title));
    }
    // Contacts sort and group by their sort string's first letter.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Contacts")));
    EXPECT_EQ(listedRows(c).join('|'), QStringLiteral("[O]|Ann Other|[S]|John Smith"));
    // A selected contact shows in the contact viewer.
    c->selectLastItem();
    EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_contact"));
    ASSERT_TRUE(c->viewerForTab(ItemViewerFactory::Tab::Contact));
    EXPECT_TRUE(qobject_cast<itemviewers::ContactViewController *>(
        c->viewerForTab(ItemViewerFactory::Tab::Contact)->widget()));
    // Ctrl-click lists a calendar as mail; a plain click shows the calendar again.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Calendar"), Qt::ControlModifier));
    EXPECT_EQ(c->loadedFolder()->typeToShow(), 1);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Calendar")));
    EXPECT_EQ(c->loadedFolder()->typeToShow(), 6);
    // The calendar folder shows in the calendar viewer, which holds the folder's appointments.
    EXPECT_TRUE(waitFor([&] { return c->selectedTabIdentifier() == QStringLiteral("tab_calendar"); }, 10000))
        << c->selectedTabIdentifier().toStdString();
    ItemViewer *calendar = c->viewerForTab(ItemViewerFactory::Tab::Calendar);
    ASSERT_TRUE(calendar);
    auto *calendarView = qobject_cast<CalendarViewController *>(calendar->widget());
    ASSERT_TRUE(calendarView);
    EXPECT_EQ(calendarView->appointments().size(),
              qsizetype(c->itemListModel()->arrangement()->itemRowCount));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// Sends a drop of `paths` (as text/uri-list) onto `widget` at `pos`.
void dropFiles(QWidget *widget, const QStringList &paths, QPoint pos)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    urls << QUrl(QStringLiteral("https://example.com/remote.pst")); // never a local file: ignored
    mime.setUrls(urls);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
}

TEST(Browsing, TypeButtonsDropsAndClosing)
{
    ApplicationHarness app;
    const QString plain = shellfixtures::writeStore(QStringLiteral("Plain"));
    const QString kinds = writeKindsStore(QStringLiteral("Kinds"));
    ASSERT_TRUE(app.launch({plain}));
    MainContentController *c = content(app);
    IconTabSelectorView *buttons = c->folderTypesButtonsView();
    QTreeView *outlineView = c->outlineView();
    const QAbstractItemModel *outline = outlineView->model();

    // No calendar in the only open file: the placeholder says so.
    buttons->setSelectedType(3);
    EXPECT_TRUE(c->showsFolderTreeMessage());
    EXPECT_EQ(c->folderTreeMessage(), QStringLiteral("No calendar folders\nin opened pst files"));

    // A file dropped on the placeholder joins through the add-files queue.
    dropFiles(c->view()->findChild<QWidget *>(QStringLiteral("noTreeView")), {kinds}, QPoint(5, 5));
    ASSERT_TRUE(waitFor([&] { return app.outlineTitles().size() == 2; }, 60000));
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Kinds", "Plain"}));
    EXPECT_FALSE(c->showsFolderTreeMessage());

    const struct {
        int button;
        const char *folder; // a folder left by the filter
    } cases[] = {{2, "Contacts"}, {3, "Calendar"}, {4, "Tasks"}, {5, "Journal"}, {6, "Notes"}, {1, "Inbox"}};
    for (const auto &k : cases) {
        buttons->setSelectedType(k.button);
        const QString rows = visibleOutline(outline).join('|');
        EXPECT_TRUE(findRow(outline, QString::fromLatin1(k.folder)).isValid()) << rows.toStdString();
        if (k.button != 1) {
            EXPECT_FALSE(rows.contains(QStringLiteral("Inbox"))) << rows.toStdString();
        }
    }
    buttons->setSelectedType(0);
    EXPECT_TRUE(findRow(outline, QStringLiteral("Plain")).isValid());

    // Dropped on the outline's first file row: the new file lands after it.
    const QString third = shellfixtures::writeStore(QStringLiteral("Third"));
    dropFiles(outlineView->viewport(), {third}, outlineView->visualRect(outline->index(0, 0)).center());
    ASSERT_TRUE(waitFor([&] { return app.outlineTitles().size() == 3; }, 60000));
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Kinds", "Third", "Plain"}));

    // Closing a file while a folder of it is listed: the list empties, the registry forgets it.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    const PSTFile::Ptr file = c->loadedFolder()->pstfile();
    c->closePstFile(file);
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Third", "Plain"}));
    EXPECT_EQ(c->itemListModel()->rowCount(), 0);
    EXPECT_EQ(c->windowTitle(), QStringLiteral("No Folder Selected"));
    EXPECT_EQ(app.mainWindow()->windowTitle(), QStringLiteral("No Folder Selected"));
    EXPECT_FALSE(ApplicationHarness::registeredPaths().contains(kinds));
}

// Files dragged in from outside are taken as a copy, or a link when the source offers no copy,
// never as the move a source proposes (it would then delete them), on the outline and on the
// placeholders alike; a source that offers only a move is refused.
TEST(Browsing, FilesDroppedFromOutsideAreTakenAsACopyNeverAMove)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({shellfixtures::writeStore(QStringLiteral("Plain"))}));
    ASSERT_TRUE(app.waitForBatch());
    MainContentController *c = content(app);
    QWidget *const targets[] = {c->outlineView()->viewport(),
                                c->view()->findChild<QWidget *>(QStringLiteral("noTreeView")),
                                c->noPstFilesOpenView()};
    const struct {
        Qt::DropActions offered;
        Qt::DropAction taken; // IgnoreAction: refused
    } cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction},
        {Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
        {Qt::MoveAction, Qt::IgnoreAction},
    };
    QStringList opened{QStringLiteral("Plain")}, refused;
    for (int t = 0; t < int(std::size(targets)); ++t) {
        ASSERT_TRUE(targets[t]);
        for (const auto &k : cases) {
            const QString name = QStringLiteral("Dropped %1 %2").arg(t).arg(int(k.offered));
            SCOPED_TRACE(name.toStdString());
            (k.taken == Qt::IgnoreAction ? refused : opened).append(name);
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(shellfixtures::writeStore(name))});
            const QPoint pos(5, 5);
            // Shift makes the move the proposed action, as a file manager proposes it.
            QDragEnterEvent enter(pos, k.offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
            ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
            QCoreApplication::sendEvent(targets[t], &enter);
            EXPECT_EQ(enter.isAccepted(), k.taken != Qt::IgnoreAction);
            if (k.taken != Qt::IgnoreAction) {
                EXPECT_EQ(enter.dropAction(), k.taken);
            }
            QDropEvent drop(QPointF(pos), k.offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
            QCoreApplication::sendEvent(targets[t], &drop);
            EXPECT_EQ(drop.isAccepted(), k.taken != Qt::IgnoreAction);
            if (k.taken != Qt::IgnoreAction) {
                EXPECT_EQ(drop.dropAction(), k.taken);
            }
        }
    }
    // Each file taken is opened; none refused is.
    ASSERT_TRUE(waitFor([&] { return app.outlineTitles().size() == opened.size(); }, 60000))
        << app.outlineTitles().join('|').toStdString();
    QStringList titles = app.outlineTitles();
    titles.sort();
    opened.sort();
    EXPECT_EQ(titles, opened);
    for (const QString &name : refused)
        EXPECT_FALSE(app.outlineTitles().contains(name)) << name.toStdString();
}

// Presses the outline's row `row` and moves the mouse past the drag distance, as a user begins
// a drag. The view's own drag runs (offscreen it ends at once, carrying nothing anywhere); what it
// carried is returned, empty when no drag began.
std::unique_ptr<QMimeData> dragRow(QTreeView *outline, const QModelIndex &row)
{
    struct DragCatcher : QObject {
        QList<QPointer<QObject>> children;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded)
                children.append(static_cast<QChildEvent *>(event)->child());
            return false;
        }
    } catcher;
    if (!row.isValid())
        return nullptr;
    outline->installEventFilter(&catcher);
    const QPoint from = outline->visualRect(row).center();
    QTest::mousePress(outline->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(outline->viewport(), from + QPoint(0, 2));
    QTest::mouseMove(outline->viewport(), from + QPoint(0, QApplication::startDragDistance() + 8));
    outline->removeEventFilter(&catcher);
    std::unique_ptr<QMimeData> carried;
    for (const QPointer<QObject> &child : catcher.children) {
        if (auto *drag = qobject_cast<QDrag *>(child.data()); drag && drag->mimeData()) {
            carried = std::make_unique<QMimeData>();
            for (const QString &format : drag->mimeData()->formats())
                carried->setData(format, drag->mimeData()->data(format));
        }
    }
    QTest::mouseRelease(outline->viewport(), Qt::LeftButton, Qt::NoModifier,
                        from + QPoint(0, QApplication::startDragDistance() + 8));
    return carried;
}

// The gap the outline marks while a drag is over it, as the user sees it: the position whose
// line is drawn across the whole viewport in the text colour; -1 when no line is drawn.
int markedGap(FoldersOutlineView *outline)
{
    const QImage shot = outline->viewport()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QColor text = outline->palette().color(QPalette::Text);
    const int width = outline->viewport()->width();
    for (int position = 0; position <= outline->model()->rowCount(); ++position) {
        const int y = std::max(0, outline->dropIndicatorY(position) - 1);
        bool across = y * dpr < shot.height();
        for (const int x : {1, width / 3, 2 * width / 3, width - 2})
            across = across && shot.pixelColor(int(x * dpr), int(y * dpr)) == text;
        if (across)
            return position;
    }
    return -1;
}

// Drops `mime` on the outline's viewport at `pos` as the drag and drop machinery does: enter,
// a move (after which the outline marks the place), the drop. The marked place is returned.
int dropOn(FoldersOutlineView *outline, const QMimeData &mime, QPoint pos)
{
    QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &enter);
    QDragMoveEvent move(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &move);
    const int marked = move.isAccepted() ? markedGap(outline) : -1;
    QDropEvent drop(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &drop);
    EXPECT_EQ(markedGap(outline), -1); // the mark goes with the drop
    return marked;
}

// Open files are moved by dragging their rows: to the top (the top edge of the first row), to
// the end (below the rows), after the file dropped on, and after the file of a folder dropped on.
// Each move rewrites the registry in the new order; the folder listed, its selection and the
// expanded rows stay; folder rows do not move; the next start shows the last order.
TEST(Browsing, OpenFilesAreMovedByDraggingTheirRows)
{
    ApplicationHarness app;
    QStringList paths;
    for (const char *name : {"One", "Two", "Three"})
        paths << shellfixtures::writeStore(QString::fromLatin1(name), {QStringLiteral("Archive")});
    ASSERT_TRUE(app.launch(paths));
    ASSERT_TRUE(app.waitForBatch());
    ASSERT_EQ(app.outlineTitles(), (QStringList{"One", "Two", "Three"}));
    MainContentController *c = content(app);
    FoldersOutlineView *outline = c->outlineView();
    QAbstractItemModelTester tester(outline->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    const QAbstractItemModel *model = outline->model();
    // Two's Archive listed; its row stays selected through every move.
    outline->expand(model->index(1, 0));
    const QModelIndex archive = findRow(model, QStringLiteral("Archive"), model->index(1, 0));
    outline->scrollTo(archive);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier,
                      outline->visualRect(archive).center());
    ASSERT_TRUE(waitFor(
        [&] {
            return !c->isLoading() && c->loadedFolder() &&
                   c->loadedFolder()->folderName() == QStringLiteral("Archive");
        },
        60000));
    const PSTMessageFolder::Ptr listed = c->loadedFolder();
    const QString canonical[] = {QFileInfo(paths[0]).canonicalFilePath(),
                                 QFileInfo(paths[1]).canonicalFilePath(),
                                 QFileInfo(paths[2]).canonicalFilePath()};
    const auto fileRowOf = [&](const char *title) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == QLatin1String(title))
                return model->index(row, 0);
        return QModelIndex();
    };
    const auto topEdgeOf = [&](const char *title) {
        return outline->visualRect(fileRowOf(title)).topLeft() + QPoint(30, 1);
    };
    const auto centreOf = [&](const char *title) { return outline->visualRect(fileRowOf(title)).center(); };
    const auto belowTheRows = [&] { return QPoint(30, outline->viewport()->height() - 3); };
    const auto archiveOf = [&](const char *title) {
        return outline->visualRect(findRow(model, QStringLiteral("Archive"), fileRowOf(title))).center();
    };

    const struct {
        const char *dragged;
        std::function<QPoint()> target;
        int marked; // the place marked during the drag
        QStringList order;
        int registry[3]; // the registry's files (indexes into canonical)
    } cases[] = {
        {"Three", [&] { return topEdgeOf("One"); }, 0, {"Three", "One", "Two"}, {2, 0, 1}},
        {"Three", belowTheRows, 3, {"One", "Two", "Three"}, {0, 1, 2}},
        {"One", [&] { return centreOf("Three"); }, 3, {"Two", "Three", "One"}, {1, 2, 0}},
        {"One", [&] { return archiveOf("Two"); }, 1, {"Two", "One", "Three"}, {1, 0, 2}},
        {"Three", [&] { return topEdgeOf("Two"); }, 0, {"Three", "Two", "One"}, {2, 1, 0}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.dragged << " to " << k.order.join(',').toStdString());
        const std::unique_ptr<QMimeData> mime = dragRow(outline, fileRowOf(k.dragged));
        ASSERT_TRUE(mime);
        EXPECT_EQ(dropOn(outline, *mime, k.target()), k.marked);
        EXPECT_EQ(app.outlineTitles(), k.order);
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString();
        EXPECT_EQ(rows, k.order);
        EXPECT_EQ(
            ApplicationHarness::registeredPaths(),
            (QStringList{canonical[k.registry[0]], canonical[k.registry[1]], canonical[k.registry[2]]}));
        EXPECT_EQ(c->loadedFolder(), listed);
        EXPECT_EQ(c->selectedTreeNode() ? c->selectedTreeNode()->backFolder() : nullptr, listed);
        // The keys go on from the listed folder, not from the dragged file.
        EXPECT_EQ(outline->currentIndex(), findRow(model, QStringLiteral("Archive"), fileRowOf("Two")));
        EXPECT_TRUE(outline->isExpanded(fileRowOf("Two")));
    }

    // A drag that ends nowhere selects nothing; a drag carried back to another outline, or from
    // another program, is no move; a folder row is not dragged.
    const std::unique_ptr<QMimeData> mime = dragRow(outline, fileRowOf("One"));
    ASSERT_TRUE(mime);
    EXPECT_EQ(c->loadedFolder(), listed);
    FoldersOutlineView other;
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(FoldersOutlineView::kDragType),
                    QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                        QByteArray::number(quintptr(&other), 16) + " 2");
    EXPECT_EQ(dropOn(outline, foreign, topEdgeOf("Three")), -1);
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Three", "Two", "One"}));
    EXPECT_FALSE(dragRow(outline, findRow(model, QStringLiteral("Archive"), fileRowOf("Two"))));
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Three", "Two", "One"}));

    // The next start shows the files in the order last given.
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(app.launch());
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Three", "Two", "One"}));
    EXPECT_EQ(ApplicationHarness::registeredPaths(), (QStringList{canonical[2], canonical[1], canonical[0]}));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// With a folder type chosen, a file dropped on its own top edge stays where it is, also among
// the files the filter hides.
TEST(Browsing, AFileDroppedOnItsOwnEdgeStaysAmongHiddenFiles)
{
    ApplicationHarness app;
    const QString paths[] = {writeKindsStore(QStringLiteral("KindsA")),
                             shellfixtures::writeStore(QStringLiteral("Plain")),
                             writeKindsStore(QStringLiteral("KindsB"))};
    ASSERT_TRUE(app.launch({paths[0], paths[1], paths[2]}));
    ASSERT_TRUE(app.waitForBatch());
    const QStringList order{"KindsA", "Plain", "KindsB"};
    ASSERT_EQ(app.outlineTitles(), order);
    const QStringList registered = ApplicationHarness::registeredPaths();
    MainContentController *c = content(app);
    c->folderTypesButtonsView()->setSelectedType(2); // contacts: Plain has none
    FoldersOutlineView *outline = c->outlineView();
    const QAbstractItemModel *model = outline->model();
    ASSERT_EQ(model->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex file = model->index(row, 0);
        const std::unique_ptr<QMimeData> mime = dragRow(outline, file);
        ASSERT_TRUE(mime);
        dropOn(outline, *mime, outline->visualRect(file).topLeft() + QPoint(30, 1));
        EXPECT_EQ(ApplicationHarness::registeredPaths(), registered);
    }
    c->folderTypesButtonsView()->setSelectedType(0);
    EXPECT_EQ(app.outlineTitles(), order);
}

TEST(Browsing, ClosingAFileWhileItsFolderLoads)
{
    ApplicationHarness app;
    const QString kinds = writeKindsStore(QStringLiteral("Kinds"), 4000);
    ASSERT_TRUE(app.launch({kinds}));
    MainContentController *c = content(app);
    QTreeView *outline = c->outlineView();
    const QModelIndex big = findRow(outline->model(), QStringLiteral("Big"));
    ASSERT_TRUE(big.isValid());
    outline->expand(big.parent());
    outline->selectionModel()->select(big, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(c->isLoading());
    c->closePstFile(c->loadedFolder()->pstfile());
    EXPECT_TRUE(app.outlineTitles().isEmpty());
    EXPECT_TRUE(c->showsFolderTreeMessage());
    // The worker finishes on its own references; nothing it delivers is listed.
    c->stopWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(c->itemListModel()->rowCount(), 0);
    EXPECT_FALSE(c->isLoading());
}

// Clicks on the folder already selected: a Ctrl-click keeps it selected and lists it as mail, a
// plain click then brings its calendar back. A click in the calendar clears the item list's
// selection, and the calendar stays.
TEST(Browsing, ClicksOnTheSelectedFolderAndInTheCalendar)
{
    ApplicationHarness app;
    pf::Store store;
    store.set(pf::text(0x3001, "Dated"));
    pf::AppointmentSpec meeting;
    pf::appointment(store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment"), meeting);
    MainContentController *c = launchOn(app, store, QStringLiteral("dated.pst"));
    ASSERT_NE(c, nullptr);
    QTreeView *outline = c->outlineView();
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Calendar")));
    EXPECT_EQ(c->loadedFolder()->typeToShow(), 6);
    const QPoint row = outline->visualRect(findRow(outline->model(), QStringLiteral("Calendar"))).center();
    const auto listedAs = [&](int64_t type) {
        return waitFor([&] {
            return !c->isLoading() && c->loadedFolder() && c->loadedFolder()->typeToShow() == type &&
                   c->selectedTreeNode() && c->selectedTreeNode()->nodeTitle() == QStringLiteral("Calendar");
        });
    };

    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
    EXPECT_TRUE(listedAs(1));
    EXPECT_TRUE(c->windowTitle().startsWith(QStringLiteral("Calendar ("))) << c->windowTitle().toStdString();
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    EXPECT_TRUE(listedAs(6));
    EXPECT_TRUE(waitFor([&] { return c->selectedTabIdentifier() == QStringLiteral("tab_calendar"); }));
    // A plain click on it once more lists nothing again.
    QSignalSpy listed(c, &MainContentController::itemsListed);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->isLoading());
    EXPECT_EQ(listed.size(), 0);

    c->selectFirstItem();
    ASSERT_TRUE(c->selectedItem());
    EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_calendar"));
    auto *calendar =
        qobject_cast<CalendarViewController *>(c->viewerForTab(ItemViewerFactory::Tab::Calendar)->widget());
    ASSERT_TRUE(calendar);
    CalendarMonthView *month = calendar->calendarMonthView();
    // A day without appointments, in the grid's last row.
    QTest::mouseClick(month, Qt::LeftButton, Qt::NoModifier, QPoint(month->width() / 2, month->height() - 5));
    EXPECT_EQ(c->selectedItemRow(), -1);
    EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_calendar"));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

TEST(Browsing, TheLastFolderAndMessageAreReselectedAfterANormalQuit)
{
    ApplicationHarness app;
    const QString kinds = writeKindsStore(QStringLiteral("Kinds"));
    uint32_t nid = 0;
    {
        ASSERT_TRUE(app.launch({kinds}));
        MainContentController *c = content(app);
        ASSERT_TRUE(selectFolder(c, QStringLiteral("Tasks")));
        ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
        c->selectLastItem();
        nid = c->selectedItem()->itemNid();
        ASSERT_TRUE(app.quit());
    }
    ASSERT_TRUE(app.launch());
    MainContentController *c = content(app);
    ASSERT_TRUE(waitFor([&] { return c->loadedFolder() && !c->isLoading(); }, 60000));
    EXPECT_EQ(c->loadedFolder()->folderName(), QStringLiteral("Inbox"));
    ASSERT_TRUE(c->selectedItem());
    EXPECT_EQ(c->selectedItem()->itemNid(), nid);
    // The selected message shows in the mail tab's message viewer.
    EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
    ItemViewer *viewer = c->viewerForTab(ItemViewerFactory::Tab::Mail);
    ASSERT_TRUE(viewer);
    auto *view = qobject_cast<FullMessageView *>(viewer->widget());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->finishedLoading(); }, 60000));
    ASSERT_TRUE(view->fullMessage());
    // The expanded file row came back too.
    EXPECT_TRUE(c->outlineView()->isExpanded(c->outlineView()->model()->index(0, 0)));
}

TEST(Browsing, RealMixedItemsFile)
{
    REQUIRE_REAL_FIXTURES();
    ApplicationHarness app;
    const QString path = ApplicationHarness::realFixture(QStringLiteral("mixed-items.pst"));
    ASSERT_TRUE(app.launch({ApplicationHarness::copyOf(path)}));
    MainContentController *c = content(app);
    const QAbstractItemModel *outline = c->outlineView()->model();
    QStringList titles = visibleOutline(outline);
    ASSERT_GT(titles.size(), 1);
    int listed = 0;
    for (QString title : titles.mid(1)) {
        title = title.trimmed();
        ASSERT_TRUE(selectFolder(c, title)) << title.toStdString();
        const auto arrangement = c->itemListModel()->arrangement();
        ASSERT_TRUE(arrangement);
        listed += int(arrangement->itemRowCount);
        EXPECT_TRUE(c->windowTitle().startsWith(title)) << c->windowTitle().toStdString();
    }
    EXPECT_GT(listed, 0);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// A note's colour number as the application shows it, in the Notes folder grouped by colour (as a
// new user has it): the group its row is listed under, the icon of the row, and the icon of the note
// viewer once the row is chosen. Blue, green and pink for 0 to 2, white for 4, and yellow for 3
// and every other number, which is listed under "Other Notes" when it is above 4.
TEST(Browsing, NoteRowsShowTheIconOfTheirColour)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Sticky"));
    pf::Folder &notes = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    const QColor blue = QColor::fromRgbF(0.65f, 0.79f, 0.94f), green = QColor::fromRgbF(0.8f, 1.0f, 0.8f),
                 pink = QColor::fromRgbF(1.0f, 0.8f, 1.0f), yellow = QColor::fromRgbF(1.0f, 1.0f, 0.8f),
                 white = QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    const struct {
        uint32_t color;
        const char *group, *icon;
        QColor rgb;
    } cases[] = {
        {0, "Blue Notes", "note_blue", blue},      {1, "Green Notes", "note_green", green},
        {2, "Pink Notes", "note_pink", pink},      {3, "Yellow Notes", "note_yellow", yellow},
        {4, "White Notes", "note_white", white},   {5, "Other Notes", "note_yellow", yellow},
        {6, "Other Notes", "note_yellow", yellow}, {0xFFFFFFFFu, "Other Notes", "note_yellow", yellow},
    };
    for (const auto &k : cases)
        pf::note(notes, "Colour " + std::to_string(k.color), k.color);
    ApplicationHarness app;
    MainContentController *c = launchOn(app, store, QStringLiteral("note-colours.pst"));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Notes")));
    c->itemsTableView()->clearSelection();
    const ItemListModel *model = c->itemListModel();
    QTreeView *table = c->itemsTableView();
    QList<int> rows; // the row of each case
    QString group;
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.kind == ItemListModel::RowKind::Title)
            group = t.line1;
        if (t.kind != ItemListModel::RowKind::Note)
            continue;
        const auto k = std::find_if(std::begin(cases), std::end(cases), [&](const auto &e) {
            return t.line1 == QStringLiteral("Colour %1").arg(e.color);
        });
        ASSERT_NE(k, std::end(cases)) << t.line1.toStdString();
        SCOPED_TRACE(k->color);
        rows << row;
        EXPECT_EQ(group.toStdString(), k->group);
        EXPECT_EQ(t.icon.toStdString(), k->icon);
        // The middle of the icon (left in the row, centred in its height) is mostly the note's colour
        // (the sheet's ruled lines cross it).
        table->scrollTo(model->index(row, 0));
        QCoreApplication::processEvents();
        const QImage shot = qtsupport::grab(table->viewport(), QStringLiteral("note-rows"));
        const QRect rect = table->visualRect(model->index(row, 0));
        const int side = ItemListModel::kNoteIconSize;
        const QRect icon(rect.left() + 10, rect.top() + (rect.height() - side) / 2, side, side);
        const QRect middle = icon.adjusted(side / 4, side / 4, -side / 4, -side / 4);
        EXPECT_GT(qtsupport::countNear(shot, k->rgb, middle, 6), middle.width() * middle.height() / 4);
    }
    ASSERT_EQ(rows.size(), int(std::size(cases)));

    // Chosen, each note shows its icon in the viewer in the same colour.
    for (const int row : rows) {
        const QString subject = model->rowTexts(row).line1;
        SCOPED_TRACE(subject.toStdString());
        c->selectItemRow(row);
        ItemViewer *shown = c->viewerForTab(ItemViewerFactory::Tab::Note);
        ASSERT_TRUE(shown);
        auto *viewer = qobject_cast<itemviewers::NoteViewController *>(shown->widget());
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(qtsupport::waitFor(
            [&] { return viewer->loadedNote() && viewer->loadedNote()->noteSubject() == subject; }));
        const auto k = std::find_if(std::begin(cases), std::end(cases), [&](const auto &e) {
            return subject == QStringLiteral("Colour %1").arg(e.color);
        });
        const QImage icon = viewer->noteIconView()->pixmap().toImage();
        EXPECT_EQ(icon.pixelColor(6, 16).name().toStdString(), k->rgb.name().toStdString());
    }
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// A right click on an item row selects that row and shows its item, in the accent colour, and
// opens no menu (the list has none); a right click below the rows selects nothing. The sort
// header's band runs over the table's whole width, scroll bar included: the table has no corner
// of its own above it.
TEST(Browsing, ARightClickSelectsItsRowAndOpensNoMenu)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Clicks"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    for (int i = 0; i < 4; ++i)
        pf::mail::plain(inbox, "Mail " + std::to_string(i), "x\r\n");
    ApplicationHarness app;
    MainContentController *c = launchOn(app, store, QStringLiteral("right-clicks.pst"));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    QTreeView *table = c->itemsTableView();
    const ItemListModel *model = c->itemListModel();
    c->selectFirstItem();
    const int first = c->selectedItemRow();
    ASSERT_GE(first, 0);
    const int target = first + 2;
    ASSERT_EQ(model->rowTexts(target).kind, ItemListModel::RowKind::Message);

    const auto rightClick = [&](const QPoint &pos) {
        QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, pos);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(table->viewport(), &menuEvent);
        QCoreApplication::processEvents(); // anything the click or the menu event queued
    };
    const QRect rowRect = table->visualRect(model->index(target, 0));
    rightClick(rowRect.center());
    EXPECT_EQ(c->selectedItemRow(), target);
    EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    const QImage shot = qtsupport::grab(table->viewport(), QStringLiteral("browsing-right-clicked-row"));
    EXPECT_TRUE(qtsupport::near(qtsupport::pixel(shot, QPoint(rowRect.right() - 2, rowRect.top() + 2)),
                                helpers::controlAccentColor(table->palette()), 2));

    const QPoint below(5, table->viewport()->height() - 2);
    ASSERT_FALSE(table->indexAt(below).isValid());
    rightClick(below);
    EXPECT_EQ(c->selectedItemRow(), -1); // as a left click there
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    const QRect header(c->sortHeader()->mapToGlobal(QPoint(0, 0)), c->sortHeader()->size());
    const QRect tableRect(table->mapToGlobal(QPoint(0, 0)), table->size());
    EXPECT_EQ(header.left(), tableRect.left());
    EXPECT_EQ(header.right(), tableRect.right());
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// A folder listed anew starts at its top, whatever the previous folder's list was scrolled to;
// a folder with a remembered selection shows that row.
TEST(Browsing, ANewlyListedFolderStartsAtItsTop)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Long"));
    for (const char *name : {"First", "Second"}) {
        pf::Folder &folder = store.addFolder(store.ipmSubtree(), name);
        for (int i = 0; i < 300; ++i)
            pf::mail::plain(folder, std::string(name) + " " + std::to_string(1000 + i), "x\r\n");
    }
    ApplicationHarness app;
    MainContentController *c = launchOn(app, store, QStringLiteral("long-folders.pst"));
    ASSERT_NE(c, nullptr);
    QTreeView *table = c->itemsTableView();
    QScrollBar *bar = table->verticalScrollBar();
    const auto firstShownRow = [&] { return table->indexAt(QPoint(2, 2)).row(); };

    ASSERT_TRUE(selectFolder(c, QStringLiteral("First")));
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    ASSERT_GT(firstShownRow(), 100);

    ASSERT_TRUE(selectFolder(c, QStringLiteral("Second")));
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0; }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(firstShownRow(), 0); // the group title above the first messages
    EXPECT_TRUE(listedRows(c).value(1).startsWith(QStringLiteral("Second 1000")));
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("browsing-new-folder-at-top"));

    // The last row selected here is shown again when the folder comes back.
    c->selectLastItem();
    const int last = c->selectedItemRow();
    ASSERT_GT(last, 100);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("First")));
    EXPECT_EQ(bar->value(), 0);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Second")));
    EXPECT_EQ(c->selectedItemRow(), last);
    ASSERT_TRUE(waitFor([&] {
        return table->viewport()->rect().contains(table->visualRect(c->itemListModel()->index(last, 0)));
    }));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// The month view outlines the appointment selected in the item list, whatever order its month's
// entries (loaded on a worker) and the selection come in: a selection in another month is taken
// up when that month's entries arrive, one in the month shown at once; the appointment selected
// before is never left outlined.
TEST(Browsing, TheMonthOutlinesTheAppointmentSelectedInTheList)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Months"));
    pf::Folder &calendarFolder = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    const struct {
        const char *subject;
        int month, day;
    } appointments[] = {{"March talk", 3, 12}, {"March lunch", 3, 20}, {"June trip", 6, 10}};
    for (const auto &a : appointments) {
        pf::AppointmentSpec spec;
        spec.subject = a.subject;
        spec.start = pf::filetime(2024, a.month, a.day, 10, 0, 0);
        spec.end = pf::filetime(2024, a.month, a.day, 11, 0, 0);
        pf::appointment(calendarFolder, spec);
    }
    ApplicationHarness app;
    MainContentController *c = launchOn(app, store, QStringLiteral("months.pst"));
    ASSERT_NE(c, nullptr);
    CalendarViewController *calendar = showCalendar(c, 2);
    ASSERT_TRUE(calendar);
    CalendarMonthView *month = calendar->calendarMonthView();
    ASSERT_TRUE(waitFor([&] { return !month->loader()->isLoading(); }));

    QTreeView *table = c->itemsTableView();
    const ItemListModel *model = c->itemListModel();
    const auto clickRow = [&](const QString &subject) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const ItemListModel::RowTexts t = model->rowTexts(row);
            if (t.kind != ItemListModel::RowKind::Title && (t.line1 == subject || t.line2 == subject)) {
                table->scrollTo(model->index(row, 0));
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  table->visualRect(model->index(row, 0)).center());
                return true;
            }
        }
        return false;
    };
    // The subjects of the entries drawn selected.
    const auto outlined = [&] {
        QStringList out;
        for (const CalendarShownEntry &e : month->entries())
            if (month->isSelected(e))
                out << e.subject;
        return out;
    };
    const auto monthLoaded = [&](int m) {
        return waitFor(
            [&] { return month->dateForCalendar() == QDate(2024, m, 1) && !month->loader()->isLoading(); });
    };

    const struct Step {
        const char *subject;
        int month;
        bool loadsAfterSelecting; // the month changes: its entries come after the selection
    } steps[] = {{"March talk", 3, true},
                 {"March lunch", 3, false},
                 {"June trip", 6, true},
                 {"March lunch", 3, true},
                 {"March talk", 3, false}};
    int selectedBeforeTheEntries = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.subject);
        const QDate shownBefore = month->dateForCalendar();
        ASSERT_TRUE(clickRow(QString::fromUtf8(step.subject)));
        ASSERT_TRUE(waitFor([&] { return month->dateForCalendar() == QDate(2024, step.month, 1); }));
        if (step.loadsAfterSelecting) {
            EXPECT_NE(shownBefore, month->dateForCalendar());
            // The new month's entries have not come yet: nothing of the old ones stays outlined.
            if (month->loader()->isLoading()) {
                ++selectedBeforeTheEntries;
                EXPECT_TRUE(outlined().isEmpty()) << outlined().join(u',').toStdString();
            }
        }
        ASSERT_TRUE(monthLoaded(step.month));
        QCoreApplication::processEvents();
        EXPECT_EQ(outlined(), QStringList{QString::fromUtf8(step.subject)});
        ASSERT_TRUE(month->selectedEntry());
        EXPECT_EQ(month->selectedEntry()->appointmentReference(), c->selectedItem());
    }
    EXPECT_GT(selectedBeforeTheEntries, 0);
    qtsupport::grab(calendar, QStringLiteral("calendar-month-list-selection"));

    // A click on another entry in the month replaces the list's choice.
    const QList<CalendarMonthView::OccRect> bars = month->occurrenceRects();
    const auto talk = std::find_if(bars.begin(), bars.end(), [&](const CalendarMonthView::OccRect &o) {
        return o.entry->appointmentReference() != c->selectedItem();
    });
    ASSERT_NE(talk, bars.end());
    QTest::mouseClick(month, Qt::LeftButton, Qt::NoModifier, talk->rect.center().toPoint());
    EXPECT_EQ(outlined(), QStringList{QStringLiteral("March lunch")});
    calendar->popover()->hide();
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// Group titles take no part in the selection: a click or a double click on one leaves the selected
// item, its viewer and the folder's remembered selection as they were, and opens nothing; the
// arrow, Home and End keys pass over titles to the rows the Go menu goes to. A click or a double
// click below the rows ends the selection.
TEST(Browsing, GroupTitlesTakeNoPartInTheSelection)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Titles"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // Grouped by importance: [High] one, [Normal] two, [Low] one.
    const int importance[] = {2, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        pf::Message &m = inbox.addMessage("IPM.Note");
        m.set(pf::text(0x0037, "Message " + std::to_string(i)));
        m.set(pf::systime(0x0039, uint64_t(pf::minutesSince1601(2024, 1, i + 1)) * 600000000ULL));
        m.set(pf::i32(0x0017, importance[i]));
    }
    store.addFolder(store.ipmSubtree(), "Other");
    ApplicationHarness app;
    MainContentController *c = launchOn(app, store, QStringLiteral("titles.pst"));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    QTreeView *table = c->itemsTableView();
    const ItemListModel *model = c->itemListModel();
    const QStringList rows = listedRows(c);
    // A title between two items.
    int title = -1;
    for (int row = 1; row + 1 < model->rowCount() && title < 0; ++row)
        if (model->isTitleRow(row) && !model->isTitleRow(row - 1) && !model->isTitleRow(row + 1))
            title = row;
    ASSERT_GT(title, 0) << rows.join(u'|').toStdString();
    ASSERT_TRUE(model->isTitleRow(0));

    const auto rowCenter = [&](int row) { return table->visualRect(model->index(row, 0)).center(); };
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(title - 1));
    ASSERT_EQ(c->selectedItemRow(), title - 1);
    const uint32_t nid = c->selectedItem()->itemNid();
    ASSERT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
    auto *view = qobject_cast<FullMessageView *>(c->viewerForTab(ItemViewerFactory::Tab::Mail)->widget());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->finishedLoading() && view->fullMessage(); }, 60000));
    const PSTMessageFull::Ptr shown = view->fullMessage();
    const auto history = c->loadedFolder()->pstfile()->selectionHistory();
    ASSERT_TRUE(history);
    const uint32_t folderNid = c->loadedFolder()->nid();
    ASSERT_EQ(history->messageNidForFolderNid(folderNid), nid);
    const int windows = int(QApplication::topLevelWidgets().size());

    const auto unchanged = [&] {
        QCoreApplication::processEvents();
        EXPECT_EQ(c->selectedItemRow(), title - 1);
        EXPECT_EQ(table->currentIndex().row(), title - 1);
        EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
        EXPECT_EQ(view->fullMessage(), shown);
        EXPECT_EQ(history->messageNidForFolderNid(folderNid), nid);
        EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windows);
    };
    {
        SCOPED_TRACE("click on a title");
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(title));
        unchanged();
    }
    {
        SCOPED_TRACE("double click on a title");
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(title));
        unchanged();
    }

    // Down from the first item to the last, then Up back: the keys stop where the Go menu's
    // First, Next, Last and Previous Item do.
    const auto walk = [&](const std::function<void()> &start, const std::function<void()> &step) {
        start();
        QList<int> out{c->selectedItemRow()};
        for (int i = 0; i < model->rowCount(); ++i) {
            step();
            if (c->selectedItemRow() == out.last())
                break;
            out << c->selectedItemRow();
        }
        return out;
    };
    const auto menu = [&](const char *name) { return [&app, name] { app.action(name)->trigger(); }; };
    const auto key = [&](Qt::Key k) { return [table, k] { QTest::keyClick(table, k); }; };
    const QList<int> menuDown = walk(menu("menu_navigateFirstItem"), menu("menu_navigateNextItem"));
    const QList<int> menuUp = walk(menu("menu_navigateLastItem"), menu("menu_navigatePrevItem"));
    ASSERT_FALSE(menuDown.contains(title));
    ASSERT_EQ(menuDown.size(), 4);
    table->setFocus();
    EXPECT_EQ(walk(key(Qt::Key_Home), key(Qt::Key_Down)), menuDown);
    EXPECT_EQ(walk(key(Qt::Key_End), key(Qt::Key_Up)), menuUp);
    EXPECT_EQ(menuUp, QList<int>(menuDown.rbegin(), menuDown.rend()));
    // A step across the title shows the item beyond it.
    c->selectItemRow(title - 1);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(c->selectedItemRow(), title + 1);
    EXPECT_EQ(history->messageNidForFolderNid(folderNid), model->itemAt(title + 1)->itemNid());
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(c->selectedItemRow(), title - 1);

    // Clicked on a title last, the folder still comes back with its item selected.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(title));
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Other")));
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    EXPECT_EQ(c->selectedItemRow(), title - 1);

    // A click or a double click below the rows ends the selection: no item shown, none
    // remembered for the folder, no window opened.
    const QRect last = table->visualRect(model->index(model->rowCount() - 1, 0));
    ASSERT_LT(last.bottom() + 20, table->viewport()->height());
    const QPoint below(last.center().x(), last.bottom() + 10);
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "double click below the rows" : "click below the rows");
        c->selectItemRow(title - 1);
        ASSERT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_mail"));
        ASSERT_EQ(history->messageNidForFolderNid(folderNid), nid);
        const auto shownWindows = [] {
            QSet<QWidget *> shown;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    shown.insert(w);
            return shown;
        };
        QCoreApplication::processEvents();
        const QSet<QWidget *> windowsBefore = shownWindows();
        if (twice)
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        else
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QCoreApplication::processEvents();
        EXPECT_EQ(c->selectedItemRow(), -1);
        EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty());
        EXPECT_EQ(c->selectedTabIdentifier(), QStringLiteral("tab_noitem"));
        EXPECT_EQ(history->messageNidForFolderNid(folderNid), 0u);
        EXPECT_TRUE(shownWindows().subtract(windowsBefore).isEmpty());
    }
    ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("item-list-click-below-rows"));
    // The folder comes back with nothing selected.
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Other")));
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    EXPECT_EQ(c->selectedItemRow(), -1);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// At the window's first size the month view's bars show their start times (compact where a bar is
// narrow) and subjects, and a busy day's hidden count fits whole beside its day number.
TEST(Browsing, MonthBarsShowTheirSubjectsAtTheFirstWindowSize)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Busy"));
    pf::Folder &calendarFolder = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    for (int i = 0; i < 9; ++i) {
        pf::AppointmentSpec spec;
        spec.subject = "Standup " + std::to_string(i + 1);
        spec.start = pf::filetime(2024, 3, 12, 9 + i, 0, 0);
        spec.end = pf::filetime(2024, 3, 12, 9 + i, 30, 0);
        pf::appointment(calendarFolder, spec);
    }
    pf::AppointmentSpec dentist;
    dentist.subject = "Dentist";
    dentist.start = pf::filetime(2024, 3, 20, 9, 0, 0);
    dentist.end = pf::filetime(2024, 3, 20, 10, 0, 0);
    pf::appointment(calendarFolder, dentist);
    ApplicationHarness app;
    MainContentController *c = launchOn(app, store, QStringLiteral("busy.pst"));
    ASSERT_NE(c, nullptr);
    CalendarViewController *calendar = showCalendar(c, 2);
    ASSERT_TRUE(calendar);
    CalendarMonthView *month = calendar->calendarMonthView();
    month->setDateForCalendar(QDate(2024, 3, 15));
    ASSERT_TRUE(waitFor([&] { return !month->loader()->isLoading() && month->entries().size() == 10; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.mainWindow()->size(), QSize(1100, 700));

    const QList<CalendarMonthView::OccRect> bars = month->occurrenceRects();
    ASSERT_FALSE(bars.isEmpty());
    for (const CalendarMonthView::OccRect &bar : bars) {
        const QString subject = bar.entry->occurrence_instance_subject();
        SCOPED_TRACE(bar.text.toStdString());
        const auto shown = std::find_if(month->entries().begin(), month->entries().end(),
                                        [&](const CalendarShownEntry &e) { return e.entry == bar.entry; });
        ASSERT_NE(shown, month->entries().end());
        // The start time, then the subject whole or cut at its end, never the time alone.
        QString rest;
        for (const QString &hour : {shown->startHour, calgeom::compactHour(shown->startHour)})
            if (rest.isEmpty() && bar.text.startsWith(hour + u' '))
                rest = bar.text.mid(hour.size() + 1);
        EXPECT_TRUE(rest == subject ||
                    (rest.endsWith(QChar(0x2026)) && rest.size() > 1 && subject.startsWith(rest.chopped(1))));
    }
    const calgeom::MonthLayout layout = month->currentLayout();
    const std::optional<calgeom::Cell> busy = month->grid().cellForDate(QDate(2024, 3, 12));
    ASSERT_TRUE(busy);
    const uint32_t hidden = layout.hiddenAt(*busy);
    ASSERT_GT(hidden, 0u);
    const QString more = month->moreEventsText(*busy, layout);
    const QString n = QString::number(hidden);
    EXPECT_TRUE(more == n + QStringLiteral(" more events...") || more == n + QStringLiteral(" more...") ||
                more == u'+' + n)
        << more.toStdString();
    qtsupport::grab(app.mainWindow(), QStringLiteral("calendar-month-first-size"));
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}

// An appointment row takes its category's colour also after a load of its folder stopped while it
// read the file's category list: the calendar clicked, another folder clicked at once (while the
// list is being read), and the calendar clicked again.
TEST(Browsing, AppointmentRowsKeepTheirColourAfterALoadStoppedWhileReadingCategories)
{
    pf::Store store;
    store.set(pf::text(0x3001, "Coloured"));
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    store.setSpecial(pf::Special::Calendar, calendar);
    // "Marker" far inside a long list: its bytes come from the disk only when the list is read.
    pf::categoryList(calendar, {{"Work", 7}, {"Marker", 2}, {"Home", 3}}, 1600);
    pf::AppointmentSpec review;
    review.subject = "Review";
    pf::appointment(calendar, review)
        .set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                       pf::mvText(0, {"Marker"})));
    pf::mail::plain(store.addFolder(store.ipmSubtree(), "Inbox"), "Hello", "text");
    pf::Knobs plain;
    plain.crypt = pf::Crypt::None; // the list's bytes as they are on the disk
    QString path;
    ApplicationHarness app;
    MainContentController *c = launchOn(app, store, QStringLiteral("coloured.pst"), plain, &path);
    ASSERT_NE(c, nullptr);
    std::atomic<bool> reading{false};
    {
        // The read that brings "Marker" from the disk waits until its load is stopped.
        readfaults::Rules rules(QFile::encodeName(path).toStdString());
        rules.onBytes("name=\"Marker\"", [&] {
            reading = true;
            const pst_cancel_token *token = pst_cancel_token_current();
            for (int i = 0; token && token->requested.load() == 0 && i < 30000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_TRUE(clickFolder(c, QStringLiteral("Calendar")));
        ASSERT_TRUE(waitFor([&] { return reading.load(); }));
        ASSERT_TRUE(selectFolder(c, QStringLiteral("Inbox")));
    }
    ASSERT_TRUE(selectFolder(c, QStringLiteral("Calendar")));
    const ItemListModel *model = c->itemListModel();
    const QImage coloured = HelperClass::calendarIconWithColor(HelperClass::colorForCategoryColorNumber(2));
    int seen = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const ItemListModel::RowTexts t = model->rowTexts(row);
        if (t.kind == ItemListModel::RowKind::Title)
            continue;
        ++seen;
        EXPECT_EQ(t.line1, QStringLiteral("Review"));
        EXPECT_TRUE(t.image == coloured);
    }
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(app.alerts().alerts().isEmpty());
}
