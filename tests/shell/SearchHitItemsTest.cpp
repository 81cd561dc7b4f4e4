// The items of search hits: a few hits of a folder are read one by one, many from the folder's
// table (opened for the call, or kept across calls for a large folder); either way each item is
// what a hit read on its own gives, with its folder text.
#include "ApplicationHarness.h"

#include "AppDelegate.h"
#include "ItemKinds.h"
#include "PSTMessage.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "SearchHitItems.h"

#include <QFile>

#include <atomic>

#include <gtest/gtest.h>

namespace
{

namespace pf = pstfixture;

// Inbox: 40 mails and a contact; Inbox/Sub: 2 mails.
struct HitStore {
    pf::Store store;
    QList<uint32_t> inbox, sub;
    uint32_t contact = 0;
    QString path;

    HitStore()
    {
        store.set(pf::text(0x3001, "Hits"));
        pf::Folder &in = store.addFolder(store.ipmSubtree(), "Inbox");
        pf::Folder &subFolder = store.addFolder(in, "Sub");
        for (int i = 0; i < 40; ++i) {
            const std::string n = std::to_string(i);
            pf::Message &m = pf::mail::plain(in, "note " + n, "body", "Sender " + n, "s" + n + "@example.com",
                                             pf::filetime(2024, 1, 1 + i % 28, 9, i, 0));
            m.addRecipient(1, "Reader " + n, "r" + n + "@example.com");
            m.set(pf::text(0x0E04, "Reader " + n));
            inbox.append(m.nid);
        }
        contact = pf::contact(in, pf::ContactSpec{}).nid;
        for (int i = 0; i < 2; ++i)
            sub.append(pf::mail::plain(subFolder, "sub " + std::to_string(i), "body").nid);
        path = ApplicationHarness::freshPath(QStringLiteral("hits.pst"));
        store.writeFile(QFile::encodeName(path).toStdString());
    }
};

// The messages of a folder whose table is kept: the default (the test folders' tables are opened
// for each call) or few (the inbox's is kept).
class SearchHitItemsTest : public ::testing::TestWithParam<qsizetype>
{
protected:
    void SetUp() override
    {
        PSTPreferencesController::sharedController()->setDisable_address_map(true);
        PSTPreferencesController::sharedController()->setDisable_search_index(true);
    }
    void TearDown() override
    {
        PSTPreferencesController::sharedController()->setDisable_address_map(false);
        PSTPreferencesController::sharedController()->setDisable_search_index(false);
    }

    // The items of `nids`, with the sizes of the batches they came in.
    QList<PSTItem::Ptr> make(const QList<uint32_t> &nids, bool withFileName,
                             QList<qsizetype> *batches = nullptr)
    {
        QList<PSTItem::Ptr> got;
        const bool done = hits.make(
            file, nids, withFileName, [] { return false; },
            [&](const QList<PSTItem::Ptr> &items) {
                got += items;
                if (batches)
                    batches->append(items.size());
            },
            8);
        EXPECT_TRUE(done);
        return got;
    }

    HitStore s;
    ApplicationHarness app;
    PSTFile::Ptr file;
    SearchHitItems hits{GetParam()};
};

TEST_P(SearchHitItemsTest, ManyHitsOfAFolderComeFromItsTableAsTheyWouldOneByOne)
{
    const bool kept = GetParam() <= 41;
    ASSERT_TRUE(app.launch({s.path}));
    ASSERT_EQ(app.delegate()->pstsInTree().size(), 1);
    file = app.delegate()->pstsInTree().first();

    // A few hits of each folder: read one by one, folder by folder, each folder in hit order.
    const QList<uint32_t> first = {s.sub.at(1), s.inbox.at(3), s.sub.at(0), s.inbox.at(1)};
    QList<PSTItem::Ptr> items = make(first, false);
    ASSERT_EQ(items.size(), 4);
    const QList<uint32_t> order = {s.sub.at(1), s.sub.at(0), s.inbox.at(3), s.inbox.at(1)};
    const QStringList folders = {"/Inbox/Sub", "/Inbox/Sub", "/Inbox", "/Inbox"};
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items.at(i)->itemNid(), order.at(i)) << i;
        EXPECT_EQ(items.at(i)->parentFolderName(), folders.at(i)) << i;
    }
    EXPECT_EQ(hits.keptTables(), 0);
    EXPECT_EQ(hits.tablesOpened(), 0);

    // The rest of the inbox and its contact: enough hits to read its table.
    QList<uint32_t> rest = s.inbox.mid(4);
    rest.append(s.contact);
    QList<qsizetype> batches;
    items = make(rest, true, &batches);
    EXPECT_EQ(hits.tablesOpened(), 1);
    EXPECT_EQ(hits.keptTables(), kept ? 1 : 0);
    ASSERT_EQ(items.size(), rest.size());
    for (const qsizetype n : std::as_const(batches))
        EXPECT_LE(n, 8);
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const PSTItem::Ptr &item = items.at(i);
        EXPECT_EQ(item->itemNid(), rest.at(i));
        EXPECT_EQ(item->parentFolderName(), QStringLiteral("[Hits] /Inbox"));
        EXPECT_EQ(item->itemPnid(), 0u);
        EXPECT_EQ(item->itemPstFile(), file);
        const PSTItem::Ptr alone = PSTItem::itemWithPSTFile(file, rest.at(i), 0);
        ASSERT_TRUE(alone);
        EXPECT_EQ(item->contactItem() != nullptr, rest.at(i) == s.contact);
        if (PSTMessage *m = item->messageItem()) {
            const PSTMessage *a = alone->messageItem();
            ASSERT_TRUE(a);
            EXPECT_EQ(m->parentFolder(), nullptr) << "a hit has no folder, as one read alone";
            EXPECT_EQ(m->pnid(), 0u);
            EXPECT_EQ(m->subject(), a->subject());
            EXPECT_EQ(m->from(), a->from());
            EXPECT_EQ(m->to_string(), a->to_string());
            EXPECT_EQ(m->sent(), a->sent());
            EXPECT_EQ(m->importance(), a->importance());
            EXPECT_EQ(m->hasAttachments(), a->hasAttachments());
            EXPECT_EQ(m->message_class(), a->message_class());
        }
    }

    // Cancelled while the rows of the kept table come in: the rest is not made, and the next call
    // makes every hit again.
    QList<PSTItem::Ptr> some;
    std::atomic<bool> stopNow{false};
    EXPECT_FALSE(hits.make(
        file, rest, false, [&] { return stopNow.load(); },
        [&](const QList<PSTItem::Ptr> &batch) {
            some += batch;
            stopNow = true;
        },
        8));
    EXPECT_EQ(some.size(), 8);
    EXPECT_EQ(make(rest, false).size(), rest.size());
    // A kept table is read again; one opened for a call is opened again.
    EXPECT_EQ(hits.tablesOpened(), kept ? 1 : 3);

    // Cancelled: nothing more is made.
    int delivered = 0;
    EXPECT_FALSE(hits.make(
        file, s.inbox, false, [] { return true; }, [&](const QList<PSTItem::Ptr> &) { ++delivered; }, 8));
    EXPECT_EQ(delivered, 0);
    hits.clear();
    EXPECT_EQ(hits.keptTables(), 0);
}

INSTANTIATE_TEST_SUITE_P(KeptOrNot, SearchHitItemsTest,
                         ::testing::Values(SearchHitItems::kKeptTableMessages, qsizetype(16)));

} // namespace
