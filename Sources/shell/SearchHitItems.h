// SearchHitItems.h: makes the items of a token search's hits, on the search's aggregator thread.
//
// A hit is first read on its own (PSTItem::itemWithPSTFile: one summary read per message). Once a
// folder has had many hits in the search (at least kMinHitsForTable, and a sixty-fourth of the
// folder's messages), its hits are made from the rows of its contents table
// (PSTItem::itemWithPSTFileRow), as a folder's list is; only the rows of hits are decoded. The
// table of a large folder (kKeptTableMessages messages and more) is opened once and kept for the
// later calls; a smaller one costs little to open again and is opened for the one call, through
// a reader's private handle (PSTPrivateHandle.h), without the core lock. So a search with a few
// hits reads a few messages, and one with tens of thousands opens each folder's table about once.
// Kept tables are let go past kMaxKeptRows rows (the oldest first); a folder whose table was let
// go needs an eighth of its messages among its further hits before it is read again. Each
// folder's path is worked out once.
//
// The hits of one call are made folder by folder, on threads the call starts and joins before it
// returns: readers take a folder each at a time, open its table and read its hits' rows in
// chunks; makers turn each chunk's rows into items as it comes (at most kWorkers of each); the
// calling thread hands the items on in the order of the hits. The core's work and the items'
// overlap, and both run on several processors.
//
//   SearchHitItems hits;                            // one per search engine, one thread at a time
//   hits.make(file, nids, allFiles, cancelled, [](QList<PSTItem::Ptr> batch) { ... }, 500);
//   hits.clear();                                   // the search ended: the kept tables go
#pragma once

#include "CoreRecords.h"
#include "PSTFile.h"
#include "PSTItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class SearchHitItems
{
public:
    // A folder's hits before its table may be read.
    static constexpr qsizetype kMinHitsForTable = 32;
    // Messages of a folder whose table is kept across calls.
    static constexpr qsizetype kKeptTableMessages = 8192;
    // Rows of kept tables; past it the tables kept longest are let go.
    static constexpr qsizetype kMaxKeptRows = 131072;

    // `keptTableMessages`: the messages of a folder whose table is kept (tests choose fewer).
    explicit SearchHitItems(qsizetype keptTableMessages = kKeptTableMessages)
        : m_keptTableMessages(keptTableMessages)
    {
    }

    // Makes the items of `nids` of `file`, folder by folder in the order of the folders' first
    // hits, in the order of `nids` within a folder (a hit without an item is left out), each with
    // its folder text: the folder path ("/Inbox/Work"), behind the file's root folder name in
    // square brackets and a space with `withFileName`. Hands them to `deliver` in batches of at
    // most `batch`, on the calling thread. False, with the rest not made, once `cancelled` answers
    // true (it is also asked on the workers' threads). `folderOf`, when given, tells the folders of
    // hits already looked up (null: look it up here). Never called holding the core lock: the
    // workers take it while this call waits for their items.
    bool make(const PSTFile::Ptr &file, const QList<uint32_t> &nids, bool withFileName,
              const std::function<bool()> &cancelled,
              const std::function<void(const QList<PSTItem::Ptr> &)> &deliver, qsizetype batch,
              const std::function<const PSTFolderHierarchyNode *(uint32_t)> &folderOf = nullptr);
    // Forgets every kept table and count.
    void clear();
    // Tables kept now, and tables opened since this object was made (tests).
    qsizetype keptTables() const;
    qsizetype tablesOpened() const;

private:
    struct Folder {
        std::weak_ptr<PSTFile> file;      // the entry holds for this file object only
        qsizetype hits = 0;               // hits met since the table was last let go
        qsizetype messages = -1;          // the folder's message count, once asked
        bool unreadable = false;          // its table could not be read: hits are read one by one
        bool letGo = false;               // its table was kept and let go
        std::shared_ptr<pst_handler> pst; // the core file the table reads from, kept open with it
        PstFolderRowsPtr table;           // goes before pst
        quint64 keptAt = 0;               // order of keeping, for letting go the oldest first
        bool pathKnown = false;
        QString path;
    };
    using Key = std::pair<const PSTFile *, uint32_t>;
    // Hits of one folder read at once by a reader and made into items by a maker.
    static constexpr qsizetype kChunk = 128;
    // Readers, and makers, at most (fewer on a machine of few processors).
    static constexpr int kWorkers = 3;

    // Rows of hits as a reader read them, in the order of the hits (found[i] false: the table
    // has no row for hit i); their strings go with them.
    struct RowChunk {
        size_t sequence = 0; // the chunk's place among the call's chunks
        qsizetype group = 0; // its folder's group
        qsizetype first = 0; // its first hit in the group
        std::vector<pst_folder_item> rows;
        std::unique_ptr<bool[]> found;
        RowChunk() = default;
        RowChunk(RowChunk &&) noexcept = default;
        RowChunk &operator=(RowChunk &&other) noexcept
        {
            // What this chunk held goes with `other`.
            std::swap(sequence, other.sequence);
            std::swap(group, other.group);
            std::swap(first, other.first);
            std::swap(rows, other.rows);
            std::swap(found, other.found);
            return *this;
        }
        ~RowChunk()
        {
            for (pst_folder_item &row : rows)
                pst_folder_item_free_strings(&row);
        }
    };
    // A table a reader opened to keep (tried, with a null table: the folder's is unreadable).
    struct Opened {
        bool keep = false; // the folder's table, not kept yet, is to be kept
        bool tried = false;
        std::shared_ptr<pst_handler> pst;
        PstFolderRowsPtr table;
    };
    // One call's work: the groups read from tables, their rows passed from the readers to the
    // makers, and the items from the makers to the calling thread. Guarded by `mutex`, but the
    // opened slots, which the reader of the group alone fills.
    struct RowHandover {
        std::mutex mutex;
        std::condition_variable readable;      // a chunk is ready, or the readers are done
        std::condition_variable changed;       // a chunk's items are made, or a worker ended
        std::vector<qsizetype> groups;         // the groups read from tables, in order
        size_t nextGroup = 0;                  // the first not yet taken by a reader
        std::vector<size_t> firstChunk;        // each group's first chunk
        std::deque<RowChunk> ready;            // read and not yet taken by a maker
        std::vector<QList<PSTItem::Ptr>> made; // each chunk's items, by sequence
        std::vector<bool> done;                // the chunk's items are made
        std::vector<Opened> opened;            // by group
        qsizetype tablesOpened = 0;
        int readers = 0;   // readers still running
        int makers = 0;    // makers still running
        bool stop = false; // the rest is not wanted
    };

    Folder &folderEntry(const PSTFile::Ptr &file, const PSTFolderHierarchyNode &node);
    bool tableWorthReading(const PSTFile::Ptr &file, Folder &folder, uint32_t folderNid);
    void keepTable(Folder &folder, std::shared_ptr<pst_handler> pst, PstFolderRowsPtr table);
    void letGoTable(Folder &folder);
    // Lets go the tables kept longest, but `keep`'s, while the rows kept are too many.
    void letGoOldestTables(const Folder *keep);
    // On a reader: takes the next group to read, opens its folder's table (unless kept) and
    // reads the rows of its hits into `handover`, until every group is taken or the rest is not
    // wanted.
    static void readRows(const std::shared_ptr<pst_handler> &pst,
                         const QList<std::pair<Folder *, uint32_t>> &folders,
                         const QList<QList<uint32_t>> &hitsOf, const std::function<bool()> &cancelled,
                         RowHandover &handover);
    // The rest is not wanted: every worker stops.
    static void stopAll(RowHandover &handover);
    // On a maker: makes the items of the chunks read, each with its folder text, until the
    // readers are done or the rest is not wanted.
    static void makeItems(const PSTFile::Ptr &file, const QList<QList<uint32_t>> &hitsOf,
                          const QStringList &paths, const std::function<bool()> &cancelled,
                          RowHandover &handover);

    std::map<Key, Folder> m_folders; // entries stay where they are while others are added
    const qsizetype m_keptTableMessages;
    qsizetype m_tablesOpened = 0;
    qsizetype m_keptRows = 0;
    quint64 m_keeps = 0;
};
