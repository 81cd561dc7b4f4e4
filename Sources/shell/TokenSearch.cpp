// TokenSearch.cpp: the token search engine (see the header).
#include "TokenSearch.h"

#include "PSTMessageFolder.h"
#include "PSTPrivateHandle.h"
#include "PSTTextIndex.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

// ---- one operation -------------------------------------------------------------------------------

std::shared_ptr<TokenQueryOperation> TokenQueryOperation::make(const TokenQueryParams &query,
                                                               const TokenSearchScope &scope)
{
    std::shared_ptr<TokenQueryOperation> op(new TokenQueryOperation);
    op->m_query = query;
    op->m_allFiles = scope.allFiles;
    op->m_recursive = scope.recursive;
    op->m_folderNid = scope.folderNid;
    if (scope.allFiles) {
        op->m_files = scope.openFiles;
    } else {
        if (!scope.file)
            return nullptr;
        op->m_files = {scope.file};
    }
    for (qsizetype i = 0; i < op->m_files.size(); ++i)
        op->m_sets.append(std::make_shared<NidSet>());
    return op;
}

std::shared_ptr<TokenQueryOperation::NidSet>
TokenQueryOperation::resultsSetForFile(const PSTFile::Ptr &file) const
{
    const qsizetype i = m_files.indexOf(file);
    return i < 0 ? nullptr : m_sets.at(i);
}

bool TokenQueryOperation::messageNidInsideScope(uint32_t nid, const PSTFile &file,
                                                const PSTFolderHierarchyNode **messageFolder,
                                                pst_handler *through) const
{
    *messageFolder = nullptr;
    // All files, or the file itself selected: the file's top folder of personal items.
    uint32_t folder = m_allFiles ? 0 : m_folderNid;
    if (folder == 0) {
        const std::shared_ptr<PSTMessageFolder> root = const_cast<PSTFile &>(file).rootFolderObject();
        if (!root)
            return false;
        folder = root->nid();
    }
    return m_allFiles || m_recursive
               ? file.isMessageNidDescendantOfFolderNid(nid, folder, messageFolder, through)
               : file.isMessageNidContainedInFolderNid(nid, folder, messageFolder, through);
}

void TokenQueryOperation::run(const std::function<void()> &dataAvailable)
{
    struct Wrapper {
        std::unique_ptr<PSTTextIndexSearch> search;
        PSTFile::Ptr file;
        std::shared_ptr<NidSet> set;
        std::shared_ptr<PSTTextIndex> index; // held while searched
        qsizetype fileIndex = 0;
        bool exhausted = false;
    };
    // The scope check looks up the folder of every match in the file. For a file with many
    // matches (a full batch) it does so through a handle of this thread's own, so that it does
    // not wait for the core lock while the items of earlier matches are read. Closed on this
    // thread, after the wrappers.
    std::vector<std::unique_ptr<PSTPrivateHandle>> own(size_t(m_files.size()));
    std::vector<bool> ownTried(size_t(m_files.size()), false);
    std::vector<Wrapper> wrappers;
    for (qsizetype i = 0; i < m_files.size() && !isCancelled(); ++i) {
        const PSTTextIndex::Ptr index = m_files.at(i)->idx();
        if (!index)
            continue; // a file without an index contributes nothing
        for (const PSTTextIndex::Field field : TokenQueryParams::indexesForField(m_query.field)) {
            if (auto search = index->searchIndex(field, m_query.text))
                wrappers.push_back({std::move(search), m_files.at(i), m_sets.at(i), index, i});
        }
    }
    bool exhausted = wrappers.empty();
    while (!exhausted) {
        qsizetype found = 0;
        exhausted = true;
        for (Wrapper &w : wrappers) {
            if (w.exhausted)
                continue;
            if (isCancelled()) {
                w.exhausted = true;
                continue;
            }
            QList<uint32_t> nids;
            w.exhausted = !w.search->findMatches(kBatch, &nids);
            const size_t f = size_t(w.fileIndex);
            if (nids.size() >= kBatch && !ownTried[f] && PSTFile::quickFolderEnumeration.load()) {
                ownTried[f] = true;
                if (const PSTFileHandle::Ptr handle = w.file->_file())
                    own[f] = PSTPrivateHandle::open(handle->pst());
            }
            pst_handler *const through = own[f] ? own[f]->pst() : nullptr;
            QList<Found> inside;
            for (const uint32_t nid : nids) {
                if (isCancelled())
                    break;
                const PSTFolderHierarchyNode *folder = nullptr;
                if (messageNidInsideScope(nid, *w.file, &folder, through))
                    inside.append({nid, folder});
            }
            if (!inside.isEmpty()) {
                std::lock_guard<std::mutex> lock(w.set->mutex);
                for (const Found &match : std::as_const(inside)) {
                    const qsizetype before = w.set->nids.size();
                    w.set->nids.insert(match.first);
                    if (w.set->nids.size() != before)
                        w.set->found.push_back(match);
                }
            }
            found += nids.size();
            exhausted = exhausted && w.exhausted;
        }
        if (isCancelled())
            continue;
        if (found > 0)
            dataAvailable();
        else if (!exhausted)
            QThread::msleep(20);
    }
    m_finished.store(true);
}

// ---- the engine ----------------------------------------------------------------------------------

TokenSearch::TokenSearch(ScopeProvider scope, std::function<bool()> orOperand, QObject *parent)
    : QObject(parent), m_scope(std::move(scope)), m_orOperand(std::move(orOperand))
{
    m_searchPool.setMaxThreadCount(30);
    m_aggregator.setMaxThreadCount(1);
    m_aggregator.setExpiryTimeout(-1);
}

TokenSearch::~TokenSearch()
{
    cancelAllSearchOperations();
    waitForDone();
}

void TokenSearch::waitForDone()
{
    m_searchPool.waitForDone();
    m_aggregator.waitForDone();
}

QList<TokenQueryParams> TokenSearch::currentQueries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<TokenQueryParams> queries;
    for (const auto &op : m_operations)
        queries.append(op->query());
    return queries;
}

bool TokenSearch::searchRunning() const
{
    return m_running.load() > 0;
}

bool TokenSearch::busy() const
{
    return m_running.load() > 0 || m_merging.load() > 0;
}

void TokenSearch::noteIdle()
{
    // Posted, so that it reaches the GUI thread after every batch posted before it.
    if (!busy())
        QMetaObject::invokeMethod(
            this, [this] { emit searchIdle(); }, Qt::QueuedConnection);
}

void TokenSearch::cancelAllSearchOperations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &op : m_operations)
        op->cancel();
    m_operations.clear();
}

void TokenSearch::restart()
{
    cancelAllSearchOperations();
    tokensChanged(m_lastTokens);
}

void TokenSearch::tokensChanged(const QList<TokenQueryParams> &tokens)
{
    m_lastTokens = tokens;
    const bool orOperand = m_orOperand && m_orOperand();
    const QList<TokenQueryParams> queries = tokenquery::groupTokens(tokens, orOperand);
    if (queries.isEmpty()) {
        cancelAllSearchOperations();
        // The folder tables kept for making items go with the search.
        m_aggregator.start([this] { m_hitItems.clear(); });
        if (m_inSearch) {
            m_inSearch = false;
            emit searchModeChanged(false);
        }
        return;
    }
    if (!m_inSearch) {
        m_inSearch = true;
        emit searchModeChanged(true);
    }
    const TokenSearchScope scope = m_scope ? m_scope() : TokenSearchScope{};
    bool changed = m_orNow.exchange(orOperand) != orOperand;
    QList<std::shared_ptr<TokenQueryOperation>> started;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const TokenQueryParams &query : queries) {
            const bool running = std::any_of(m_operations.cbegin(), m_operations.cend(), [&](const auto &op) {
                return !op->isCancelled() && op->query() == query;
            });
            if (running)
                continue;
            if (auto op = TokenQueryOperation::make(query, scope)) {
                m_operations.append(op);
                started.append(op);
                changed = true;
            }
        }
        for (auto it = m_operations.begin(); it != m_operations.end();) {
            if (!queries.contains((*it)->query())) {
                (*it)->cancel();
                it = m_operations.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        m_mergeScope = scope;
    }
    for (const auto &op : started)
        startOperation(op);
    if (changed)
        queueMerge(false, nullptr);
    noteIdle();
}

void TokenSearch::startOperation(const std::shared_ptr<TokenQueryOperation> &operation)
{
    if (m_running.fetch_add(1) == 0)
        emit runningChanged(true);
    m_searchPool.start([this, operation] {
        operation->run([this, operation] {
            // The search goes on while its finds are made into items; finds made meanwhile wait
            // for the merge already queued.
            if (operation->claimMerge())
                queueMerge(true, operation);
        });
        // Ended once its last merge is done, which runs before this on the aggregator thread.
        m_aggregator.start([this] { operationEnded(); });
    });
}

void TokenSearch::operationEnded()
{
    if (m_running.fetch_sub(1) == 1)
        emit runningChanged(false);
    noteIdle();
}

void TokenSearch::queueMerge(bool incremental, const std::shared_ptr<TokenQueryOperation> &operation)
{
    m_merging.fetch_add(1);
    m_aggregator.start([this, incremental, operation] {
        if (operation)
            operation->mergeStarting();
        mergeResults(incremental, operation);
        m_merging.fetch_sub(1);
        noteIdle();
    });
}

std::vector<TokenQueryOperation::Found>
TokenSearch::freshHits(const PSTFile::Ptr &file,
                       const QList<std::shared_ptr<TokenQueryOperation>> &operations, bool incremental,
                       bool orOperand, bool *missing)
{
    using Found = TokenQueryOperation::Found;
    QList<std::shared_ptr<TokenQueryOperation::NidSet>> sets;
    for (const auto &op : operations) {
        std::shared_ptr<TokenQueryOperation::NidSet> set = op->resultsSetForFile(file);
        if (!set) {
            *missing = true;
            return {};
        }
        sets.append(std::move(set));
    }
    std::vector<Found> fresh;
    if (!incremental) {
        // Every match: the union (OR) or the intersection (AND) of the operations' sets, each with
        // its folder from the finds of the operations. What was found until now is taken whole,
        // so the lists of recent finds start again empty.
        QSet<uint32_t> working;
        bool first = true;
        for (const auto &set : std::as_const(sets)) {
            std::lock_guard<std::mutex> lock(set->mutex);
            if (orOperand || first)
                working.unite(set->nids);
            else
                working.intersect(set->nids);
            set->taken = set->found.size();
            fresh.insert(fresh.end(), set->found.cbegin(), set->found.cend());
            first = false;
        }
        std::erase_if(fresh, [&](const Found &f) { return !working.contains(f.first); });
    } else {
        // Sets only grow, so the union and the intersection only gain what an operation found
        // since the last merge: with AND, where every other operation has found it too.
        for (qsizetype s = 0; s < sets.size(); ++s) {
            const size_t start = fresh.size();
            {
                const auto &set = sets.at(s);
                std::lock_guard<std::mutex> lock(set->mutex);
                fresh.insert(fresh.end(), set->found.cbegin() + ptrdiff_t(set->taken), set->found.cend());
                set->taken = set->found.size();
            }
            for (qsizetype o = 0; o < sets.size() && !orOperand && fresh.size() > start; ++o) {
                if (o == s)
                    continue;
                std::lock_guard<std::mutex> lock(sets.at(o)->mutex);
                fresh.erase(
                    std::remove_if(fresh.begin() + ptrdiff_t(start), fresh.end(),
                                   [&](const Found &f) { return !sets.at(o)->nids.contains(f.first); }),
                    fresh.end());
            }
        }
    }
    // By NID, each once: of a match found twice, the find with a folder. The finds of one
    // operation in one index come in order already.
    const auto before = [](const Found &a, const Found &b) {
        return a.first < b.first || (a.first == b.first && a.second && !b.second);
    };
    if (!std::is_sorted(fresh.cbegin(), fresh.cend(), before))
        std::sort(fresh.begin(), fresh.end(), before);
    fresh.erase(std::unique(fresh.begin(), fresh.end(),
                            [](const Found &a, const Found &b) { return a.first == b.first; }),
                fresh.end());
    // Those not shown yet: both lists in NID order, walked side by side.
    const std::vector<uint32_t> &shown = m_delivered[file.get()];
    auto next = shown.cbegin();
    size_t kept = 0;
    for (const Found &f : fresh) {
        next = std::lower_bound(next, shown.cend(), f.first);
        if (next == shown.cend() || *next != f.first)
            fresh[kept++] = f;
    }
    fresh.resize(kept);
    return fresh;
}

void TokenSearch::mergeResults(bool incremental, const std::shared_ptr<TokenQueryOperation> &operation)
{
    if (!incremental) {
        m_delivered.clear();
        emit resultsCleared();
    }
    if (operation && operation->isCancelled())
        return;
    // A snapshot: the GUI thread changes the list of operations meanwhile.
    QList<std::shared_ptr<TokenQueryOperation>> operations;
    TokenSearchScope scope;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        operations = m_operations;
        scope = m_mergeScope;
    }
    operations.removeIf([](const auto &op) { return op->isCancelled(); });
    if (operations.isEmpty())
        return;
    const QList<PSTFile::Ptr> files =
        scope.allFiles ? scope.openFiles
                       : (scope.file ? QList<PSTFile::Ptr>{scope.file} : QList<PSTFile::Ptr>{});
    const bool orOperand = m_orNow.load();
    QList<std::vector<TokenQueryOperation::Found>> fresh(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (operation && operation->isCancelled())
            return;
        bool missing = false;
        fresh[i] = freshHits(files.at(i), operations, incremental, orOperand, &missing);
        if (missing) {
            // An operation made before this file came into scope: start them all again rather
            // than taking its missing results as none.
            QMetaObject::invokeMethod(
                this, [this] { restart(); }, Qt::QueuedConnection);
            return;
        }
    }
    const auto cancelled = [&operation] { return operation && operation->isCancelled(); };
    const auto deliver = [this](const QList<PSTItem::Ptr> &items) { emit resultsAdded(items); };
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Recorded as delivered whether or not an item comes of it.
        const std::vector<TokenQueryOperation::Found> &hits = fresh.at(i);
        QList<uint32_t> nids;
        nids.reserve(qsizetype(hits.size()));
        for (const auto &[nid, folder] : hits)
            nids.append(nid);
        // Both ascending, none shown yet.
        std::vector<uint32_t> &delivered = m_delivered[files.at(i).get()];
        const size_t before = delivered.size();
        delivered.insert(delivered.end(), nids.cbegin(), nids.cend());
        if (before > 0 && !nids.isEmpty() && nids.first() < delivered[before - 1])
            std::inplace_merge(delivered.begin(), delivered.begin() + ptrdiff_t(before), delivered.end());
        // The folders the operations saw, by NID.
        const auto folderOf = [&hits](uint32_t nid) -> const PSTFolderHierarchyNode * {
            const auto it = std::lower_bound(hits.cbegin(), hits.cend(), nid,
                                             [](const auto &hit, uint32_t n) { return hit.first < n; });
            return it != hits.cend() && it->first == nid ? it->second : nullptr;
        };
        if (!m_hitItems.make(files.at(i), nids, scope.allFiles, cancelled, deliver, kDeliveryBatch, folderOf))
            return;
    }
}
