// SearchHitItems.h: makes the items of a token search's hits, on the search's aggregator thread.
//
// A hit is first read on its own (PSTItem::itemWithPSTFile: one summary read per message). Once a
// folder has had many hits in the search (at least kMinHitsForTable, and a sixty-fourth of the
// folder's messages), its contents table is opened once and kept, and its hits are made from
// their rows from then on (PSTItem::itemWithPSTFileRow), as a folder's list is; only the rows of
// hits are decoded. So a search with a few hits reads a few messages, and one with tens of
// thousands opens each folder's table about once.
// Tables are let go past kMaxKeptRows rows (the oldest first); a folder whose table was let go
// needs an eighth of its messages among its further hits before it is read again. Each folder's
// path is worked out once.
//
// The hits of one call are made folder by folder. The tables are opened and the hits' rows read
// on a reader thread of this object's own, a little ahead of the items made from them on the
// calling thread: the two overlap, and the tables' memory, allocated and freed on the reader
// thread, serves the next tables rather than being taken by the items. Few tables are kept, so
// that the memory of one let go is used again soon.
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
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class SearchHitItems
{
public:
    // A folder's hits before its table may be read.
    static constexpr qsizetype kMinHitsForTable = 32;
    // Rows of kept tables; past it the tables kept longest are let go (a table costs little to
    // open again next to what its hits cost to make).
    static constexpr qsizetype kMaxKeptRows = 4096;

    // Makes the items of `nids` of `file`, folder by folder in the order of the folders' first
    // hits, in the order of `nids` within a folder (a hit without an item is left out), each with
    // its folder text: the folder path ("/Inbox/Work"), behind the file's root folder name in
    // square brackets and a space with `withFileName`. Hands them to `deliver` in batches of at
    // most `batch`. False, with the rest not made, once `cancelled` answers true. `folderOf`, when
    // given, tells the folders of hits already looked up (null: look it up here). Never called
    // holding the core lock: the reader thread takes it while this call waits for its rows.
    bool make(const PSTFile::Ptr &file, const QList<uint32_t> &nids, bool withFileName,
              const std::function<bool()> &cancelled,
              const std::function<void(const QList<PSTItem::Ptr> &)> &deliver, qsizetype batch,
              const std::function<const PSTFolderHierarchyNode *(uint32_t)> &folderOf = nullptr);
    // Forgets every kept table and count.
    void clear();
    // Tables kept now (tests).
    qsizetype keptTables() const;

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
    // Rows of hits as the reader thread read them, in the order of the hits (found[i] false:
    // the table has no row for hit i); their strings go with them.
    struct RowChunk {
        std::vector<pst_folder_item> rows;
        std::unique_ptr<bool[]> found;
        RowChunk() = default;
        RowChunk(RowChunk &&) noexcept = default;
        RowChunk &operator=(RowChunk &&other) noexcept
        {
            // What this chunk held goes with `other`.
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
    // Rows passed from the reader thread to the thread that makes the items.
    struct RowHandover {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<RowChunk> ready; // read and not yet taken, in the order of the hits
        std::vector<RowChunk> used; // taken, for the reader to free (its memory serves it again)
        bool running = false;       // the reader has more to read
        bool stop = false;          // the rest is not wanted
    };

    Folder &folderEntry(const PSTFile::Ptr &file, const PSTFolderHierarchyNode &node);
    bool tableWorthReading(const PSTFile::Ptr &file, Folder &folder, uint32_t folderNid);
    void keepTable(Folder &folder, std::shared_ptr<pst_handler> pst, PstFolderRowsPtr table);
    void letGoTable(Folder &folder);
    // Lets go the tables kept longest, but `keep`'s, while the rows kept are too many.
    void letGoOldestTables(const Folder *keep);
    // On the reader thread: opens the tables of the groups `fromTable` marks (unless kept) and
    // reads the rows of their hits into `handover`, group after group, until done or stopped.
    void readRows(const std::shared_ptr<pst_handler> &pst,
                  const QList<std::pair<Folder *, uint32_t>> &folders, const QList<QList<uint32_t>> &hitsOf,
                  const QList<bool> &fromTable, RowHandover &handover);

    std::map<Key, Folder> m_folders; // entries stay where they are while others are added
    QThreadPool m_reader;            // one thread: the tables' reader
    qsizetype m_keptRows = 0;
    quint64 m_keeps = 0;
};
