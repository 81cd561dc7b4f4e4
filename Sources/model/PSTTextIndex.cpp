// PSTTextIndex.cpp: the search index of one PST file: files, the texts of a message, the build
// and update, searches and the threaded query, status texts.
#include "PSTTextIndex.h"

#include "ExchangeToInternetMap.h"
#include "ExportRunningFlag.h"
#include "HelperClass.h"
#include "Log.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTFileItems.h"
#include "PSTReadWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <thread>

namespace
{

constexpr std::chrono::milliseconds kProgressInterval{500};
constexpr qsizetype kBatchSize = 500; // messages committed together (the first one alone)
constexpr int kQueryBatch = 51;       // NIDs per report of the threaded query

platform::Log &log()
{
    static platform::Log instance;
    return instance;
}

// Null and the empty string count alike as absent, so the helpers below never append a lone blank
// for an empty field.
bool isEmptyCString(const char *s)
{
    return !s || !*s;
}

// Appends `value` and one blank when it is present.
void appendValue(QByteArray &out, const char *value)
{
    if (isEmptyCString(value))
        return;
    out.append(value);
    out.append(' ');
}

// This and the other text builders return an empty array rather than a null one for a missing
// message or value, so TextIndexTexts filled from them holds no null field.
QByteArray subjectUtf8(const pst_msg_handler *msg)
{
    return msg && msg->subject ? QByteArray(msg->subject) : QByteArray("");
}

QByteArray bodyUtf8(pst_msg_handler *msg)
{
    if (!msg)
        return QByteArray("");
    QByteArray body = PSTClass::messagePlainBody(msg).toByteArray();
    // Bodies are often stored with their terminating NUL; it is no part of the text.
    while (body.endsWith('\0'))
        body.chop(1);
    // A null array is turned into an empty one here because messagePlainBody may give no body at
    // all.
    return body.isNull() ? QByteArray("") : body;
}

// The address goes in only when sender_internet is 1; otherwise the name alone is indexed. Each
// part ends in a blank, which keeps address and name apart as words: a sender with just the name
// "Ann" gives "Ann ".
QByteArray senderUtf8(const pst_msg_handler *msg)
{
    QByteArray out("");
    if (!msg)
        return out;
    if (msg->sender_internet == 1)
        appendValue(out, msg->sender_email);
    appendValue(out, msg->sender_name);
    return out;
}

QByteArray recipientsUtf8(const pst_msg_handler *msg)
{
    QByteArray out("");
    if (!msg)
        return out;
    const pst_recipient_list &list = msg->recipients;
    // The three recipient lists are walked with one loop, in the order To, Cc, Bcc, so the indexed
    // text keeps that order.
    const struct {
        const pst_recipient *items;
        uint32_t count;
    } kinds[] = {{list.to, list.to_count}, {list.cc, list.cc_count}, {list.bcc, list.bcc_count}};
    for (const auto &kind : kinds) {
        // The pointer is tested together with the count: a list without items is skipped even when
        // its count is not 0.
        for (uint32_t i = 0; kind.items && i < kind.count; ++i) {
            const pst_recipient &r = kind.items[i];
            if (r.internet == 1)
                appendValue(out, r.address);
            appendValue(out, r.name);
        }
    }
    return out;
}

// One name for each visible attachment, separated by blanks. Contacts and distribution lists give
// an empty text whatever rows they have, and so does a message opened without its attachment
// table.
QByteArray attachmentsUtf8(pst_msg_handler *msg)
{
    QByteArray out("");
    if (!msg || msg->item_kind == PST_ITEM_KIND_CONTACT || msg->item_kind == PST_ITEM_KIND_DISTLIST ||
        !msg->row_names)
        return out;
    for (uint16_t row = 0; row < msg->row_count; ++row) {
        const char *rowName = msg->row_names[row];
        if (!rowName)
            continue;
        // The hidden test needs the row's identifier; without row_ids every named row counts as
        // visible.
        if (msg->row_ids && PSTClass::attachmentBooleanProperty(msg, msg->row_ids[row]) == 1)
            continue; // hidden
        // The attachment is opened only for its own file name. When it cannot be opened or has no
        // file name, the name in the table row is indexed instead, so the attachment can still be
        // found.
        const PstAttachmentPtr attachment = PSTClass::attachmentOpenForMsg(msg, row, 1);
        appendValue(out,
                    attachment && !isEmptyCString(attachment->filename) ? attachment->filename : rowName);
    }
    return out;
}

} // namespace

// ---- making one, files ----

PSTTextIndex::PSTTextIndex(const QString &path) : m_path(path) {}

// Never returns null: on failure the index comes back with the failed status, and callers must
// look at status(). Damage and an outdated format are recorded only when an existing index was
// opened, not when one was being created.
PSTTextIndex::Ptr PSTTextIndex::openFile(const QString &path, bool create)
{
    Ptr index(new PSTTextIndex(path));
    index->updateStatus(create ? kStatusLoading : kStatusUnloaded);
    QString error;
    bool damaged = false, outdated = false;
    const TextIndexDatabase::Mode mode =
        create ? TextIndexDatabase::Mode::Create : TextIndexDatabase::Mode::Read;
    // The connection is closed again at once, because its owner is a temporary here. The object
    // keeps only the path and status; each build and each search opens the database for itself.
    if (!TextIndexDatabase::open(path, mode, &error, &damaged, &outdated)) {
        if (outdated)
            log().info(QStringLiteral("Search index %1: it is built again").arg(error));
        else
            log().error(QStringLiteral("Search index not %1: %2").arg(create ? "created" : "opened", error));
        index->m_damaged = damaged && !create;
        index->m_outdated = outdated && !create;
        index->setFailed();
        return index;
    }
    index->updateStatus(kStatusLoaded);
    return index;
}

// Null only when no path was to be had. A failed creation still returns an index, with the failed
// status.
PSTTextIndex::Ptr PSTTextIndex::init()
{
    const QString path = PSTFileItems::obtainNewIdxPath();
    if (path.isEmpty())
        return nullptr;
    Ptr index = openFile(path, true);
    // The chooser made the file; a failed index must not leave it (or a companion) behind.
    if (index->status() == kStatusFailed)
        index->removeIndexFile();
    return index;
}

PSTTextIndex::Ptr PSTTextIndex::createAtPath(const QString &path)
{
    return openFile(path, true);
}

// A missing file gives null, while a file that exists but cannot be opened gives an index with the
// failed status. The existence test keeps the two cases apart.
PSTTextIndex::Ptr PSTTextIndex::initWithURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return nullptr;
    const QString path = url.toLocalFile();
    return QFileInfo::exists(path) ? openFile(path, false) : nullptr;
}

PSTTextIndex::Ptr PSTTextIndex::indexWithPath(const QString &path)
{
    return path.isEmpty() ? nullptr : initWithURL(QUrl::fromLocalFile(path));
}

// Runs when the last reference goes. Searches and query threads each hold one, so a file marked
// for deletion stays until they have ended.
PSTTextIndex::~PSTTextIndex()
{
    m_lastSequenceReceived.store(0);
    if (m_markedForDelete.load())
        removeIndexFileReal();
}

QString PSTTextIndex::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

// The path is taken and cleared in one step under the lock, so a second call finds it empty and
// returns false. It stays cleared even when the file is then not removed; path() is empty from
// here on and searchIndex returns null. The file work is done after the lock is released.
bool PSTTextIndex::removeIndexFileReal()
{
    QString own;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        own = m_path;
        m_path = QString();
    }
    // Checks that the file really is an index before deleting, so a wrong path cannot cost the
    // user another file.
    if (own.isEmpty() || !HelperClass::makeSureFileIsIndex(own))
        return false;
    return TextIndexDatabase::removeFiles(own);
}

// Deletes the index files in the data folder that no registered index uses, and returns how many
// files went. Companions are counted as well: an unregistered "a.sk" with its "a.sk-wal" adds 2.
// Other files in the folder are left alone.
int PSTTextIndex::purgeIndexFiles()
{
    const QUrl folder = HelperClass::indexDataDirectory();
    if (!folder.isLocalFile())
        return 0;
    const QSet<QString> registered = PSTFileItems::registeredIdxFileNames();
    QStringList companions;
    for (const QString &suffix : TextIndexDatabase::companionSuffixes())
        companions.append(QRegularExpression::escape(suffix));
    // "<database>-wal" and the like: the database's name is the part before the suffix.
    const QRegularExpression companion(QStringLiteral("\\A(.+\\.sk)(%1)\\z").arg(companions.join(u'|')));
    // The suffix of "a.sk-wal" is "sk-wal", so companions fail the plain "sk" test below and are
    // matched by the expression, whose first group gives the database name "a.sk" to look up.
    const QDir dir(folder.toLocalFile());
    int removed = 0;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = info.fileName();
        bool stale = false;
        if (info.suffix() == QLatin1String("sk"))
            stale = !registered.contains(name);
        else if (const QRegularExpressionMatch m = companion.match(name); m.hasMatch())
            stale = !registered.contains(m.captured(1));
        if (stale && QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

// ---- the texts of a message ----

QString PSTTextIndex::subjectText(pst_msg_handler *msg)
{
    return QString::fromUtf8(subjectUtf8(msg));
}

QString PSTTextIndex::bodyText(pst_msg_handler *msg)
{
    return QString::fromUtf8(bodyUtf8(msg));
}

QString PSTTextIndex::senderText(pst_msg_handler *msg)
{
    return QString::fromUtf8(senderUtf8(msg));
}

QString PSTTextIndex::recipientsText(pst_msg_handler *msg)
{
    return QString::fromUtf8(recipientsUtf8(msg));
}

QString PSTTextIndex::attachmentsText(pst_msg_handler *msg)
{
    return QString::fromUtf8(attachmentsUtf8(msg));
}

// The index build and the single-message update both take their texts from here, so a change to
// one of the builders changes what both store. Messages already indexed keep their old texts until
// they are read again.
TextIndexTexts PSTTextIndex::textsForMessage(pst_msg_handler *msg)
{
    TextIndexTexts texts;
    texts.subject = subjectUtf8(msg);
    texts.body = bodyUtf8(msg);
    texts.from = senderUtf8(msg);
    texts.recipients = recipientsUtf8(msg);
    texts.attachments = attachmentsUtf8(msg);
    return texts;
}

// ---- building ----

namespace
{

// One message as read for the index, and what the writer is to do with it.
struct ReadMessage {
    enum Kind {
        Unchanged,  // an update's message whose block identifier did not change: nothing
        Unreadable, // listed but not readable: its document goes
        Indexed,    // read: its texts replace the document's
    };
    Kind kind = Unreadable;
    uint32_t nid = 0;
    uint64_t bid = 0;
    // False when a read of the file failed meanwhile (the disk refused a block): what was read is
    // not the whole message, and the next update reads it again. An unreadable message then keeps
    // the document it had, and so does one read only in part that the index already held.
    bool sound = true;
    bool known = false; // update: the index holds a document of this message
    TextIndexTexts texts;
};

// What reading a message needs; read-only while the messages are read.
struct ReadContext {
    pst_handler *pst = nullptr;
    bool isUpdate = false;
    QHash<uint32_t, uint64_t> stored; // update: NID -> block identifier indexed before
    std::shared_ptr<ExchangeToInternetMap> map;
};

// Reads one message without touching the index, so it can run on the reader's thread while another
// thread writes. The result tells writeMessage what to do.
ReadMessage readMessage(const ReadContext &context, uint32_t nid)
{
    // Made before the first read, so that sound() at the end covers everything read for this
    // message.
    const PSTReadWatch watch;
    ReadMessage read;
    read.nid = nid;
    if (context.isUpdate) {
        read.known = context.stored.contains(nid);
        const uint64_t stored = context.stored.value(nid, 0);
        // A stored identifier of 0 never counts as unchanged. That is how a message that was not
        // read soundly gets read again: writeMessage leaves 0 for it.
        if (stored != 0 && stored == PSTClass::bidForPst(context.pst, nid)) {
            read.kind = ReadMessage::Unchanged;
            return read;
        }
    }
    // The envelope and the attachment table; the plain body is read on its own for the body text.
    const PstMsgPtr msg = PSTClass::openMessageFromPst(context.pst, nid, 0, PST_LOAD_TABLE);
    if (msg) {
        // Must come before the texts are made, because the sender text is taken from the message's
        // own sender fields.
        if (context.map)
            context.map->ammendSender(msg.get());
        read.kind = ReadMessage::Indexed;
        read.bid = msg->bidData;
        read.texts = PSTTextIndex::textsForMessage(msg.get());
    }
    read.sound = watch.sound();
    return read;
}

// Applies one read message to the open transaction and counts it. False means that the database
// refused, not that the message was bad; the caller then rolls back. readFailed is counted on top
// of the kind: a message read in part raises both indexed and readFailed by 1.
bool writeMessage(TextIndexDatabase &db, PSTTextIndex::BuildCounts &counts, const ReadMessage &read)
{
    if (!read.sound && read.kind != ReadMessage::Unchanged)
        ++counts.readFailed;
    switch (read.kind) {
    case ReadMessage::Unchanged:
        ++counts.unchanged;
        return true;
    case ReadMessage::Unreadable:
        ++counts.unreadable;
        // A message the disk would not give keeps what the index knew of it, to be read again.
        return read.sound ? db.removeDocument(read.nid) : db.forgetBid(read.nid);
    case ReadMessage::Indexed:
        ++counts.indexed;
        // Read only in part: what the index knew of it stays, else the part read is kept; block
        // identifier 0 either way, so the next update reads the message again.
        if (!read.sound && read.known)
            return db.forgetBid(read.nid);
        return db.putDocument(read.nid, read.sound ? read.bid : 0, read.texts);
    }
    return false;
}

// Must give the same number when a message enters the queue and when it leaves it, or m_readyBytes
// drifts and the reader stalls or reads too far ahead.
qsizetype textBytes(const ReadMessage &read)
{
    const TextIndexTexts &t = read.texts;
    return t.subject.size() + t.body.size() + t.from.size() + t.recipients.size() + t.attachments.size();
}

// Reads the messages of a list in order on a thread of its own, a few ahead of the thread that
// writes them, so that reading the PST file and writing the index overlap. At most kAhead
// messages (and about kAheadBytes of text) wait at a time. Pauses while an export runs.
class MessageReader
{
public:
    static constexpr qsizetype kAhead = 64;
    static constexpr qsizetype kAheadBytes = 32 * 1024 * 1024;

    // Context and list are held by reference and read on the other thread, so both must outlive
    // the reader and stay unchanged while it exists.
    MessageReader(const ReadContext &context, const QList<uint32_t> &nids)
        : m_context(context), m_nids(nids), m_thread([this] { run(); })
    {
    }
    // Stops the thread wherever it waits, for room in the queue or for an export to end, and joins
    // it. A message being read is finished first; what is still queued is dropped.
    ~MessageReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    MessageReader(const MessageReader &) = delete;
    MessageReader &operator=(const MessageReader &) = delete;

    // The next message of the list; waits for it. Call it once per message of the list.
    ReadMessage next()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Only a new message ends this wait. One call more than the list has entries would wait
        // forever, since run() has ended and adds nothing.
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        ReadMessage read = std::move(m_ready.front());
        m_ready.pop_front();
        m_readyBytes -= textBytes(read);
        lock.unlock();
        // The place just freed may be what run() is waiting for. The lock is released first so
        // that it can go on at once.
        m_changed.notify_all();
        return read;
    }

private:
    void run()
    {
        for (uint32_t nid : m_nids) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The limits are tested against what is queued, not against the message to come.
                // With 31 MB waiting, a message of 10 MB is still read and 41 MB are queued; a
                // single message larger than the limit therefore gets through instead of blocking
                // the build.
                m_changed.wait(lock, [this] {
                    return m_stopping || (qsizetype(m_ready.size()) < kAhead && m_readyBytes < kAheadBytes);
                });
                if (m_stopping)
                    return;
            }
            if (!ExportRunningFlag::waitWhileSet([this] { return stopping(); }, {}))
                return;
            // Read without the lock, so the writer can take queued messages during a slow read.
            ReadMessage read = readMessage(m_context, nid);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Counted before the move on the next line, which takes the texts out of `read`.
                m_readyBytes += textBytes(read);
                m_ready.push_back(std::move(read));
            }
            m_changed.notify_all();
        }
    }
    bool stopping()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping;
    }

    const ReadContext &m_context;
    const QList<uint32_t> &m_nids;
    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_changed;
    std::deque<ReadMessage> m_ready;
    qsizetype m_readyBytes = 0;
    bool m_stopping = false;
    std::thread m_thread; // last: starts when everything above is there
};

} // namespace

// The state of one fill, used only on the thread that runs it. Its counts reach other threads as a
// copy in m_lastCounts, made under the lock when the fill ends.
struct PSTTextIndex::Build {
    PSTTextIndexDelegate *delegate = nullptr;
    bool isUpdate = false;
    uint32_t statusCode = kStatusCreating;
    TextIndexDatabase *db = nullptr;
    BuildCounts counts;
    std::chrono::steady_clock::time_point lastProgress;

    // Without a delegate a build cannot be cancelled.
    bool cancelled() const { return delegate && delegate->pstTextIndexCancel(); }
};

// Reports at most once per interval, to the delegate and to the status. The position is the
// message's place counted from 0, so message 250 of 1000 gives 25 percent and the loop never
// reaches 100; the end of the build reports that itself.
void PSTTextIndex::reportProgressIfDue(Build &build, qsizetype position, qsizetype total)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - build.lastProgress <= kProgressInterval)
        return;
    build.lastProgress = now;
    const double percent = total ? double(position) * 100.0 / double(total) : 0;
    if (build.delegate)
        build.delegate->pstTextIndexProgressIsUpdate(build.isUpdate, percent);
    m_status.setPercent(int(percent));
    updateStatus(build.statusCode);
}

// The common end of a fill that stops early. It always returns false, so callers can return its
// result directly. An empty `why` means the user cancelled, and nothing is logged. The delegate
// gets its 100 percent and its finished call here too, so a progress display can close.
bool PSTTextIndex::finishFailedBuild(Build &build, const QString &why)
{
    if (!why.isEmpty())
        log().error(QStringLiteral("Search index %1: %2").arg(path(), why));
    if (build.db)
        build.db->rollback();
    if (build.delegate) {
        build.delegate->pstTextIndexProgressIsUpdate(build.isUpdate, 100);
        build.delegate->pstTextIndexFinishedIsUpdate(build.isUpdate);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastCounts = build.counts;
    }
    setFailed();
    return false;
}

// Builds or updates the index on the calling thread: list the messages, read them through
// MessageReader, write them in batches, then drop documents of messages that are gone. Every early
// end after the database open is attempted goes through finishFailedBuild; only a file without a
// core handle returns before the delegate has heard anything.
bool PSTTextIndex::fillIndexForPSTFile(const std::shared_ptr<PSTFile> &file, PSTTextIndexDelegate *delegate,
                                       bool isUpdate)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr; // keeps the core file open
    Build build;
    build.delegate = delegate;
    build.isUpdate = isUpdate;
    build.statusCode = isUpdate ? kStatusUpdating : kStatusCreating;
    ReadContext context;
    context.pst = handle ? handle->pst() : nullptr;
    context.isUpdate = isUpdate;
    if (!context.pst) {
        setFailed();
        return false;
    }
    m_status.setPercent(0);
    updateStatus(build.statusCode);
    context.map = file->map();

    QString error;
    const std::unique_ptr<TextIndexDatabase> db =
        TextIndexDatabase::open(path(), TextIndexDatabase::Mode::Write, &error);
    if (!db)
        return finishFailedBuild(build, error);
    build.db = db.get();

    if (delegate)
        delegate->pstTextIndexInitializingIsUpdate(isUpdate);
    bool walkComplete = false;
    // Covers the folder walk alone. The messages have watches of their own in readMessage, so a
    // failed read there does not make the walk count as unsound.
    const PSTReadWatch walkWatch;
    QList<uint32_t> nids = PSTClass::messageNidsForPst(context.pst, &walkComplete);
    const bool walkSound = walkWatch.sound();
    {
        // A message listed by two folders is indexed once.
        QSet<uint32_t> seen;
        seen.reserve(nids.size());
        // Keeps the first place of each NID, so the order of the walk stays. The loop below
        // depends on the final length of the list.
        nids.removeIf([&seen](uint32_t nid) {
            if (seen.contains(nid))
                return true;
            seen.insert(nid);
            return false;
        });
    }
    build.counts.listed = int(nids.size());
    build.counts.walkComplete = walkComplete;
    build.counts.walkReadFailed = !walkSound;
    if (delegate) {
        delegate->pstTextIndexFinishInitializingIsUpdate(isUpdate);
        delegate->pstTextIndexProgressIsUpdate(isUpdate, 0);
    }
    build.lastProgress = std::chrono::steady_clock::now();
    // Loaded before the reader starts, because the reader's thread uses the map without a lock.
    if (isUpdate && !db->storedBids(&context.stored))
        return finishFailedBuild(build, db->lastError());

    if (!db->begin())
        return finishFailedBuild(build, db->lastError());
    {
        // The reader lives only in this block: its thread has been joined before the list is used
        // to remove documents. An early return joins it too.
        MessageReader reader(context, nids);
        for (qsizetype m = 0; m < nids.size(); ++m) {
            // Tested before each message. While an export runs the build waits here, still
            // watching for a cancel, and the delegate is told of the pause.
            const bool goOn = !build.cancelled() &&
                              ExportRunningFlag::waitWhileSet(
                                  [&build] { return build.cancelled(); },
                                  [&build](bool paused) {
                                      if (build.delegate)
                                          build.delegate->pstTextIndexPausedIsUpdate(build.isUpdate, paused);
                                  });
            if (!goOn) {
                // What was indexed so far stays committed; the owner discards the index.
                if (!db->commit())
                    db->rollback();
                return finishFailedBuild(build, QString());
            }
            if (delegate)
                delegate->pstTextIndexPausedIsUpdate(isUpdate, false);
            // The reader hands out one result for each NID, in list order, also for unchanged and
            // unreadable messages; the loop and the reader stay in step because of that.
            if (!writeMessage(*db, build.counts, reader.next()))
                return finishFailedBuild(build, db->lastError());
            reportProgressIfDue(build, m, nids.size());
            // With 1200 messages this commits after positions 0, 500 and 1000; the last 199 go
            // with the commit after the loop. A new transaction is begun each time, so one is
            // always open when the loop ends.
            if (m % kBatchSize == 0 && (!db->commit() || !db->begin()))
                return finishFailedBuild(build, db->lastError());
        }
    }

    // Only a whole and sound walk proves that a message is gone. After a folder that could not be
    // read, its messages would be absent from the list and their documents would be deleted by
    // mistake.
    if (walkComplete && walkSound) {
        if (!db->removeDocumentsNotIn(nids, &build.counts.removed))
            return finishFailedBuild(build, db->lastError());
    } else {
        log().error(
            QStringLiteral("Search index %1: the folder walk did not read every folder; messages that "
                           "left the file are kept until the next complete update")
                .arg(path()));
    }
    if (!db->commit())
        return finishFailedBuild(build, db->lastError());
    db->checkpoint();
    if (delegate) {
        delegate->pstTextIndexProgressIsUpdate(isUpdate, 100);
        delegate->pstTextIndexFinishedIsUpdate(isUpdate);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastCounts = build.counts;
    }
    const bool incomplete = build.counts.readFailed > 0 || build.counts.walkReadFailed;
    // Failed reads do not fail the build: the index is usable and the function returns true, but
    // the status tells that some texts may be missing.
    m_incomplete.store(incomplete);
    if (incomplete)
        log().error(QStringLiteral("Search index %1 incomplete: reads of the file failed (%2 messages%3); "
                                   "they are read again at the next update")
                        .arg(path())
                        .arg(build.counts.readFailed)
                        .arg(build.counts.walkReadFailed ? QStringLiteral(" and folders") : QString()));
    updateStatus(incomplete ? kStatusIncomplete : kStatusLoaded);
    return true;
}

// Indexes one message in a transaction of its own, reading and writing on the calling thread.
// Failures are only logged; the status and the last build counts stay as they are.
void PSTTextIndex::addMessageFromPSTFile(const std::shared_ptr<PSTFile> &file, uint32_t nid, bool isUpdate)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle || !handle->pst())
        return;
    QString error;
    const std::unique_ptr<TextIndexDatabase> db =
        TextIndexDatabase::open(path(), TextIndexDatabase::Mode::Write, &error);
    if (!db) {
        log().error(QStringLiteral("Search index not written: %1").arg(error));
        return;
    }
    ReadContext context;
    context.pst = handle->pst();
    context.isUpdate = isUpdate;
    context.map = file->map();
    // Only this message's identifier is looked up, which spares loading the whole table for one
    // entry.
    if (isUpdate)
        if (const uint64_t stored = db->storedBid(nid))
            context.stored.insert(nid, stored);
    BuildCounts counts;
    // The steps run left to right and stop at the first that fails, so the message is either
    // written and committed or rolled back.
    if (!db->begin() || !writeMessage(*db, counts, readMessage(context, nid)) || !db->commit()) {
        log().error(QStringLiteral("Search index %1: %2").arg(path(), db->lastError()));
        db->rollback();
    }
}

PSTTextIndex::BuildCounts PSTTextIndex::lastBuildCounts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCounts;
}

// ---- searching ----

std::unique_ptr<PSTTextIndexSearch> PSTTextIndex::searchIndex(Field field, const QString &query)
{
    const QString own = path();
    if (own.isEmpty() || TextIndexDatabase::tableName(field).isNull())
        return nullptr;
    QString error;
    std::unique_ptr<TextIndexDatabase> db =
        TextIndexDatabase::open(own, TextIndexDatabase::Mode::Read, &error);
    if (!db) {
        log().error(QStringLiteral("Search index not searched: %1").arg(error));
        return nullptr;
    }
    // The search holds a reference to the index, which keeps a file marked for deletion in place
    // while it is being read.
    std::unique_ptr<PSTTextIndexSearch> search(new PSTTextIndexSearch(shared_from_this(), field));
    const TranslatedQuery translated = SearchQueryTranslator::translate(query);
    if (translated.kind == TranslatedQuery::Kind::Nothing) {
        log().info(QStringLiteral("Search for \"%1\" finds nothing: %2").arg(query, translated.reason));
        search->m_exhausted = true;
        return search;
    }
    search->m_stmt = db->prepareSearch(field, translated);
    if (!search->m_stmt) {
        log().error(QStringLiteral("Search for \"%1\" not run: %2").arg(query, db->lastError()));
        search->m_exhausted = true;
    }
    // The statement belongs to this connection, so the search has to own both. Moving the pointer
    // does not move the connection, and the statement stays valid.
    search->m_db = std::move(db);
    return search;
}

// Collects all matches in steps of 4096. A search that could not be made gives an empty list, the
// same as one without matches.
QList<uint32_t> PSTTextIndex::matchingNids(Field field, const QString &query)
{
    QList<uint32_t> out;
    if (const std::unique_ptr<PSTTextIndexSearch> search = searchIndex(field, query))
        while (search->findMatches(4096, &out)) {
        }
    return out;
}

PSTTextIndexSearch::PSTTextIndexSearch(PSTTextIndex::Ptr index, PSTTextIndex::Field field)
    : m_index(std::move(index)), m_field(field)
{
}

// After a search that ran to its end the statement is already null, and sqlite3_finalize does
// nothing with null.
PSTTextIndexSearch::~PSTTextIndexSearch()
{
    sqlite3_finalize(m_stmt); // before the connection (m_db) closes
}

// Appends up to maxCount NIDs to *out. True means that the count was reached and more may follow;
// false means the end, but rows found in that last call have still been appended, so callers must
// look at the list before they stop.
bool PSTTextIndexSearch::findMatches(int maxCount, QList<uint32_t> *out)
{
    if (m_exhausted || !m_stmt)
        return false;
    for (int n = 0; n < maxCount; ++n) {
        // A cancelled search takes the same way out as an interrupted step: it ends without a log
        // entry and the statement is finalized.
        const int rc = m_cancelled.load() ? SQLITE_INTERRUPT : sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            out->append(uint32_t(sqlite3_column_int64(m_stmt, 0)));
            continue;
        }
        if (rc != SQLITE_DONE && rc != SQLITE_INTERRUPT)
            log().error(
                QStringLiteral("Search of %1 ended early: %2")
                    .arg(TextIndexDatabase::tableName(m_field), QString::fromUtf8(sqlite3_errstr(rc))));
        m_exhausted = true;
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return false;
    }
    return true;
}

// Meant to be called while another thread runs findMatches. The flag stops the search before its
// next step, and the interrupt is for a step already under way.
void PSTTextIndexSearch::cancel()
{
    m_cancelled.store(true);
    if (m_db)
        m_db->interrupt();
}

// ---- the threaded query ----

bool PSTTextIndex::query(const QString &query, uint32_t fieldsMask, PSTTextIndexSearchDelegate *delegate,
                         const QVariant &context, std::mutex *searchThreadLock, uint32_t sequence)
{
    // Stored even when the query is then refused: an empty query or mask starts no search but
    // still makes the running one stop.
    m_lastSequenceReceived.store(sequence);
    if (query.isEmpty() || fieldsMask == 0)
        return false;
    // The thread is detached, so it holds the index itself and copies the text and the context.
    // The delegate and the lock are plain pointers: the lock must exist until the thread releases
    // it, the delegate until pstTextIndexSearchFinished has been called.
    std::thread([self = shared_from_this(), query, fieldsMask, delegate, context, searchThreadLock,
                 sequence] {
        self->runQuery(query, fieldsMask, delegate, context, searchThreadLock, sequence);
    }).detach();
    return true;
}

void PSTTextIndex::runQuery(QString text, uint32_t mask, PSTTextIndexSearchDelegate *delegate,
                            QVariant context, std::mutex *lock, uint32_t sequence)
{
    std::unique_lock<std::mutex> serialised;
    // Queries given the same lock run one after another. If query 7 still waits here when 8
    // arrives, it gets its turn later, finds itself outdated and reports only start and finish.
    if (lock)
        serialised = std::unique_lock<std::mutex>(*lock);
    // Tested between fields, between batches and before each report, so results of an outdated
    // query are held back as soon as a newer one is known.
    const auto current = [&] { return m_lastSequenceReceived.load() == sequence; };
    if (delegate)
        delegate->pstTextIndexSearchStart();
    // Each bit from 1 to 16 is one field, searched in that order: mask 5 searches fields 1 and 4.
    // Matches are not merged, so a message found in both is reported twice.
    for (uint32_t bit = 1; bit <= 16 && current(); bit <<= 1) {
        if (!(mask & bit))
            continue;
        const std::unique_ptr<PSTTextIndexSearch> search = searchIndex(Field(bit), text);
        bool more = search != nullptr;
        while (more && current()) {
            QList<uint32_t> nids;
            more = search->findMatches(kQueryBatch, &nids);
            // Tests the list, not `more`, because the last batch comes with false. 120 matches are
            // reported as 51, 51 and 18; with 102 the third call brings an empty list and nothing
            // is reported.
            if (nids.isEmpty() || !current())
                continue;
            QStringList names;
            for (uint32_t nid : nids)
                names.append(QString::number(nid));
            // The NIDs travel as decimal strings. The sequence goes with them so that the receiver
            // can tell which query a batch belongs to.
            QVariantMap data{{QStringLiteral("nids"), names}, {QStringLiteral("sequence"), sequence}};
            if (context.isValid())
                data.insert(QStringLiteral("context"), context);
            if (delegate)
                delegate->pstTextIndexSearchDataAvailable(data);
        }
    }
    // The caller's lock is let go before the last report: after it, nothing of the caller's is
    // touched any more.
    if (serialised.owns_lock())
        serialised.unlock();
    if (delegate)
        delegate->pstTextIndexSearchFinished();
}

// ---- status, base date ----

QString PSTTextIndex::textForStatus(uint32_t status, int percent)
{
    switch (status) {
    case kStatusCompactPending:
        return ProductStatus::text(QStringLiteral("compact pending"), percent);
    case kStatusCompacting:
        return ProductStatus::text(QStringLiteral("compacting..."), percent);
    case kStatusFailed:
        return ProductStatus::text(QStringLiteral("failed"), percent);
    default:
        return ProductStatus::text(ProductStatus::sharedKey(status), percent);
    }
}

QDateTime PSTTextIndex::indexedPstFileDate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_indexedPstFileDate;
}

// Changes only the date held in this object; nothing is written to the index file here.
void PSTTextIndex::setIndexedPstFileDate(const QDateTime &date)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_indexedPstFileDate = date;
}
