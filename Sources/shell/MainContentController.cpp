// MainContentController.cpp: the panes of the main window, the folder loads, the title, the
// status bar and the content area. The outline's own work is in MainContentController+Outline.cpp.
#include "MainContentController.h"

#include "AnimatableSplitView.h"
#include "FolderOutlineModel.h"
#include "HelperClass.h"
#include "ItemListModel.h"
#include "ItemsTableView.h"
#include "LocalizedStrings.h"
#include "MainStatusBarView.h"
#include "MessageCell.h"
#include "ViewPinning.h"
#include "PSTClass.h"
#include "PSTFile.h"
#include "PSTPreferencesController.h"
#include "ParallelParts.h"
#include "PercentagePie.h"
#include "ScopeBarViewController.h"
#include "SearchTokenField.h"
#include "SelectionTracking.h"
#include "StringHelpers.h"
#include "SystemLook.h"
#include "TokenSearch.h"
#include "TransitionFader.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "pst_folder.h"

namespace
{

// A pane that only says what will be shown there.
QLabel *placeholder(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(platform::localizedString(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(helpers::systemFontOfSize(15));
    helpers::setTextColor(label, helpers::secondaryLabelColor(label->palette()));
    return label;
}

// The items of the rows of `record` that a folder listed as `type` shows, in row order. A large
// folder's rows are made into items on up to four threads, each taking a stretch of them. Only
// the calling thread asks `cancelled` (false is returned once it answered true) and reports
// `progress`, about a hundred times, as the share of its own stretch made.
bool itemsOfRows(const PSTMessageFolder::Ptr &folder, const pst_folder_handler *record, int type,
                 const std::function<bool()> &cancelled, const std::function<void(double)> &progress,
                 QList<PSTItem::Ptr> &items)
{
    constexpr uint32_t kRowsPerThread = 16384;
    const uint32_t count = record->message_count;
    const uint32_t parts = uint32_t(parallel::partsFor(count, kRowsPerThread, 4));
    std::vector<QList<PSTItem::Ptr>> made(parts);
    std::atomic<bool> stop = false;
    const auto work = [&](uint32_t part) {
        const uint32_t begin = uint32_t(uint64_t(count) * part / parts);
        const uint32_t end = uint32_t(uint64_t(count) * (part + 1) / parts);
        // At most about 100 progress posts, whatever the size.
        const uint32_t step = std::max<uint32_t>(1, (end - begin + 99) / 100);
        QList<PSTItem::Ptr> &out = made[part];
        out.reserve(qsizetype(end - begin));
        for (uint32_t i = begin; i < end; ++i) {
            if (part == 0) {
                if (cancelled())
                    stop = true;
                if ((i - begin) % step == 0)
                    progress(double(i - begin + 1) / double(end - begin));
            }
            if (stop)
                return;
            if (!ItemComplexArray::folderSuitableForKind(type, record->items[i].kind))
                continue;
            if (PSTItem::Ptr item = PSTItem::itemWithPSTFolder(folder, record, i))
                out.append(std::move(item));
        }
    };
    parallel::runParts(parts, [&](size_t part) { work(uint32_t(part)); });
    if (stop)
        return false;
    // An appointment's row icon takes its first category's colour: the file's category list is
    // read here, once, rather than by the first row drawn.
    for (uint32_t i = 0; i < count; ++i) {
        if (record->items[i].kind == PST_ITEM_KIND_APPOINTMENT) {
            if (const std::shared_ptr<PSTFile> file = folder->pstfile())
                file->categoryList();
            break;
        }
    }
    qsizetype total = 0;
    for (const QList<PSTItem::Ptr> &part : made)
        total += part.size();
    items.reserve(total);
    for (QList<PSTItem::Ptr> &part : made)
        items.append(std::move(part));
    return true;
}

} // namespace

// What the folder-loading worker shares with the GUI thread: the loaded folder's items.
struct MainContentController::LoadState {
    std::mutex mutex;
    quint64 loadGeneration = 0; // the load that read `items`
    QList<PSTItem::Ptr> items;
};

MainContentController::MainContentController(FolderTreeContent &treeController, QObject *parent)
    : QObject(parent), m_tree(treeController), m_view(new QWidget),
      m_split(new AnimatableSplitView(Qt::Horizontal)), m_folderPane(new QStackedWidget),
      m_typeButtons(new IconTabSelectorView), m_outline(new FoldersOutlineView), m_noTreeLabel(nullptr),
      m_statusBar(new MainStatusBarView), m_model(new FolderOutlineModel(treeController, this)),
      m_filter(new FolderTypeFilterModel(this)), m_loadQueue(QStringLiteral("folder loading"), 1),
      m_loadToken(PSTCancelToken::create()), m_state(std::make_shared<LoadState>())
{
    m_view->setObjectName(QStringLiteral("mainContentView"));
    m_split->setObjectName(QStringLiteral("tripleSplitView"));
    buildOutlinePane();
    buildItemPane();
    buildSearch();

    m_contentTabs = new QStackedWidget;
    m_contentTabs->setObjectName(QStringLiteral("contentTabView"));
    m_noItemLabel = placeholder(QStringLiteral("No Item Selected"), m_contentTabs);
    m_noItemLabel->setObjectName(QStringLiteral("tab_noitem"));
    m_contentTabs->addWidget(m_noItemLabel);
    // The cross-fade between shown messages, laid over the content area.
    m_fader = new TransitionFader(QRect(), kFadeDuration, this);
    m_fader->view()->setObjectName(QStringLiteral("contentFader"));
    m_fader->view()->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fader->view()->setParent(m_contentTabs);
    widgethelpers::stretchToSuperview(m_fader->view());
    m_fadeTimeout.setSingleShot(true);
    m_fadeTimeout.setInterval(kFadeTimeoutMs);
    connect(&m_fadeTimeout, &QTimer::timeout, this, &MainContentController::cancelFade);

    m_split->addWidget(m_folderPane->parentWidget());
    m_split->addWidget(m_itemPane->parentWidget());
    m_split->addWidget(m_contentTabs);
    m_split->setStretchFactor(2, 1);

    m_statusBar->setObjectName(QStringLiteral("mainStatusBar"));
    m_statusBar->setHiddenMode(true);
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split, 1);
    layout->addWidget(m_noPstFilesOpenLabel, 1);
    layout->addWidget(m_statusBar);
    showFolderTreeMessageIfNeeded();
    updateTitle();
}

MainContentController::~MainContentController()
{
    stopWorkers();
    // The view belongs to the main window once shown there; a view never placed goes with us.
    if (m_view && !m_view->parent())
        delete m_view;
}

void MainContentController::cancelWorkers()
{
    m_loadQueue.cancelAllOperations();
    m_loadToken->cancel();
    m_cellLoader->cancelWorkers();
    if (m_search)
        m_search->cancelAllSearchOperations();
}

void MainContentController::stopWorkers()
{
    // Everything is told first, so that the workers end side by side.
    cancelWorkers();
    m_loadQueue.waitUntilAllOperationsAreFinished();
    m_cellLoader->stopWorkers();
    // A search reads the indexes through connections of its own, closed when it ends.
    if (m_search)
        m_search->waitForDone();
}

void MainContentController::buildItemPane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("itemPane"));
    m_searchField = new QLineEdit(pane);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(platform::localizedString(QStringLiteral("Filter")));
    m_searchField->setClearButtonEnabled(true);
    helpers::nameClearButton(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, &MainContentController::setFilterText);

    m_itemPane = new QStackedWidget(pane);
    m_table = new ItemsTableView;
    m_table->setObjectName(QStringLiteral("itemsTableView"));
    m_items = new ItemListModel(this);
    m_table->setModel(m_items);
    m_table->setItemDelegate(new ItemRowDelegate(m_table));
    m_table->setHeaderHidden(true);
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setUniformRowHeights(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Per item: the scroll bar never needs the heights of all rows, so 100,000 rows lay out at once.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // No focus frame across the row: the style would draw it over the selection, lightened.
    m_table->setAllColumnsShowFocus(false);
    m_cellLoader = new MessageCellLoader(m_table, m_items, this);
    m_items->setMessageCellLoader(m_cellLoader);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainContentController::itemSelectionChanged);
    connect(m_table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { itemDoubleClick(index.row()); });

    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("loadingView"));
    m_loadingPie = new PercentagePie(loading);
    m_loadingPie->setObjectName(QStringLiteral("loadingPie"));
    m_loadingPie->setFixedSize(48, 48);
    QLabel *loadingLabel = placeholder(QStringLiteral("Loading..."), loading);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(m_loadingPie, 0, Qt::AlignHCenter);
    loadingLayout->addWidget(loadingLabel);
    loadingLayout->addStretch(1);

    m_noFolderLabel = placeholder(QStringLiteral("No Folder Selected"), nullptr);
    m_noFolderLabel->setObjectName(QStringLiteral("itemsPlaceholder"));
    m_itemPane->addWidget(m_table);
    m_itemPane->addWidget(loading);
    m_itemPane->addWidget(m_noFolderLabel);
    m_itemPane->setCurrentWidget(m_noFolderLabel);
    connect(this, &MainContentController::loadProgress, m_loadingPie, [this](double fraction) {
        m_loadingPie->setIndeterminate(fraction >= 1.0);
        m_loadingPie->setPercentage(fraction);
    });

    m_sortHeader = new ButtonTableHeaderView(pane);
    connect(m_sortHeader, &ButtonTableHeaderView::itemClicked, this,
            &MainContentController::buttonTableHeaderViewItemClicked);
    updateSortMenu();

    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_searchField);
    auto *table = new QVBoxLayout;
    table->setSpacing(0);
    table->addWidget(m_sortHeader);
    table->addWidget(m_itemPane, 1);
    layout->addLayout(table, 1);
}

// ---- loading a folder ----------------------------------------------------------------------------

void MainContentController::loadFolder(const PSTMessageFolder::Ptr &folder)
{
    // A newer load replaces whatever runs: the older one stops at its next read or row and its
    // result is dropped; the worker keeps its own references to what it reads.
    m_loadQueue.cancelAllOperations();
    m_loadToken->cancel();
    m_loadToken = PSTCancelToken::create();
    // A token search ends with the folder it was started from; the scope bar follows the folder.
    if (m_tokenField)
        m_tokenField->clearField();
    m_loadedFolder = folder;
    updateScopeBarFolder();
    emptyFilterField();
    m_table->selectionModel()->clear();
    if (folder)
        m_sortHeader->setLoadingText(std::nullopt);
    updateSortMenu();
    if (!folder || !folder->pstfile() || !folder->pstfile()->_file()) {
        ++m_generation;
        m_loading = false;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->items.clear();
            m_state->loadGeneration = m_generation;
        }
        m_items->setArrangement(nullptr);
        m_itemPane->setCurrentWidget(folder ? static_cast<QWidget *>(m_table) : m_noFolderLabel);
        if (!folder || folder->typeToShow() != PSTMessageFolder::Calendar)
            showTab(ItemViewerFactory::Tab::NoItem);
        updateTitle();
        updateSelectableBindings();
        emit itemsListed();
        return;
    }
    queueArrangement(true);
}

void MainContentController::rearrange()
{
    if (m_loadedFolder)
        queueArrangement(false);
}

void MainContentController::setFilterText(const QString &text)
{
    if (m_emptyingFilterField)
        return; // the caller arranges the list next
    if (m_searchField->text() != text) {
        m_searchField->setText(text); // comes back here through textChanged
        return;
    }
    m_filterText = text;
    if (m_items->searchMode()) {
        m_items->setSearchResultsFilter(text);
        updateTitle();
        return;
    }
    rearrange();
}

void MainContentController::emptyFilterField()
{
    m_filterText.clear();
    // The field's signals go out (it hides its clear button); the list is not arranged here.
    m_emptyingFilterField = true;
    m_searchField->clear();
    m_emptyingFilterField = false;
}

void MainContentController::queueArrangement(bool load)
{
    const quint64 generation = ++m_generation;
    const PSTMessageFolder::Ptr folder = m_loadedFolder;
    const int type = int(folder->typeToShow());
    // The choices of this moment: a run never uses older ones than its request.
    const ItemComplexArray::ArrangeSpec spec =
        ItemComplexArray::ArrangeSpec::forType(type, *PSTPreferencesController::sharedController());
    const QString filter = m_filterText;
    const std::shared_ptr<LoadState> state = m_state;
    const PSTCancelToken::Ptr token = m_loadToken;
    QPointer<MainContentController> self(this);
    if (load)
        showLoadInProgress();

    // A newer re-arrangement makes an older one pointless (its result would be dropped): it stops.
    // A load is never cancelled by a re-arrangement, which needs the items it reads.
    if (m_lastRearrangement)
        m_lastRearrangement->cancel();
    m_lastRearrangement.reset();
    std::shared_ptr<platform::Operation> operation = m_loadQueue.addOperation([=](platform::Operation &op) {
        const auto cancelled = [&op] { return op.isCancelled(); };
        QList<PSTItem::Ptr> items;
        if (load) {
            PSTCancelToken::Scope scope(token.get());
            const PSTFile::Ptr file = folder->pstfile();
            const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr; // owning: outlives a close
            // A file closed meanwhile, or a folder that cannot be read, lists nothing.
            PstFolderPtr record;
            if (handle && handle->pst())
                record = PSTClass::openFolderFromPst(handle->pst(), folder->nid(), true, false);
            if (op.isCancelled())
                return;
            if (record && record->items) {
                const auto progress = [self](double fraction) {
                    QMetaObject::invokeMethod(
                        self,
                        [self, fraction] {
                            if (self)
                                emit self->loadProgress(fraction);
                        },
                        Qt::QueuedConnection);
                };
                if (!itemsOfRows(folder, record.get(), type, cancelled, progress, items))
                    return;
            }
            std::lock_guard<std::mutex> lock(state->mutex);
            state->items = items;
            state->loadGeneration = generation;
        } else {
            std::lock_guard<std::mutex> lock(state->mutex);
            items = state->items;
        }
        ItemComplexArray::ArrangementPtr arrangement =
            ItemComplexArray::arrange(items, filter, spec, cancelled);
        if (!arrangement || op.isCancelled())
            return; // a cancelled run drops its own result only
        QMetaObject::invokeMethod(
            self,
            [self, generation, arrangement] {
                if (self)
                    self->finishArrangement(generation, arrangement);
            },
            Qt::QueuedConnection);
    });
    if (!load)
        m_lastRearrangement = operation;
}

void MainContentController::finishArrangement(quint64 generation,
                                              ItemComplexArray::ArrangementPtr arrangement)
{
    if (generation != m_generation)
        return; // a newer request is on its way
    const PSTItem::Ptr selected = selectedItem();
    ItemComplexArray::ArrangementPtr previous = m_items->arrangement();
    m_table->selectionModel()->blockSignals(true);
    m_items->setArrangement(std::move(arrangement));
    m_table->selectionModel()->blockSignals(false);
    // The replaced rows (and with a new load its items) are freed on the worker, not here.
    if (previous)
        m_loadQueue.addOperation(
            [previous = std::move(previous)](platform::Operation &) mutable { previous.reset(); });
    if (m_itemPane->currentWidget() != m_table) {
        // A newly listed folder: the hidden table lays its rows out now, and shows them in the
        // next pass of the event loop. The window handles input and paints between the two, so
        // the layout of a large list and its first paint never freeze it together.
        m_table->doItemsLayout();
        QTimer::singleShot(0, this, [this, generation, selected] {
            if (generation == m_generation)
                showArrangement(selected);
        });
        return;
    }
    showArrangement(selected);
}

void MainContentController::showArrangement(const PSTItem::Ptr &selected)
{
    const bool wasLoading = m_loading;
    hideLoadInProgress();
    if (m_loadedFolder && m_loadedFolder->typeToShow() == PSTMessageFolder::Calendar) {
        if (ItemViewer *calendar = ensureViewer(ItemViewerFactory::Tab::Calendar))
            calendar->setItems(m_items->arrangement()->filteredCalendarItems);
    }
    if (selected) {
        const int row = m_items->rowForNid(selected->itemNid());
        if (row >= 0) {
            m_table->selectionModel()->blockSignals(true);
            selectItemRow(row);
            m_table->selectionModel()->blockSignals(false);
        } else {
            itemSelectionChanged();
        }
    } else if (wasLoading) {
        // A newly listed folder starts at its top, not where the previous folder's list was
        // scrolled to; the selection restored below scrolls to its own row.
        m_table->scrollToTop();
        // Reselect the message last selected in this folder.
        const PSTFile::Ptr file = m_loadedFolder->pstfile();
        const auto history = file ? file->selectionHistory() : nullptr;
        const uint32_t nid = history ? history->messageNidForFolderNid(m_loadedFolder->nid()) : 0;
        if (nid == 0 || !selectMessageNid(nid)) {
            if (m_loadedFolder->typeToShow() == PSTMessageFolder::Calendar)
                showTab(ItemViewerFactory::Tab::Calendar);
            else
                showTab(ItemViewerFactory::Tab::NoItem);
        }
    }
    updateSortMenu();
    updateTitle();
    updateSelectableBindings();
    emit itemsListed();
}

void MainContentController::showLoadInProgress()
{
    m_loading = true;
    m_title = platform::localizedString(QStringLiteral("Loading items..."));
    if (QWidget *window = m_view ? m_view->window() : nullptr)
        window->setWindowTitle(m_title);
    emit windowTitleChanged(m_title);
    m_loadingPie->setIndeterminate(true);
    m_loadingPie->startAnimating();
    m_itemPane->setCurrentIndex(1);
    QTimer::singleShot(0, this, [] { ItemRowDelegate::prepareFirstPaint(); });
}

void MainContentController::hideLoadInProgress()
{
    m_loading = false;
    m_loadingPie->stopAnimating();
    m_itemPane->setCurrentWidget(m_table);
}

// ---- title ---------------------------------------------------------------------------------------

QString MainContentController::quantitiesString() const
{
    if (!m_items->searchMode() && !m_items->arrangement())
        return QString();
    return ItemComplexArray::quantitiesString(m_items->counters());
}

void MainContentController::updateTitle()
{
    QString title;
    const PSTFile::Ptr file = m_loadedFolder ? m_loadedFolder->pstfile() : nullptr;
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (m_items->searchMode()) {
        title = searchModeTitle();
    } else if (m_loadedFolder && selectedTreeNode()) {
        const QString name = handle ? handle->name() : QString();
        const QString quantities = quantitiesString();
        title = quantities.isEmpty()
                    ? QStringLiteral("%1 | %2").arg(m_loadedFolder->folderName(), name)
                    : QStringLiteral("%1 (%2) | %3").arg(m_loadedFolder->folderName(), quantities, name);
    } else {
        title = platform::localizedString(QStringLiteral("No Folder Selected"));
    }
    updateSearchLabel();
    // Folder and file names from the file show on one line.
    title = helpers::stringOnOneLine(title);
    m_title = title;
    if (QWidget *window = m_view ? m_view->window() : nullptr; window && window != m_view)
        window->setWindowTitle(title);
    emit windowTitleChanged(title);
}

// ---- status bar ----------------------------------------------------------------------------------

bool MainContentController::statusBarEnabled() const
{
    return m_statusBar->isVisibleTo(m_statusBar->parentWidget());
}

void MainContentController::setStatusBarEnable(bool enabled)
{
    const bool was = statusBarEnabled();
    m_statusBar->setVisible(enabled);
    if (was != enabled)
        emit statusBarEnabledChanged(enabled);
}

void MainContentController::setStatusBarText(const QString &text, double percent)
{
    m_statusBar->setText(text);
    setStatusBarPercent(percent);
}

void MainContentController::setStatusBarText(const QString &text)
{
    m_statusBar->setText(text);
    if (!statusBarEnabled())
        setStatusBarEnable(true);
}

void MainContentController::setStatusBarPercent(double percent)
{
    m_statusBar->setPercent(percent / 100.0);
    if (!statusBarEnabled())
        setStatusBarEnable(true);
}

void MainContentController::setStatusBarProgressIndeterminate(bool indeterminate)
{
    m_statusBar->setIndeterminate(indeterminate);
}

void MainContentController::setStatusBarHidden(bool hidden)
{
    m_statusBar->setHiddenMode(hidden);
}

bool MainContentController::tripleSplitViewHidden() const
{
    return m_split->isHidden();
}

// ---- the item table: selection, navigation, content tabs ---------------------------------------

int MainContentController::selectedItemRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

PSTItem::Ptr MainContentController::selectedItem() const
{
    return m_items->itemAt(selectedItemRow());
}

void MainContentController::selectItemRow(int row)
{
    if (row < 0 || row >= m_items->rowCount())
        return;
    const QModelIndex index = m_items->index(row);
    m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->setCurrentIndex(index);
    m_table->scrollTo(index);
}

void MainContentController::selectFirstItem()
{
    selectItemRow(m_items->firstRowWithData());
}

void MainContentController::selectLastItem()
{
    selectItemRow(m_items->lastRowWithData());
}

void MainContentController::selectNextItem()
{
    selectItemRow(m_items->nextRowWithDataAfterRow(selectedItemRow()));
}

void MainContentController::selectPrevItem()
{
    const int row = selectedItemRow();
    if (row < 0)
        selectFirstItem();
    else
        selectItemRow(m_items->prevRowWithDataBeforeRow(row));
}

bool MainContentController::selectMessageNid(uint32_t nid)
{
    bool found = false;
    HelperClass::executeOnMainThread([&] {
        const int row = m_items->rowForNid(nid);
        if (row >= 0) {
            selectItemRow(row);
            found = true;
        }
    });
    return found;
}

bool MainContentController::searchRunningInList() const
{
    return m_items->searchMode() && m_search->searchRunning();
}

bool MainContentController::firstItemSelectable() const
{
    return !searchRunningInList() && m_items->rowCount() > 0;
}

bool MainContentController::lastItemSelectable() const
{
    return !searchRunningInList() && m_items->rowCount() > 0;
}

bool MainContentController::nextItemSelectable() const
{
    if (searchRunningInList() || m_items->rowCount() == 0)
        return false;
    const int row = selectedItemRow();
    return row < 0 || row < m_items->lastRowWithData();
}

bool MainContentController::prevItemSelectable() const
{
    if (searchRunningInList() || m_items->rowCount() == 0)
        return false;
    const int row = selectedItemRow();
    return row < 0 || row > m_items->firstRowWithData();
}

void MainContentController::updateSelectableBindings()
{
    const bool prev = prevItemSelectable(), next = nextItemSelectable();
    if (prev != m_lastPrev)
        emit prevItemSelectableChanged(m_lastPrev = prev);
    if (next != m_lastNext)
        emit nextItemSelectableChanged(m_lastNext = next);
}

void MainContentController::itemSelectionChanged()
{
    updateSelectableBindings();
    emit contentStateChanged();
    const bool calendarFolder = m_loadedFolder && m_loadedFolder->typeToShow() == PSTMessageFolder::Calendar;
    // Search results come from any folder: a calendar folder keeps its calendar only outside them.
    const bool searchMode = m_items->searchMode();
    const PSTItem::Ptr item = selectedItem();
    if (!item) {
        showTab(calendarFolder && !searchMode ? ItemViewerFactory::Tab::Calendar
                                              : ItemViewerFactory::Tab::NoItem);
        if (m_loadedFolder && m_loadedFolder->pstfile())
            if (const auto history = m_loadedFolder->pstfile()->selectionHistory())
                history->recordSelectionForFolderNid(m_loadedFolder->nid(), 0,
                                                     m_loadedFolder->pstfile().get());
        return;
    }
    const PSTFile::Ptr file = item->itemPstFile();
    if (file && file->warnIfFileWasModified()) {
        m_table->selectionModel()->blockSignals(true);
        m_table->selectionModel()->clear();
        m_table->selectionModel()->blockSignals(false);
        showTab(ItemViewerFactory::Tab::NoItem);
        return;
    }
    const ItemViewerFactory::Tab tab = ItemViewerFactory::tabForItem(*item, calendarFolder, searchMode);
    ItemViewer *viewer = ensureViewer(tab);
    if (viewer && viewer->reportsFinishedLoading()) {
        // What is shown now stays, as a picture, until the new item is on screen.
        m_fader->setFromView(m_contentTabs);
        m_fadePending = true;
        m_fadeTimeout.start();
    }
    showTab(tab);
    if (viewer) {
        viewer->loadItem(item);
        if (m_fadePending)
            m_fader->view()->raise(); // above the tab just shown
    }
    if (file)
        if (const auto history = file->selectionHistory())
            history->recordSelectionForFolderNid(item->itemPnid(), item->itemNid(), file.get());
}

QWidget *MainContentController::itemDoubleClick(int row)
{
    const PSTItem::Ptr item = m_items->itemAt(row);
    if (!item)
        return nullptr; // a title row or outside the list
    if (const PSTFile::Ptr file = item->itemPstFile(); file && file->warnIfFileWasModified())
        return nullptr;
    return ItemViewerFactory::openWindow(item);
}

ItemViewer *MainContentController::viewerForTab(ItemViewerFactory::Tab tab) const
{
    const auto it = m_viewers.constFind(int(tab));
    return it != m_viewers.constEnd() ? it->get() : nullptr;
}

ItemViewer *MainContentController::ensureViewer(ItemViewerFactory::Tab tab)
{
    if (tab == ItemViewerFactory::Tab::NoItem)
        return nullptr;
    if (ItemViewer *viewer = viewerForTab(tab))
        return viewer;
    std::shared_ptr<ItemViewer> viewer = ItemViewerFactory::make(tab, m_contentTabs);
    if (!viewer || !viewer->widget())
        return nullptr;
    viewer->widget()->setObjectName(ItemViewerFactory::identifier(tab));
    viewer->setItemsTableView(m_table);
    m_contentTabs->addWidget(viewer->widget());
    ItemViewer *raw = viewer.get();
    viewer->finishedLoading = [this, raw] { viewerFinishedLoading(raw); };
    m_viewers.insert(int(tab), viewer);
    return viewer.get();
}

void MainContentController::viewerFinishedLoading(ItemViewer *viewer)
{
    if (!m_fadePending || viewer != viewerForTab(m_shownTab))
        return;
    m_fadePending = false;
    m_fadeTimeout.stop();
    m_fader->setToView(viewer->widget());
    m_fader->animate();
}

void MainContentController::cancelFade()
{
    m_fadePending = false;
    m_fadeTimeout.stop();
    m_fader->cancel();
}

void MainContentController::showTab(ItemViewerFactory::Tab tab)
{
    ItemViewer *viewer = ensureViewer(tab);
    if (!viewer)
        tab = ItemViewerFactory::Tab::NoItem;
    // Only a viewer that reports its load ends a fade; any other content shows at once.
    if (!viewer || !viewer->reportsFinishedLoading())
        cancelFade();
    m_shownTab = tab;
    m_contentTabs->setCurrentWidget(viewer ? viewer->widget() : m_noItemLabel);
    emit contentStateChanged();
}

QString MainContentController::selectedTabIdentifier() const
{
    return ItemViewerFactory::identifier(m_shownTab);
}

bool MainContentController::loadedItemIsMessage() const
{
    return m_shownTab == ItemViewerFactory::Tab::Mail;
}
bool MainContentController::loadedItemIsNote() const
{
    return m_shownTab == ItemViewerFactory::Tab::Note;
}
bool MainContentController::loadedItemIsJournal() const
{
    return m_shownTab == ItemViewerFactory::Tab::Journal;
}
bool MainContentController::loadedItemIsTask() const
{
    return m_shownTab == ItemViewerFactory::Tab::Task;
}
bool MainContentController::loadedItemIsContact() const
{
    return m_shownTab == ItemViewerFactory::Tab::Contact;
}
bool MainContentController::loadedItemIsList() const
{
    return m_shownTab == ItemViewerFactory::Tab::DistList;
}
bool MainContentController::loadedItemIsAppointment() const
{
    return m_shownTab == ItemViewerFactory::Tab::Appointment;
}
bool MainContentController::loadedItemIsCalendar() const
{
    return m_shownTab == ItemViewerFactory::Tab::Calendar;
}

int MainContentController::activeCalendarView() const
{
    if (m_shownTab == ItemViewerFactory::Tab::Appointment)
        return 0;
    if (m_shownTab != ItemViewerFactory::Tab::Calendar)
        return 4;
    // The calendar viewer tells its view type through the "viewType" property of its widget
    // (0 month, 1 week, 2 day).
    ItemViewer *viewer = viewerForTab(ItemViewerFactory::Tab::Calendar);
    const QVariant type = viewer ? viewer->widget()->property("viewType") : QVariant();
    const int t = type.isValid() ? type.toInt() : 0;
    return t >= 0 && t <= 2 ? 3 - t : 4;
}

bool MainContentController::canPrint() const
{
    return m_shownTab != ItemViewerFactory::Tab::NoItem && m_shownTab != ItemViewerFactory::Tab::Calendar;
}

bool MainContentController::canChangeFontSize() const
{
    return m_shownTab != ItemViewerFactory::Tab::NoItem;
}

MenuActionProxy *MainContentController::shownViewerProxy() const
{
    return dynamic_cast<MenuActionProxy *>(viewerForTab(m_shownTab));
}

void MainContentController::printWindowItem(QObject *sender)
{
    if (MenuActionProxy *proxy = canPrint() ? shownViewerProxy() : nullptr)
        proxy->printWindowItem(sender);
}

#define FORWARD_TO_MESSAGE_VIEWER(call)                                                                      \
    if (MenuActionProxy *proxy = loadedItemIsMessage() ? shownViewerProxy() : nullptr)                       \
        proxy->call;

void MainContentController::replyMessage()
{
    FORWARD_TO_MESSAGE_VIEWER(replyMessage())
}
void MainContentController::replyAllMessage()
{
    FORWARD_TO_MESSAGE_VIEWER(replyAllMessage())
}
void MainContentController::forwardMailMessage()
{
    FORWARD_TO_MESSAGE_VIEWER(forwardMailMessage())
}
void MainContentController::changeToHTML(QObject *sender)
{
    FORWARD_TO_MESSAGE_VIEWER(changeToHTML(sender))
}
void MainContentController::changeToRTF(QObject *sender)
{
    FORWARD_TO_MESSAGE_VIEWER(changeToRTF(sender))
}
void MainContentController::changeToPlainText(QObject *sender)
{
    FORWARD_TO_MESSAGE_VIEWER(changeToPlainText(sender))
}
void MainContentController::showSMTPHeaders(QObject *sender)
{
    FORWARD_TO_MESSAGE_VIEWER(showSMTPHeaders(sender))
}
void MainContentController::findText()
{
    FORWARD_TO_MESSAGE_VIEWER(findText())
}
void MainContentController::findNext()
{
    FORWARD_TO_MESSAGE_VIEWER(findNext())
}
void MainContentController::findPrev()
{
    FORWARD_TO_MESSAGE_VIEWER(findPrev())
}

#undef FORWARD_TO_MESSAGE_VIEWER
