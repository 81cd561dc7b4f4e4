// PSTFileTest.cpp: opened files: the folder tree of every real and writer file against
// `pstdump --json`, message-to-folder look-ups in both enumeration modes, a folder that lists
// itself, the root folder object, the category list, change detection with reads through stale
// offsets, and closing a file while a worker reads it.
#include "PSTFile.h"

#include "Alerts.h"
#include "AttributedString.h"
#include "Bookmark.h"
#include "FolderTreeContent.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ModelTestSupport.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTMessageFolder.h"
#include "TreeNode.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace pf = pstfixture;
using modeltest::openFile;
using modeltest::writeStore;

namespace
{

// Restores the enumeration mode and change detection after a test that changes them.
struct ModeGuard {
    ModeGuard(bool quick) { PSTFile::quickFolderEnumeration = quick; }
    ~ModeGuard()
    {
        PSTFile::quickFolderEnumeration = true;
        PSTFile::detectFileModifications = true;
    }
};

// Folder NID -> path as `pstdump --json` prints them, and the IPM subtree's NID.
struct Dump {
    std::map<uint32_t, QString> paths;
    uint32_t ipm = 0;
};

Dump pstdump(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral(PSTSTRELL_BINARY_DIR) + QStringLiteral("/bin/pstdump"),
            {QStringLiteral("--json"), path});
    Dump d;
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return d;
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    d.ipm = uint32_t(
        doc.value(QStringLiteral("store")).toObject().value(QStringLiteral("ipm_subtree_nid")).toInteger());
    for (const QJsonValue &f : doc.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject o = f.toObject();
        d.paths[uint32_t(o.value(QStringLiteral("nid")).toInteger())] =
            o.value(QStringLiteral("path")).toString();
    }
    return d;
}

// Every node of the outline below `node`, depth first.
void forEachNode(const TreeNode::Ptr &node, const std::function<void(const TreeNode::Ptr &)> &visit)
{
    for (const TreeNode::Ptr &child : node->subfolders()) {
        visit(child);
        forEachNode(child, visit);
    }
}

// A store with Inbox/Sub and a message in each, and Sent Items with a subfolder.
struct SmallStore {
    pf::Store store;
    pf::Folder *inbox, *sub, *sent;
    uint32_t inInbox, inSub;
    SmallStore()
    {
        inbox = &store.addFolder(store.ipmSubtree(), "Inbox");
        sub = &store.addFolder(*inbox, "Sub");
        sent = &store.addFolder(store.ipmSubtree(), "Sent Items", "");
        store.setSpecial(pf::Special::SentItems, *sent);
        store.addFolder(*sent, "Archive");
        inInbox = pf::mail::plain(*inbox, "in inbox", "x").nid;
        inSub = pf::mail::plain(*sub, "in sub", "y").nid;
    }
};

} // namespace

// Every real file and writer files of both layouts open through PSTFile with the folder tree
// that pstdump prints: the same folders below the IPM subtree, each under the same parent with
// the same name path, in the lookup tree and in the outline.
TEST(PSTFileTree, SameFoldersAsPstdump)
{
    int opened = 0;
    const auto expectSameFolders = [&](const QString &path) {
        SCOPED_TRACE(path.toStdString());
        const PSTFile::Ptr file = openFile(path);
        const Dump dump = pstdump(path);
        if (!file) {
            EXPECT_TRUE(dump.paths.empty()); // neither reads it (the damaged real files)
            return;
        }
        ++opened;
        ASSERT_FALSE(dump.paths.empty());
        ASSERT_EQ(dump.ipm, file->_file()->pst()->ipm_subtree_nid);
        const QString ipmPath = dump.paths.at(dump.ipm);

        // The lookup tree: every folder below the IPM subtree once, with the same path.
        std::map<uint32_t, QString> expected;
        for (const auto &[nid, p] : dump.paths) {
            if (p.startsWith(ipmPath + QLatin1Char('/')))
                expected[nid] = p.mid(ipmPath.size());
        }
        std::map<uint32_t, QString> fromTree;
        const PSTFolderHierarchyNode *top = file->fileHierarchy();
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(top->children.size(), 1u);
        std::function<void(const PSTFolderHierarchyNode *)> walk = [&](const PSTFolderHierarchyNode *n) {
            for (const auto &child : n->children) {
                EXPECT_EQ(fromTree.count(child->folderNid), 0u);
                fromTree[child->folderNid] = file->folderNameForTreeNode(child.get());
                walk(child.get());
            }
        };
        walk(top->children.front().get());
        EXPECT_EQ(fromTree, expected);

        // The outline: the same folders, each node under its folder's parent.
        const TreeNode::Ptr node = TreeNode::initFullWithPSTFile(file);
        ASSERT_TRUE(node->isPSTFile());
        std::map<uint32_t, QString> fromOutline;
        forEachNode(node, [&](const TreeNode::Ptr &n) {
            const PSTMessageFolder::Ptr folder = n->backFolder();
            ASSERT_TRUE(folder);
            const PSTMessageFolder::Ptr parent = folder->parentFolder();
            const TreeNode *parentNode = n->parentNode();
            ASSERT_NE(parentNode, nullptr);
            EXPECT_EQ(parent ? parentNode->backFolder() : nullptr, parent);
            EXPECT_GE(parentNode->indexOfChild(n.get()), 0);
            fromOutline[folder->nid()] =
                file->folderNameForTreeNode(file->getFolderNodeForNid(folder->nid(), top));
        });
        EXPECT_EQ(fromOutline, expected);
    };
    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        SmallStore s;
        pf::Folder &deep = s.store.addFolder(*s.sub, "Deeper");
        s.store.addFolder(deep, "Deepest", "IPF.Contact");
        s.store.addFolder(s.store.ipmSubtree(), "alpha", "IPF.Appointment");
        pf::Knobs knobs;
        knobs.layout = layout;
        expectSameFolders(writeStore(s.store, QStringLiteral("tree"), knobs));
    }
    EXPECT_EQ(opened, 2);

    // The real files (the case is skipped here when they are missing).
    REQUIRE_REAL_FIXTURES();
    const QStringList paths = modeltest::realFiles();
    ASSERT_FALSE(paths.isEmpty());
    for (const QString &path : paths)
        expectSameFolders(path);
    EXPECT_GE(opened, 5);
}

// A folder listed as its own subfolder and one listing its parent below it: both walks end, and
// each folder is in each tree once.
TEST(PSTFileTree, FolderListedUnderItself)
{
    SmallStore s;
    s.sub->alsoListed = {s.sub, s.inbox};
    s.inbox->alsoListed = {s.inbox};
    const PSTFile::Ptr file = openFile(writeStore(s.store, QStringLiteral("loop")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->folderNodeCount(), 1 + 1 + 5); // top, IPM subtree, five folders
    EXPECT_EQ(file->folderPathForMessageNid(s.inSub), QStringLiteral("/Inbox/Sub"));
    const TreeNode::Ptr node = TreeNode::initFullWithPSTFile(file);
    int nodes = 0;
    forEachNode(node, [&](const TreeNode::Ptr &) { ++nodes; });
    EXPECT_EQ(nodes, 5);
    ModeGuard old(false);
    const PSTFile::Ptr oldMode = openFile(writeStore(s.store, QStringLiteral("loop-old")));
    ASSERT_TRUE(oldMode);
    EXPECT_EQ(oldMode->messageNidList().size(), 2u);
}

// Which folder holds a message, its path and name, and the containment tests, in the quick and
// the old enumeration mode; the old mode's delegate can stop the load.
TEST(PSTFileLookups, MessageToFolder)
{
    for (bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick" : "old");
        ModeGuard mode(quick);
        SmallStore s;
        pf::Folder *chain = s.sub;
        std::vector<pf::Folder *> levels; // levels[k]: k + 1 levels below Sub
        for (int i = 0; i < 31; ++i) {
            chain = &s.store.addFolder(*chain, "L" + std::to_string(i + 1));
            levels.push_back(chain);
        }
        const uint32_t deep = pf::mail::plain(*chain, "deep", "z").nid;
        const PSTFile::Ptr file = openFile(writeStore(s.store, QStringLiteral("lookups")));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isHierarchyLoaded());
        EXPECT_EQ(file->messageNidList().empty(), quick);

        EXPECT_EQ(file->folderPathForMessageNid(s.inInbox), QStringLiteral("/Inbox"));
        EXPECT_EQ(file->folderPathForMessageNid(s.inSub), QStringLiteral("/Inbox/Sub"));
        EXPECT_EQ(file->folderNameForMessageNid(s.inSub), QStringLiteral("Sub"));
        EXPECT_TRUE(file->folderPathForMessageNid(0x7FFFFFE4).isNull());
        EXPECT_TRUE(file->isMessageNidContainedInFolderNid(s.inSub, s.sub->nid));
        EXPECT_FALSE(file->isMessageNidContainedInFolderNid(s.inSub, s.inbox->nid));
        EXPECT_TRUE(file->isMessageNidDescendantOfFolderNid(s.inSub, s.inbox->nid));
        EXPECT_TRUE(file->isMessageNidDescendantOfFolderNid(s.inSub, s.store.ipmSubtree().nid));
        EXPECT_FALSE(file->isMessageNidDescendantOfFolderNid(s.inInbox, s.sub->nid));
        // The message lies 31 levels below Sub and 30 below L1.
        EXPECT_TRUE(file->isMessageNidDescendantOfFolderNid(deep, levels[0]->nid));
        EXPECT_FALSE(file->isMessageNidDescendantOfFolderNid(deep, s.sub->nid));
    }

    // Old mode: a delegate that answers yes stops the load, and no file is made.
    struct Stop : PSTFileDelegate {
        int asked = 0;
        bool cancelObjectCreation() override { return ++asked >= 1; }
    } stop;
    ModeGuard old(false);
    SmallStore s;
    const QString path = writeStore(s.store, QStringLiteral("stopped"));
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(path));
    ASSERT_TRUE(handle);
    EXPECT_EQ(PSTFile::initWithRootFolder(handle->name(), handle, &stop), nullptr);
    EXPECT_GE(stop.asked, 1);
    PSTFile::quickFolderEnumeration = true;
    EXPECT_NE(PSTFile::initWithRootFolder(handle->name(), handle, &stop), nullptr); // quick mode never asks
}

// The root folder object is made once, also when several threads ask for it at the same time,
// and holds its file weakly: the file goes when the last other owner lets go.
TEST(PSTFileFolders, RootFolderObjectOnceAndWeak)
{
    SmallStore s;
    PSTFile::Ptr file = openFile(writeStore(s.store, QStringLiteral("root")));
    ASSERT_TRUE(file);
    std::vector<PSTMessageFolder::Ptr> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = file->rootFolderObject(); });
    for (std::thread &t : threads)
        t.join();
    ASSERT_NE(got[0], nullptr);
    for (const PSTMessageFolder::Ptr &f : got)
        EXPECT_EQ(f, got[0]);
    EXPECT_EQ(got[0]->nid(), s.store.ipmSubtree().nid);
    EXPECT_EQ(got[0]->pstfile(), file);
    EXPECT_EQ(got[0]->parentFolder(), nullptr);

    const std::weak_ptr<PSTFile> weak = file;
    file.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(got[0]->pstfile(), nullptr);
}

// The category list: every "category" of every category-list message of the calendar folder's
// associated contents; colours by index, with -1 meaning none for the first-coloured test.
TEST(PSTFileCategories, ListColoursAndTexts)
{
    SmallStore s;
    pf::Folder &calendar = s.store.addFolder(s.store.ipmSubtree(), "Calendar", "IPF.Appointment");
    s.store.setSpecial(pf::Special::Calendar, calendar);
    calendar.addAssociated("IPM.Configuration.CategoryList")
        .set(pf::binary(0x7C08, std::string("<?xml version=\"1.0\"?><categories>"
                                            "<category name=\"Work\" color=\"7\" guid=\"{1}\"/>"
                                            "<category name=\"Nope\" color=\"-1\" guid=\"{2}\"/>"
                                            "<category color=\"3\"/>"
                                            "<group><category name=\"Nested\" color=\"2\"/></group>"
                                            "</categories>")));
    calendar.addAssociated("IPM.Configuration.CategoryList")
        .set(pf::binary(0x7C08, std::string("<categories><category name=\"Home\"/></categories>")));
    calendar.addAssociated("IPM.Configuration.Other")
        .set(pf::binary(0x7C08,
                        std::string("<categories><category name=\"Ignored\" color=\"1\"/></categories>")));
    calendar.addAssociated("IPM.Configuration.CategoryList")
        .set(pf::binary(0x7C08,
                        std::string("<categories><category name=\"Broken\" color=\"4\"></categories>")));
    const PSTFile::Ptr file = openFile(writeStore(s.store, QStringLiteral("categories")));
    ASSERT_TRUE(file);

    // Asked first from several threads at once: each gets the one list.
    std::vector<QList<PSTCategory>> got(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = file->categoryList(); });
    for (std::thread &t : threads)
        t.join();
    const QList<PSTCategory> list = got[0];
    for (const QList<PSTCategory> &other : got) {
        QStringList names;
        for (const PSTCategory &c : other)
            names.append(c.name + u':' + QString::number(c.color));
        EXPECT_EQ(names, (QStringList{"Work:7", "Nope:-1", "Nested:2", "Home:0"}));
    }
    EXPECT_EQ(list[0].color, 7);
    EXPECT_EQ(list[0].guid, QStringLiteral("{1}"));
    EXPECT_EQ(list[3].color, 0); // no colour attribute

    EXPECT_EQ(file->colorForCategory(QStringLiteral("Work")), HelperClass::colorForCategoryColorNumber(7));
    EXPECT_EQ(file->colorForCategory(QStringLiteral("Nope")), HelperClass::colorForCategoryColorNumber(-1));
    EXPECT_FALSE(file->colorForCategory(QStringLiteral("Missing")).isValid());
    EXPECT_EQ(file->colorForFirstColoredCategoryFromArray({"Nope", "Missing", "Work"}),
              HelperClass::colorForCategoryColorNumber(7));
    EXPECT_FALSE(file->colorForFirstColoredCategoryFromArray({"Nope"}).isValid());

    EXPECT_EQ(file->colorizedCategories({"Work", "Missing", "Home"}, nullptr, 1).plainText(),
              QStringLiteral("⬤ Work, Missing or ⬤ Home"));
    EXPECT_EQ(file->colorizedCategories({"Work", "Missing", "Home"}, nullptr, 2).plainText(),
              QStringLiteral("⬤ Work, Missing and ⬤ Home"));
    EXPECT_EQ(file->colorizedCategories({"Work", "Missing", "Home"}, nullptr, 0).plainText(),
              QStringLiteral("⬤ Work, Missing, ⬤ Home"));
    EXPECT_TRUE(file->colorizedCategories({}, nullptr, 1).isEmpty());
    const AttributedString one = file->colorizedCategories({"Work"}, nullptr, 1);
    ASSERT_EQ(one.runs().size(), 2);
    EXPECT_EQ(one.runs()[0].style.foreground, HelperClass::colorForCategoryColorNumber(7));
    EXPECT_FALSE(one.runs()[1].style.foreground.has_value());
}

// A file changed on disk: the change is seen without the core lock, warned about once per run, and
// every read through the offsets read at open fails cleanly or gives what it can, also after the
// file was overwritten and cut short.
TEST(PSTFileChanges, ChangedAndTruncatedUnderAnOpenFile)
{
    ModeGuard mode(true);
    SmallStore s;
    pf::Folder &calendar = s.store.addFolder(s.store.ipmSubtree(), "Calendar", "IPF.Appointment");
    s.store.setSpecial(pf::Special::Calendar, calendar);
    for (int i = 0; i < 30; ++i)
        pf::mail::plain(*s.inbox, "more " + std::to_string(i), std::string(5000, 'm'))
            .addAttachment("a.bin", pf::Bytes(9000, 1));
    const QString path = writeStore(s.store, QStringLiteral("changed"));
    const PSTFile::Ptr file = openFile(path);
    ASSERT_TRUE(file);
    platform::ScopedRecordingAlerts alerts;
    EXPECT_FALSE(file->fileWasModified());
    EXPECT_FALSE(file->warnIfFileWasModified());

    // Reads everything a viewer would; must never crash whatever the file holds now.
    const auto readEverything = [&] {
        const PSTFileHandle::Ptr h = file->_file();
        pst_handler *pst = h->pst();
        for (uint32_t nid : PSTClass::messageNidsForPst(pst)) {
            PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nid, 0, PST_LOAD_ALL_RAW);
            PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(pst, nid, 0);
            (void)PSTClass::attributedStringForBestBodyInMsg(msg.get());
        }
        (void)PSTClass::openFolderFromPst(pst, s.inbox->nid, true, true);
        (void)file->loadCategoryList();
        (void)file->folderPathForMessageNid(s.inSub);
        (void)TreeNode::initFullWithPSTFile(file);
        (void)file->rootFolderObject();
    };
    readEverything();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // the same file the core has open, not a new one
    QByteArray bytes = f.readAll();
    bytes[4] = char(bytes[4] ^ 0x5A); // the header's partial CRC
    for (qsizetype i = 0x4400; i < bytes.size(); i += 0x301)
        bytes[i] = char(bytes[i] ^ 0xA5);
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.flush();

    EXPECT_TRUE(file->fileWasModified());
    EXPECT_TRUE(file->warnIfFileWasModified());
    EXPECT_FALSE(file->warnIfFileWasModified()); // once per run
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("File modification detected"));
    readEverything();

    for (qint64 size : {bytes.size() / 2, qint64(20000), qint64(600), qint64(7), qint64(0)}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(f.resize(size));
        EXPECT_TRUE(file->fileWasModified());
        readEverything();
    }
}

// A file cut short keeps its header: its size tells. A file only touched (a new modification
// time, as touch and the sync tools set it) is the same file. Reads that fail inside the file's old
// size are counted.
TEST(PSTFileChanges, TheSizeTellsAChangeTheHeaderDoesNotAndATouchIsNone)
{
    ModeGuard mode(true);
    SmallStore s;
    for (int i = 0; i < 30; ++i)
        pf::mail::plain(*s.inbox, "more " + std::to_string(i), std::string(5000, 'm'));
    const struct {
        const char *name;
        std::function<bool(QFile &)> change;
        bool modified;
        bool readsFail;
    } cases[] = {
        {"cut short", [](QFile &f) { return f.resize(f.size() / 2); }, true, true},
        {"touched",
         [](QFile &f) {
             return f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(-3600),
                                  QFileDevice::FileModificationTime);
         },
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeStore(s.store, QString::fromLatin1(c.name).replace(u' ', u'-'));
        const PSTFile::Ptr file = openFile(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->fileWasModified());
        const PSTFileHandle::Ptr h = file->_file();
        EXPECT_EQ(h->pst()->read_errors, 0u);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(c.change(f));
        f.close();
        EXPECT_EQ(file->fileWasModified(), c.modified);
        for (uint32_t nid : PSTClass::messageNidsForPst(h->pst()))
            (void)PSTClass::openMessageFromPst(h->pst(), nid, 0, PST_LOAD_ALL_RAW);
        EXPECT_EQ(h->pst()->read_errors > 0, c.readsFail) << h->pst()->read_errors;
    }
}

// Closing a file (dropping its handle) while a worker reads it: the worker's own reference keeps
// the core file open until its read is done; then the file closes and its bookmark's access ends.
TEST(PSTFileLifetime, CloseWhileAWorkerReads)
{
    SmallStore s;
    for (int i = 0; i < 20; ++i)
        pf::mail::plain(*s.inbox, "m" + std::to_string(i), std::string(3000, 'x'))
            .addAttachment("b.bin", pf::Bytes(20000, 2));
    const QString path = writeStore(s.store, QStringLiteral("close"));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const int accessBefore = platform::Bookmark::accessCount(canonical);
    PSTFile::Ptr file = openFile(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(platform::Bookmark::accessCount(canonical), accessBefore + 1);

    std::atomic<int> loads{0}, failures{0};
    std::atomic<bool> holding{false}, release{false};
    std::thread worker([&] {
        while (true) {
            const PSTFileHandle::Ptr h = file->_file();
            if (!h)
                break;
            for (uint32_t nid : PSTClass::messageNidsForPst(h->pst())) {
                PstMsgPtr msg = PSTClass::openMessageFromPst(h->pst(), nid, 0, PST_LOAD_ALL_RAW);
                ++loads;
                if (!msg)
                    ++failures;
            }
            holding = true;
            while (!release.load())
                std::this_thread::yield();
        }
    });
    while (!holding.load())
        std::this_thread::yield();
    file->set_file(nullptr); // closed while the worker still holds its reference
    EXPECT_EQ(file->_file(), nullptr);
    EXPECT_EQ(platform::Bookmark::accessCount(canonical), accessBefore + 1);
    release = true;
    worker.join();
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(platform::Bookmark::accessCount(canonical), accessBefore);
    // A closed file answers without reading.
    EXPECT_FALSE(file->fileWasModified());
    EXPECT_EQ(file->rootFolderObject(), nullptr);
    EXPECT_TRUE(file->folderPathForMessageNid(s.inInbox).isNull());
    EXPECT_TRUE(file->categoryList().isEmpty());
}

// Status texts: without a map or index the preference decides; texts the products report reach
// the observers on the reporting thread.
TEST(PSTFileStatus, StatusTextsReachObservers)
{
    const PSTFile::Ptr file = PSTFile::init();
    EXPECT_EQ(file->mapStatusText(), QStringLiteral("create pending"));
    EXPECT_EQ(file->indexStatusText(), QStringLiteral("create pending"));
    struct Recorder : PSTFileObserver {
        QStringList seen;
        void mapStatusTextChanged(PSTFile *, const QString &t) override { seen.append("map " + t); }
        void indexStatusTextChanged(PSTFile *, const QString &t) override { seen.append("index " + t); }
    } recorder;
    file->addObserver(&recorder);
    std::thread([&] { file->setIndexStatusText(QStringLiteral("loaded")); }).join();
    file->setIdx(nullptr);
    file->removeObserver(&recorder);
    file->setMapStatusText(QStringLiteral("loaded"));
    // Without an index object the stored text is not shown.
    EXPECT_EQ(recorder.seen, (QStringList{"index create pending", "index create pending"}));
}
