// ExchangeToInternetMap.h: the address map of one PST file.
//
// Messages sent inside an Exchange organisation name their senders and recipients by Exchange
// (X.500) addresses, which mean nothing outside it. The map learns from the recipient tables of
// the file's messages which SMTP address belongs to each Exchange address, and remembers which
// messages it has examined (NID and data block identifier) so that an update reads only messages
// that are new or changed. It is built on the indexing thread (before the search index), owned by
// PSTFile, and read by the search index (sender texts), by PSTAddress and by the message export.
//
// Map file: one per PST file in the "ExchangeMaps" folder, named "%08i.map" (PSTFileItems chooses
// the name); the registry keeps the name ("MAP File") and the PST file's modification date the
// map reflects ("MAP Base Date"). XML 1.0 in UTF-8 with its declaration, elements only, no
// indentation:
//
//   <addressmap>
//     <pstpath>full path of the map file itself (not read back)</pstpath>
//     <entries><pair><exchange>EX ADDRESS</exchange><smtp>smtp@address</smtp></pair>...</entries>
//     <nidbids><nidbid><nid>2097188</nid><bid>1234</bid></nidbid>...</nidbids>
//   </addressmap>
//
// "nid" is an unsigned 32-bit and "bid" an unsigned 64-bit decimal number (0 when the text is not
// one). A pair or node missing one of its two elements is skipped; characters XML cannot carry
// are left out when writing. Saving writes "<name>.tmp" beside the file and renames it over the
// file, so a crash in the middle leaves the old map whole; purgeMapFiles removes such leftovers.
//
// Look-ups: entries are kept in learning order with a hash of their Exchange addresses; a
// repeated Exchange address keeps its first SMTP address. The message list holds each NID once.
//
// Threads: a build runs on one thread (the indexing thread) while look-ups (SMTPFromExchange,
// ammendSender, entries) come from the index build, exports and address display: a readers-writer
// lock keeps them from overlapping the build's appends. The status text and the delegate calls
// happen on the building thread. Callers hold the map through std::shared_ptr (PSTFile::map());
// a map marked for deletion deletes its file when the last holder lets go.
#pragma once

#include "ExchangeToInternetEntry.h"
#include "ProductStatus.h"
#include "pstcore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

class QIODevice;
struct pst_msg_handler;

// Told about a build and asked whether to stop it; every method has an empty default. Called on
// the building thread.
class ExchangeToInternetMapDelegate
{
public:
    virtual ~ExchangeToInternetMapDelegate() = default;
    // Asked before each message and folder; true stops the build.
    virtual bool exchangeToInternetMapCancel() { return false; }
    // The build waits for an export (isPaused true) or goes on (false).
    virtual void exchangeToInternetMapPausedIsUpdate(bool /*isUpdate*/, bool /*isPaused*/) {}
    // The build starts counting the messages.
    virtual void exchangeToInternetMapInitializingIsUpdate(bool /*isUpdate*/) {}
    // The count is there; progress follows.
    virtual void exchangeToInternetMapFinishInitializingIsUpdate(bool /*isUpdate*/) {}
    // Percent 0 to 100, at most about three times a second.
    virtual void exchangeToInternetMapProgressIsUpdate(bool /*isUpdate*/, double /*percent*/) {}
    virtual void exchangeToInternetMapFinishedIsUpdate(bool /*isUpdate*/) {}
};

class ExchangeToInternetMap
{
public:
    using Ptr = std::shared_ptr<ExchangeToInternetMap>;

    // Status codes (status()); texts from the "Status" string table (statusText()).
    enum : uint32_t {
        kStatusUnloaded = 1,        // "unloaded": new, a load that read nothing, a cancelled build
        kStatusLoading = 2,         // "loading..."
        kStatusLoaded = 4,          // "loaded": loaded or built
        kStatusDisabled = 8,        // "disabled" (shown by PSTFile, never set here)
        kStatusCreatePending = 16,  // "create pending" (shown by PSTFile, never set here)
        kStatusCreating = 32,       // "creating... %i%%": a build runs
        kStatusIncomplete = 64,     // "incomplete, pending": built, but reads of the file failed
        kStatusCreatingOther = 128, // "creating... %i%%" (never set)
        kStatusUpdatePending = 256, // "update pending": setNeedUpdate
        kStatusUpdating = 512,      // "updating... %i%%": an update runs
        kStatusFailed = 1024,       // "failed": a cancelled build; such a map is not saved
    };

    // ---- making one, files ----

    // An empty map: no entries, no messages, no path, status "unloaded".
    static Ptr init();
    // A map loaded from the file at `path`; null when the path is empty or nothing could be read.
    static Ptr mapWithXML(const QString &path);
    ~ExchangeToInternetMap();
    ExchangeToInternetMap(const ExchangeToInternetMap &) = delete;
    ExchangeToInternetMap &operator=(const ExchangeToInternetMap &) = delete;

    // Replaces the entries and the message list by those of the file at `path` and makes `path`
    // the map's path. True (status "loaded") when the file's root element could be read; what
    // follows a damaged part of the file is lost. False (status "unloaded") when nothing could be
    // read or the path is empty.
    bool loadWithXML(const QString &path);
    // Writes the map to `path` (beside it, then renamed over it) and makes it the map's path.
    // False, with the path unchanged and the old file untouched, when the path is empty or the
    // file cannot be written.
    bool saveMapToPath(const QString &path);
    // Saves into a new file of the address-map folder (PSTFileItems::obtainNewMapPath); false
    // when no name can be had or the file cannot be written.
    bool saveMap();
    // Saves into the map's own path; false when it has none.
    bool updateMapFile();
    // Writes a document with "pstpath" (`pstPath`) and the entries only, without the message
    // list, to `device`, and makes `pstPath` the map's path. False when the device fails.
    bool saveToFileHandle(QIODevice *device, const QString &pstPath);

    // Marks the file for deletion when the map goes (the PST file was closed).
    void removeMapFile() { m_markedForDelete.store(true); }
    // Deletes the map's file now, but only when it lies in the address-map folder and ends with
    // "map" (HelperClass::makeSureFileIsMap); clears the path either way. True when a file was
    // removed.
    bool removeMapFileReal();
    // At launch, before any map is opened: deletes every "*.map" of the address-map folder that
    // no registry entry names, and every leftover "<name>.map.tmp" of an interrupted save.
    // Returns how many files were deleted.
    static int purgeMapFiles();

    // ---- building (on the indexing thread) ----

    // Builds (isUpdate false: from no entries and no messages) or updates the map from every
    // message below the file's IPM subtree, asking `delegate` (may be null; must outlive the
    // call) before each message and folder whether to stop, and waiting while an export runs
    // (ExportRunningFlag). An update reads only messages that are new or whose data block
    // identifier changed. True when it ran to the end: status "loaded", or "incomplete, pending"
    // when reads of the file failed meanwhile (isIncomplete). False when cancelled (no entries,
    // status "failed") or `pst` is null.
    bool populateMapForPst(pst_handler *pst, ExchangeToInternetMapDelegate *delegate, bool isUpdate);
    // True after a build that ran to the end while reads of the file failed (a block the disk
    // refused): a message whose reads failed is listed with block identifier 0, and the messages
    // of a folder that could not be read are not listed, so the next update reads them again.
    // PSTFile records such a map without a base date, which makes the next opening update it; it
    // is not built again in the same run.
    bool isIncomplete() const { return m_incomplete.load(); }
    // The two passes of a build, each a walk over the folder `folderNid` and the folders below
    // it (a folder met twice, or nested deeper than PSTClass::kMaxFolderDepth, is left out):
    // the number of messages, and the examination of each message.
    uint32_t countMessagesInPst(pst_handler *pst, uint32_t folderNid, bool isUpdate);
    void addEntriesInPst(pst_handler *pst, uint32_t folderNid, bool isUpdate);
    // A stop request of the map's own, asked together with the delegate.
    void setCancelMapCreation(bool cancel) { m_cancelMapCreation.store(cancel); }

    // ---- entries and look-ups (any thread) ----

    // Lists the message (`list.nid`, `list.bid_data`), also when it has no pairs, then adds an
    // entry for each pair that makes one (initWithPair).
    void addPairList(const pst_pair_list &list);
    // Appends the entry; false when an entry with an equal Exchange address (exact comparison)
    // is there already.
    bool addEntry(const ExchangeToInternetEntry &entry);
    // The SMTP address of the entry whose Exchange address equals `exchange` in upper case; null
    // when there is none. (An entry read from a file with a lower-case address is never found.)
    QString SMTPFromExchange(const QString &exchange) const;
    // The Exchange address of the first entry whose SMTP address equals `smtp`, both compared in
    // upper case; null when none.
    QString exchangeFromSMTP(const QString &smtp) const;
    // When `msg`'s sender has an Exchange address the map knows: puts the SMTP address in place of
    // the record's sender_email (the record owns the new string) and sets sender_internet to 1.
    // Leaves the record alone when it is null, its sender is already an SMTP address, it has no
    // sender address, or the map does not know it.
    void ammendSender(pst_msg_handler *msg) const;
    // A copy of the entries in learning order.
    QList<ExchangeToInternetEntry> entries() const;
    int entryCount() const;

    // ---- the examined messages (any thread) ----

    // The data block identifier the message had when it was examined; 0 when it is not listed.
    uint64_t bidForNid(uint32_t nid) const;
    // Lists the message at the end; a NID listed already moves to the end with the new value.
    void addNodeWithNid(uint32_t nid, uint64_t bid);
    // Sets the message's block identifier where it is listed, else lists it at the end.
    void addOrReplaceBid(uint64_t bid, uint32_t nid);
    void removetNidFromList(uint32_t nid);
    void cleanupNidBidList();
    // The list in order as (NID, block identifier) pairs.
    QList<QPair<uint32_t, uint64_t>> nidBidList() const;
    // Writes "logNidBidList:" and one line "%3u - %u - %llu" per message to the log (debug).
    void logNidBidList() const;

    // ---- status, path, base date (any thread) ----

    uint32_t status() const { return m_status.code(); }
    // Stores the code without touching the text.
    void setStatus(uint32_t status) { m_status.setCode(status); }
    // Stores the code and sets the text that goes with it.
    void updateStatus(uint32_t status) { m_status.update(status); }
    void setFailed() { updateStatus(kStatusFailed); }
    void setNeedUpdate() { updateStatus(kStatusUpdatePending); }
    QString statusText() const { return m_status.text(); }
    void setStatusText(const QString &text) { m_status.setText(text); }
    // The text of a status code ("creating... 42%" with `percent`); empty for a code outside the
    // table.
    static QString textForStatus(uint32_t status, int percent);
    // Called with the new text whenever it changes, on the changing thread (PSTFile observes its
    // map this way). An empty function stops the calls; it is never called after the setter
    // returned.
    void setStatusTextObserver(std::function<void(const QString &)> observer)
    {
        m_status.setObserver(std::move(observer));
    }

    QString path() const;
    void setPath(const QString &path);
    QDateTime mappedPstFileDate() const;
    void setMappedPstFileDate(const QDateTime &date);

private:
    ExchangeToInternetMap() = default;

    struct Walk; // visited folders of one pass
    uint32_t countFolder(Walk &walk, pst_handler *pst, uint32_t folderNid, bool isUpdate, int depth);
    void examineFolder(Walk &walk, pst_handler *pst, uint32_t folderNid, bool isUpdate, int depth);
    bool cancelRequested();
    // Waits while an export runs (reporting paused), then reports paused false. False when a
    // stop was asked for meanwhile.
    bool waitForExports(bool isUpdate);
    bool buildCancelled(bool isUpdate);
    void reportProgressIfDue(bool isUpdate);
    bool addEntryLocked(const ExchangeToInternetEntry &entry);
    void addNodeLocked(uint32_t nid, uint64_t bid);
    void removeNodeLocked(uint32_t nid);
    void removeAllEntries();
    QByteArray documentBytes(const QString &pstPath, bool withNodes) const;

    struct Node {
        uint32_t nid;
        uint64_t bid;
    };

    mutable std::shared_mutex m_dataMutex; // guards the entries, the message list and the path
    QList<ExchangeToInternetEntry> m_entries;
    QHash<QString, qsizetype> m_entryByExchange; // exchange -> index in m_entries
    std::list<Node> m_nodes;
    std::unordered_map<uint32_t, std::list<Node>::iterator> m_nodeByNid;
    QString m_path; // null until loaded or saved
    QDateTime m_mappedPstFileDate;

    ProductStatus m_status{&ExchangeToInternetMap::textForStatus, kStatusUnloaded};
    std::atomic<bool> m_markedForDelete{false};
    std::atomic<bool> m_cancelMapCreation{false};
    std::atomic<bool> m_incomplete{false}; // written by the building thread at the end of a build

    // The build in progress (building thread only).
    ExchangeToInternetMapDelegate *m_delegate = nullptr;
    uint32_t m_totalItems = 0;
    uint32_t m_totalIndexedItems = 0;
    std::chrono::steady_clock::time_point m_lastUIUpdate;
};
