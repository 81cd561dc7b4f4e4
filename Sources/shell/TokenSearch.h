// TokenSearch.h: the token search engine. It turns the tokens of the search field into index
// queries (TokenQuery.h), runs one TokenQueryOperation per query over the files in scope, merges
// the operations' per-file results (AND: intersection, OR: union) and delivers the matching
// messages as items, incrementally.
//
// Usage (main content controller, GUI thread):
//
//   TokenSearch search(scopeProvider);            // says which files and folder are in scope
//   connect(&search, &TokenSearch::resultsCleared, list, ...);   // empty the results list
//   connect(&search, &TokenSearch::resultsAdded, list, ...);     // append a batch of items
//   search.tokensChanged(field->tokenContents());  // every change of the tokens or the operand
//   search.restart();                               // the scope changed
//   search.cancelAllSearchOperations();             // stop: results already shown stay
//
// An operation whose query is unchanged keeps running across token edits; only new or changed
// queries start operations, and a change of the set of queries causes a full merge (the list is
// emptied and filled again). Operations search the files' indexes in batches of 151 matches, so
// results arrive while the indexes are still being searched.
//
// Threads: the public calls on the GUI thread. Operations run on a pool of their own (up to 30 at
// once); merges run one at a time on the aggregator thread over a snapshot of the operations taken
// under a lock; a merge takes only what the operations found since the last one. Items are made
// there (SearchHitItems, reading the files through PSTClass) and handed to the GUI thread by the
// queued signals, so the GUI thread only inserts rows.
#pragma once

#include "PSTFile.h"
#include "PSTItem.h"
#include "SearchHitItems.h"
#include "TokenQuery.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The scope of a search, taken when an operation is made.
struct TokenSearchScope {
    bool allFiles = true;
    // Folder scopes: the selected file, and the folder (0: the file's top folder of personal items).
    PSTFile::Ptr file;
    uint32_t folderNid = 0;
    bool recursive = true;
    // All files: the open files, in outline order.
    QList<PSTFile::Ptr> openFiles;
};

// One query over every file in scope.
class TokenQueryOperation
{
public:
    // A match and its folder, as the scope check saw it (null: not looked up), so that the merge
    // need not look again.
    using Found = std::pair<uint32_t, const PSTFolderHierarchyNode *>;
    struct NidSet {
        std::mutex mutex;
        QSet<uint32_t> nids;
        std::vector<Found> found; // every match, once, in the order found
        size_t taken = 0;         // found[taken...] were found since the aggregator last took them
    };
    static constexpr int kBatch = 151;

    // Null when a folder scope has no file.
    static std::shared_ptr<TokenQueryOperation> make(const TokenQueryParams &query,
                                                     const TokenSearchScope &scope);

    const TokenQueryParams &query() const { return m_query; }
    const QList<PSTFile::Ptr> &files() const { return m_files; }
    // Searches every index of every file in batches; `dataAvailable` after each pass that found
    // matches. Runs once.
    void run(const std::function<void()> &dataAvailable);
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool isFinished() const { return m_finished.load(); }
    // A merge for the operation's new finds is asked for only when none is waiting: true when
    // none was (the caller queues one), and the waiting one takes the finds when it starts.
    bool claimMerge() { return !m_mergeWaiting.exchange(true); }
    void mergeStarting() { m_mergeWaiting.store(false); }
    // The set of `file` (by identity), null when the operation has none for it.
    std::shared_ptr<NidSet> resultsSetForFile(const PSTFile::Ptr &file) const;
    // *folder: the message's folder node when it was looked up (null otherwise). `through`, when
    // given, is a private handle of the calling thread on the file, read in place of its own.
    bool messageNidInsideScope(uint32_t nid, const PSTFile &file, const PSTFolderHierarchyNode **folder,
                               pst_handler *through = nullptr) const;

private:
    TokenQueryOperation() = default;
    TokenQueryParams m_query;
    QList<PSTFile::Ptr> m_files;
    QList<std::shared_ptr<NidSet>> m_sets; // one per file, in the order of m_files
    bool m_allFiles = true;
    bool m_recursive = true;
    uint32_t m_folderNid = 0;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_mergeWaiting{false};
};

class TokenSearch : public QObject
{
    Q_OBJECT

public:
    using ScopeProvider = std::function<TokenSearchScope()>;
    // `orOperand` answers whether conditions are joined by OR (read at every change).
    TokenSearch(ScopeProvider scope, std::function<bool()> orOperand, QObject *parent = nullptr);
    ~TokenSearch() override;

    // The search entry point: every change of the tokens or of the operand. No token (or only
    // empty ones) ends the search.
    void tokensChanged(const QList<TokenQueryParams> &tokens);
    // A change of scope: every operation starts again.
    void restart();
    // Stops every operation; the results already delivered stay.
    void cancelAllSearchOperations();
    bool searchRunning() const;
    // True while an operation runs or a merge is queued or running. Any thread.
    bool busy() const;
    bool inSearch() const { return m_inSearch; }
    // The queries of the relevant operations, in the order they started.
    QList<TokenQueryParams> currentQueries() const;
    // Waits until no operation runs and every merge is done (tests, shut-down).
    void waitForDone();

signals:
    void searchModeChanged(bool inSearch);
    void runningChanged(bool running);
    // The results list is emptied (a full merge begins); always before the merge's batches.
    void resultsCleared();
    void resultsAdded(const QList<PSTItem::Ptr> &items);
    // Nothing runs or waits any more: every batch has been sent (and arrives before this).
    // Check busy() on arrival: new work may have begun meanwhile.
    void searchIdle();

private:
    void startOperation(const std::shared_ptr<TokenQueryOperation> &operation);
    void queueMerge(bool incremental, const std::shared_ptr<TokenQueryOperation> &operation);
    void mergeResults(bool incremental, const std::shared_ptr<TokenQueryOperation> &operation);
    // The hits of one file not yet delivered, with their folders, in NID order: every match of
    // the operations (full), or only those found since the last merge (incremental). Empty with
    // `missing` set when an operation has no set for the file.
    std::vector<TokenQueryOperation::Found>
    freshHits(const PSTFile::Ptr &file, const QList<std::shared_ptr<TokenQueryOperation>> &operations,
              bool incremental, bool orOperand, bool *missing);
    void operationEnded();
    void noteIdle();

    // Items handed to the list at most at once.
    static constexpr qsizetype kDeliveryBatch = 500;

    const ScopeProvider m_scope;
    const std::function<bool()> m_orOperand;
    QThreadPool m_searchPool;
    QThreadPool m_aggregator;   // one thread: merges run in order
    mutable std::mutex m_mutex; // guards m_operations, m_allFiles, m_scopeFiles
    QList<std::shared_ptr<TokenQueryOperation>> m_operations;
    QList<TokenQueryParams> m_lastTokens; // GUI thread
    bool m_inSearch = false;              // GUI thread
    std::atomic<int> m_running{0};
    std::atomic<int> m_merging{0}; // merges queued or running
    std::atomic<bool> m_orNow{false};
    std::atomic<quint64> m_generation{0}; // bumped by every full merge request
    TokenSearchScope m_mergeScope;        // guarded by m_mutex
    // Aggregator thread only: what each file's list already shows, and the maker of the items.
    QHash<const PSTFile *, std::vector<uint32_t>> m_delivered; // ascending
    SearchHitItems m_hitItems;
};
