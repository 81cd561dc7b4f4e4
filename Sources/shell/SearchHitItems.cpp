// SearchHitItems.cpp: the items of a search's hits (see the header).
#include "SearchHitItems.h"

#include "MemoryTuning.h"
#include "PSTClass.h"
#include "PSTFileHandle.h"
#include "PSTPrivateHandle.h"

#include "pst_folder.h"

#include <QHash>
#include <QThread>

#include <system_error>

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
    // Hits of one folder mostly come together: the last folder's entry and group are kept at hand.
    const PSTFolderHierarchyNode *lastNode = nullptr;
    Folder *lastFolder = nullptr;
    qsizetype lastGroup = 0;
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
        if (node != lastNode) {
            Folder &folder = folderEntry(file, *node);
            auto group = groupOf.constFind(&folder);
            if (group == groupOf.cend()) {
                group = groupOf.insert(&folder, folders.size());
                folders.append({&folder, node->folderNid});
                hitsOf.append(QList<uint32_t>());
            }
            lastNode = node;
            lastFolder = &folder;
            lastGroup = group.value();
        }
        ++lastFolder->hits;
        hitsOf[lastGroup].append(nid);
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

    // The folder text of each group.
    const QString root = withFileName ? QStringLiteral("[%1] ").arg(file->rootFolder()) : QString();
    QStringList paths;
    for (const auto &[folder, folderNid] : std::as_const(folders))
        paths.append(withFileName ? root + (folder ? folder->path : QString())
                                  : (folder ? folder->path : QString()));

    // The readers open the tables and read the hits' rows in chunks, a folder each at a time;
    // the makers turn the chunks' rows into items as they come; this thread hands the items on in
    // the order of the hits. The core's work and the items' overlap, both on several processors.
    RowHandover handover;
    handover.firstChunk.resize(size_t(folders.size()), 0);
    handover.opened.resize(size_t(folders.size()));
    size_t chunks = 0;
    for (qsizetype g = 0; g < folders.size(); ++g) {
        handover.firstChunk[size_t(g)] = chunks;
        if (fromTable.at(g)) {
            const Folder *folder = folders.at(g).first;
            handover.groups.push_back(g);
            handover.opened[size_t(g)].keep = !folder->table && folder->messages >= m_keptTableMessages;
            chunks += size_t((hitsOf.at(g).size() + kChunk - 1) / kChunk);
        }
    }
    handover.made.resize(chunks);
    handover.done.resize(chunks, false);
    // Stops and joins the readers and makers before what they use goes, and keeps the tables
    // they opened to keep.
    struct WorkersStop {
        SearchHitItems &self;
        const QList<std::pair<Folder *, uint32_t>> &folders;
        RowHandover &h;
        std::vector<std::thread> threads;
        ~WorkersStop()
        {
            stopAll(h);
            for (std::thread &thread : threads)
                thread.join();
            self.m_tablesOpened += h.tablesOpened;
            for (size_t g = 0; g < h.opened.size(); ++g) {
                if (Folder *folder = folders.at(qsizetype(g)).first; folder && h.opened[g].tried) {
                    self.keepTable(*folder, std::move(h.opened[g].pst), std::move(h.opened[g].table));
                    self.letGoOldestTables(folder);
                }
            }
        }
    } workersStop{*this, folders, handover, {}};
    if (chunks > 0) {
        // Of each kind at most kWorkers, fewer where the processors are few: the search and the
        // GUI thread run beside them. Threads of this call's own, joined before it returns.
        const int workers = std::clamp((QThread::idealThreadCount() - 2) / 2, 1, kWorkers);
        handover.readers = int(std::min<size_t>(size_t(workers), handover.groups.size()));
        handover.makers = int(std::min<size_t>(size_t(workers), chunks));
        // True when started; a thread that cannot be started leaves its share to the others.
        const auto spawn = [&](int &running, const std::function<void()> &work) {
            try {
                workersStop.threads.emplace_back(work);
                return true;
            } catch (const std::system_error &) {
                std::lock_guard<std::mutex> lock(handover.mutex);
                --running;
                handover.readable.notify_all();
                return false;
            }
        };
        const std::shared_ptr<pst_handler> pstRef = handle->pstRef();
        const int readers = handover.readers, makers = handover.makers;
        int readersStarted = 0, makersStarted = 0;
        for (int r = 0; r < readers; ++r) {
            readersStarted += spawn(handover.readers,
                                    [&, pstRef] { readRows(pstRef, folders, hitsOf, cancelled, handover); });
        }
        for (int m = 0; m < makers; ++m)
            makersStarted += spawn(handover.makers, [&] {
                // The items stay (in the list): their memory in huge pages, far fewer faults.
                platform::adviseHugePages();
                makeItems(file, hitsOf, paths, cancelled, handover);
            });
        if (readersStarted == 0 || makersStarted == 0)
            return false; // no thread could be started: the rest is not made
    }

    QList<PSTItem::Ptr> items;
    items.reserve(std::min(batch, nids.size()));
    const auto add = [&](PSTItem::Ptr item) {
        items.append(std::move(item));
        // Many hits reach the list while the rest are still being made.
        if (items.size() >= batch) {
            deliver(items);
            items.clear();
        }
    };
    for (qsizetype g = 0; g < folders.size(); ++g) {
        if (fromTable.at(g)) {
            size_t chunk = handover.firstChunk[size_t(g)];
            for (qsizetype first = 0; first < hitsOf.at(g).size(); first += kChunk, ++chunk) {
                QList<PSTItem::Ptr> made;
                {
                    std::unique_lock<std::mutex> lock(handover.mutex);
                    // The workers stop early only when cancelled.
                    handover.changed.wait(lock, [&] { return handover.done[chunk] || handover.stop; });
                    if (!handover.done[chunk])
                        return false;
                    made.swap(handover.made[chunk]);
                }
                for (PSTItem::Ptr &item : made) {
                    if (cancelled())
                        return false;
                    add(std::move(item));
                }
            }
            continue;
        }
        for (const uint32_t nid : std::as_const(hitsOf.at(g))) {
            if (cancelled())
                return false;
            if (PSTItem::Ptr item = PSTItem::itemWithPSTFile(file, nid, 0)) {
                item->setParentFolderName(paths.at(g));
                add(std::move(item));
            }
        }
    }
    if (!items.isEmpty())
        deliver(items);
    return true;
}

void SearchHitItems::readRows(const std::shared_ptr<pst_handler> &pst,
                              const QList<std::pair<Folder *, uint32_t>> &folders,
                              const QList<QList<uint32_t>> &hitsOf, const std::function<bool()> &cancelled,
                              RowHandover &handover)
{
    std::unique_ptr<PSTPrivateHandle> own; // opened at the first table not kept
    std::unique_lock<std::mutex> lock(handover.mutex);
    while (!handover.stop && handover.nextGroup < handover.groups.size()) {
        const qsizetype g = handover.groups[handover.nextGroup++];
        lock.unlock();
        // The folder's table: kept from an earlier call, or opened now, either to be kept (read on
        // the shared handle, under the core lock) or for this call only (on this thread's own
        // handle, without it).
        const Folder &folder = *folders.at(g).first;
        const uint32_t folderNid = folders.at(g).second;
        Opened &opened = handover.opened[size_t(g)];
        pst_handler *through = pst.get();
        pst_folder_rows *table = folder.table.get();
        PstFolderRowsPtr once;
        if (!table && opened.keep) {
            opened.tried = true;
            opened.pst = pst;
            opened.table = PSTClass::openFolderRowsFromPst(pst.get(), folderNid);
            table = opened.table.get();
        } else if (!table) {
            if (!own)
                own = PSTPrivateHandle::open(pst.get());
            if (own)
                through = own->pst(); // else on the shared handle, under the lock
            once = PSTClass::openFolderRowsFromPst(through, folderNid);
            if (!once || pst_folder_rows_count(once.get()) == 0)
                opened.tried = true; // unreadable: kept as such
            table = once.get();
        }
        if (opened.tried || once) {
            std::lock_guard<std::mutex> guard(handover.mutex);
            ++handover.tablesOpened;
        }
        const QList<uint32_t> &hits = hitsOf.at(g);
        size_t sequence = handover.firstChunk[size_t(g)];
        bool stop = false;
        for (qsizetype first = 0; first < hits.size() && !stop; first += kChunk) {
            if (cancelled()) {
                stopAll(handover);
                break;
            }
            const qsizetype count = std::min(kChunk, hits.size() - first);
            RowChunk chunk;
            chunk.sequence = sequence++;
            chunk.group = g;
            chunk.first = first;
            chunk.rows.resize(size_t(count), pst_folder_item_new());
            chunk.found = std::make_unique<bool[]>(size_t(count));
            if (table)
                PSTClass::readFolderRows(through, table, hits.constData() + first, size_t(count),
                                         chunk.rows.data(), chunk.found.get());
            std::lock_guard<std::mutex> guard(handover.mutex);
            stop = handover.stop;
            handover.ready.push_back(std::move(chunk));
            handover.readable.notify_one();
        }
        // A table opened for this call goes here, on the thread of the handle it was read through.
        once.reset();
        lock.lock();
    }
    if (--handover.readers == 0)
        handover.readable.notify_all(); // the makers take what is left and end
    handover.changed.notify_all();
}

void SearchHitItems::stopAll(RowHandover &handover)
{
    std::lock_guard<std::mutex> lock(handover.mutex);
    handover.stop = true;
    handover.readable.notify_all();
    handover.changed.notify_all();
}

void SearchHitItems::makeItems(const PSTFile::Ptr &file, const QList<QList<uint32_t>> &hitsOf,
                               const QStringList &paths, const std::function<bool()> &cancelled,
                               RowHandover &handover)
{
    std::unique_lock<std::mutex> lock(handover.mutex);
    for (;;) {
        handover.readable.wait(
            lock, [&] { return !handover.ready.empty() || handover.readers == 0 || handover.stop; });
        if (handover.ready.empty() || handover.stop)
            break;
        RowChunk chunk = std::move(handover.ready.front());
        handover.ready.pop_front();
        lock.unlock();
        QList<PSTItem::Ptr> made;
        made.reserve(qsizetype(chunk.rows.size()));
        bool stopped = false;
        const QList<uint32_t> &hits = hitsOf.at(chunk.group);
        for (size_t i = 0; i < chunk.rows.size(); ++i) {
            if (cancelled()) {
                stopped = true;
                break;
            }
            // A hit the table has no row for is read on its own.
            PSTItem::Ptr item = chunk.found[i]
                                    ? PSTItem::itemWithPSTFileRow(file, chunk.rows[i])
                                    : PSTItem::itemWithPSTFile(file, hits.at(chunk.first + qsizetype(i)), 0);
            if (!item)
                continue;
            item->setParentFolderName(paths.at(chunk.group));
            made.append(std::move(item));
        }
        const size_t sequence = chunk.sequence;
        chunk = RowChunk(); // the rows' strings go here
        if (stopped) {
            stopAll(handover);
            lock.lock();
            break;
        }
        lock.lock();
        handover.made[sequence].swap(made);
        handover.done[sequence] = true;
        handover.changed.notify_all();
    }
    --handover.makers;
    handover.changed.notify_all();
}

void SearchHitItems::clear()
{
    m_folders.clear();
    m_keptRows = 0;
}

qsizetype SearchHitItems::tablesOpened() const
{
    return m_tablesOpened;
}

qsizetype SearchHitItems::keptTables() const
{
    return std::count_if(m_folders.cbegin(), m_folders.cend(),
                         [](const auto &entry) { return bool(entry.second.table); });
}
