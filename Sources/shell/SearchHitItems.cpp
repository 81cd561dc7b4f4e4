// SearchHitItems.cpp: the items of a search's hits (see the header).
#include "SearchHitItems.h"

#include "PSTClass.h"
#include "PSTFileHandle.h"

#include "pst_folder.h"

#include <algorithm>

namespace
{

constexpr uint32_t kNoRow = UINT32_MAX;

} // namespace

SearchHitItems::Folder &SearchHitItems::folderEntry(const PSTFile::Ptr &file, const PSTFolderHierarchyNode &node)
{
    Folder &folder = m_folders[Key(file.get(), node.folderNid)];
    if (folder.file.lock() != file) {
        // New, or left by a file object that has gone since.
        m_keptRows -= folder.table ? qsizetype(folder.table->message_count) : 0;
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

void SearchHitItems::keepTable(Folder &folder, PstFolderPtr table)
{
    if (!table || !table->items_loaded || !table->items) {
        folder.unreadable = true;
        return;
    }
    folder.rowOfNid.reserve(qsizetype(table->message_count));
    for (uint32_t i = 0; i < table->message_count; ++i)
        folder.rowOfNid.insert(table->items[i].nid, i);
    m_keptRows += qsizetype(table->message_count);
    folder.table = std::move(table);
    folder.keptAt = ++m_keeps;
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
        m_keptRows -= qsizetype(oldest->table->message_count);
        oldest->table.reset();
        oldest->rowOfNid = {};
        oldest->hits = 0;
        oldest->letGo = true;
    }
}

bool SearchHitItems::make(const PSTFile::Ptr &file, const QList<uint32_t> &nids, bool withFileName,
                          const std::function<bool()> &cancelled,
                          const std::function<void(const QList<PSTItem::Ptr> &)> &deliver, qsizetype batch)
{
    if (!file || nids.isEmpty())
        return true;
    // The hits by folder, in the order of `nids` within each folder (the folders in the order of
    // their first hits; hits of no known folder last). A folder's table is read, if at all,
    // before its hits of this call are made, and tables let go make room for the next ones.
    QList<std::pair<Folder *, uint32_t>> folders;
    QList<QList<uint32_t>> hitsOf;
    QHash<Folder *, qsizetype> groupOf;
    QList<uint32_t> homeless;
    for (const uint32_t nid : nids) {
        if (cancelled())
            return false;
        const PSTFolderHierarchyNode *node = file->folderTreeNodeForMessageNid(nid);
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

    const QString root = withFileName ? QStringLiteral("[%1] ").arg(file->rootFolder()) : QString();
    QList<PSTItem::Ptr> items;
    items.reserve(std::min(batch, nids.size()));
    for (qsizetype g = 0; g < folders.size(); ++g) {
        Folder *folder = folders.at(g).first;
        if (folder && tableWorthReading(file, *folder, folders.at(g).second)) {
            if (const PSTFileHandle::Ptr handle = file->_file(); handle && handle->pst()) {
                keepTable(*folder, PSTClass::openFolderFromPst(handle->pst(), folders.at(g).second, true, false));
                letGoOldestTables(folder);
            }
        }
        const QString path = withFileName ? root + (folder ? folder->path : QString())
                                          : (folder ? folder->path : QString());
        for (const uint32_t nid : std::as_const(hitsOf.at(g))) {
            if (cancelled())
                return false;
            const uint32_t row = folder && folder->table ? folder->rowOfNid.value(nid, kNoRow) : kNoRow;
            PSTItem::Ptr item = row != kNoRow ? PSTItem::itemWithPSTFileRow(file, folder->table.get(), row)
                                              : PSTItem::itemWithPSTFile(file, nid, 0);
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

void SearchHitItems::clear()
{
    m_folders.clear();
    m_keptRows = 0;
}

qsizetype SearchHitItems::keptTables() const
{
    return std::count_if(m_folders.cbegin(), m_folders.cend(), [](const auto &entry) { return bool(entry.second.table); });
}
