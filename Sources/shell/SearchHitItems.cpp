// SearchHitItems.cpp: the items of a search's hits (see the header).
#include "SearchHitItems.h"

#include "PSTClass.h"
#include "PSTFileHandle.h"

#include "pst_folder.h"

#include <QHash>

#include <algorithm>
#include <iterator>

SearchHitItems::Folder &SearchHitItems::folderEntry(const PSTFile::Ptr &file,
                                                    const PSTFolderHierarchyNode &node)
{
    Folder &folder = m_folders[Key(file.get(), node.folderNid)];
    if (folder.file.lock() != file) {
        // New, or left by a file object that has gone since.
        letGoTable(folder);
        folder = Folder();
        folder.file = file;
    }
    if (!folder.pathKnown) {
        folder.path = file->folderNameForTreeNode(&node);
        folder.pathKnown = true;
    }
    return folder;
}

bool SearchHitItems::tableWorthReading(const PSTFile::Ptr &file, Folder &folder, uint32_t folderNid)
{
    if (folder.table || folder.unreadable || folder.hits < kMinHitsForTable)
        return false;
    if (folder.messages < 0) {
        const PSTFileHandle::Ptr handle = file->_file();
        if (!handle || !handle->pst())
            return false;
        const PstFolderPtr quick = PSTClass::openFolderQuicklyFromPst(handle->pst(), folderNid, false);
        folder.messages = quick ? qsizetype(quick->message_count) : 0;
    }
    // Reading a table costs about what reading a tenth of its messages one by one does; a folder
    // with a sixty-fourth of them among the hits so far is likely to have many more.
    return folder.hits >= folder.messages / (folder.letGo ? 8 : 64);
}

void SearchHitItems::keepTable(Folder &folder, std::shared_ptr<pst_handler> pst, PstFolderRowsPtr table)
{
    if (!table || pst_folder_rows_count(table.get()) == 0) {
        folder.unreadable = true;
        return;
    }
    m_keptRows += qsizetype(pst_folder_rows_count(table.get()));
    folder.pst = std::move(pst);
    folder.table = std::move(table);
    folder.keptAt = ++m_keeps;
}

void SearchHitItems::letGoTable(Folder &folder)
{
    m_keptRows -= qsizetype(pst_folder_rows_count(folder.table.get()));
    folder.table.reset();
    folder.pst.reset();
}

void SearchHitItems::letGoOldestTables(const Folder *keep)
{
    while (m_keptRows > kMaxKeptRows) {
        Folder *oldest = nullptr;
        for (auto &[key, f] : m_folders) {
            if (f.table && &f != keep && (!oldest || f.keptAt < oldest->keptAt))
                oldest = &f;
        }
        if (!oldest)
            return;
        letGoTable(*oldest);
        oldest->hits = 0;
        oldest->letGo = true;
    }
}

bool SearchHitItems::make(const PSTFile::Ptr &file, const QList<uint32_t> &nids, bool withFileName,
                          const std::function<bool()> &cancelled,
                          const std::function<void(const QList<PSTItem::Ptr> &)> &deliver, qsizetype batch,
                          const std::function<const PSTFolderHierarchyNode *(uint32_t)> &folderOf)
{
    if (!file || nids.isEmpty())
        return true;
    // The hits by folder, in the order of `nids` within each folder (the folders in the order of
    // their first hits; hits of no known folder last).
    QList<std::pair<Folder *, uint32_t>> folders;
    QList<QList<uint32_t>> hitsOf;
    QHash<Folder *, qsizetype> groupOf;
    QList<uint32_t> homeless;
    for (const uint32_t nid : nids) {
        if (cancelled())
            return false;
        const PSTFolderHierarchyNode *node = folderOf ? folderOf(nid) : nullptr;
        if (!node)
            node = file->folderTreeNodeForMessageNid(nid);
        if (!node) {
            homeless.append(nid);
            continue;
        }
        Folder &folder = folderEntry(file, *node);
        ++folder.hits;
        auto group = groupOf.constFind(&folder);
        if (group == groupOf.cend()) {
            group = groupOf.insert(&folder, folders.size());
            folders.append({&folder, node->folderNid});
            hitsOf.append(QList<uint32_t>());
        }
        hitsOf[group.value()].append(nid);
    }
    folders.append({nullptr, 0});
    hitsOf.append(homeless);

    // The folders whose hits come from their tables.
    const PSTFileHandle::Ptr handle = file->_file();
    pst_handler *const pst = handle ? handle->pst() : nullptr;
    QList<bool> fromTable(folders.size(), false);
    for (qsizetype g = 0; g < folders.size(); ++g) {
        Folder *folder = folders.at(g).first;
        if (!folder)
            continue;
        if (folder->table && folder->pst.get() != pst)
            letGoTable(*folder); // read from a core file the file object no longer has open
        fromTable[g] = pst && (folder->table || tableWorthReading(file, *folder, folders.at(g).second));
    }

    // The tables are opened and the hits' rows read on the reader thread, folder after folder,
    // while the items are made here from the rows already read: the core's work and the items'
    // overlap, and the tables' memory, allocated there, serves the next tables rather than
    // being taken by the items.
    RowHandover handover;
    if (fromTable.contains(true)) {
        m_reader.setMaxThreadCount(1);
        handover.running = true;
        m_reader.start(
            [&, pstRef = handle->pstRef()] { readRows(pstRef, folders, hitsOf, fromTable, handover); });
    }
    // Waits for the reader to stop before the rows and folders it uses go.
    struct ReaderStop {
        RowHandover &h;
        ~ReaderStop()
        {
            std::unique_lock<std::mutex> lock(h.mutex);
            h.stop = true;
            h.changed.wait(lock, [this] { return !h.running; });
        }
    } readerStop{handover};

    const QString root = withFileName ? QStringLiteral("[%1] ").arg(file->rootFolder()) : QString();
    QList<PSTItem::Ptr> items;
    items.reserve(std::min(batch, nids.size()));
    RowChunk chunk;  // rows taken over from the reader
    size_t next = 0; // chunk's first row not yet made
    for (qsizetype g = 0; g < folders.size(); ++g) {
        const Folder *folder = folders.at(g).first;
        const QString path =
            withFileName ? root + (folder ? folder->path : QString()) : (folder ? folder->path : QString());
        for (const uint32_t nid : std::as_const(hitsOf.at(g))) {
            if (cancelled())
                return false;
            PSTItem::Ptr item;
            bool fromRow = false;
            if (fromTable.at(g)) {
                if (next == chunk.rows.size()) {
                    std::unique_lock<std::mutex> lock(handover.mutex);
                    if (!chunk.rows.empty())
                        handover.used.push_back(std::move(chunk));
                    handover.changed.wait(lock, [&] { return !handover.ready.empty() || !handover.running; });
                    if (handover.ready.empty())
                        return false; // the reader ended early: not while rows are wanted
                    chunk = std::move(handover.ready.front());
                    handover.ready.pop_front();
                    next = 0;
                }
                fromRow = chunk.found[next];
                if (fromRow)
                    item = PSTItem::itemWithPSTFileRow(file, chunk.rows[next]);
                ++next;
            }
            if (!fromRow)
                item = PSTItem::itemWithPSTFile(file, nid, 0);
            if (!item)
                continue;
            item->setParentFolderName(path);
            items.append(std::move(item));
            // Many hits reach the list while the rest are still being made.
            if (items.size() >= batch) {
                deliver(items);
                items.clear();
            }
        }
    }
    if (!items.isEmpty())
        deliver(items);
    return true;
}

void SearchHitItems::readRows(const std::shared_ptr<pst_handler> &pst,
                              const QList<std::pair<Folder *, uint32_t>> &folders,
                              const QList<QList<uint32_t>> &hitsOf, const QList<bool> &fromTable,
                              RowHandover &handover)
{
    constexpr qsizetype kChunk = 64;
    bool stop = false;
    for (qsizetype g = 0; g < folders.size() && !stop; ++g) {
        if (!fromTable.at(g))
            continue;
        Folder &folder = *folders.at(g).first;
        if (!folder.table && !folder.unreadable) {
            keepTable(folder, pst, PSTClass::openFolderRowsFromPst(pst.get(), folders.at(g).second));
            letGoOldestTables(&folder);
        }
        const QList<uint32_t> &hits = hitsOf.at(g);
        for (qsizetype first = 0; first < hits.size() && !stop; first += kChunk) {
            const qsizetype count = std::min(kChunk, hits.size() - first);
            RowChunk chunk;
            chunk.rows.resize(size_t(count), pst_folder_item_new());
            chunk.found = std::make_unique<bool[]>(size_t(count));
            if (folder.table)
                PSTClass::readFolderRows(pst.get(), folder.table.get(), hits.constData() + first,
                                         size_t(count), chunk.rows.data(), chunk.found.get());
            std::vector<RowChunk> used;
            {
                std::lock_guard<std::mutex> lock(handover.mutex);
                stop = handover.stop;
                handover.ready.push_back(std::move(chunk));
                used.swap(handover.used);
                handover.changed.notify_all();
            }
        }
    }
    std::lock_guard<std::mutex> lock(handover.mutex);
    handover.running = false;
    handover.changed.notify_all();
}

void SearchHitItems::clear()
{
    m_folders.clear();
    m_keptRows = 0;
}

qsizetype SearchHitItems::keptTables() const
{
    return std::count_if(m_folders.cbegin(), m_folders.cend(),
                         [](const auto &entry) { return bool(entry.second.table); });
}
