// ExportPassedOverTest.cpp: what an export could not read is counted in its summary, by every
// kind, and `pstexport` exits with 3 for it: a folder whose contents table cannot be read counts
// the items its properties say it holds (or says their number is not known); a folder whose own
// properties cannot be read keeps its place and is counted from its row in its parent's hierarchy
// table, its readable subfolders exported; subfolders that cannot be reached are said to be so
// (also on a real file with a damaged node B-tree page); an item that cannot be read is not
// exported; an item of another kind in a calendar or task folder is not one to export.
#include "FolderNotRead.h"

#include "ExportSummary.h"
#include "ExportTestSupport.h"
#include "ItemKinds.h"
#include "PSTClass.h"
#include "RealFixtures.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace pf = pstfixture;
using exporttest::freshDir;

namespace
{

struct Kind {
    const char *command;
    const char *folderClass;
    const char *items; // the summary's word
    std::function<void(pf::Folder &, int)> add;
};

const Kind kKinds[] = {
    {"mbox", "IPF.Note", "Messages",
     [](pf::Folder &f, int i) { pf::mail::plain(f, "Message " + std::to_string(i), "x\r\n"); }},
    {"vcard", "IPF.Contact", "Contacts",
     [](pf::Folder &f, int i) {
         pf::ContactSpec c;
         c.displayName = "Person " + std::to_string(i);
         pf::contact(f, c);
     }},
    {"notes", "IPF.StickyNote", "Notes",
     [](pf::Folder &f, int i) { pf::note(f, "Note " + std::to_string(i)); }},
    {"tasks", "IPF.Task", "Tasks",
     [](pf::Folder &f, int i) {
         pf::TaskSpec t;
         t.subject = "Task " + std::to_string(i);
         pf::task(f, t);
     }},
    {"calendar", "IPF.Appointment", "Appointments",
     [](pf::Folder &f, int i) {
         pf::AppointmentSpec a;
         a.subject = "Meeting " + std::to_string(i);
         pf::appointment(f, a);
     }},
};

// A store with a folder "Kept" of one item of `kind` and a folder "Lost" of three, whose contents
// table cannot be read (with `missing`, is missing from the node B-tree); with `counted` false the
// store keeps no item count for "Lost".
QString writeDamaged(const Kind &kind, bool counted, bool missing, const QString &path)
{
    pf::Store store;
    kind.add(store.addFolder(store.ipmSubtree(), "Kept", kind.folderClass), 0);
    pf::Folder &lost = store.addFolder(store.ipmSubtree(), "Lost", kind.folderClass);
    lost.derivedProps = counted;
    for (int i = 1; i <= 3; ++i)
        kind.add(lost, i);
    const uint32_t table = exporttest::contentsTableNid(lost.nid);
    if (!missing)
        return exporttest::writeStoreWithBrokenNode(store, table, path);
    pf::Knobs knobs;
    knobs.omitNodes = {table};
    return exporttest::writeStore(store, path, knobs);
}

} // namespace

// Every kind through pstexport: the folder not read, its three items (or a count not known), the
// exit status 3; the item of the folder that could be read is exported. A contents table missing
// from the node B-tree is lost the same way where the folder counts its items; where it keeps no
// count, the folder is an empty one: nothing is passed over.
TEST(ExportPassedOver, EveryKindCountsTheItemsOfAFolderNotReadAndExitsWith3)
{
    for (const Kind &kind : kKinds) {
        for (const bool missing : {false, true}) {
            for (const bool counted : {true, false}) {
                SCOPED_TRACE(std::string(kind.command) + (missing ? " missing" : " unreadable") +
                             (counted ? " counted" : " not counted"));
                const QString dir = freshDir(QStringLiteral("passed-over"));
                const QString pst =
                    writeDamaged(kind, counted, missing, dir + QStringLiteral("/damaged.pst"));
                ASSERT_FALSE(pst.isEmpty());
                const QString out = dir + QStringLiteral("/out");
                ASSERT_TRUE(QDir().mkpath(out));
                const exporttest::ProcessResult r =
                    exporttest::run(exporttest::tool(QStringLiteral("pstexport")),
                                    {QString::fromUtf8(kind.command), pst, out});
                ASSERT_TRUE(r.finished);
                const bool empty = missing && !counted;
                EXPECT_EQ(r.exitCode, empty ? 0 : 3) << r.out.constData() << r.err.constData();
                std::map<QString, QString> summary = exporttest::summaryOf(r.out);
                const QString items = QString::fromUtf8(kind.items);
                EXPECT_EQ(summary[items], QStringLiteral("1")) << r.out.constData();
                EXPECT_EQ(summary[QStringLiteral("Folders not read")],
                          empty ? QStringLiteral("0") : QStringLiteral("1"));
                EXPECT_EQ(summary[items + QStringLiteral(" not exported")],
                          counted ? QStringLiteral("3")
                          : empty ? QStringLiteral("0")
                                  : QStringLiteral("0, and an unknown number in 1 of the folders not read"));
            }
        }
    }

    // The same file undamaged exports everything and exits with 0.
    pf::Store store;
    kKinds[0].add(store.addFolder(store.ipmSubtree(), "Kept", "IPF.Note"), 0);
    const QString dir = freshDir(QStringLiteral("passed-over-whole"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/whole.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const exporttest::ProcessResult r =
        exporttest::run(exporttest::tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, dir});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(exporttest::summaryOf(r.out)[QStringLiteral("Messages not exported")], QStringLiteral("0"));
}

// A folder whose own properties cannot be read (its tables can) is counted from its parent's
// hierarchy row (the top folder from the root folder's); one whose contents table alone cannot be
// read from its own properties; with no count stored anywhere the number is not known, and a
// folder nothing can be read of gives nothing.
TEST(ExportPassedOver, AFolderNotReadIsCountedFromWhatCanStillBeRead)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &work = store.addFolder(inbox, "Work");
    for (int i = 0; i < 4; ++i)
        pf::mail::plain(work, "Work " + std::to_string(i), "x\r\n");
    pf::Folder &bare = store.addFolder(inbox, "Bare");
    bare.derivedProps = false;
    pf::mail::plain(bare, "Bare", "x\r\n");

    struct Case {
        const char *name;
        uint32_t broken; // the node made unreadable
        uint32_t folder, parent;
        bool countKnown;
        uint32_t count;
        uint16_t kind;
    } cases[] = {
        {"properties", work.nid, work.nid, inbox.nid, true, 4, PST_FOLDER_KIND_MAIL},
        {"contents table", exporttest::contentsTableNid(work.nid), work.nid, inbox.nid, true, 4,
         PST_FOLDER_KIND_MAIL},
        {"no count stored", exporttest::contentsTableNid(bare.nid), bare.nid, inbox.nid, false, 0,
         PST_FOLDER_KIND_MAIL},
        {"properties and the parent's", work.nid, work.nid, 0x12345, false, 0, 0},
        {"the top folder's properties", store.ipmSubtree().nid, store.ipmSubtree().nid, 0, true, 0,
         PST_FOLDER_KIND_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = freshDir(QStringLiteral("folder-not-read"));
        const QString pst =
            exporttest::writeStoreWithBrokenNode(store, c.broken, dir + QStringLiteral("/f.pst"));
        ASSERT_FALSE(pst.isEmpty());
        const TreeNode::Ptr node = exporttest::openNode(pst);
        ASSERT_TRUE(node && node->backFile());
        pst_handler *const handle = node->backFile()->_file()->pst();
        ASSERT_FALSE(PSTClass::openFolderFromPst(handle, c.folder)) << "the folder reads";
        const FolderNotRead f = FolderNotRead::lookUp(handle, c.folder, c.parent);
        EXPECT_EQ(f.countKnown, c.countKnown);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.kind, c.kind);
    }
}

// Counts add up without overflow; a count no folder can hold (a damaged folder's 0xFFFFFFFF) is no
// count: that folder's items are not known.
TEST(ExportPassedOver, ASummaryAddsTheCountsOfFoldersNotRead)
{
    ExportSummary summary;
    summary.addFolderNotRead(3u);
    summary.addFolderNotRead(std::nullopt);
    summary.addFolderNotRead(0xFFFFFFFFu);
    summary.addFolderNotRead(0x7FFFFFFFu);
    summary.addFolderNotRead(0x7FFFFFFFu);
    EXPECT_EQ(summary.foldersSkipped, 5);
    EXPECT_EQ(summary.foldersUncounted, 2);
    EXPECT_EQ(summary.itemsOfFoldersSkipped, std::numeric_limits<int>::max());
    summary.itemsSkipped = 2;
    EXPECT_EQ(summary.itemsNotExported(), std::numeric_limits<int>::max());
    EXPECT_FALSE(summary.complete());
}

namespace
{

exporttest::ProcessResult pstexport(const QStringList &args)
{
    return exporttest::run(exporttest::tool(QStringLiteral("pstexport")), args);
}

} // namespace

// A mail folder, a contacts folder and a nested folder (with a readable subfolder of its own) that
// cannot be read, by their records or by their contents tables (also a contents table missing from
// the node B-tree of a folder that counts its items): every export counts them as folders not read
// with the items their rows (or properties) count, or says it cannot count them, and exits with 3;
// the folders can be chosen by name, and what can be read below them is exported, also where their
// hierarchy tables cannot be read either (the subfolder is found by its parent). Where only their
// hierarchy tables cannot be read, the folders read and nothing is passed over.
TEST(ExportPassedOver, FoldersNotReadKeepTheirPlaceInEveryExport)
{
    using Nodes = std::vector<uint32_t>;
    const struct Damage {
        const char *name;
        std::function<Nodes(uint32_t)> broken, omitted; // of each of the three folders
        bool foldersRead;
    } damages[] = {
        {"folder record", [](uint32_t f) { return Nodes{f}; }, [](uint32_t) { return Nodes{}; }, false},
        {"contents table", [](uint32_t f) { return Nodes{exporttest::contentsTableNid(f)}; },
         [](uint32_t) { return Nodes{}; }, false},
        {"contents table missing", [](uint32_t) { return Nodes{}; },
         [](uint32_t f) { return Nodes{exporttest::contentsTableNid(f)}; }, false},
        {"folder record and hierarchy table",
         [](uint32_t f) {
             return Nodes{f, exporttest::hierarchyTableNid(f)};
         },
         [](uint32_t) { return Nodes{}; }, false},
        {"hierarchy table", [](uint32_t f) { return Nodes{exporttest::hierarchyTableNid(f)}; },
         [](uint32_t) { return Nodes{}; }, true},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        exporttest::DamagedFolders d;
        Nodes broken, omitted;
        pf::Knobs knobs;
        for (uint32_t f : {d.lostMail, d.lostPeople, d.nested}) {
            for (uint32_t n : damage.broken(f))
                broken.push_back(n);
            for (uint32_t n : damage.omitted(f))
                knobs.omitNodes.push_back(n);
        }
        const QString dir = freshDir(QStringLiteral("folders-not-read"));
        const QString pst = exporttest::writeStoreWithBrokenNodes(
            d.store, broken, dir + QStringLiteral("/damaged.pst"), knobs);
        ASSERT_FALSE(pst.isEmpty());
        const struct Case {
            const char *command;
            QStringList folders;
            int exitCode;
            const char *items, *exported, *foldersNotRead, *notExported;
        } notRead[] =
            {
                {"mbox", {}, 3, "Messages", "3", "2", "9"},
                {"mbox", {QStringLiteral("LostMail")}, 3, "Messages", "0", "1", "4"},
                {"mbox", {QStringLiteral("Inbox/Nested")}, 3, "Messages", "0", "1", "5"},
                {"mbox", {QStringLiteral("Inbox/Nested/Deeper")}, 0, "Messages", "2", "0", "0"},
                {"vcard",
                 {},
                 3,
                 "Contacts",
                 "1",
                 "3",
                 "3, and an unknown number in 2 of the folders not read"},
            },
          read[] = {
              {"mbox", {}, 0, "Messages", "12", "0", "0"},
              {"mbox", {QStringLiteral("LostMail")}, 0, "Messages", "4", "0", "0"},
              {"mbox", {QStringLiteral("Inbox/Nested")}, 0, "Messages", "5", "0", "0"},
              {"mbox", {QStringLiteral("Inbox/Nested/Deeper")}, 0, "Messages", "2", "0", "0"},
              {"vcard", {}, 0, "Contacts", "4", "0", "0"},
          };
        for (const Case &c : damage.foldersRead ? read : notRead) {
            SCOPED_TRACE(std::string(c.command) + " " + c.folders.join(u',').toStdString());
            const QString out = freshDir(QStringLiteral("folders-not-read-out"));
            const exporttest::ProcessResult r =
                pstexport(QStringList{QString::fromUtf8(c.command), pst, out} + c.folders);
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.out.constData() << r.err.constData();
            std::map<QString, QString> summary = exporttest::summaryOf(r.out);
            const QString items = QString::fromUtf8(c.items);
            EXPECT_EQ(summary[items], QString::fromUtf8(c.exported)) << r.out.constData();
            EXPECT_EQ(summary[QStringLiteral("Folders not read")], QString::fromUtf8(c.foldersNotRead));
            EXPECT_EQ(summary[items + QStringLiteral(" not exported")], QString::fromUtf8(c.notExported));
            EXPECT_EQ(summary.count(QStringLiteral("Folders whose subfolders could not be read")), 0u);
            if (QString::fromUtf8(c.command) == QStringLiteral("mbox") && c.folders.isEmpty()) {
                // Below the nested folder, its subfolder's messages, as mail readers see them.
                const QJsonArray deeper = exporttest::mboxMessages(
                    exporttest::checkMboxes(out, false),
                    QStringLiteral("Exported Emails/damaged/Personal Folders/Inbox/Nested/Deeper.mbox"));
                EXPECT_EQ(deeper.size(), 2);
            }
        }
    }
}

// An item whose properties cannot be read (a damaged heap) is not exported, by every kind: no blank
// entry is written for it, it is counted as not exported, and the tools exit with 3.
TEST(ExportPassedOver, AnItemThatCannotBeReadIsNotExported)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.command);
        pf::Store store;
        pf::Folder &folder = store.addFolder(store.ipmSubtree(), "Kept", kind.folderClass);
        kind.add(folder, 0);
        kind.add(folder, 1);
        const QString dir = freshDir(QStringLiteral("item-not-read"));
        const QString pst = exporttest::writeStoreWithBrokenNode(store, folder.messages.back()->nid,
                                                                 dir + QStringLiteral("/damaged.pst"));
        ASSERT_FALSE(pst.isEmpty());
        const QString out = dir + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(out));
        const exporttest::ProcessResult r = pstexport({QString::fromUtf8(kind.command), pst, out});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 3) << r.out.constData() << r.err.constData();
        std::map<QString, QString> summary = exporttest::summaryOf(r.out);
        const QString items = QString::fromUtf8(kind.items);
        EXPECT_EQ(summary[items], QStringLiteral("1")) << r.out.constData();
        EXPECT_EQ(summary[items + QStringLiteral(" not exported")], QStringLiteral("1"));
        EXPECT_EQ(summary[QStringLiteral("Folders not read")], QStringLiteral("0"));
        if (kind.command == std::string("mbox")) {
            const QJsonArray written = exporttest::mboxMessages(
                exporttest::checkMboxes(out, false),
                QStringLiteral("Exported Emails/damaged/Personal Folders/Kept.mbox"));
            ASSERT_EQ(written.size(), 1);
            EXPECT_EQ(written[0].toObject().value(QStringLiteral("subject")).toString(),
                      QStringLiteral("Message 0"));
        }
    }
}

// A mail and a sticky note kept in a calendar folder and in a task folder are not appointments or
// tasks: the calendar and task exports pass nothing over for them and exit with 0.
TEST(ExportPassedOver, OtherItemsInCalendarAndTaskFoldersAreNotPassedOver)
{
    pf::Store store;
    pf::Folder &calendar = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    kKinds[4].add(calendar, 0);
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    kKinds[3].add(tasks, 0);
    for (pf::Folder *f : {&calendar, &tasks}) {
        pf::mail::plain(*f, "A mail among them", "x\r\n");
        pf::note(*f, "A note among them");
    }
    const QString dir = freshDir(QStringLiteral("other-kinds"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/kinds.pst"));
    ASSERT_FALSE(pst.isEmpty());
    for (const char *command : {"calendar", "tasks"}) {
        SCOPED_TRACE(command);
        const Kind &kind = std::string(command) == "calendar" ? kKinds[4] : kKinds[3];
        const QString out = freshDir(QStringLiteral("other-kinds-store"));
        const exporttest::ProcessResult r = pstexport({QString::fromUtf8(command), pst, out});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
        std::map<QString, QString> summary = exporttest::summaryOf(r.out);
        const QString items = QString::fromUtf8(kind.items);
        EXPECT_EQ(summary[items], QStringLiteral("1")) << r.out.constData();
        EXPECT_EQ(summary[items + QStringLiteral(" not exported")], QStringLiteral("0"));
        EXPECT_EQ(summary[QStringLiteral("Result")], QStringLiteral("finished"));
    }
}

// The real mixed-items.pst with a node B-tree page zeroed.
// - The page holding Inbox, Outbox and Sent Items (and Inbox's hierarchy table): the three folders
//   keep their places and names from the hierarchy table above them, and the mbox export counts
//   their 14 messages as not exported and exits with 3. Inbox's subfolder SubInbox, which the file
//   keeps on another page, is found by its parent and exported; nothing else can be missing below
//   Inbox (every folder that page may have held is listed elsewhere), so that is not said.
// - The page holding the top folder (the IPM subtree) and its hierarchy table, and Deleted Items:
//   the folders that name the top folder as their parent are listed below the file and exported;
//   the top folder is counted as not read, and, as Deleted Items is lost with that page, its
//   subfolders as not all found. The item exports say so too (with 3), where they exported
//   nothing but what they found before.
TEST(ExportPassedOver, AZeroedNodePageOfARealFile)
{
    REQUIRE_REAL_FIXTURES();
    const QString real = modeltest::realFixture(QStringLiteral("mixed-items.pst"));
    const struct Case {
        const char *name;
        uint32_t pageOf;
        QStringList notRead; // the file's folders (below the top folder) not read
        bool topRead, topUnreached;
        const char *messages, *foldersNotRead, *notExported;
        int inboxMessages; // in Inbox.mbox; -1: no such file
    } cases[] = {
        {"Inbox's page", 0x8082, {"Inbox", "Outbox", "Sent Items"}, true, false, "0", "3", "14", -1},
        {"the top folder's page",
         0x8022,
         {},
         false,
         true,
         "14",
         "1",
         "0, and an unknown number in the subfolders not read",
         8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t page = exporttest::nodePageOffset(real, c.pageOf);
        ASSERT_GT(page, 0u);
        const QString dir = freshDir(QStringLiteral("zeroed-page"));
        const QString pst = exporttest::writeZeroedCopy(real, page, dir + QStringLiteral("/mixed.pst"));
        ASSERT_FALSE(pst.isEmpty());

        const TreeNode::Ptr node = exporttest::openNode(pst);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->rootRecordRead(), c.topRead);
        EXPECT_EQ(node->rootSubfoldersUnreachable(), c.topUnreached);
        std::map<QString, TreeNode::Ptr> folders;
        for (const TreeNode::Ptr &child : node->subfolders())
            if (const PSTMessageFolder::Ptr f = child->backFolder())
                folders[f->folderName()] = child;
        for (const char *name : {"Inbox", "Outbox", "Sent Items", "Calendar", "Contacts"}) {
            ASSERT_TRUE(folders.count(QString::fromUtf8(name))) << name;
            EXPECT_EQ(folders[QString::fromUtf8(name)]->backFolder()->recordRead(),
                      !c.notRead.contains(QString::fromUtf8(name)))
                << name;
        }
        EXPECT_EQ(folders.count(QStringLiteral("Deleted Items")), c.topRead ? 1u : 0u);
        const PSTMessageFolder::Ptr inbox = folders[QStringLiteral("Inbox")]->backFolder();
        EXPECT_EQ(inbox->msgs_count(), 8u);
        EXPECT_FALSE(inbox->subfoldersUnreachable());
        const QList<TreeNode::Ptr> below = folders[QStringLiteral("Inbox")]->subfolders();
        ASSERT_EQ(below.size(), 1);
        EXPECT_EQ(below.front()->nodeTitle(), QStringLiteral("SubInbox"));

        const exporttest::ProcessResult r = pstexport({QStringLiteral("mbox"), pst, dir});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 3) << r.out.constData() << r.err.constData();
        std::map<QString, QString> summary = exporttest::summaryOf(r.out);
        EXPECT_EQ(summary[QStringLiteral("Messages")], QString::fromUtf8(c.messages)) << r.out.constData();
        EXPECT_EQ(summary[QStringLiteral("Folders not read")], QString::fromUtf8(c.foldersNotRead));
        EXPECT_EQ(summary[QStringLiteral("Folders whose subfolders could not be read")],
                  c.topUnreached ? QStringLiteral("1") : QString());
        EXPECT_EQ(summary[QStringLiteral("Messages not exported")], QString::fromUtf8(c.notExported));
        // What mail readers see: SubInbox's file (the file keeps no message in it), Inbox's.
        const QJsonObject report = exporttest::checkMboxes(dir, false);
        const QString place = QStringLiteral("Exported Emails/mixed/Outlook/");
        EXPECT_TRUE(report.value(QStringLiteral("files"))
                        .toObject()
                        .contains(place + QStringLiteral("Inbox/SubInbox.mbox")))
            << QJsonDocument(report).toJson().constData();
        EXPECT_EQ(exporttest::mboxMessages(report, place + QStringLiteral("Inbox/SubInbox.mbox")).size(), 0);
        if (c.inboxMessages >= 0) {
            EXPECT_EQ(exporttest::mboxMessages(report, place + QStringLiteral("Inbox.mbox")).size(),
                      c.inboxMessages);
        }

        if (!c.topRead) {
            const QString out = freshDir(QStringLiteral("zeroed-page-vcard"));
            const exporttest::ProcessResult v = pstexport({QStringLiteral("vcard"), pst, out});
            ASSERT_TRUE(v.finished);
            EXPECT_EQ(v.exitCode, 3) << v.out.constData() << v.err.constData();
            summary = exporttest::summaryOf(v.out);
            EXPECT_EQ(summary[QStringLiteral("Contacts")], QStringLiteral("1")) << v.out.constData();
            EXPECT_EQ(summary[QStringLiteral("Folders whose subfolders could not be read")],
                      QStringLiteral("1"));
        }
    }
}
