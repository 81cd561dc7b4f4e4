// ExportPassedOverTest.cpp: what an export could not read is counted in its summary, by every
// kind, and `pstexport` exits with 3 for it: a folder whose contents table cannot be read counts
// the items its properties say it holds (or says their number is not known); a folder whose own
// properties cannot be read is counted from its row in its parent's hierarchy table.
#include "FolderNotRead.h"

#include "ExportSummary.h"
#include "ExportTestSupport.h"
#include "ItemKinds.h"
#include "PSTClass.h"

#include <QDir>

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
// table cannot be read; with `counted` false the store keeps no item count for "Lost".
QString writeDamaged(const Kind &kind, bool counted, const QString &path)
{
    pf::Store store;
    kind.add(store.addFolder(store.ipmSubtree(), "Kept", kind.folderClass), 0);
    pf::Folder &lost = store.addFolder(store.ipmSubtree(), "Lost", kind.folderClass);
    lost.derivedProps = counted;
    for (int i = 1; i <= 3; ++i)
        kind.add(lost, i);
    return exporttest::writeStoreWithBrokenNode(store, exporttest::contentsTableNid(lost.nid), path);
}

} // namespace

// Every kind through pstexport: the folder not read, its three items (or a count not known), the
// exit status 3; the item of the folder that could be read is exported.
TEST(ExportPassedOver, EveryKindCountsTheItemsOfAFolderNotReadAndExitsWith3)
{
    for (const Kind &kind : kKinds) {
        for (const bool counted : {true, false}) {
            SCOPED_TRACE(std::string(kind.command) + (counted ? " counted" : " not counted"));
            const QString dir = freshDir(QStringLiteral("passed-over"));
            const QString pst = writeDamaged(kind, counted, dir + QStringLiteral("/damaged.pst"));
            ASSERT_FALSE(pst.isEmpty());
            const QString out = dir + QStringLiteral("/out");
            ASSERT_TRUE(QDir().mkpath(out));
            const exporttest::ProcessResult r = exporttest::run(exporttest::tool(QStringLiteral("pstexport")),
                                                                {QString::fromUtf8(kind.command), pst, out});
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.exitCode, 3) << r.out.constData() << r.err.constData();
            std::map<QString, QString> summary = exporttest::summaryOf(r.out);
            const QString items = QString::fromUtf8(kind.items);
            EXPECT_EQ(summary[items], QStringLiteral("1")) << r.out.constData();
            EXPECT_EQ(summary[QStringLiteral("Folders not read")], QStringLiteral("1"));
            EXPECT_EQ(summary[items + QStringLiteral(" not exported")],
                      counted ? QStringLiteral("3")
                              : QStringLiteral("0, and an unknown number in 1 of the folders not read"));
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
// hierarchy row; one whose contents table alone cannot be read from its own properties; with no
// count stored anywhere the number is not known, and a folder nothing can be read of gives nothing.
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
