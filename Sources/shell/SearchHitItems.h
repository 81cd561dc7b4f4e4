// SearchHitItems.h: makes the items of a token search's hits, on the search's aggregator thread.
//
// A hit is first read on its own (PSTItem::itemWithPSTFile: one summary read per message). Once a
// folder has had many hits in the search (at least kMinHitsForTable, and a sixty-fourth of the
// folder's messages), its contents table is read once and kept, and its hits are made from their
// rows from then on (PSTItem::itemWithPSTFileRow), as a folder's list is. So a search with a few
// hits reads a few messages, and one with tens of thousands reads each folder's table about once.
// Tables are let go past kMaxKeptRows rows (the oldest first); a folder whose table was let go
// needs an eighth of its messages among its further hits before it is read again. Each folder's
// path is worked out once.
//
// The hits of one call are made folder by folder, so that a table is let go soon after its hits
// are made and its memory serves the next one.
//
//   SearchHitItems hits;                            // one per search engine, one thread at a time
//   hits.make(file, nids, allFiles, cancelled, [](QList<PSTItem::Ptr> batch) { ... }, 500);
//   hits.clear();                                   // the search ended: the kept tables go
#pragma once

#include "CoreRecords.h"
#include "PSTFile.h"
#include "PSTItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class SearchHitItems
{
public:
    // A folder's hits before its table may be read.
    static constexpr qsizetype kMinHitsForTable = 32;
    // Rows of kept tables; past it the tables kept longest are let go.
    static constexpr qsizetype kMaxKeptRows = 32768;

    // Makes the items of `nids` of `file`, folder by folder in the order of the folders' first
    // hits, in the order of `nids` within a folder (a hit without an item is left out), each with
    // its folder text: the folder path ("/Inbox/Work"), behind the file's root folder name in
    // square brackets and a space with `withFileName`. Hands them to `deliver` in batches of at
    // most `batch`. False, with the rest not made, once `cancelled` answers true.
    bool make(const PSTFile::Ptr &file, const QList<uint32_t> &nids, bool withFileName,
              const std::function<bool()> &cancelled,
              const std::function<void(const QList<PSTItem::Ptr> &)> &deliver, qsizetype batch);
    // Forgets every kept table and count.
    void clear();
    // Tables kept now (tests).
    qsizetype keptTables() const;

private:
    struct Folder {
        std::weak_ptr<PSTFile> file; // the entry holds for this file object only
        qsizetype hits = 0;          // hits met since the table was last let go
        qsizetype messages = -1;     // the folder's message count, once asked
        bool unreadable = false;     // its table could not be read: hits are read one by one
        bool letGo = false;          // its table was kept and let go
        PstFolderPtr table;
        QHash<uint32_t, uint32_t> rowOfNid;
        quint64 keptAt = 0;          // order of keeping, for letting go the oldest first
        bool pathKnown = false;
        QString path;
    };
    using Key = std::pair<const PSTFile *, uint32_t>;

    Folder &folderEntry(const PSTFile::Ptr &file, const PSTFolderHierarchyNode &node);
    bool tableWorthReading(const PSTFile::Ptr &file, Folder &folder, uint32_t folderNid);
    void keepTable(Folder &folder, PstFolderPtr table);
    // Lets go the tables kept longest, but `keep`'s, while the rows kept are too many.
    void letGoOldestTables(const Folder *keep);

    std::map<Key, Folder> m_folders; // entries stay where they are while others are added
    qsizetype m_keptRows = 0;
    quint64 m_keeps = 0;
};
