// PSTToExportTest.cpp: the export selection of one file: the mail folders offered (by container
// class, a skipped folder taking its subfolders along), the root folder first in the walked
// folders, every folder for the other kinds, and the folder-path list of the outline.
#include "PSTToExport.h"

#include "ExportTestSupport.h"
#include "FolderTreeContent.h"
#include "ItemKinds.h"

#include <gtest/gtest.h>

namespace pf = pstfixture;

namespace
{

struct Tree {
    QString path;
    uint32_t ipm = 0, inbox = 0, work = 0, slash = 0, contacts = 0, calendar = 0, sub = 0, deleted = 0;
};

Tree writeTree()
{
    pf::Store store;
    store.displayName = "Mine";
    Tree t;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    t.inbox = inbox.nid;
    t.work = store.addFolder(inbox, "Work").nid;
    t.contacts = store.addFolder(inbox, "People", "IPF.Contact").nid;
    t.slash = store.addFolder(store.ipmSubtree(), "A/B").nid;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    t.calendar = calendar.nid;
    t.sub = store.addFolder(calendar, "Sub").nid;
    t.deleted = store.deletedItems().nid;
    t.ipm = store.ipmSubtree().nid;
    t.path = exporttest::writeStore(store, exporttest::freshDir(QStringLiteral("tree")) +
                                               QStringLiteral("/tree.pst"));
    return t;
}

QStringList names(const QList<FolderToExport> &folders)
{
    QStringList out;
    for (const FolderToExport &f : folders)
        out.append(f.name);
    return out;
}

} // namespace

TEST(PSTToExport, OffersMailFoldersAndWalksTheRootFirst)
{
    const Tree t = writeTree();
    ASSERT_FALSE(t.path.isEmpty());
    const TreeNode::Ptr node = exporttest::openNode(t.path);
    ASSERT_TRUE(node);
    PSTToExport entry = PSTToExport::initWithNode(node);
    EXPECT_EQ(entry.pstPath(), t.path);
    EXPECT_TRUE(entry.doExport());
    ASSERT_TRUE(entry.fileHandler());

    // Outline order; the contacts folder below the Inbox and everything below the calendar are
    // not offered; a slash in a title becomes "_".
    EXPECT_EQ(names(entry.folders()), QStringList({QStringLiteral("A_B"), QStringLiteral("Deleted Items"),
                                                   QStringLiteral("Inbox"), QStringLiteral("Inbox/Work")}));
    for (const FolderToExport &f : entry.folders()) {
        SCOPED_TRACE(f.name.toStdString());
        EXPECT_TRUE(f.include);
        EXPECT_EQ(f.parentNid, f.name == QStringLiteral("Inbox/Work") ? t.inbox : 0u);
    }

    // The walked folders: the root folder first, named after the store, then what is included.
    for (FolderToExport &f : entry.folders())
        f.include = f.nid == t.work;
    QList<FolderToExport> walked = entry.markedFolders();
    ASSERT_EQ(walked.size(), 2);
    EXPECT_EQ(walked[0].name, QStringLiteral("Mine"));
    EXPECT_EQ(walked[0].nid, t.ipm);
    EXPECT_EQ(walked[1].nid, t.work);
    for (FolderToExport &f : entry.folders())
        f.include = false;
    EXPECT_EQ(entry.markedFolders().size(), 1);

    // The other kinds take every folder, whatever its class.
    EXPECT_EQ(names(entry.calendarFolders()),
              QStringList({QStringLiteral("A_B"), QStringLiteral("Calendar"), QStringLiteral("Calendar/Sub"),
                           QStringLiteral("Deleted Items"), QStringLiteral("Inbox"),
                           QStringLiteral("Inbox/People"), QStringLiteral("Inbox/Work")}));
    EXPECT_EQ(names(entry.contactFolders()), names(entry.calendarFolders()));

    // Without a file only the included folders are walked.
    PSTToExport closed(t.path, {{QStringLiteral("Inbox"), t.inbox, 0}}, nullptr);
    EXPECT_FALSE(closed.fileHandler());
    EXPECT_EQ(names(closed.markedFolders()), QStringList({QStringLiteral("Inbox")}));
}

TEST(PSTToExport, FolderPathsOfTheOutlineByFilePath)
{
    const Tree t = writeTree();
    const TreeNode::Ptr node = exporttest::openNode(t.path);
    ASSERT_TRUE(node);
    FolderTreeContent content;
    content.addNode(node);
    const QStringList note = {QStringLiteral("ipf.note")}; // compared without regard to case
    const QList<PSTFolderPath> withRoot = content.folderPathsForPst(t.path, true, &note);
    QStringList paths;
    for (const PSTFolderPath &p : withRoot)
        paths.append(p.name);
    EXPECT_EQ(paths, QStringList({QStringLiteral("Mine/A_B"), QStringLiteral("Mine/Inbox"),
                                  QStringLiteral("Mine/Inbox/Work")}));
    EXPECT_TRUE(content.folderPathsForPst(t.path + QStringLiteral(".other"), false, nullptr).isEmpty());
}
