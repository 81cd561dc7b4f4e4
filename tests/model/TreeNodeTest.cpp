// TreeNodeTest.cpp: folder objects (names, classes with the Sent rule, types, icons) and outline
// nodes (the sibling order as a strict weak order, the file nodes of registered and added files,
// folders whose records cannot be read, the outline's content and its look-up by store key).
#include "TreeNode.h"

#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ModelTestSupport.h"
#include "PSTFileItems.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace pf = pstfixture;
using modeltest::openFile;
using modeltest::writeStore;

namespace
{

// The outline's nodes by title, depth first.
void collect(const TreeNode::Ptr &node, std::map<QString, TreeNode::Ptr> &out)
{
    for (const TreeNode::Ptr &child : node->subfolders()) {
        out[child->nodeTitle()] = child;
        collect(child, out);
    }
}

QStringList titles(const QList<TreeNode::Ptr> &nodes)
{
    QStringList out;
    for (const TreeNode::Ptr &n : nodes)
        out.append(n->nodeTitle());
    return out;
}

} // namespace

// The sibling order is a strict weak order over a table of nodes: equal names, names differing
// in case only, accents, empty names, numbers, file nodes and nodes without a back object. So
// sorting is well defined, and siblings named beta, Alpha and gamma list as Alpha, beta, gamma.
TEST(TreeNodeOrder, ComparatorIsAStrictWeakOrder)
{
    pf::Store store;
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("order")));
    ASSERT_TRUE(file);
    QList<TreeNode::Ptr> nodes;
    for (const char *name : {"beta", "Alpha", "gamma", "alpha", "ALPHA", "Beta", "", "é", "e", "É", "z", "10",
                             "9", "2 Folder", "Ärger", "Zebra", "beta"}) {
        nodes.append(TreeNode::initWithPSTMessageFolder(PSTMessageFolder::initWithPSTFile(
            file, QString::fromUtf8(name), 0x8022, 0, 0, nullptr, "IPF.Note")));
    }
    nodes.append(TreeNode::initWithBackObject({}));
    nodes.append(TreeNode::initWithBackObject({}));
    nodes.append(TreeNode::initWithBackObject(file));
    nodes.append(TreeNode::initWithBackObject(PSTFile::init()));

    const auto less = [](const TreeNode::Ptr &a, const TreeNode::Ptr &b) {
        return TreeNode::alphabeticalComparator(*a, *b);
    };
    const auto equiv = [&](const TreeNode::Ptr &a, const TreeNode::Ptr &b) {
        return !less(a, b) && !less(b, a);
    };
    for (const TreeNode::Ptr &a : nodes) {
        EXPECT_FALSE(less(a, a)) << a->nodeTitle().toStdString();
        for (const TreeNode::Ptr &b : nodes) {
            EXPECT_FALSE(less(a, b) && less(b, a));
            for (const TreeNode::Ptr &c : nodes) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                if (equiv(a, b) && equiv(b, c)) {
                    EXPECT_TRUE(equiv(a, c));
                }
            }
        }
    }
    std::stable_sort(nodes.begin(), nodes.end(), less);
    EXPECT_TRUE(nodes.front()->isPSTFile());
    EXPECT_FALSE(nodes.back()->isPSTFile() || nodes.back()->isPSTMessageFolder());
    EXPECT_EQ(nodes.back()->nodeTitle(), QStringLiteral("unnamed"));

    QList<TreeNode::Ptr> three;
    for (const char *name : {"beta", "Alpha", "gamma"}) {
        three.append(TreeNode::initWithPSTMessageFolder(PSTMessageFolder::initWithPSTFile(
            file, QString::fromUtf8(name), 0x8022, 0, 0, nullptr, "IPF.Note")));
    }
    std::stable_sort(three.begin(), three.end(), less);
    EXPECT_EQ(titles(three), (QStringList{"Alpha", "beta", "gamma"}));
}

// Folder objects from the file: names, counts, classes (the Sent rule passes "sent" down to
// every subfolder that has a class), types, the type override and the icons by class.
TEST(TreeNodeFolders, ClassesTypesAndIcons)
{
    pf::Store store;
    pf::Folder &sent = store.addFolder(store.ipmSubtree(), "Sent Items", "");
    store.setSpecial(pf::Special::SentItems, sent);
    pf::Folder &archive = store.addFolder(sent, "Archive");
    store.addFolder(archive, "Older");
    pf::Folder &drafts = store.addFolder(store.ipmSubtree(), "Drafts");
    store.setSpecial(pf::Special::Drafts, drafts);
    pf::Folder &contacts = store.addFolder(store.ipmSubtree(), "Contacts", "IPF.Contact");
    store.addFolder(contacts, "Inner contacts", "IPF.Contact");
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    store.addFolder(calendar, "Inner calendar", "IPF.Appointment");
    pf::Folder &journal = store.addFolder(store.ipmSubtree(), "Journal", "IPF.Journal");
    store.addFolder(journal, "Inner journal", "IPF.Journal");
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    store.addFolder(tasks, "Inner tasks", "IPF.Task");
    store.addFolder(tasks, "Notes under tasks", "IPF.StickyNote");
    store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    store.addFolder(store.ipmSubtree(), "Contact-ish", "IPF.Contact.Special");
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "one", "1");
    pf::mail::plain(inbox, "two", "2");
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("folders")));
    ASSERT_TRUE(file);
    const TreeNode::Ptr root = TreeNode::initFullWithPSTFile(file);
    std::map<QString, TreeNode::Ptr> byTitle;
    collect(root, byTitle);

    PSTMessageFolder::createImages();
    const QImage folderImage(QStringLiteral(":/images/flat_folder.png"));
    ASSERT_FALSE(folderImage.isNull());
    struct Case {
        const char *title;
        const char *folderClass;
        int64_t type;
        bool sent;
        const char *icon; // image name, nullptr for the plain folder
    } cases[] = {
        {"Sent Items", "VELTRANE.IPF.Sent", 1, true, "flat_sent"},
        {"Archive", "VELTRANE.IPF.Sent", 1, true, nullptr},
        {"Older", "VELTRANE.IPF.Sent", 1, true, nullptr},
        {"Drafts", "VELTRANE.IPF.Draft", 1, false, nullptr},
        {"Contacts", "IPF.Contact", 2, false, "flat_contacts"},
        {"Inner contacts", "IPF.Contact", 2, false, "flat_contacts"},
        {"Calendar", "IPF.Appointment", 6, false, "flat_calendar"},
        {"Inner calendar", "IPF.Appointment", 6, false, "flat_calendar"},
        {"Journal", "IPF.Journal", 5, false, "flat_journal"},
        {"Inner journal", "IPF.Journal", 5, false, nullptr},
        {"Tasks", "IPF.Task", 7, false, "flat_tasks"},
        {"Inner tasks", "IPF.Task", 7, false, nullptr},
        {"Notes under tasks", "IPF.StickyNote", 4, false, "flat_notes"},
        {"Notes", "IPF.StickyNote", 4, false, "flat_notes"},
        {"Contact-ish", "IPF.Contact.Special", 1, false, nullptr},
        {"Inbox", "IPF.Note", 1, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(byTitle.count(QString::fromUtf8(c.title)), 1u);
        const PSTMessageFolder::Ptr folder = byTitle[QString::fromUtf8(c.title)]->backFolder();
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->folderClass(), QString::fromUtf8(c.folderClass));
        EXPECT_EQ(folder->type(), c.type);
        EXPECT_EQ(folder->sentFolder(), c.sent);
        const QImage expected =
            c.icon ? QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(c.icon))) : folderImage;
        EXPECT_EQ(folder->folderIcon(), expected);
        EXPECT_EQ(folder->selectedFolderIcon().isNull(), c.icon == nullptr);
    }

    const PSTMessageFolder::Ptr inboxFolder = byTitle[QStringLiteral("Inbox")]->backFolder();
    EXPECT_EQ(inboxFolder->msgs_count(), 2u);
    EXPECT_EQ(inboxFolder->pstfile(), file);
    EXPECT_EQ(byTitle[QStringLiteral("Older")]->backFolder()->parentFolder()->folderName(),
              QStringLiteral("Archive"));
    EXPECT_TRUE(byTitle[QStringLiteral("Inbox")]->isLeaf());
    EXPECT_FALSE(byTitle[QStringLiteral("Tasks")]->isLeaf());
    EXPECT_FALSE(root->isLeaf());

    const PSTMessageFolder::Ptr cal = byTitle[QStringLiteral("Calendar")]->backFolder();
    cal->setTypeToShow(1);
    EXPECT_EQ(cal->typeToShow(), 1);
    cal->resetTypeToShow();
    EXPECT_EQ(cal->typeToShow(), 6);

    // Siblings are sorted; the file node is titled with the store's name.
    EXPECT_EQ(titles(root->subfolders()),
              (QStringList{"Calendar", "Contact-ish", "Contacts", "Deleted Items", "Drafts", "Inbox",
                           "Journal", "Notes", "Sent Items", "Tasks"}));
    EXPECT_EQ(root->nodeTitle(), QStringLiteral("Personal Folders"));
    EXPECT_EQ(root->nodePath(), file->filePath());
}

// A folder whose own record cannot be read keeps its place, named and counted from its row in its
// parent's hierarchy table, with the subfolders its own hierarchy table still gives; where that
// table is gone, with those whose nodes name it as their parent, and where none can be found
// though it says it has some, the folder says its subfolders could not be reached. The same for a
// folder below another one not read, and for a readable folder whose hierarchy table is gone.
TEST(TreeNodeFolders, AFolderNotReadKeepsItsPlaceFromItsParentsRow)
{
    pf::Store store;
    store.addFolder(store.ipmSubtree(), "Readable");
    pf::Folder &gone = store.addFolder(store.ipmSubtree(), "Gone");
    pf::mail::plain(gone, "One", "x\r\n");
    pf::mail::plain(gone, "Two", "x\r\n");
    pf::Folder &below = store.addFolder(gone, "Below", "IPF.Contact");
    pf::contact(below, pf::ContactSpec{});
    const uint32_t goneTable = (gone.nid & ~0x1Fu) | 0x0Du;

    const struct Case {
        const char *name;
        std::vector<uint32_t> omitted; // nodes left out of the node B-tree
        bool brokenHeap;               // the heap of Gone's properties broken instead
        bool goneRead, belowListed, belowRead, unreachable;
    } cases[] = {
        {"record missing", {gone.nid}, false, false, true, true, false},
        {"record damaged", {}, true, false, true, true, false},
        {"record and hierarchy table missing", {gone.nid, goneTable}, false, false, true, true, false},
        {"record and the subfolder's record missing",
         {gone.nid, below.nid},
         false,
         false,
         true,
         false,
         false},
        {"hierarchy table missing", {goneTable}, false, true, true, true, false},
        {"hierarchy table and the subfolder missing",
         {goneTable, below.nid},
         false,
         true,
         false,
         false,
         true},
        {"record, hierarchy table and the subfolder missing",
         {gone.nid, goneTable, below.nid},
         false,
         false,
         false,
         false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString path;
        if (c.brokenHeap) {
            path = modeltest::freshPath(QStringLiteral("not-read"));
            pf::Image image = store.build();
            image.patchNode(gone.nid, 4, pf::Bytes{0xE0, 0xFF, 0x00, 0x00}); // no such user root
            ASSERT_TRUE(image.writeFile(QFile::encodeName(path).toStdString()));
        } else {
            pf::Knobs knobs;
            knobs.omitNodes = c.omitted;
            path = writeStore(store, QStringLiteral("not-read"), knobs);
        }
        const PSTFile::Ptr file = openFile(path);
        ASSERT_TRUE(file);
        const TreeNode::Ptr root = TreeNode::initFullWithPSTFile(file);
        ASSERT_EQ(titles(root->subfolders()), (QStringList{"Deleted Items", "Gone", "Readable"}));
        const TreeNode::Ptr node = root->subfolders().at(1);
        const PSTMessageFolder::Ptr folder = node->backFolder();
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->recordRead(), c.goneRead);
        EXPECT_EQ(folder->msgs_count(), 2u);
        EXPECT_EQ(folder->folderClass(), QStringLiteral("IPF.Note"));
        EXPECT_EQ(folder->subfoldersUnreachable(), c.unreachable);
        EXPECT_EQ(node->isLeaf(), !c.belowListed);
        EXPECT_EQ(node->nodePath(), file->filePath());
        ASSERT_EQ(titles(node->subfolders()), c.belowListed ? QStringList{"Below"} : QStringList{});
        if (c.belowListed) {
            const PSTMessageFolder::Ptr sub = node->subfolders().front()->backFolder();
            ASSERT_TRUE(sub);
            EXPECT_EQ(sub->recordRead(), c.belowRead);
            EXPECT_EQ(sub->type(), PSTMessageFolder::Contacts);
            EXPECT_EQ(sub->msgs_count(), 1u);
            EXPECT_EQ(sub->parentFolder(), folder);
        }
        // The exports are offered the folder, and learn of subfolders they cannot reach.
        const QList<PSTFolderPath> paths = TreeNode::qualifySubfoldersFrom(*root, QString(), nullptr);
        const auto listed = std::find_if(paths.begin(), paths.end(),
                                         [&](const PSTFolderPath &p) { return p.nid == gone.nid; });
        ASSERT_NE(listed, paths.end());
        EXPECT_EQ(listed->name, QStringLiteral("Gone"));
        EXPECT_EQ(listed->subfoldersUnreachable, c.unreachable);
    }
}

// A file whose top folder (the IPM subtree) cannot be read still lists its folders below the file
// node: from the top folder's row in the root folder's hierarchy table, or, where that table is
// gone too, from the folders whose nodes name the top folder as their parent; the exports learn
// that its record could not be read, and that nothing below it is missing. A subfolder nothing can
// be read of (an "unnamed" node) makes the folder above it one whose subfolders could not be read.
TEST(TreeNodeFolders, AFileWhoseTopFolderCannotBeReadListsWhatCanBeFound)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(store.addFolder(inbox, "Work"), "Work", "x\r\n");
    store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    const uint32_t ipm = store.ipmSubtree().nid, ipmTable = (ipm & ~0x1Fu) | 0x0Du;
    const uint32_t rootTable = (pf::nid::RootFolder & ~0x1Fu) | 0x0Du;
    const struct Case {
        const char *name;
        std::vector<uint32_t> omitted;
    } cases[] = {
        {"record and hierarchy table missing", {ipm, ipmTable}},
        {"and the root folder's hierarchy table", {ipm, ipmTable, rootTable}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pf::Knobs knobs;
        knobs.omitNodes = c.omitted;
        const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("top-not-read"), knobs));
        ASSERT_TRUE(file);
        const TreeNode::Ptr root = TreeNode::initFullWithPSTFile(file);
        ASSERT_EQ(titles(root->subfolders()), (QStringList{"Deleted Items", "Inbox", "Notes"}));
        EXPECT_EQ(titles(root->subfolders().at(1)->subfolders()), QStringList{"Work"});
        EXPECT_FALSE(root->rootRecordRead());
        EXPECT_FALSE(root->rootSubfoldersUnreachable());
        QStringList paths;
        for (const PSTFolderPath &p : TreeNode::qualifySubfoldersFrom(*root, QString(), nullptr))
            paths.append(p.name);
        EXPECT_EQ(paths, (QStringList{"Deleted Items", "Inbox", "Inbox/Work", "Notes"}));
        // The lookup tree of the file finds the messages below it too.
        EXPECT_EQ(file->folderNameForMessageNid(inbox.children.front()->messages.front()->nid),
                  QStringLiteral("Work"));
    }

    // Inbox's subfolder is found by its parent, but nothing can be read of it.
    pf::Knobs knobs;
    knobs.omitNodes = {(inbox.nid & ~0x1Fu) | 0x0Du};
    pf::Image image = store.build(knobs);
    image.patchNode(inbox.children.front()->nid, 4, pf::Bytes{0xE0, 0xFF, 0x00, 0x00}); // no such user root
    const QString path = modeltest::freshPath(QStringLiteral("unnamed"));
    ASSERT_TRUE(image.writeFile(QFile::encodeName(path).toStdString()));
    const PSTFile::Ptr file = openFile(path);
    ASSERT_TRUE(file);
    const TreeNode::Ptr root = TreeNode::initFullWithPSTFile(file);
    EXPECT_TRUE(root->rootRecordRead());
    EXPECT_FALSE(root->rootSubfoldersUnreachable());
    ASSERT_EQ(titles(root->subfolders().at(1)->subfolders()), QStringList{"unnamed"});
    const QList<PSTFolderPath> paths = TreeNode::qualifySubfoldersFrom(*root, QString(), nullptr);
    const auto listed =
        std::find_if(paths.begin(), paths.end(), [&](const PSTFolderPath &p) { return p.nid == inbox.nid; });
    ASSERT_NE(listed, paths.end());
    EXPECT_TRUE(listed->subfoldersUnreachable);
}

// The file nodes of a registered file (uuid from its entry) and of a newly added one (a new
// uuid); the outline content finds open files by their store record key.
TEST(TreeNodeFiles, RegisteredAndAddedFilesInTheOutline)
{
    pf::Store store;
    for (int i = 0; i < 16; ++i)
        store.recordKey[i] = uint8_t(0xA0 + i);
    store.addFolder(store.ipmSubtree(), "Inbox");
    const QString path = writeStore(store, QStringLiteral("registered"));
    QVariantMap entry;
    entry.insert(PSTFileItems::kBookmarkKey, PSTFileItems::bookmarkFromPath(path));
    const QByteArray uuid = HelperClass::UUIDData();
    entry.insert(PSTFileItems::kUuidKey, uuid);
    const TreeNode::Ptr registered = TreeNode::initWithPSTPref(entry);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->backFile()->_file()->uuid(), uuid);
    EXPECT_EQ(titles(registered->subfolders()), (QStringList{"Deleted Items", "Inbox"}));
    EXPECT_EQ(registered->subfolderCount(), 2);
    EXPECT_EQ(registered->subfolderAt(1), registered->subfolders().at(1));
    EXPECT_EQ(registered->subfolderAt(2), nullptr);
    EXPECT_EQ(registered->subfolderAt(-1), nullptr);

    const TreeNode::Ptr added = TreeNode::initWithPSTBookmark(PSTFileItems::bookmarkFromPath(path), nullptr);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->backFile()->_file()->uuid().size(), 16);
    EXPECT_NE(added->backFile()->_file()->uuid(), uuid);

    QVariantMap missing;
    missing.insert(PSTFileItems::kBookmarkKey, QByteArray("not a bookmark"));
    EXPECT_EQ(TreeNode::initWithPSTPref(missing), nullptr);
    EXPECT_EQ(TreeNode::initWithPSTBookmark(QByteArray(), nullptr), nullptr);

    struct Recorder : FolderTreeContentObserver {
        QStringList calls;
        void topLevelAboutToBeInserted(int f, int l) override
        {
            calls.append(QStringLiteral("+%1-%2?").arg(f).arg(l));
        }
        void topLevelInserted(int f, int l) override { calls.append(QStringLiteral("+%1-%2").arg(f).arg(l)); }
        void topLevelAboutToBeRemoved(int f, int l) override
        {
            calls.append(QStringLiteral("-%1-%2?").arg(f).arg(l));
        }
        void topLevelRemoved(int f, int l) override { calls.append(QStringLiteral("-%1-%2").arg(f).arg(l)); }
    } recorder;
    FolderTreeContent content;
    content.setObserver(&recorder);
    content.addNode(registered);
    content.addNode(added);
    EXPECT_EQ(content.pstsInTree(), (QList<PSTFile::Ptr>{registered->backFile(), added->backFile()}));
    EXPECT_EQ(content.existingHandleForProviderId(store.recordKey), registered->backFile());
    const uint8_t other[16] = {1};
    EXPECT_EQ(content.existingHandleForProviderId(other), nullptr);
    EXPECT_EQ(content.existingHandleForProviderId(nullptr), nullptr);
    EXPECT_TRUE(content.removeNode(registered));
    EXPECT_FALSE(content.removeNode(registered));
    EXPECT_EQ(recorder.calls, (QStringList{"+0-0?", "+0-0", "+1-1?", "+1-1", "-0-0?", "-0-0"}));
    EXPECT_EQ(content.existingHandleForProviderId(store.recordKey), added->backFile());

    // Insertion at a row: before the first, past the end (appends), and in between.
    recorder.calls.clear();
    EXPECT_EQ(content.insertNode(registered, 0), 0);
    const TreeNode::Ptr third = TreeNode::initWithBackObject(std::monostate());
    EXPECT_EQ(content.insertNode(third, 9), 2);
    const TreeNode::Ptr fourth = TreeNode::initWithBackObject(std::monostate());
    EXPECT_EQ(content.insertNode(fourth, 1), 1);
    EXPECT_EQ(content.insertNode(nullptr, 0), -1);
    EXPECT_EQ(content.topLevelNodes(), (QList<TreeNode::Ptr>{registered, fourth, added, third}));
    EXPECT_EQ(recorder.calls, (QStringList{"+0-0?", "+0-0", "+2-2?", "+2-2", "+1-1?", "+1-1"}));
    content.setObserver(nullptr);
}

// Moving a top-level node into a gap of the list as it stands: to the top, between two, to the
// end, past the end; a gap on either side of the node, or a node that is not there, moves nothing
// and tells the observer nothing.
TEST(TreeNodeFiles, MovingATopLevelNodeIntoAGap)
{
    const struct {
        int from;
        int gap;
        bool moved;
        const char *order; // the titles afterwards
    } cases[] = {
        {2, 0, true, "c a b d"}, {0, 4, true, "b c d a"},  {0, 2, true, "b a c d"},  {3, 1, true, "a d b c"},
        {1, 9, true, "a c d b"}, {1, -1, true, "a c d b"}, {1, 1, false, "a b c d"}, {1, 2, false, "a b c d"},
    };
    struct Recorder : FolderTreeContentObserver {
        QStringList calls;
        void topLevelAboutToBeMoved(int f, int g) override
        {
            calls.append(QStringLiteral("%1>%2?").arg(f).arg(g));
        }
        void topLevelMoved(int f, int g) override { calls.append(QStringLiteral("%1>%2").arg(f).arg(g)); }
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << " to gap " << k.gap);
        QList<TreeNode::Ptr> nodes;
        for (const char *name : {"a", "b", "c", "d"})
            nodes.append(TreeNode::initWithPSTMessageFolder(PSTMessageFolder::initWithPSTFile(
                PSTFile::init(), QString::fromLatin1(name), 0x8022, 0, 0, nullptr, "IPF.Note")));
        FolderTreeContent content;
        content.setTopLevelNodes(nodes);
        Recorder recorder;
        content.setObserver(&recorder);
        EXPECT_EQ(content.moveNode(nodes.at(k.from), k.gap), k.moved);
        EXPECT_EQ(titles(content.topLevelNodes()).join(QLatin1Char(' ')), QString::fromLatin1(k.order));
        const int gap = k.gap < 0 || k.gap > 4 ? 4 : k.gap;
        const QStringList told = k.moved ? QStringList{QStringLiteral("%1>%2?").arg(k.from).arg(gap),
                                                       QStringLiteral("%1>%2").arg(k.from).arg(gap)}
                                         : QStringList();
        EXPECT_EQ(recorder.calls, told);
        EXPECT_FALSE(content.moveNode(TreeNode::initWithBackObject(std::monostate()), 0));
        content.setObserver(nullptr);
    }
}
