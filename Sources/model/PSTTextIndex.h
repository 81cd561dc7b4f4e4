// PSTTextIndex.h: the search index of one open PST file.
//
// The index is one SQLite database file per PST file in the "IndexData" folder ("%08i.sk", the
// name chosen by PSTFileItems::obtainNewIdxPath; layout in TextIndexDatabase.h). It holds five
// named full-text indexes, "body", "subject", "from", "recipients" and "attachments", with one
// document per message named by the message's NID, and each message's data block identifier
// ("bidData") at indexing time, so that an update reads only messages that are new or changed.
// The registry keeps the file name ("IDX File") and the PST file's modification date the index
// reflects ("IDX Base Date"); PSTFile creates, opens and updates the index (PSTFile+MapAndIndex.cpp).
//
// The texts of a message (the same for every reader; the static *Text functions make them):
//   subject      the subject ("" when the message has none)
//   body         the plain body in UTF-8; "" without one
//   from         the sender's address when it is an SMTP address (after the file's address map
//                replaced a known Exchange address), then the sender's name
//   recipients   To, then Cc, then Bcc, in table order: each recipient's address when it is an
//                SMTP address, then its name (Exchange addresses are not indexed)
//   attachments  the file name (else the table's name) of every attachment that is not hidden;
//                nothing for contacts and distribution lists
// Each value present is followed by one blank.
//
// Building (fillIndexForPSTFile, on the indexing thread): every message of the file in folder
// order, in batches of 500 committed together (the first message alone), so a crash never leaves
// a message whose texts and block identifier disagree; the caller stores the base date only after
// a build that returned true and read every message whole (a message whose reads failed is stored
// with block identifier 0, so that the next update reads it again: isIncomplete). Messages that left the file
// are removed afterwards in one set difference, but only when the folder walk read every folder: a walk that
// failed part way never deletes documents. A build pauses while an export runs (ExportRunningFlag) and asks
// its delegate before each message whether to stop.
//
// Searching (the token search): searchIndex() starts a search of one index and hands out its
// matches in batches, ascending by NID; matchingNids() gives all at once. Queries are in the token
// search's language (SearchQueryTranslator.h); one that cannot be translated finds nothing, and
// the reason is logged. Each search reads through a connection of its own, so searches on several
// threads and a running build never wait for each other:
//
//   if (PSTTextIndex::Ptr index = file->idx())
//       if (auto search = index->searchIndex(PSTTextIndex::Field::Subject, QStringLiteral("(red*)")))
//           while (search->findMatches(151, &nids)) { ... }   // nids grows batch by batch
//
// Lifetimes: everyone holds the index through PSTTextIndex::Ptr (PSTFile::idx() hands out an
// owning reference), and a running search holds it too. An index marked for deletion
// (removeIndexFile, when its PST file is closed or its build cancelled) deletes its file, with
// SQLite's "-wal" and "-shm" files, when the last holder lets go.
//
// Failure: an index whose file cannot be created or opened, or whose build fails, gets status
// "failed" (4096); PSTFile then removes it, and the indexing thread builds a new one later.
//
// Threads: a build runs on one thread at a time; searches, status and path reads on any thread.
// Status changes and the delegate calls happen on the building thread.
#pragma once

#include "ProductStatus.h"
#include "TextIndexDatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class PSTFile;
class PSTTextIndexSearch;
class ExchangeToInternetMap;
struct pst_handler;
struct pst_msg_handler;

// Told about a build and asked whether to stop it; every method has an empty default. Called on
// the building thread.
class PSTTextIndexDelegate
{
public:
    virtual ~PSTTextIndexDelegate() = default;
    // Asked before each message; true stops the build.
    virtual bool pstTextIndexCancel() { return false; }
    // The build waits for an export (isPaused true) or goes on (false, also before every message).
    virtual void pstTextIndexPausedIsUpdate(bool /*isUpdate*/, bool /*isPaused*/) {}
    // The build starts collecting the message list.
    virtual void pstTextIndexInitializingIsUpdate(bool /*isUpdate*/) {}
    // The list is there.
    virtual void pstTextIndexFinishInitializingIsUpdate(bool /*isUpdate*/) {}
    // Percent 0 to 100, at most twice a second.
    virtual void pstTextIndexProgressIsUpdate(bool /*isUpdate*/, double /*percent*/) {}
    virtual void pstTextIndexFinishedIsUpdate(bool /*isUpdate*/) {}
    // Asked after an update stopped through pstTextIndexCancel(): true keeps the index as it is
    // (what it held before stays usable and it is updated again later) instead of discarding it.
    // The application answers true when it stops because it quits.
    virtual bool pstTextIndexKeepAfterStop() { return false; }
};

// Told about the runs of query() (on the query's own thread).
class PSTTextIndexSearchDelegate
{
public:
    virtual ~PSTTextIndexSearchDelegate() = default;
    virtual void pstTextIndexSearchStart() {}
    virtual void pstTextIndexSearchFinished() {}
    // {"nids": QStringList of NIDs in decimal, "sequence": the query's sequence number,
    //  "context": the query's context, when it has one}
    virtual void pstTextIndexSearchDataAvailable(const QVariantMap & /*data*/) {}
};

class PSTTextIndex : public std::enable_shared_from_this<PSTTextIndex>
{
public:
    using Ptr = std::shared_ptr<PSTTextIndex>;
    using Field = TextIndexField;

    // Status codes (status()); texts from the "Status" string table (statusText()).
    enum : uint32_t {
        kStatusUnloaded = 1,          // "unloaded": opening
        kStatusLoading = 2,           // "loading...": creating
        kStatusLoaded = 4,            // "loaded": created, opened or built
        kStatusDisabled = 8,          // "disabled" (shown by PSTFile, never set here)
        kStatusCreatePending = 16,    // "create pending" (shown by PSTFile, never set here)
        kStatusCreating = 32,         // "creating... %i%%": a build runs
        kStatusIncomplete = 64,       // "incomplete, pending": built, but reads of the file failed
        kStatusCreatingOther = 128,   // "creating... %i%%" (never set)
        kStatusUpdatePending = 256,   // "update pending": setNeedUpdate
        kStatusUpdating = 512,        // "updating... %i%%": an update runs
        kStatusCompactPending = 1024, // "compact pending" (never set)
        kStatusCompacting = 2048,     // "compacting..." (never set)
        kStatusFailed = 4096,         // "failed": not created or opened, build failed or cancelled
    };

    // What the last build did (for tools and tests).
    struct BuildCounts {
        int listed = 0;              // messages the folder walk found
        int indexed = 0;             // messages read and written
        int unchanged = 0;           // skipped in an update: block identifier unchanged
        int unreadable = 0;          // listed but could not be read: removed from the index
        int removed = 0;             // documents of messages that left the file
        bool walkComplete = false;   // every folder was read (else nothing was removed)
        int readFailed = 0;          // messages whose reads failed (the disk refused a block): stored
                                     // with block identifier 0 (or kept as they were), read again at
                                     // the next update
        bool walkReadFailed = false; // reads of the folder walk failed: folders may be missing
    };

    // ---- making one, files ----

    // A new index in a new file of the index folder (PSTFileItems::obtainNewIdxPath). Null when no
    // name can be had; status "failed" when the file cannot be laid out (then nothing is left
    // behind once the object goes).
    static Ptr init();
    // A new index at `path` (a missing or empty file); status "failed" when it cannot be laid out.
    // For tools; the program keeps its indexes in the index folder.
    static Ptr createAtPath(const QString &path);
    // The existing index at the URL's path (a local file): null when no file is there; status
    // "failed" when it is not an index of this layout or cannot be opened, else "loaded".
    static Ptr initWithURL(const QUrl &url);
    static Ptr indexWithPath(const QString &path);
    // After a failed opening: true when the file itself is at fault (no index, damaged, another
    // version), false when it could not be read for now (busy, I/O).
    bool isDamaged() const { return m_damaged; }
    // After a failed opening: true when the file is an index made by an earlier version of this
    // program (words cut otherwise): it is to be built again, once (it is damaged too).
    bool isOutdated() const { return m_outdated; }
    ~PSTTextIndex();
    PSTTextIndex(const PSTTextIndex &) = delete;
    PSTTextIndex &operator=(const PSTTextIndex &) = delete;

    // Full path of the index file; null once the file was deleted.
    QString path() const;
    // Marks the file for deletion when the last holder lets go.
    void removeIndexFile() { m_markedForDelete.store(true); }
    bool isMarkedForDelete() const { return m_markedForDelete.load(); }
    // Deletes the file and its companions now, but only when a path is set and the file lies in
    // the index folder with the suffix "sk" (HelperClass::makeSureFileIsIndex); clears the path
    // either way. True when the file was removed.
    bool removeIndexFileReal();
    // At launch, before any index is opened: deletes every "*.sk" of the index folder that no
    // registry entry names, with its companions, and companions whose database is not
    // registered. Returns how many files were deleted.
    static int purgeIndexFiles();

    // ---- building (on the indexing thread) ----

    // Builds (isUpdate false) or updates (true) the index from every message of `file`. True when
    // it ran to the end: status "loaded", or "incomplete, pending" when reads of the file failed
    // meanwhile (isIncomplete). False, with status "failed", when the file is closed, the index
    // cannot be written, or the delegate (may be null; must outlive the call) stopped it. What was
    // committed before a stop stays in the file.
    bool fillIndexForPSTFile(const std::shared_ptr<PSTFile> &file, PSTTextIndexDelegate *delegate,
                             bool isUpdate);
    // True after a build that ran to the end while reads of the file failed (a block the disk
    // refused, a file still being copied): messages it could not read whole are stored with block
    // identifier 0 (a message it had before keeps its texts), and folders it could not read are
    // missing, so the next update reads them again. PSTFile records such an index without a base
    // date, which makes the next opening update it; it is not built again in the same run.
    bool isIncomplete() const { return m_incomplete.load(); }
    // Indexes one message (in an update only when its block identifier changed); a message that
    // cannot be read is removed. Outside a build; a build indexes its messages itself.
    void addMessageFromPSTFile(const std::shared_ptr<PSTFile> &file, uint32_t nid, bool isUpdate);
    BuildCounts lastBuildCounts() const;

    // ---- the texts of a message (never null; "" when it has nothing) ----

    static QString subjectText(pst_msg_handler *msg);
    // Reads the plain body (through the core lock).
    static QString bodyText(pst_msg_handler *msg);
    static QString senderText(pst_msg_handler *msg);
    static QString recipientsText(pst_msg_handler *msg);
    // Opens each attachment for its name (through the core lock).
    static QString attachmentsText(pst_msg_handler *msg);
    // All five in UTF-8, as the index stores them.
    static TextIndexTexts textsForMessage(pst_msg_handler *msg);

    // ---- searching (any thread) ----

    // A search of one index for `query` (the token search's language). Null when the index has
    // no file or it cannot be opened; a query that cannot be translated gives a search that finds
    // nothing (the reason is logged).
    std::unique_ptr<PSTTextIndexSearch> searchIndex(Field field, const QString &query);
    // Every NID the query finds in that index, ascending; empty when nothing or on failure.
    QList<uint32_t> matchingNids(Field field, const QString &query);

    // The threaded query: searches the indexes whose bits are set in `fieldsMask` (1 body,
    // 2 subject, 4 from, 8 recipients, 16 attachments, in that order) on a thread of its own,
    // holding `searchThreadLock` (may be null) for the whole run, and reports batches of at most
    // 51 NIDs to `delegate` (must outlive the run). A newer query (another sequence number) or
    // cancelQuery() stops a running one at its next look without further reports. False when the
    // query is empty or the mask is 0.
    bool query(const QString &query, uint32_t fieldsMask, PSTTextIndexSearchDelegate *delegate,
               const QVariant &context, std::mutex *searchThreadLock, uint32_t sequence);
    void cancelQuery() { m_lastSequenceReceived.store(0); }

    // ---- status, base date (any thread) ----

    uint32_t status() const { return m_status.code(); }
    // Stores the code without touching the text.
    void setStatus(uint32_t status) { m_status.setCode(status); }
    // Stores the code and sets its text.
    void updateStatus(uint32_t status) { m_status.update(status); }
    void setFailed() { updateStatus(kStatusFailed); }
    void setNeedUpdate() { updateStatus(kStatusUpdatePending); }
    QString statusText() const { return m_status.text(); }
    void setStatusText(const QString &text) { m_status.setText(text); }
    // The text of a status code ("creating... 42%" with `percent`); empty outside the table.
    static QString textForStatus(uint32_t status, int percent);
    // Called with each new text on the changing thread (PSTFile observes its index so); an empty
    // function stops the calls, and none is made after the setter returned.
    void setStatusTextObserver(std::function<void(const QString &)> observer)
    {
        m_status.setObserver(std::move(observer));
    }

    QDateTime indexedPstFileDate() const;
    void setIndexedPstFileDate(const QDateTime &date);

private:
    explicit PSTTextIndex(const QString &path);
    // Lays out (create) or checks the index file at `path`; status "loaded", else "failed".
    static Ptr openFile(const QString &path, bool create);

    struct Build; // one build in progress
    bool finishFailedBuild(Build &build, const QString &why);
    void reportProgressIfDue(Build &build, qsizetype position, qsizetype total);
    void runQuery(QString text, uint32_t mask, PSTTextIndexSearchDelegate *delegate, QVariant context,
                  std::mutex *lock, uint32_t sequence);

    mutable std::mutex m_mutex; // guards the path, the date and the last counts
    QString m_path;
    QDateTime m_indexedPstFileDate;
    BuildCounts m_lastCounts;

    ProductStatus m_status{&PSTTextIndex::textForStatus, kStatusUnloaded};
    std::atomic<bool> m_markedForDelete{false};
    std::atomic<bool> m_incomplete{false}; // written by the building thread at the end of a build
    std::atomic<uint32_t> m_lastSequenceReceived{0};
    bool m_damaged = false;  // set once, when the file is opened
    bool m_outdated = false; // likewise
};

// One running search of one index (PSTTextIndex::searchIndex). Used by one thread at a time; the
// matches come in ascending NID order.
class PSTTextIndexSearch
{
public:
    ~PSTTextIndexSearch();
    PSTTextIndexSearch(const PSTTextIndexSearch &) = delete;
    PSTTextIndexSearch &operator=(const PSTTextIndexSearch &) = delete;

    // Appends up to `maxCount` further NIDs to *out. True while more may follow; false once the
    // search is exhausted (then nothing more is ever added). A failure ends the search (logged).
    bool findMatches(int maxCount, QList<uint32_t> *out);
    bool isExhausted() const { return m_exhausted; }
    PSTTextIndex::Field field() const { return m_field; }
    // Makes a findMatches running on another thread return soon; the search is then exhausted.
    void cancel();

private:
    friend class PSTTextIndex;
    PSTTextIndexSearch(PSTTextIndex::Ptr index, PSTTextIndex::Field field);

    PSTTextIndex::Ptr m_index; // keeps the file alive while the search reads it
    PSTTextIndex::Field m_field;
    std::unique_ptr<TextIndexDatabase> m_db;
    struct sqlite3_stmt *m_stmt = nullptr;
    bool m_exhausted = false;
    std::atomic<bool> m_cancelled{false};
};
