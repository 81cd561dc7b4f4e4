// ExchangeToInternetMapTest.cpp: the address map: entries from address pairs, a build and an
// update over writer files, a build while the disk refuses a block (incomplete; the next update
// learns what failed), a folder listed under itself, cancelling and pausing for an export,
// the sender amendment, the map file (round trip, what a load accepts, a save killed part way),
// file removal and the launch purge, and opening from a registry entry.
#include "ExchangeToInternetMap.h"

#include "ExportRunningFlag.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "ModelTestSupport.h"
#include "PSTAddress.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "ReadFaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <sys/resource.h>
#include <cstring>
#include <optional>
#include <thread>

namespace pf = pstfixture;

namespace
{

const char *const kBobEx = "/O=CORP/OU=EXCHANGE/CN=RECIPIENTS/CN=BOB";
const char *const kCarolEx = "/o=corp/ou=exchange/cn=recipients/cn=carol"; // written in lower case
const char *const kErinEx = "/O=CORP/OU=EXCHANGE/CN=RECIPIENTS/CN=ERIN";
const char *const kFrankEx = "/O=CORP/OU=EXCHANGE/CN=RECIPIENTS/CN=FRANK";

pf::Recipient &exchangeRecipient(pf::Message &m, uint32_t type, const char *name, const char *x500,
                                 const char *smtp)
{
    pf::Recipient &r = m.addRecipient(type, name, x500, "EX");
    if (smtp)
        r.set(pf::text(0x39FE, smtp));
    return r;
}

// Inbox: a mail from an Exchange sender to Exchange (Carol with SMTP, Erin without) and SMTP
// recipients; a mail naming Carol with another SMTP address and Frank; a contact. Inbox/Sub: a
// mail to Frank again.
struct ExchangeStore {
    pf::Store store;
    pf::Folder *inbox, *sub;
    pf::Message *first, *second, *contact, *third;

    ExchangeStore()
    {
        inbox = &store.addFolder(store.ipmSubtree(), "Inbox");
        sub = &store.addFolder(*inbox, "Sub");
        first = &pf::mail::plain(*inbox, "Budget", "body");
        pf::mail::setSender(*first, "Bob Ex", kBobEx, "EX");
        exchangeRecipient(*first, 1, "Carol", kCarolEx, "carol@corp.example");
        first->addRecipient(2, "Dave", "dave@example.com");
        exchangeRecipient(*first, 3, "Erin", kErinEx, nullptr);
        second = &pf::mail::plain(*inbox, "Plans", "body");
        exchangeRecipient(*second, 1, "Carol again", kCarolEx, "carol.other@corp.example");
        exchangeRecipient(*second, 1, "Frank", kFrankEx, "frank@corp.example");
        contact = &pf::contact(*inbox, pf::ContactSpec{});
        exchangeRecipient(*contact, 1, "Ignored", "/O=CORP/CN=IGNORED", "ignored@corp.example");
        third = &pf::mail::plain(*sub, "Travel", "body");
        exchangeRecipient(*third, 1, "Frank", kFrankEx, "frank@corp.example");
    }
};

struct Opened {
    QString path;
    PSTFile::Ptr file;
    pst_handler *pst() const { return file->_file()->pst(); }
};

Opened openStore(pf::Store &store, const QString &tag)
{
    Opened o;
    o.path = modeltest::writeStore(store, tag);
    o.file = modeltest::openFile(o.path);
    EXPECT_NE(o.file, nullptr);
    return o;
}

// Records the calls of the build delegate (a pause once however long it lasts; going on is
// only counted), and stops the build when asked to.
struct Recorder : ExchangeToInternetMapDelegate {
    QStringList calls;
    int goOn = 0;
    int messagesBeforeCancel = -1; // >= 0: answer "cancel" after that many questions
    int asked = 0;
    std::function<void(bool)> onPaused;
    bool exchangeToInternetMapCancel() override
    {
        ++asked;
        return messagesBeforeCancel >= 0 && asked > messagesBeforeCancel;
    }
    void exchangeToInternetMapPausedIsUpdate(bool, bool paused) override
    {
        if (!paused)
            ++goOn;
        else if (calls.isEmpty() || calls.last() != QStringLiteral("paused"))
            calls.append(QStringLiteral("paused"));
        if (onPaused)
            onPaused(paused);
    }
    void exchangeToInternetMapInitializingIsUpdate(bool u) override
    {
        calls.append(u ? "init update" : "init");
    }
    void exchangeToInternetMapFinishInitializingIsUpdate(bool) override { calls.append("counted"); }
    void exchangeToInternetMapProgressIsUpdate(bool, double p) override
    {
        if (p == 0 || p == 100)
            calls.append(QStringLiteral("progress %1").arg(p));
    }
    void exchangeToInternetMapFinishedIsUpdate(bool) override { calls.append("finished"); }
};

QList<QPair<QString, QString>> pairsOf(const ExchangeToInternetMap &map)
{
    QList<QPair<QString, QString>> out;
    for (const ExchangeToInternetEntry &e : map.entries())
        out.append({e.exchange(), e.smtp()});
    return out;
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QString mapsFolder()
{
    return HelperClass::exchangeMapsDirectory().toLocalFile();
}

} // namespace

TEST(AddressMapEntries, PairsMakeEntriesOnlyForExchange)
{
    const struct {
        const char *email, *smtp, *type;
        bool entry;
    } cases[] = {
        {"/o=corp/cn=a", "a@corp.example", "EX", true},
        {"/o=corp/cn=a", "a@corp.example", "EXCHANGE", true},
        {"/o=corp/cn=a", "a@corp.example", "ex", false},
        {"a@corp.example", "a@corp.example", "SMTP", false},
        {"/o=corp/cn=a", "a@corp.example", nullptr, false},
        {"/o=corp/cn=a", nullptr, "EX", false},
        {nullptr, "a@corp.example", "EX", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type ? c.type : "(no type)");
        pst_address_pair pair{const_cast<char *>(c.email), const_cast<char *>(c.smtp),
                              const_cast<char *>(c.type)};
        const auto entry = ExchangeToInternetEntry::initWithPair(pair);
        ASSERT_EQ(entry.has_value(), c.entry);
        if (entry) {
            EXPECT_EQ(entry->exchange(), QStringLiteral("/O=CORP/CN=A"));
            EXPECT_EQ(entry->smtp(), QStringLiteral("a@corp.example"));
            EXPECT_TRUE(
                entry->description().endsWith(QStringLiteral(" SMTP:<a@corp.example> E:/O=CORP/CN=A")));
        }
    }
    EXPECT_FALSE(ExchangeToInternetEntry::initWithExchange(QString(), QStringLiteral("x")));
    EXPECT_TRUE(ExchangeToInternetEntry::initWithExchange(QStringLiteral(""), QStringLiteral("")));

    // Look-ups: any case finds a learned entry; the first SMTP address of an Exchange address
    // stays; an entry stored in lower case is never found.
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    EXPECT_TRUE(map->addEntry(*ExchangeToInternetEntry::initWithExchange("/O=X/CN=A", "a@x.example")));
    EXPECT_FALSE(map->addEntry(*ExchangeToInternetEntry::initWithExchange("/O=X/CN=A", "other@x.example")));
    EXPECT_TRUE(map->addEntry(*ExchangeToInternetEntry::initWithExchange("/o=x/cn=b", "b@x.example")));
    EXPECT_EQ(map->SMTPFromExchange(QStringLiteral("/o=x/Cn=a")), QStringLiteral("a@x.example"));
    EXPECT_TRUE(map->SMTPFromExchange(QStringLiteral("/o=x/cn=b")).isNull());
    EXPECT_TRUE(map->SMTPFromExchange(QStringLiteral("/O=X/CN=C")).isNull());
    EXPECT_EQ(map->exchangeFromSMTP(QStringLiteral("A@X.EXAMPLE")), QStringLiteral("/O=X/CN=A"));
    EXPECT_TRUE(map->exchangeFromSMTP(QStringLiteral("c@x.example")).isNull());
}

TEST(AddressMapBuild, LearnsExchangeAddressesOfEveryFolder)
{
    ExchangeStore s;
    const Opened o = openStore(s.store, QStringLiteral("map-build"));
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    Recorder recorder;
    ASSERT_TRUE(map->populateMapForPst(o.pst(), &recorder, false));
    EXPECT_EQ(map->status(), ExchangeToInternetMap::kStatusLoaded);
    EXPECT_EQ(map->statusText(), QStringLiteral("loaded"));
    const QList<QPair<QString, QString>> expected = {
        {QString::fromLatin1(kCarolEx).toUpper(), QStringLiteral("carol@corp.example")},
        {QString::fromLatin1(kFrankEx), QStringLiteral("frank@corp.example")},
    };
    EXPECT_EQ(pairsOf(*map), expected);
    EXPECT_EQ(map->SMTPFromExchange(QString::fromLatin1(kCarolEx)), QStringLiteral("carol@corp.example"));
    EXPECT_TRUE(map->SMTPFromExchange(QString::fromLatin1(kErinEx)).isNull());

    // Every message is listed once with its block identifier; the contact too, with 0 (the core
    // reads no address pairs of contacts), so every update looks at it again.
    const QList<QPair<uint32_t, uint64_t>> nodes = map->nidBidList();
    const QList<uint32_t> nids = {s.first->nid, s.second->nid, s.contact->nid, s.third->nid};
    ASSERT_EQ(nodes.size(), nids.size());
    for (qsizetype i = 0; i < nids.size(); ++i) {
        EXPECT_EQ(nodes[i].first, nids[i]);
        const uint64_t bid = PSTClass::bidForPst(o.pst(), nids[i]);
        EXPECT_NE(bid, 0u);
        EXPECT_EQ(nodes[i].second, nids[i] == s.contact->nid ? 0 : bid);
    }
    EXPECT_EQ(recorder.calls, (QStringList{"init", "counted", "progress 0", "progress 100", "finished"}));
    EXPECT_GE(recorder.goOn, 4); // before each message at least

    // A file without Exchange recipients: no entries, one node per message.
    pf::Store plain;
    pf::Folder &inbox = plain.addFolder(plain.ipmSubtree(), "Inbox");
    for (int i = 0; i < 3; ++i)
        pf::mail::plain(inbox, "m", "b").addRecipient(1, "Dave", "dave@example.com");
    const Opened p = openStore(plain, QStringLiteral("map-plain"));
    const ExchangeToInternetMap::Ptr empty = ExchangeToInternetMap::init();
    ASSERT_TRUE(empty->populateMapForPst(p.pst(), nullptr, false));
    EXPECT_EQ(empty->entryCount(), 0);
    EXPECT_EQ(empty->nidBidList().size(), 3);
}

TEST(AddressMapBuild, UpdateReadsOnlyNewAndChangedMessages)
{
    ExchangeStore s;
    const Opened before = openStore(s.store, QStringLiteral("map-v1"));
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    ASSERT_TRUE(map->populateMapForPst(before.pst(), nullptr, false));
    const QList<QPair<uint32_t, uint64_t>> old = map->nidBidList();

    // The second message goes (so the messages written after it move to other blocks), a new
    // one arrives with a new Exchange address.
    const uint32_t gone = s.second->nid;
    s.inbox->messages.erase(s.inbox->messages.begin() + 1);
    pf::Message &added = pf::mail::plain(*s.inbox, "New", "body");
    exchangeRecipient(added, 1, "Gina", "/O=CORP/CN=GINA", "gina@corp.example");
    const Opened after = openStore(s.store, QStringLiteral("map-v2"));

    // Expected list: unchanged messages keep their place, the vanished one stays, the others
    // (the contact always: it is listed with 0) are taken out and appended in walk order with
    // their new identifiers.
    const auto listedBid = [&](uint32_t nid) -> uint64_t {
        return nid == s.contact->nid ? 0 : PSTClass::bidForPst(after.pst(), nid);
    };
    const QList<uint32_t> walk = {s.first->nid, s.contact->nid, added.nid, s.third->nid};
    QList<QPair<uint32_t, uint64_t>> expected;
    QList<uint32_t> kept;
    for (const auto &[nid, bid] : old) {
        if (nid == gone || (bid != 0 && bid == PSTClass::bidForPst(after.pst(), nid))) {
            expected.append({nid, bid});
            kept.append(nid);
        }
    }
    ASSERT_EQ(kept.first(), s.first->nid); // written before the removed one: unchanged
    ASSERT_GE(kept.size(), 2);
    for (uint32_t nid : walk)
        if (!kept.contains(nid))
            expected.append({nid, listedBid(nid)});

    Recorder recorder;
    ASSERT_TRUE(map->populateMapForPst(after.pst(), &recorder, true));
    EXPECT_EQ(map->nidBidList(), expected);
    EXPECT_EQ(map->entryCount(), 3); // Carol and Frank kept, Gina added
    EXPECT_EQ(map->SMTPFromExchange(QStringLiteral("/o=corp/cn=gina")), QStringLiteral("gina@corp.example"));
    EXPECT_TRUE(recorder.calls.contains(QStringLiteral("init update")));

    // A stored identifier of 0 is examined again in every update.
    map->addOrReplaceBid(0, s.first->nid);
    ASSERT_EQ(map->nidBidList().first(), (QPair<uint32_t, uint64_t>{s.first->nid, 0}));
    ASSERT_TRUE(map->populateMapForPst(after.pst(), nullptr, true));
    EXPECT_NE(map->nidBidList().first().first, s.first->nid); // taken out and appended
    EXPECT_EQ(map->bidForNid(s.first->nid), PSTClass::bidForPst(after.pst(), s.first->nid));
    EXPECT_EQ(map->nidBidList().size(), expected.size());
}

// A build while the disk refuses one byte of a message's recipient table, or of the contents table
// of its folder: it runs to its end, learns every other address, and is incomplete (status
// "incomplete, pending", no base date). An update while the byte stays bad learns nothing more and
// stays incomplete; after the disk heals, the next update learns the address and is complete.
TEST(AddressMapBuild, ABuildWhileReadsFailIsIncompleteAndTheNextUpdateLearnsWhatFailed)
{
    const char *const kGinaEx = "/O=CORP/CN=GINA";
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "the folder's contents table" : "the message's recipient table");
        ExchangeStore s;
        pf::Message &gina = pf::mail::plain(*s.sub, "Gina's", "body");
        exchangeRecipient(gina, 1, "Gina", kGinaEx, "gina@corp.example");
        const pf::Image image = s.store.build();
        const QString path = modeltest::tempDir() + QStringLiteral("/map-refused-%1.pst").arg(int(folder));
        ASSERT_TRUE(image.writeFile(QFile::encodeName(path).toStdString()));
        uint64_t bidData = 0;
        if (folder) {
            bidData = image.node((s.sub->nid & ~0x1Fu) | 0x0E)->bidData;
        } else {
            const pf::SubnodeRecord *recipients = image.subnode(gina.nid, 0x692);
            ASSERT_NE(recipients, nullptr);
            bidData = recipients->bidData;
        }
        const pf::BlockInfo *block = image.block(bidData);
        ASSERT_NE(block, nullptr);

        std::optional<readfaults::Rules> rules;
        rules.emplace(QFile::encodeName(path).toStdString());
        rules->failAt(block->ib + block->cb / 2);
        const PSTFile::Ptr file = modeltest::openFile(path);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->createMapWithDelegate(nullptr));
        const ExchangeToInternetMap::Ptr map = file->map();
        ASSERT_NE(map, nullptr);
        EXPECT_GT(rules->refused(), 0u);
        EXPECT_TRUE(map->isIncomplete());
        EXPECT_EQ(map->status(), ExchangeToInternetMap::kStatusIncomplete);
        EXPECT_EQ(map->statusText(), QStringLiteral("incomplete, pending"));
        EXPECT_FALSE(map->mappedPstFileDate().isValid());
        EXPECT_TRUE(map->SMTPFromExchange(QString::fromLatin1(kGinaEx)).isNull());
        EXPECT_EQ(map->SMTPFromExchange(QString::fromLatin1(kFrankEx)), QStringLiteral("frank@corp.example"));
        EXPECT_EQ(map->bidForNid(gina.nid), 0u); // read again by every update until it is read whole

        ASSERT_TRUE(file->updateMapWithDelegate(nullptr));
        EXPECT_TRUE(map->isIncomplete());
        EXPECT_TRUE(map->SMTPFromExchange(QString::fromLatin1(kGinaEx)).isNull());

        rules.reset();
        ASSERT_TRUE(file->updateMapWithDelegate(nullptr));
        EXPECT_FALSE(map->isIncomplete());
        EXPECT_EQ(map->status(), ExchangeToInternetMap::kStatusLoaded);
        EXPECT_EQ(map->mappedPstFileDate(), HelperClass::modificationDateForFilePath(path));
        EXPECT_EQ(map->SMTPFromExchange(QString::fromLatin1(kGinaEx)), QStringLiteral("gina@corp.example"));
        EXPECT_NE(map->bidForNid(gina.nid), 0u);
    }
}

TEST(AddressMapBuild, FolderListedUnderItselfIsWalkedOnce)
{
    ExchangeStore s;
    s.sub->alsoListed.push_back(s.inbox); // Inbox/Sub lists Inbox again
    s.inbox->alsoListed.push_back(s.inbox);
    const Opened o = openStore(s.store, QStringLiteral("map-loop"));
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    ASSERT_TRUE(map->populateMapForPst(o.pst(), nullptr, false));
    EXPECT_EQ(map->nidBidList().size(), 4);
    EXPECT_EQ(map->countMessagesInPst(o.pst(), o.pst()->ipm_subtree_nid, false), 4u);
}

TEST(AddressMapBuild, CancelLeavesAFailedEmptyMap)
{
    ExchangeStore s;
    const Opened o = openStore(s.store, QStringLiteral("map-cancel"));
    for (int after : {0, 1, 3}) {
        SCOPED_TRACE(after);
        const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
        Recorder recorder;
        recorder.messagesBeforeCancel = after;
        EXPECT_FALSE(map->populateMapForPst(o.pst(), &recorder, false));
        EXPECT_EQ(map->entryCount(), 0);
        EXPECT_EQ(map->status(), ExchangeToInternetMap::kStatusFailed);
        EXPECT_EQ(map->statusText(), QStringLiteral("failed"));
        EXPECT_EQ(recorder.calls.last(), QStringLiteral("finished"));
    }
    // The map's own stop request does the same.
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    map->setCancelMapCreation(true);
    EXPECT_FALSE(map->populateMapForPst(o.pst(), nullptr, false));
    EXPECT_FALSE(ExchangeToInternetMap::init()->populateMapForPst(nullptr, nullptr, false));
    // Status texts: the map has no text for the index's codes.
    EXPECT_EQ(ExchangeToInternetMap::textForStatus(4096, 0), QStringLiteral(""));
    EXPECT_EQ(ExchangeToInternetMap::textForStatus(32, 42), QStringLiteral("creating... 42%"));
    EXPECT_EQ(ExchangeToInternetMap::textForStatus(512, 7), QStringLiteral("updating... 7%"));
}

TEST(AddressMapBuild, WaitsWhileAnExportRuns)
{
    ExchangeStore s;
    const Opened o = openStore(s.store, QStringLiteral("map-pause"));
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    Recorder recorder;
    std::mutex m;
    std::condition_variable cv;
    bool paused = false;
    recorder.onPaused = [&](bool p) {
        std::lock_guard<std::mutex> lock(m);
        paused = paused || p;
        cv.notify_all();
    };
    auto exporting = std::make_unique<ExportRunningFlag::Scope>();
    bool built = false;
    std::thread builder([&] { built = map->populateMapForPst(o.pst(), &recorder, false); });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return paused; }));
    }
    EXPECT_EQ(map->status(), ExchangeToInternetMap::kStatusCreating);
    exporting.reset();
    builder.join();
    EXPECT_TRUE(built);
    EXPECT_EQ(recorder.calls,
              (QStringList{"paused", "init", "counted", "progress 0", "progress 100", "finished"}));
    EXPECT_EQ(map->entryCount(), 2);
}

TEST(AddressMapSender, AmendsOnlyKnownExchangeSenders)
{
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    map->addEntry(*ExchangeToInternetEntry::initWithExchange(kBobEx, "bob@corp.example"));
    const struct {
        const char *email;
        uint8_t internet;
        const char *expectedEmail;
        uint8_t expectedInternet;
    } cases[] = {
        {"/o=corp/ou=exchange/cn=recipients/cn=bob", 0, "bob@corp.example", 1},
        {kBobEx, 0, "bob@corp.example", 1},
        {"/O=CORP/CN=UNKNOWN", 0, "/O=CORP/CN=UNKNOWN", 0},
        {kBobEx, 1, kBobEx, 1}, // already an SMTP address by its flag: left alone
        {nullptr, 0, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email ? c.email : "(none)");
        PstMsgPtr msg(pst_msg_new());
        ASSERT_TRUE(msg);
        msg->sender_email = c.email ? strdup(c.email) : nullptr;
        msg->sender_internet = c.internet;
        map->ammendSender(msg.get());
        if (c.expectedEmail)
            EXPECT_STREQ(msg->sender_email, c.expectedEmail);
        else
            EXPECT_EQ(msg->sender_email, nullptr);
        EXPECT_EQ(msg->sender_internet, c.expectedInternet);
    }
    map->ammendSender(nullptr);
}

TEST(AddressMapSender, AddressesOfAFileUseItsMap)
{
    const PSTFile::Ptr file = PSTFile::init();
    EXPECT_FALSE(PSTAddress::lookupForFile(file.get()));
    EXPECT_FALSE(PSTAddress::lookupForFile(nullptr));
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    map->addEntry(*ExchangeToInternetEntry::initWithExchange(kBobEx, "bob@corp.example"));
    file->setMap(map);
    const PSTAddress::Lookup lookup = PSTAddress::lookupForFile(file.get());
    ASSERT_TRUE(lookup);
    file->setMap(nullptr); // dropped meanwhile: the look-up still holds it
    PSTAddress bob(QStringLiteral("Bob"), QString::fromLatin1(kBobEx).toLower(), 0);
    EXPECT_TRUE(bob.applyMap(lookup));
    EXPECT_EQ(bob.smtpAddress(), QStringLiteral("bob@corp.example"));
    PSTAddress erin(QStringLiteral("Erin"), QString::fromLatin1(kErinEx), 0);
    EXPECT_FALSE(erin.applyMap(lookup));
}

TEST(AddressMapFile, SavesAndLoadsEverything)
{
    const QString path = modeltest::tempDir() + QStringLiteral("/roundtrip.map");
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    map->addEntry(*ExchangeToInternetEntry::initWithExchange("/O=A&B/CN=<X>", "x\"y'z@a.example"));
    map->addEntry(*ExchangeToInternetEntry::initWithExchange(QStringLiteral("/O=\u00C9T\u00C9/CN=\U0001F600"),
                                                             QStringLiteral("bell\x07@a.example")));
    map->addEntry(*ExchangeToInternetEntry::initWithExchange("", ""));
    map->addNodeWithNid(4294967295u, 18446744073709551615ull);
    map->addNodeWithNid(2097188, 0);
    map->addNodeWithNid(33, 1234);
    ASSERT_TRUE(map->saveMapToPath(path));
    EXPECT_EQ(map->path(), path);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));

    const ExchangeToInternetMap::Ptr back = ExchangeToInternetMap::mapWithXML(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->status(), ExchangeToInternetMap::kStatusLoaded);
    const QList<QPair<QString, QString>> expected = {
        {"/O=A&B/CN=<X>", "x\"y'z@a.example"},
        {QStringLiteral("/O=\u00C9T\u00C9/CN=\U0001F600"), "bell@a.example"}, // no control characters in XML
        {"", ""},
    };
    EXPECT_EQ(pairsOf(*back), expected);
    EXPECT_EQ(back->nidBidList(), map->nidBidList());

    // An empty map: the declaration, the root with "pstpath" and two empty elements, no blanks.
    const QString emptyPath = modeltest::tempDir() + QStringLiteral("/empty.map");
    ASSERT_TRUE(ExchangeToInternetMap::init()->saveMapToPath(emptyPath));
    EXPECT_EQ(readAll(emptyPath),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><addressmap><pstpath>") + emptyPath +
                  QStringLiteral("</pstpath><entries/><nidbids/></addressmap>"));

    // Saving where no file can be written fails and keeps the path.
    EXPECT_FALSE(back->saveMapToPath(modeltest::tempDir() + QStringLiteral("/no/such/folder/x.map")));
    EXPECT_EQ(back->path(), path);
    EXPECT_FALSE(ExchangeToInternetMap::init()->updateMapFile());
}

TEST(AddressMapFile, LoadTakesWhatTheFileHolds)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><addressmap><pstpath>p</pstpath>";
    const struct Case {
        const char *name;
        QByteArray body;
        bool loads;
        QList<QPair<QString, QString>> pairs;
        QList<QPair<uint32_t, uint64_t>> nodes;
    } cases[] = {
        {"numbers",
         "<entries/><nidbids>"
         "<nidbid><nid>abc</nid><bid>-1</bid></nidbid>"
         "<nidbid><nid>4294967295</nid><bid>18446744073709551615</bid></nidbid>"
         "<nidbid><nid>4294967296</nid><bid> 77 </bid></nidbid>"
         "<nidbid><nid>5</nid></nidbid>"
         "<nidbid><bid>6</bid><nid>6</nid><nid>7</nid></nidbid>"
         "</nidbids></addressmap>",
         true,
         {},
         {{0, 0}, {4294967295u, 18446744073709551615ull}, {6, 6}}}, // NID 0 twice: the first stays
        {"pairs",
         "<entries><pair><exchange>/O=A</exchange><smtp>a@x</smtp></pair>"
         "<pair><exchange>/O=A</exchange><smtp>other@x</smtp></pair>"
         "<pair><exchange>/O=B</exchange></pair>"
         "<pair><smtp>c@x</smtp><exchange>/o=c</exchange><extra/></pair>"
         "<other><pair><exchange>/O=D</exchange><smtp>d@x</smtp></pair></other>"
         "<pair><exchange/><smtp>e@x</smtp></pair></entries></addressmap>",
         true,
         {{"/O=A", "a@x"}, {"/o=c", "c@x"}, {"", "e@x"}},
         {}},
        {"cut short",
         "<entries><pair><exchange>/O=A</exchange><smtp>a@x</smtp></pair><pair><exchange>/O=B</ex",
         true,
         {{"/O=A", "a@x"}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            modeltest::tempDir() + QStringLiteral("/load-%1.map").arg(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeText(path, head + c.body));
        const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
        EXPECT_EQ(map->loadWithXML(path), c.loads);
        EXPECT_EQ(pairsOf(*map), c.pairs);
        EXPECT_EQ(map->nidBidList(), c.nodes);
    }
    // A lower-case Exchange address read from a file is never found.
    const QString lower = modeltest::tempDir() + QStringLiteral("/lower.map");
    ASSERT_TRUE(writeText(lower, head + "<entries><pair><exchange>/o=a</exchange><smtp>a@x</smtp></pair>"
                                        "</entries></addressmap>"));
    EXPECT_TRUE(ExchangeToInternetMap::mapWithXML(lower)->SMTPFromExchange(QStringLiteral("/o=a")).isNull());

    // Nothing readable: not loaded, status "unloaded".
    for (const QByteArray &junk : {QByteArray(), QByteArray("not xml at all"), QByteArray("\xff\xfe\x00")}) {
        const QString path = modeltest::tempDir() + QStringLiteral("/junk.map");
        ASSERT_TRUE(writeText(path, junk));
        const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
        EXPECT_FALSE(map->loadWithXML(path));
        EXPECT_EQ(map->status(), ExchangeToInternetMap::kStatusUnloaded);
    }
    EXPECT_EQ(ExchangeToInternetMap::mapWithXML(modeltest::tempDir() + QStringLiteral("/missing.map")),
              nullptr);
    EXPECT_EQ(ExchangeToInternetMap::mapWithXML(QString()), nullptr);
}

// The child side of the next test: saves a small map, then limits the size of the files it may
// write to a little more than that, and saves a larger map into the same file: the kernel kills
// it (SIGXFSZ) in the middle of writing. Runs only when the parent starts this program for it.
TEST(AddressMapSaveChild, KilledWhileWriting)
{
    const QString path = QFile::decodeName(qgetenv("PSTSTRELL_MAP_SAVE_CHILD"));
    if (path.isEmpty())
        GTEST_SKIP() << "run by AddressMapFile.SaveKilledPartWayKeepsTheOldMap";
    const auto mapOf = [](int entries) {
        const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
        for (int i = 0; i < entries; ++i)
            map->addEntry(*ExchangeToInternetEntry::initWithExchange(
                QStringLiteral("/O=CORP/OU=EXCHANGE/CN=RECIPIENTS/CN=USER%1").arg(i),
                QStringLiteral("user%1@corp.example").arg(i)));
        return map;
    };
    const ExchangeToInternetMap::Ptr small = mapOf(1000), large = mapOf(20000);
    ASSERT_TRUE(small->saveMapToPath(path));
    const rlimit limit{rlim_t(QFileInfo(path).size() + 4096), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    large->saveMapToPath(path);
    std::fputs("not killed\n", stderr);
}

TEST(AddressMapFile, SaveKilledPartWayKeepsTheOldMap)
{
    const QString path = modeltest::tempDir() + QStringLiteral("/killed.map");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PSTSTRELL_MAP_SAVE_CHILD"), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AddressMapSaveChild.KilledWhileWriting")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    // The larger map got as far as the limit, beside the file; the file holds the small map whole.
    EXPECT_GT(QFileInfo(path + QStringLiteral(".tmp")).size(), QFileInfo(path).size());
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::mapWithXML(path);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->entryCount(), 1000);
    // A later save replaces the leftover; the launch purge removes leftovers in the maps folder.
    EXPECT_TRUE(map->saveMapToPath(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

TEST(AddressMapFile, RemovalAndPurgeStayInTheMapsFolder)
{
    const QString folder = mapsFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString outside = modeltest::tempDir() + QStringLiteral("/outside.map");
    ASSERT_TRUE(writeText(outside, "x"));
    {
        const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
        map->setPath(outside);
        map->removeMapFile();
        EXPECT_FALSE(map->removeMapFileReal());
        EXPECT_TRUE(map->path().isNull());
    }
    EXPECT_TRUE(QFileInfo::exists(outside));

    // A map marked for deletion deletes its own file when the last holder lets go.
    const QString own = PSTFileItems::obtainNewMapPath();
    ASSERT_FALSE(own.isEmpty());
    ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    ASSERT_TRUE(map->saveMapToPath(own));
    ExchangeToInternetMap::Ptr reader = map;
    map->removeMapFile();
    map.reset();
    EXPECT_TRUE(QFileInfo::exists(own));
    reader.reset();
    EXPECT_FALSE(QFileInfo::exists(own));

    // The purge: registered maps stay; unregistered maps and leftovers of a save go.
    const QString kept = PSTFileItems::obtainNewMapPath();
    const QString stray = PSTFileItems::obtainNewMapPath();
    PSTFileItems::setPstItems({QVariantMap{{PSTFileItems::kMapFileKey, QFileInfo(kept).fileName()}}});
    ASSERT_TRUE(writeText(kept + QStringLiteral(".tmp"), "<addr"));
    ASSERT_TRUE(writeText(folder + QStringLiteral("/notes.txt"), "x"));
    EXPECT_GE(ExchangeToInternetMap::purgeMapFiles(), 2);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_FALSE(QFileInfo::exists(kept + QStringLiteral(".tmp")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/notes.txt")));
    PSTFileItems::setPstItems({});
    QFile::remove(kept);
}

TEST(AddressMapFile, OpenedFromTheRegistryEntry)
{
    ExchangeStore s;
    const Opened o = openStore(s.store, QStringLiteral("map-prefs"));
    ASSERT_TRUE(o.file->createMapWithDelegate(nullptr));
    const ExchangeToInternetMap::Ptr built = o.file->map();
    ASSERT_NE(built, nullptr);
    const QDateTime modified = HelperClass::modificationDateForFilePath(o.path);
    EXPECT_EQ(built->mappedPstFileDate(), modified);
    ASSERT_TRUE(built->saveMap());
    const QString name = QFileInfo(built->path()).fileName();

    const struct {
        const char *name;
        QVariant date;
        uint32_t status;
    } cases[] = {
        {"same date (to the second)", QDateTime::fromSecsSinceEpoch(modified.toSecsSinceEpoch(), Qt::UTC),
         ExchangeToInternetMap::kStatusLoaded},
        {"older date", modified.addSecs(-3600), ExchangeToInternetMap::kStatusUpdatePending},
        {"no date", QVariant(), ExchangeToInternetMap::kStatusUpdatePending},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PSTFile::Ptr file = modeltest::openFile(o.path);
        QStringList texts;
        struct Observer : PSTFileObserver {
            QStringList *texts;
            void mapStatusTextChanged(PSTFile *, const QString &t) override { texts->append(t); }
        } observer;
        observer.texts = &texts;
        file->addObserver(&observer);
        QVariantMap entry{{PSTFileItems::kMapFileKey, name}};
        if (c.date.isValid())
            entry.insert(PSTFileItems::kMapBaseDateKey, c.date);
        file->openMapWithPrefs(entry);
        ASSERT_NE(file->map(), nullptr);
        EXPECT_EQ(file->map()->status(), c.status);
        EXPECT_EQ(file->map()->entryCount(), 2);
        EXPECT_EQ(file->mapStatusText(), file->map()->statusText());
        EXPECT_EQ(texts.last(), file->map()->statusText());
        file->removeObserver(&observer);
    }
    // A file that cannot be read leaves no map; a name of the wrong form is not even tried.
    ASSERT_TRUE(writeText(built->path(), "garbage"));
    const PSTFile::Ptr file = modeltest::openFile(o.path);
    file->openMapWithPrefs({{PSTFileItems::kMapFileKey, name}});
    EXPECT_EQ(file->map(), nullptr);
    EXPECT_EQ(file->mapStatusText(), QStringLiteral("create pending"));
    file->openMapWithPrefs({{PSTFileItems::kMapFileKey, QStringLiteral("../") + name}});
    EXPECT_EQ(file->map(), nullptr);
}
