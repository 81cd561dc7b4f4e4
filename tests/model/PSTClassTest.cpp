// PSTClassTest.cpp: the core facade: one lock for every thread and file, cancel tokens that stop
// only their own request, the walks over a file's folders, the header CRC read without the lock,
// and the texts of message bodies.
#include "PSTClass.h"
#include "TreeNode.h"

#include "CodePageCases.h"
#include "ItemKinds.h"
#include "ModelTestSupport.h"

#include "Bookmark.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pf = pstfixture;
using modeltest::openFile;
using modeltest::writeStore;

namespace
{

pf::Bytes bytesOf(const std::string &s)
{
    return pf::Bytes(s.begin(), s.end());
}

// What a full load of a message gives, to compare loads made on different threads.
std::string signature(pst_msg_handler *msg)
{
    if (!msg)
        return "null";
    std::string s = msg->subject ? msg->subject : "";
    s += "|" + std::to_string(msg->attachment_count) + "|" + std::to_string(msg->body.length);
    for (uint32_t i = 0; i < msg->attachment_count; ++i)
        s += "|" + std::to_string(msg->attachments[i]->data.length);
    return s;
}

struct TwoFiles {
    QString pathA, pathB;
    std::vector<uint32_t> nidsA, nidsB;
};

TwoFiles writeTwoFiles()
{
    TwoFiles t;
    for (int which = 0; which < 2; ++which) {
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        std::vector<uint32_t> &nids = which == 0 ? t.nidsA : t.nidsB;
        for (int i = 0; i < 12; ++i) {
            pf::Message &m =
                pf::mail::plain(inbox, "Message " + std::to_string(which) + "-" + std::to_string(i),
                                std::string(200 + 97 * i, char('a' + i)));
            for (int k = 0; k < i % 4; ++k)
                m.addAttachment("file" + std::to_string(k) + ".bin", pf::Bytes(1000 + 333 * k, uint8_t(k)));
            nids.push_back(m.nid);
        }
        pf::Knobs knobs;
        knobs.layout = which == 0 ? pf::Layout::Unicode : pf::Layout::Ansi;
        (which == 0 ? t.pathA : t.pathB) = writeStore(store, QStringLiteral("two"), knobs);
    }
    return t;
}

} // namespace

// Several threads loading every message of two files at once get exactly what one thread gets
// alone, and a thread that holds the core lock keeps every other thread out of the core.
TEST(PSTClassLock, SeveralThreadsTwoFiles)
{
    const TwoFiles t = writeTwoFiles();
    const PSTFile::Ptr a = openFile(t.pathA), b = openFile(t.pathB);
    ASSERT_TRUE(a && b);
    const PSTFileHandle::Ptr ha = a->_file(), hb = b->_file();

    std::vector<std::string> expected;
    for (uint32_t nid : t.nidsA)
        expected.push_back(
            signature(PSTClass::openMessageFromPst(ha->pst(), nid, 0, PST_LOAD_ALL_RAW).get()));
    for (uint32_t nid : t.nidsB)
        expected.push_back(
            signature(PSTClass::openMessageFromPst(hb->pst(), nid, 0, PST_LOAD_ALL_RAW).get()));
    for (const std::string &s : expected)
        ASSERT_NE(s, "null");

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int th = 0; th < 4; ++th) {
        threads.emplace_back([&, th] {
            for (int round = 0; round < 5; ++round) {
                std::vector<std::string> got;
                // Alternate the order so the two files really interleave.
                const bool aFirst = (th + round) % 2 == 0;
                for (int part = 0; part < 2; ++part) {
                    const bool fileA = (part == 0) == aFirst;
                    for (uint32_t nid : fileA ? t.nidsA : t.nidsB) {
                        PstMsgPtr msg =
                            PSTClass::openMessageFromPst((fileA ? ha : hb)->pst(), nid, 0, PST_LOAD_ALL_RAW);
                        got.push_back(signature(msg.get()));
                    }
                }
                if (!aFirst)
                    std::rotate(got.begin(), got.begin() + long(t.nidsB.size()), got.end());
                if (got != expected)
                    ++mismatches;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);

    // While this thread holds the lock, another thread's wrapper waits.
    std::atomic<bool> done{false};
    std::thread waiter;
    {
        std::lock_guard<std::recursive_timed_mutex> hold(PSTClass::coreLock());
        waiter = std::thread([&] {
            PstFolderPtr f = PSTClass::openFolderFromPst(ha->pst(), ha->pst()->ipm_subtree_nid);
            done = f != nullptr;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done.load());
        // The lock is recursive: this thread may still call in.
        EXPECT_NE(PSTClass::openFolderFromPst(hb->pst(), hb->pst()->ipm_subtree_nid), nullptr);
    }
    waiter.join();
    EXPECT_TRUE(done.load());
}

// A cancel stops the load of its own request, also one already running inside the core lock,
// and never fails a load of another request running on another thread meanwhile.
TEST(PSTClassCancel, CancelStopsOnlyItsOwnRequest)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &big = pf::mail::plain(inbox, "Big", "body");
    for (int i = 0; i < 400; ++i)
        big.addAttachment("part" + std::to_string(i) + ".bin", pf::Bytes(3000, uint8_t(i)));
    pf::Message &small = pf::mail::plain(inbox, "Small", "body");
    for (int i = 0; i < 3; ++i)
        small.addAttachment("s" + std::to_string(i) + ".txt", bytesOf("small " + std::to_string(i)));
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("cancel")));
    ASSERT_TRUE(file);
    const PSTFileHandle::Ptr handle = file->_file();
    pst_handler *pst = handle->pst();

    // Not cancelled: the whole message.
    {
        const PSTCancelToken::Ptr token = PSTCancelToken::create();
        PstMsgPtr msg = PSTClass::openMessageFromPst(pst, big.nid, 0, PST_LOAD_ALL_RAW, token.get());
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->attachment_count, 400u);
        EXPECT_FALSE(token->wasCancelled());
    }

    // Cancelled while the load holds the lock: the load stops quietly (null, or the message without
    // the attachments it had not read yet). Only the loading thread can hold the lock here, so a
    // failed try_lock means the load is inside it; a load that ends before the cancel arrives is
    // tried again.
    bool stoppedInside = false;
    for (int attempt = 0; attempt < 50 && !stoppedInside; ++attempt) {
        const PSTCancelToken::Ptr token = PSTCancelToken::create();
        std::atomic<bool> finished{false};
        PstMsgPtr result;
        std::thread loader([&] {
            result = PSTClass::openMessageFromPst(pst, big.nid, 0, PST_LOAD_ALL_RAW, token.get());
            finished = true;
        });
        bool inside = false;
        while (!finished.load()) {
            if (!PSTClass::coreLock().try_lock()) {
                inside = true;
                break;
            }
            PSTClass::coreLock().unlock();
            std::this_thread::yield();
        }
        if (inside)
            token->cancel();
        loader.join();
        if (inside && (!result || result->attachment_count < 400u)) {
            EXPECT_TRUE(token->wasCancelled());
            stoppedInside = true;
        }
    }
    EXPECT_TRUE(stoppedInside);

    // Two requests on two threads: one is cancelled while the other keeps loading; every load of
    // the other one is complete.
    const PSTCancelToken::Ptr bigToken = PSTCancelToken::create();
    std::atomic<bool> bigStarted{false}, bigDone{false};
    std::atomic<int> smallLoads{0}, smallComplete{0};
    PstMsgPtr bigResult;
    std::thread smallLoader([&] {
        while (!bigDone.load() || smallLoads.load() < 20) {
            const PSTCancelToken::Ptr own = PSTCancelToken::create();
            PstMsgPtr msg = PSTClass::openMessageFromPst(pst, small.nid, 0, PST_LOAD_ALL_RAW, own.get());
            ++smallLoads;
            if (msg && msg->attachment_count == 3 && !own->wasCancelled())
                ++smallComplete;
        }
    });
    std::thread bigLoader([&] {
        bigStarted = true;
        for (int i = 0; i < 200 && !bigToken->wasCancelled(); ++i)
            bigResult = PSTClass::openMessageFromPst(pst, big.nid, 0, PST_LOAD_ALL_RAW, bigToken.get());
        bigDone = true;
    });
    while (!bigStarted.load())
        std::this_thread::yield();
    bigToken->cancel();
    bigLoader.join();
    smallLoader.join();
    EXPECT_TRUE(bigToken->wasCancelled());
    // A cancelled load gives null, or the message without the attachments it had not read yet.
    EXPECT_TRUE(!bigResult || bigResult->attachment_count < 400u);
    EXPECT_GE(smallLoads.load(), 20);
    EXPECT_EQ(smallComplete.load(), smallLoads.load());

    // The cancelable attachment open: a cancelled token gives null, another token the bytes.
    PstMsgPtr msg = PSTClass::openMessageFromPst(pst, small.nid, 0, PST_LOAD_BODY);
    ASSERT_NE(msg, nullptr);
    const PSTCancelToken::Ptr cancelled = PSTCancelToken::create();
    cancelled->cancel();
    EXPECT_EQ(PSTClass::attachmentOpenEnhancedForMsg(msg.get(), 1, 7, cancelled.get(), true), nullptr);
    PstAttachmentPtr att = PSTClass::attachmentOpenForMsg(msg.get(), 1, 7, PSTCancelToken::create().get());
    ASSERT_NE(att, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(att->data.bytes), att->data.length), "small 1");
}

// A request cancelled while another thread holds the core lock (a long read) stops waiting for
// it: its read answers nothing and its token says so, whether the token was handed to the wrapper
// or made current for the thread. A request that is not cancelled waits for the lock.
TEST(PSTClassCancel, ACancelledRequestStopsWaitingForTheLock)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Waiting", "body");
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("waiting")));
    ASSERT_TRUE(file);
    const PSTFileHandle::Ptr handle = file->_file();
    pst_handler *pst = handle->pst();
    const PSTCancelToken::Ptr handed = PSTCancelToken::create(), current = PSTCancelToken::create(),
                              kept = PSTCancelToken::create();
    const PstMsgPtr opened = PSTClass::openMessageFromPst(pst, m.nid, 0, PST_LOAD_BODY);
    ASSERT_NE(opened, nullptr);
    std::unique_lock<std::recursive_timed_mutex> held(PSTClass::coreLock());
    auto byHandedToken = std::async(std::launch::async, [&] {
        return PSTClass::openMessageFromPst(pst, m.nid, 0, PST_LOAD_ALL_RAW, handed.get()) != nullptr;
    });
    auto byCurrentToken = std::async(std::launch::async, [&] {
        PSTCancelToken::Scope scope(current.get());
        // The reads a message row makes: its summary, its body, its folder.
        const bool message = PSTClass::openMessageShortFromPst(pst, m.nid, 0) != nullptr;
        const bool body = !PSTClass::messagePlainBody(opened.get()).isEmpty();
        return message || body || PSTClass::openFolderFromPst(pst, inbox.nid) != nullptr;
    });
    auto notCancelled = std::async(std::launch::async, [&] {
        return PSTClass::openMessageFromPst(pst, m.nid, 0, PST_LOAD_ALL_RAW, kept.get()) != nullptr;
    });
    // None can read while the lock is held.
    EXPECT_EQ(byHandedToken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(byCurrentToken.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    handed->cancel();
    current->cancel();
    // The lock is still held: only giving up lets the two cancelled requests end.
    ASSERT_EQ(byHandedToken.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(byCurrentToken.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(byHandedToken.get());
    EXPECT_FALSE(byCurrentToken.get());
    EXPECT_TRUE(handed->wasCancelled());
    EXPECT_TRUE(current->wasCancelled());
    EXPECT_EQ(notCancelled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    held.unlock();
    EXPECT_TRUE(notCancelled.get());
    EXPECT_FALSE(kept->wasCancelled());
}

// A token made current for a whole thread's work (the shell's loader and batches) stops every
// read of that thread once cancelled, also through wrappers that take no token, and no read of
// another thread; a cancelable wrapper called inside uses its own token and puts the thread's
// back afterwards.
TEST(PSTClassCancel, ScopedTokenStopsItsThreadOnly)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage("IPM.Note");
    m.set(pf::text(0x0037, "Scoped"));
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("scope")));
    ASSERT_TRUE(file);
    pst_handler *pst = file->_file()->pst();
    const PSTCancelToken::Ptr token = PSTCancelToken::create();
    std::thread worker([&] {
        PSTCancelToken::Scope scope(token.get());
        EXPECT_NE(PSTClass::openFolderFromPst(pst, inbox.nid), nullptr);
        token->cancel();
        EXPECT_EQ(PSTClass::openFolderFromPst(pst, inbox.nid), nullptr);
        EXPECT_NE(PSTClass::openMessageFromPst(pst, m.nid, 0, PST_LOAD_BODY, PSTCancelToken::create().get()),
                  nullptr);
        EXPECT_EQ(PSTClass::openFolderFromPst(pst, inbox.nid), nullptr);
    });
    worker.join();
    EXPECT_TRUE(token->wasCancelled());
    EXPECT_NE(PSTClass::openFolderFromPst(pst, inbox.nid), nullptr);
    EXPECT_NE(TreeNode::initFullWithPSTFile(file), nullptr);
}

// The message NIDs of a folder, alone or with every subfolder; a folder that lists itself (and
// its parent) as subfolders is walked once; a folder that does not open gives nothing.
TEST(PSTClassWalks, MessageNidsOfFolders)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &sub = store.addFolder(inbox, "Sub");
    const uint32_t m1 = pf::mail::plain(inbox, "one", "1").nid;
    const uint32_t m2 = pf::mail::plain(inbox, "two", "2").nid;
    const uint32_t m3 = pf::mail::plain(sub, "three", "3").nid;
    sub.alsoListed = {&sub, &inbox}; // a folder listed as its own subfolder, and its parent below it
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("walks")));
    ASSERT_TRUE(file);
    pst_handler *pst = file->_file()->pst();

    EXPECT_EQ(PSTClass::messageNidsForFolderNid(inbox.nid, pst, false), (QList<uint32_t>{m1, m2}));
    EXPECT_EQ(PSTClass::messageNidsForFolderNid(inbox.nid, pst, true), (QList<uint32_t>{m1, m2, m3}));
    EXPECT_EQ(PSTClass::messageNidsForFolderNid(sub.nid, pst, true), (QList<uint32_t>{m3, m1, m2}));
    EXPECT_TRUE(PSTClass::messageNidsForFolderNid(0x7FFFFFE2, pst, true).isEmpty());
    const QList<uint32_t> all = PSTClass::messageNidsForPst(pst);
    EXPECT_EQ(QSet<uint32_t>(all.begin(), all.end()), (QSet<uint32_t>{m1, m2, m3}));
    EXPECT_EQ(all.size(), 3);

    const QList<PSTIndexProp> props = PSTClass::messageIndexPropsForFolderNid(inbox.nid, pst, true);
    ASSERT_EQ(props.size(), 3);
    EXPECT_EQ(props[0].nid, m1);
    EXPECT_EQ(props[0].folder, QStringLiteral("Inbox"));
    EXPECT_EQ(props[2].folder, QStringLiteral("Sub"));
    EXPECT_TRUE(props[2].date.isValid());
}

// The header CRC read without the lock equals the locked read, and is 0 for a file that was
// deleted or cut below 8 bytes. The bookmark's access started at open ends when the file closes,
// also when the file was deleted meanwhile.
TEST(PSTClassFiles, HeaderCrcWithoutTheLock)
{
    pf::Store store;
    store.addFolder(store.ipmSubtree(), "Inbox");
    const QString path = writeStore(store, QStringLiteral("crc"));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    PSTFile::Ptr file = openFile(path);
    EXPECT_EQ(platform::Bookmark::accessCount(canonical), 1);
    ASSERT_TRUE(file);
    pst_handler *pst = file->_file()->pst();
    const uint32_t crc = PSTClass::fileCRCForFile(pst, true);
    EXPECT_NE(crc, 0u);
    EXPECT_EQ(PSTClass::fileCRCForFile(pst, false), crc);
    EXPECT_EQ(PSTClass::fileCRCForFile(nullptr, false), 0u);

    ASSERT_TRUE(QFile::resize(path, 6));
    EXPECT_EQ(PSTClass::fileCRCForFile(pst, false), 0u);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(PSTClass::fileCRCForFile(pst, false), 0u);
    file.reset();
    EXPECT_EQ(platform::Bookmark::accessCount(canonical), 0);
}

// Which stored body becomes the best body, by the native-body property, RTF-in-sync and the
// bodies present; and the texts of notes.
TEST(PSTClassBodies, BestBodyChoiceAndNoteTexts)
{
    enum Body { Html = 1, Rtf = 2, Plain = 4 };
    struct Case {
        const char *name;
        int native;           // 0: absent
        int inSync;           // -1: absent
        int bodies;           // Body bits
        const char *expected; // text the chosen body holds, or nullptr for none
    } cases[] = {
        {"all, no native, in sync absent", 0, -1, Html | Rtf | Plain, "from rtf"},
        {"html and rtf, not in sync", 0, 0, Html | Rtf, "from html"},
        {"html and rtf, in sync", 0, 1, Html | Rtf, "from rtf"},
        {"native plain", 1, 1, Html | Rtf | Plain, "from plain"},
        {"native rtf missing falls to html", 2, 1, Html | Plain, "from html"},
        {"native html", 3, 1, Html | Rtf, "from html"},
        {"native html missing, only rtf", 3, -1, Rtf | Plain, "from rtf"},
        {"native other value", 9, 0, Html | Plain, "from html"},
        {"plain only", 0, -1, Plain, "from plain"},
        {"no body", 0, -1, 0, nullptr},
    };
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    std::vector<uint32_t> nids;
    for (const Case &c : cases) {
        pf::Message &m = inbox.addMessage("IPM.Note");
        m.set(pf::text(0x0037, c.name));
        if (c.bodies & Html)
            pf::mail::setHtml(m, "<html><body><p>from html</p></body></html>");
        if (c.bodies & Rtf)
            pf::mail::setRtf(m, "{\\rtf1\\ansi from rtf\\par}");
        if (c.bodies & Plain)
            m.set(pf::text(0x1000, "from plain"));
        m.remove(0x0E1F);
        if (c.inSync >= 0)
            m.set(pf::boolean(0x0E1F, c.inSync != 0));
        if (c.native)
            m.set(pf::i32(0x1016, uint32_t(c.native)));
        nids.push_back(m.nid);
    }
    pf::Message &na = pf::mail::plain(inbox, "n/a", "N/A");
    pf::Message &naRtf = pf::mail::plain(inbox, "n/a with rtf", "N/A");
    pf::mail::setRtf(naRtf, "{\\rtf1\\ansi rtf note\\par}");
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("bodies")));
    ASSERT_TRUE(file);
    pst_handler *pst = file->_file()->pst();

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nids[i], 0, PST_LOAD_BODY);
        ASSERT_NE(msg, nullptr);
        const std::optional<AttributedString> best = PSTClass::attributedStringForBestBodyInMsg(msg.get());
        if (!cases[i].expected) {
            EXPECT_FALSE(best.has_value());
            continue;
        }
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->plainText().trimmed(), QString::fromUtf8(cases[i].expected));
    }

    PstMsgPtr msg = PSTClass::openMessageFromPst(pst, na.nid, 0, PST_LOAD_BODY);
    EXPECT_EQ(PSTClass::noteFromBodyPlain(msg.get()), QStringLiteral("N/A"));
    EXPECT_TRUE(PSTClass::noteFromBody(msg.get()).isNull());
    msg = PSTClass::openMessageFromPst(pst, naRtf.nid, 0, PST_LOAD_BODY);
    EXPECT_EQ(PSTClass::noteFromBody(msg.get()).trimmed(), QStringLiteral("rtf note"));
    msg = PSTClass::openMessageFromPst(pst, nids[1], 0, PST_LOAD_BODY); // HTML and RTF
    EXPECT_EQ(PSTClass::noteFromBodyHtml(msg.get()).trimmed(), QStringLiteral("from html"));
    EXPECT_EQ(PSTClass::noteFromBody(msg.get()).trimmed(), QStringLiteral("from rtf"));

    // No message: nothing, and no lock is needed for it.
    EXPECT_TRUE(PSTClass::messagePlainBody(nullptr).isNull());
    EXPECT_TRUE(PSTClass::messageHtmlBodyInUtf8(nullptr).isNull());
    EXPECT_FALSE(PSTClass::attributedStringForBestBodyInMsg(nullptr).has_value());
    EXPECT_TRUE(PSTClass::noteFromBody(nullptr).isNull());
}

// Stored HTML whose stated Internet code page does not hold its bytes (cp1251 said to be UTF-8) is
// read in the charset its page declares, at every load level, and the message viewer's stored
// HTML is read as the notes are.
TEST(PSTClassBodies, StoredHtmlIsReadAsTheNotesAre)
{
    const std::string text = "Съешь же ещё этих мягких булок";
    const std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                             "charset=windows-1251\"></head><body><p>" +
                             text + "</p></body></html>";
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Declared", "x\r\n");
    pf::mail::setHtml(m, pf::codepages::encode(html, "CP1251"), 65001);
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("declared-html")));
    ASSERT_TRUE(file);
    for (const uint8_t load : {uint8_t(PST_LOAD_ENVELOPE), uint8_t(PST_LOAD_BODY), uint8_t(PST_LOAD_ALL)}) {
        SCOPED_TRACE(int(load));
        PstMsgPtr msg = PSTClass::openMessageFromPst(file->_file()->pst(), m.nid, 0, load);
        ASSERT_NE(msg, nullptr);
        const QByteArray notes = PSTClass::messageHtmlBodyInUtf8(msg.get());
        EXPECT_TRUE(QString::fromUtf8(notes).contains(QString::fromUtf8(text))) << notes.constData();
        const PstData stored = PSTClass::messageHtmlBody(msg.get());
        const std::optional<QByteArray> shown = PSTClass::storedHtmlInUtf8(msg.get(), stored.toByteArray());
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(*shown, notes);
    }
    EXPECT_FALSE(PSTClass::storedHtmlInUtf8(nullptr, "<p>x</p>").has_value());
}

// The notes of an item (a task, a contact, an appointment: read at the envelope's load level) in
// 8-bit HTML read in the code page the message states, as the message viewer reads them.
TEST(PSTClassBodies, HtmlNotesInTheirCodePage)
{
    const struct {
        const char *charset;
        uint32_t codepage;
        const char *text;
    } cases[] = {
        {"CP1251", 1251, "Съешь же ещё этих мягких булок"},
        {"CP1253", 1253, "Καλημέρα σας"},
        {"CP932", 932, "日本語の件名です"},
    };
    pf::Store store;
    pf::Folder &tasks = store.addFolder(store.ipmSubtree(), "Tasks", "IPF.Task");
    std::vector<uint32_t> nids;
    for (const auto &c : cases) {
        pf::Message &m = pf::task(tasks, pf::TaskSpec{});
        const std::string html = "<html><body><p>" + std::string(c.text) + "</p></body></html>";
        pf::mail::setHtml(m, pf::codepages::encode(html, c.charset), c.codepage);
        nids.push_back(m.nid);
    }
    const PSTFile::Ptr file = openFile(writeStore(store, QStringLiteral("htmlnotes")));
    ASSERT_TRUE(file);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].charset);
        PstMsgPtr msg = PSTClass::openMessageFromPst(file->_file()->pst(), nids[i], 0, PST_LOAD_ENVELOPE);
        ASSERT_NE(msg, nullptr);
        const std::optional<AttributedString> best = PSTClass::attributedStringForBestBodyInMsg(msg.get());
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->plainText().trimmed(), QString::fromUtf8(cases[i].text));
        EXPECT_EQ(PSTClass::noteFromBodyHtml(msg.get()).trimmed(), QString::fromUtf8(cases[i].text));
    }
}

// A plain body shown as a page: markup in it stays text, and each line stays a line whatever its
// line ends.
TEST(PSTClassBodies, PlainPageEscapesEverything)
{
    const QByteArray page = PSTClass::plainBodyPage("a <b>&amp; \"q\" 'x'\r\nsecond\nthird\rfourth");
    EXPECT_FALSE(page.contains("<b>"));
    EXPECT_TRUE(page.contains("a &lt;b&gt;&amp;amp; &quot;q&quot; &#39;x&#39;<br>second<br>third<br>fourth"));
    const AttributedString shown = AttributedString::fromHtml(page);
    EXPECT_EQ(shown.plainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{"a <b>&amp; \"q\" 'x'", "second", "third", "fourth"}));
}
