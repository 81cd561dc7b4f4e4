// MainContentController+Search.cpp: the token search in the main window: the toolbar's token
// field starts it, the scope bar above the item list chooses where it looks, and its results fill
// the item list (search mode) while it runs.
//
// Results arrive from the search's aggregator thread in batches of made items; the GUI thread
// queues them and inserts them in slices of a few milliseconds, so a search with many hits never
// holds the window still. Once the list is long, batches are gathered a little before they go in.
#include "MainContentController.h"

#include "ItemListModel.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"
#include "ScopeBarViewController.h"
#include "SearchTokenField.h"
#include "TokenSearch.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{

// GUI time one slice of result insertion may take before the event loop runs again.
constexpr qint64 kInsertSliceMs = 8;
// The same once the search has ended (below two frames, with the table's layout after it).
constexpr qint64 kLastInsertSliceMs = 14;
// Once the list is long, results wait this long to be inserted together: every insertion lays
// out the table and paints it again, which costs more than inserting.
constexpr qsizetype kRowsInsertedAtOnce = 2000;
constexpr int kInsertPauseMs = 15;

QString localized(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

} // namespace

void MainContentController::buildSearch()
{
    m_scopeBar = new ScopeBarViewController;
    m_scopeBar->setObjectName(QStringLiteral("scopeBar"));
    m_scopeBar->setHidden(true, false);
    // Above the filter field and the item list.
    if (auto *layout = qobject_cast<QVBoxLayout *>(m_itemPane->parentWidget()->layout()))
        layout->insertWidget(0, m_scopeBar);
    m_search = new TokenSearch(
        [this] { return currentSearchScope(); },
        [] { return PSTPreferencesController::sharedController()->searchWithOROperand(); }, this);
    m_insertTimer = new QTimer(this);
    m_insertTimer->setSingleShot(true);
    m_insertTimer->setInterval(0);
    connect(m_insertTimer, &QTimer::timeout, this, &MainContentController::insertPendingSearchResults);

    connect(m_scopeBar, &ScopeBarViewController::scopeChanged, m_search, [this] {
        if (m_search->inSearch()) {
            m_searchEngineIdle = false;
            m_search->restart();
        }
    });
    connect(m_scopeBar, &ScopeBarViewController::stopPressed, m_search,
            &TokenSearch::cancelAllSearchOperations);
    connect(m_search, &TokenSearch::runningChanged, this, [this](bool running) {
        m_scopeBar->setSearchRunning(running);
        if (m_items->searchMode())
            m_sortHeader->setLoadingText(running ? std::optional<QString>(localized("Searching..."))
                                                 : std::nullopt);
        updateTitle();
        updateSelectableBindings(); // no moving through the results while they still come
    });
    // A choice in the results' sort menu arranges the results found so far again.
    connect(this, &MainContentController::searchResultsArrangementChanged, this, [this] {
        const PSTItem::Ptr selected = selectedItem();
        m_table->selectionModel()->blockSignals(true);
        m_items->rearrangeSearchResults();
        m_table->selectionModel()->blockSignals(false);
        if (selected)
            itemSelectionChanged();
        updateTitle();
    });
    connect(m_search, &TokenSearch::searchIdle, this, [this] {
        if (m_search->busy())
            return; // more work began meanwhile: its own end will come
        m_searchEngineIdle = true;
        if (m_insertTimer->isActive())
            m_insertTimer->start(0); // nothing more comes: the last results go in now
        updateTitle();
    });
    connect(m_search, &TokenSearch::searchModeChanged, this, &MainContentController::searchModeChanged);
    connect(m_search, &TokenSearch::resultsCleared, this, &MainContentController::clearSearchResults);
    connect(m_search, &TokenSearch::resultsAdded, this, &MainContentController::queueSearchResults);
    updateScopeBarFolder();
    updateSearchLabel();
}

void MainContentController::setSearchTokenField(SearchTokenField *field)
{
    if (m_tokenField == field)
        return;
    if (m_tokenField)
        disconnect(m_tokenField, nullptr, this, nullptr);
    m_tokenField = field;
    if (!field)
        return;
    const auto changed = [this] {
        if (!m_tokenField)
            return;
        m_searchEngineIdle = false;
        m_search->tokensChanged(m_tokenField->tokenContents());
    };
    connect(field, &SearchTokenField::tokensChanged, this, changed);
    connect(field, &SearchTokenField::searchOperandChanged, this, changed);
    connect(field, &QObject::destroyed, this, [this, field] {
        if (m_tokenField == field)
            m_tokenField = nullptr;
    });
}

bool MainContentController::inSearchMode() const
{
    return m_items->searchMode();
}

TokenSearchScope MainContentController::currentSearchScope() const
{
    TokenSearchScope scope;
    scope.allFiles = m_scopeBar->searchAllFiles();
    scope.recursive = m_scopeBar->searchFolderRecursive();
    scope.openFiles = m_tree.pstsInTree();
    if (m_loadedFolder) {
        scope.file = m_loadedFolder->pstfile();
        // The file's own row stands for its top folder of personal items.
        const TreeNode::Ptr node = selectedTreeNode();
        scope.folderNid = node && node->backFile() ? 0 : m_loadedFolder->nid();
    }
    return scope;
}

void MainContentController::updateScopeBarFolder()
{
    if (!m_scopeBar)
        return;
    QString name;
    if (m_loadedFolder) {
        const TreeNode::Ptr node = selectedTreeNode();
        const PSTFile::Ptr file = m_loadedFolder->pstfile();
        const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
        name = node && node->backFile() && handle ? handle->name() : m_loadedFolder->folderName();
        if (name.isNull())
            name = QStringLiteral("");
    }
    m_scopeBar->setSelectedFolder(name);
}

void MainContentController::searchModeChanged(bool on)
{
    m_pendingResults.clear();
    m_searchEngineIdle = false;
    m_scopeBar->setHidden(!on, true);
    // The filter field belongs to the list shown: the results start unfiltered, and the folder
    // comes back whole, whatever was typed into it before.
    emptyFilterField();
    m_table->selectionModel()->blockSignals(true);
    m_items->setSearchMode(on);
    m_table->selectionModel()->blockSignals(false);
    setSortMenuSearchMode(on);
    if (!on)
        m_sortHeader->setLoadingText(std::nullopt);
    if (on) {
        m_itemPane->setCurrentWidget(m_table);
    } else if (m_loadedFolder) {
        // The folder's list comes back arranged anew, unfiltered.
        rearrange();
    } else {
        m_itemPane->setCurrentWidget(m_noFolderLabel);
    }
    itemSelectionChanged();
    updateTitle();
}

void MainContentController::clearSearchResults()
{
    m_pendingResults.clear();
    if (!m_items->searchMode())
        return;
    const PSTItem::Ptr selected = selectedItem();
    m_table->selectionModel()->blockSignals(true);
    m_items->clearSearchResults();
    m_table->selectionModel()->blockSignals(false);
    if (selected)
        itemSelectionChanged();
    updateTitle();
    updateSelectableBindings(); // also when nothing was selected: the list is empty now
}

void MainContentController::queueSearchResults(const QList<PSTItem::Ptr> &items)
{
    if (!m_items->searchMode())
        return; // a batch of a search that has ended meanwhile
    m_pendingResults.append(items);
    if (!m_insertTimer->isActive())
        m_insertTimer->start(m_items->searchResultsCount(false) >= kRowsInsertedAtOnce ? kInsertPauseMs : 0);
}

void MainContentController::insertPendingSearchResults()
{
    if (!m_items->searchMode()) {
        m_pendingResults.clear();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    constexpr qsizetype kStep = 200;
    qsizetype done = 0;
    // The last results, once nothing more comes, go in with fewer passes: each pass lays the
    // table out again.
    const qint64 sliceMs = m_searchEngineIdle ? kLastInsertSliceMs : kInsertSliceMs;
    while (done < m_pendingResults.size() && slice.elapsed() < sliceMs) {
        const qsizetype n = std::min(kStep, m_pendingResults.size() - done);
        m_items->addSearchResults(m_pendingResults.mid(done, n));
        done += n;
    }
    m_pendingResults.remove(0, done);
    if (!m_pendingResults.isEmpty())
        m_insertTimer->start(0);
    updateTitle();
    updateSelectableBindings();
    emit searchResultsInserted();
}

void MainContentController::updateSearchLabel()
{
    QString label;
    if (!m_items->searchMode()) {
        label = localized("Search");
    } else {
        const qsizetype all = m_items->searchResultsCount(false);
        label = QStringLiteral("%1 %2").arg(all).arg(localized(all == 1 ? "singular_found" : "plural_found"));
        if (!m_filterText.isEmpty()) {
            const qsizetype shown = m_items->searchResultsCount(true);
            label += QStringLiteral(" (%1 %2)")
                         .arg(shown)
                         .arg(localized(shown == 1 ? "singular_filtered" : "plural_filtered"));
        }
    }
    if (label != m_searchLabel) {
        m_searchLabel = label;
        emit searchTokenLabelChanged(label);
    }
}

QString MainContentController::searchModeTitle() const
{
    const QString quantities = quantitiesString();
    if (!quantities.isEmpty())
        return QStringLiteral("%1 - %2").arg(localized("Search results"), quantities);
    return searchSettled() ? localized("0 items found") : localized("Searching...");
}
