// PSTPrivateHandleTest.cpp: private handles read what the shared handle reads, in parallel and
// without the core lock, always from the file the shared handle has open, and belong to the
// thread that opened them.
#include "PSTPrivateHandle.h"

#include "ItemKinds.h"
#include "ModelTestSupport.h"
#include "PSTClass.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace pf = pstfixture;

namespace
{

// What a test needs to know of a store already written to disk: the file and the ids to read from
// it. The ids are listed in the order the messages were added, which is also the order in which
// digest() hashes them.
struct Fixture {
    QString path;
    std::vector<uint32_t> messages;
    uint32_t inbox = 0;
};

Fixture writeFixture(const char *storeName)
{
    pf::Store store;
    store.displayName = storeName;
    Fixture fx;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    fx.inbox = inbox.nid;
    for (int i = 0; i < 40; ++i) {
        // Body lengths run from 2000 (i = 0) to 5783 (i = 39) bytes, so a message read in place of
        // another changes the digest.
        pf::Message &m =
            pf::mail::plain(inbox, "Message " + std::to_string(i), std::string(2000 + i * 97, 'x'));
        // Messages 0, 3, ... 39 get an attachment, 14 in all, of 5000 to 5039 bytes.
        if (i % 3 == 0)
            m.addAttachment("a.bin", pf::Bytes(5000 + i, uint8_t(i)), "application/octet-stream");
        fx.messages.push_back(m.nid);
    }
    fx.path = modeltest::writeStore(store, QStringLiteral("private"));
    return fx;
}

// A digest of the whole RFC 822 text of every message, read through `pst`.
QByteArray digest(pst_handler *pst, const std::vector<uint32_t> &nids)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (uint32_t nid : nids) {
        PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nid, 0, PST_LOAD_ALL_DATA);
        // A marker of 10 bytes cannot be mistaken for a digest, which has 32.
        if (!msg)
            return QByteArray("unreadable");
        hash.addData(PSTClass::fetchMessage(msg.get(), "", PST_FETCH_RFC822, nullptr).toByteArray());
        PstAttachmentPtr raw = PSTClass::attachmentOpenForMsg(msg.get(), 0, PST_ATTACH_RAW);
        // Messages without an attachment add just their text.
        if (raw && raw->data.bytes)
            hash.addData(
                QByteArrayView(reinterpret_cast<const char *>(raw->data.bytes), qsizetype(raw->data.length)));
    }
    return hash.result();
}

} // namespace

// The shared handle's digest is taken first, then four threads each open a private handle and must
// arrive at the same digest while this thread keeps the core lock.
TEST(PSTPrivateHandle, ReadsInParallelWithoutTheCoreLock)
{
    const Fixture fx = writeFixture("Shared");
    const PSTFile::Ptr file = modeltest::openFile(fx.path);
    ASSERT_TRUE(file);
    const PSTFileHandle::Ptr handle = file->_file();
    const QByteArray expected = digest(handle->pst(), fx.messages);
    // Without this check, readers that failed in the same way as the shared handle would count as
    // equal.
    ASSERT_NE(expected, QByteArray("unreadable"));

    // Another thread holds the core lock all along: readers that needed it could not finish.
    std::unique_lock<std::recursive_timed_mutex> held(PSTClass::coreLock());
    std::vector<std::future<QByteArray>> readers;
    for (int i = 0; i < 4; ++i) {
        // An explicit async launch gives each reader its own thread at once; a deferred one would
        // not start until get().
        readers.push_back(std::async(std::launch::async, [&] {
            const std::unique_ptr<PSTPrivateHandle> own = PSTPrivateHandle::open(handle->pst());
            if (!own)
                return QByteArray("no handle");
            EXPECT_TRUE(PSTPrivateHandle::isOwnedByThisThread(own->pst()));
            EXPECT_FALSE(PSTPrivateHandle::isOwnedByThisThread(handle->pst()));
            PstFolderPtr folder = PSTClass::openFolderFromPst(own->pst(), fx.inbox);
            EXPECT_TRUE(folder && folder->message_count == fx.messages.size());
            return digest(own->pst(), fx.messages);
        }));
    }
    bool allDone = true;
    // After the first reader that is not ready, && skips the other waits.
    for (auto &r : readers)
        allDone = allDone && r.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    // The lock must go before the assertion can return: the futures' destructors wait for their
    // threads, and a reader stuck on the lock would then hang the test.
    held.unlock();
    ASSERT_TRUE(allDone) << "a private read waited for the core lock";
    for (auto &r : readers)
        EXPECT_EQ(r.get(), expected);
}

// Two renames put the store "Replacement" at the path under which "Original" was opened, so the
// display name tells which file the private handle reads.
TEST(PSTPrivateHandle, OpensTheFileTheSharedHandleHasOpenAndStaysWithItsThread)
{
    const Fixture fx = writeFixture("Original");
    const PSTFile::Ptr file = modeltest::openFile(fx.path);
    ASSERT_TRUE(file);
    const PSTFileHandle::Ptr handle = file->_file();

    // The path now names another file: the private handle still reads the one that is open.
    ASSERT_TRUE(QFile::rename(fx.path, fx.path + QStringLiteral(".moved")));
    const Fixture other = writeFixture("Replacement");
    ASSERT_TRUE(QFile::rename(other.path, fx.path));
    std::unique_ptr<PSTPrivateHandle> own = PSTPrivateHandle::open(handle->pst());
    ASSERT_TRUE(own);
    EXPECT_STREQ(own->pst()->display_name, "Original");
    EXPECT_TRUE(PSTPrivateHandle::isOwnedByThisThread(own->pst()));
    bool ownedElsewhere = true;
    // Starts as true, so that the other thread has to write the false; join() makes the read after
    // it free of a race.
    std::thread([&] { ownedElsewhere = PSTPrivateHandle::isOwnedByThisThread(own->pst()); }).join();
    EXPECT_FALSE(ownedElsewhere);
    // Closed on the thread that opened it.
    own.reset();

    EXPECT_FALSE(PSTPrivateHandle::open(nullptr));
    EXPECT_FALSE(PSTPrivateHandle::isOwnedByThisThread(nullptr));
}
