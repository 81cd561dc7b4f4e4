// MainContentController.h: the controller of the main window's content: the folder outline, the
// item list and the content area (the viewer of the selected item) in an AnimatableSplitView,
// above the status bar.
//
// VIEWERS PLUG IN THROUGH ItemViewerFactory (ItemViewerFactory.h). When the user selects an item
// row, the controller picks the item's tab (ItemViewerFactory::tabForItem: mail, contact, list,
// journal, note, task, appointment; an appointment of a calendar folder goes to the calendar),
// makes that tab's viewer through the factory the first time it is needed, shows it and calls
// ItemViewer::loadItem(item). When a calendar folder is loaded the calendar tab is shown and its
// viewer gets the folder's filtered appointments (ItemViewer::setItems) after every arrangement.
// A tab without a registered viewer shows the "No Item Selected" placeholder. While a viewer is
// shown it receives the main window's item commands when it implements MenuActionProxy.
//
// The outline (left): every open file as a row with its folder tree (FolderOutlineModel over the
// application delegate's FolderTreeContent), filtered by the folder-type buttons above it
// (FolderTypeFilterModel); a Ctrl-click lists a folder's items as mail; expanded folders are
// remembered per file ("PSTK Expanded Nodes"), the last folder and message are reselected after a
// normal quit; a file row's context menu shows the file in the file manager or closes it (its
// address map and search index files go with it); PST files dropped on the outline
// (text/uri-list, local files) join the add-files queue, and an open file's row dragged to
// another place moves the file there (the registry follows the new order). Choosing another kind
// of folders with the type buttons ends the token search and empties the filter field. While no file is open
// the three panes are hidden and a hint takes their place, which also takes dropped files.
//
// The item list (middle): the selected folder's items, read on the folder-loading worker and
// filtered, sorted and grouped there (ItemComplexArray); the GUI thread only swaps the finished
// arrangement into ItemListModel. Every re-arrangement (filter text, sort or group preference,
// rearrange()) runs on that same one worker in request order and only the newest request's result
// is shown, so an older choice never wins. A newer load cancels the older one (its result is
// dropped; nothing else is emptied). The window title shows the folder, its counts and the file.
//
// The token search (MainContentController+Search.cpp): the toolbar's token field (given by the
// application delegate, setSearchTokenField) starts a TokenSearch over the scope the scope bar
// above the item list chooses (all files, the loaded folder with or without its subfolders); its
// results fill the item list in search mode, titled "Search results - counts" ("Searching..."
// until the first arrive). Loading another folder ends the search. The filter field is emptied as
// the search begins and as it ends: it filters the results while they are shown, and the folder
// comes back whole.
//
// GUI thread only, except where a member says otherwise.
#pragma once

#include "ButtonTableHeaderView.h"
#include "FolderTreeContent.h"
#include "FontChangeSegment.h"
#include "IconTabSelectorView.h"
#include "ItemComplexArray.h"
#include "ItemViewerFactory.h"
#include "MenuActionProxy.h"
#include "OperationQueue.h"
#include "PSTCancelToken.h"
#include "PSTMessageFolder.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <mutex>

class AnimatableSplitView;
class FolderOutlineModel;
class ItemListModel;
class MainStatusBarView;
class MessageCellLoader;
class TransitionFader;
class PSTPreferencesController;
class PercentagePie;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTimer;
class QWidget;
class ScopeBarViewController;
class SearchTokenField;
class TokenSearch;
struct TokenSearchScope;

// The outline's folder-type filter: with a content type t (1 mail, 2 contacts, 4 notes, 5
// journal, 6 calendar, 7 tasks) only folders of type t and the folders and files above them
// stay; type 0 shows everything.
class FolderTypeFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit FolderTypeFilterModel(QObject *parent = nullptr);
    int folderType() const { return m_type; }
    void setFolderType(int type);
    // The folder content type of a type button (0 all, 1 mail ... 6 notes); 0 for button 0.
    static int mapIconTypeToFolderType(int selectedType);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    int m_type = 0;
};

// The outline view: remembers the modifiers of the last mouse press (a Ctrl-click lists a folder
// as mail, also on the row already selected, which stays selected) and accepts dropped PST files
// and its own file rows. A right click opens the row's menu without selecting the row.
//
// A file row is dragged to move the file: pressing it selects it only when the button comes up
// without a drag, so that a drag leaves the selection (and the folder listed) as it was.
//
// A drop always lands between two files, never inside one: near the top edge of a file row it
// lands before that file, anywhere else on a file's rows (its own and its folders') after it,
// below the rows at the end. While a drag is over the outline a line marks that place.
class FoldersOutlineView : public QTreeView
{
    Q_OBJECT

public:
    // The private drag type of an open file moved within the outline. Its data names the outline
    // it came from and the row dragged ("<process id> <outline id> <row>"), so that only this
    // outline takes it back.
    static const char *const kDragType;

    explicit FoldersOutlineView(QWidget *parent = nullptr);
    Qt::KeyboardModifiers lastModifierFlags() const { return m_lastModifiers; }
    void setLastModifierFlags(Qt::KeyboardModifiers m) { m_lastModifiers = m; }
    // Where dropped files go: local paths and the top-level position they land at.
    std::function<void(const QStringList &paths, int position)> filesDropped;
    // An open file was dragged from top-level row `from` into the gap before top-level row `to`
    // (view rows; `to` may be the row count, the end).
    std::function<void(int from, int to)> fileMoved;
    // A left click on the row already selected (no selection change follows).
    std::function<void()> selectedRowClicked;

    // The top-level position (the gap before that top-level row) a drop at `pos` lands at.
    int dropPosition(const QPoint &pos) const;
    // The viewport's y of the line drawn for the gap before top-level row `position`.
    int dropIndicatorY(int position) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The row an outline drag of this view carries; -1 for any other drag.
    int draggedRow(const QMimeData *mime) const;
    bool acceptsDrag(const QDropEvent *event) const;
    void markDropPosition(int position);
    Qt::KeyboardModifiers m_lastModifiers;
    QPersistentModelIndex m_pressedFileRow; // the file row under a left press, until release
    QPoint m_pressPos;                      // where that press was (viewport)
    mutable bool m_selectOnRelease = false; // that press left the selection for its release
    bool m_dragStarted = false;             // that press began its drag
    int m_dropGap = -1;                     // the gap marked while a drag is over the outline; -1 when none
};

class MainContentController : public QObject,
                              public FontChangeMainContent,
                              public MenuActionProxy,
                              public IconTabSelectorViewDelegate
{
    Q_OBJECT

public:
    // The controller over the outline's content `treeController` (initWithTreeController). Its
    // view is made at once and has no parent until the main window takes it.
    explicit MainContentController(FolderTreeContent &treeController, QObject *parent = nullptr);
    ~MainContentController() override;

    QWidget *view() const { return m_view; }
    AnimatableSplitView *tripleSplitView() const { return m_split; }
    MainStatusBarView *statusBar() const { return m_statusBar; }
    FoldersOutlineView *outlineView() const { return m_outline; }
    FolderOutlineModel *outlineModel() const { return m_model; }
    FolderTypeFilterModel *outlineFilter() const { return m_filter; }
    IconTabSelectorView *folderTypesButtonsView() const { return m_typeButtons; }
    QTreeView *itemsTableView() const { return m_table; }
    ItemListModel *itemListModel() const { return m_items; }
    MessageCellLoader *messageCellLoader() const { return m_cellLoader; }
    // The filter field of the item list.
    QLineEdit *searchField() const { return m_searchField; }
    // The content area's shown tab ("tab_noitem", "tab_mail", ...), and the viewer of a tab
    // (null until it was first needed, or when none is registered).
    QString selectedTabIdentifier() const;
    ItemViewer *viewerForTab(ItemViewerFactory::Tab tab) const;
    // The cross-fade over the content area (TransitionFader), and whether it waits for the
    // message viewer to report the newly selected message on screen.
    TransitionFader *fader() const { return m_fader; }
    bool fadePending() const { return m_fadePending; }

    // Where dropped files and the file rows' "Close file" go (set by the application delegate).
    std::function<void(const QStringList &paths, int position)> addFilesHandler;
    std::function<void(const PSTFile::Ptr &file, const QByteArray &bookmark)> fileClosedHandler;
    // Called after an open file was moved within the outline (the registry is rewritten).
    std::function<void()> filesReorderedHandler;

    // ---- the outline, called by the application delegate ----
    // The tree changed as a whole (after the initial load): shows it again, restores the expanded
    // folders and, once per launch after a normal quit, the last folder and message.
    void refreshTree();
    // Shows the outline, or its placeholder when no file is open or the filter leaves nothing.
    void showFolderTreeMessageIfNeeded();
    // Expands the row of the open file whose handle has this uuid. Any thread.
    void expandItemForUUID(const QByteArray &uuid);
    // A file node joined the tree (already inserted into the content).
    void refreshAddedTreeItems(const TreeNode::Ptr &node);
    // Stores the expanded folders ("PSTK Expanded Nodes").
    void saveExpandedFolders();
    void loadExpandedFolders();
    // True while the outline's placeholder is shown instead of the tree.
    bool showsFolderTreeMessage() const;
    QString folderTreeMessage() const;
    // The hint shown instead of the three panes while no file is open; takes dropped files.
    QLabel *noPstFilesOpenView() const { return m_noPstFilesOpenLabel; }
    // Selects the folder `nid` of `file`, expanding the rows above it. False when not found.
    bool selectFolderForPstFile(const PSTFile::Ptr &file, uint32_t nid);
    // "Jump to Calendar Folder": lists folder `folderNid` of `file` afresh and selects item
    // `itemNid` there (the calendar then shows its day). Nothing is selected when the folder is
    // not in the outline.
    void jumpToCalendarFolder(const PSTFile::Ptr &file, uint32_t folderNid, uint32_t itemNid);
    // The selected outline node, its folder (a file row's root folder) and its file.
    TreeNode::Ptr selectedTreeNode() const;
    PSTMessageFolder::Ptr folderForCurrentSelection() const;
    PSTFile::Ptr pstFileForCurrentSelection() const;
    // Closes the open file `file` (the file row's "Close file").
    void closePstFile(const PSTFile::Ptr &file);
    // The context menu of outline row `index` (view index); null for a folder row.
    QMenu *contextMenuForIndex(const QModelIndex &index);
    // IconTabSelectorViewDelegate: a type button was pressed.
    void iconTabSelectorViewChangedTo(IconTabSelectorView *view, int type) override;

    // ---- the item list ----
    PSTMessageFolder::Ptr loadedFolder() const { return m_loadedFolder; }
    // Lists `folder`'s items (replacing any load in progress); null unloads.
    void loadFolder(const PSTMessageFolder::Ptr &folder);
    void unselectFolder() { loadFolder(nullptr); }
    // Arranges the loaded items again with the current preferences and filter text (after a sort
    // or group choice).
    void rearrange();
    bool isLoading() const { return m_loading; }
    // The window title the controller sets.
    QString windowTitle() const { return m_title; }
    QString quantitiesString() const;
    void setFilterText(const QString &text);
    // Cancels the folder loads, the row loads and the search at once, without waiting: the first
    // step of quitting. No row load starts afterwards.
    void cancelWorkers();
    // Cancels them (cancelWorkers) and waits for them (before the files are released at quit).
    void stopWorkers();

    // ---- token search ----
    // The toolbar's token field (not owned; made by the application delegate).
    void setSearchTokenField(SearchTokenField *field);
    SearchTokenField *searchTokenField() const { return m_tokenField; }
    ScopeBarViewController *scopeBar() const { return m_scopeBar; }
    TokenSearch *tokenSearch() const { return m_search; }
    // True while the item list shows search results.
    bool inSearchMode() const;
    // True once the search has ended and every result it found is in the list.
    bool searchSettled() const { return inSearchMode() && m_searchEngineIdle && m_pendingResults.isEmpty(); }
    // The token field's label: "Search", or the number of results (and of those the filter shows).
    QString searchTokenLabel() const { return m_searchLabel; }
    // ---- sort and group menus (MainContentController+SortMenu.cpp) ----
    // The header above the item table: its button names the sort and drops down the menu of the
    // list shown. A choice writes its preference and arranges the list again.
    enum class SortMenuKind { None, SearchResults, Messages, Contacts, Notes, Journal, Calendar, Tasks };
    struct SortMenu {
        QList<ButtonTableHeaderView::Option> options;
        QString title; // the button's new title; empty: the title stays
    };
    // The menu of a folder content type (1 mail, 2 and 3 contacts, 4 notes, 5 journal, 6
    // calendar, 7 tasks; None for any other).
    static SortMenuKind sortMenuKindForType(int type);
    // The entries of `kind`'s menu as the preferences stand, the current choices marked.
    static SortMenu sortMenuFor(SortMenuKind kind, const PSTPreferencesController &prefs);
    // Writes the preference that entry `tag` of `kind`'s menu chooses. False, writing nothing,
    // for a marked entry and a tag the menu does not have.
    static bool applySortMenuChoice(SortMenuKind kind, int tag, PSTPreferencesController &prefs);
    ButtonTableHeaderView *sortHeader() const { return m_sortHeader; }
    SortMenuKind sortMenuKind() const;
    // Rebuilds the header's menu and title from the preferences (the list shown decides which).
    void updateSortMenu();
    // An entry of the header's menu was chosen (buttonTableHeaderView:itemClicked:).
    void buttonTableHeaderViewItemClicked(int tag);
    // While search results are listed their own menu is shown; the search sets this when its
    // mode starts and ends, and re-arranges its results on searchResultsArrangementChanged.
    bool sortMenuSearchMode() const { return m_sortMenuSearchMode; }
    void setSortMenuSearchMode(bool on);

    // ---- selection and navigation ----
    void selectFirstItem();
    void selectPrevItem();
    void selectNextItem();
    void selectLastItem();
    void selectItemRow(int row);
    // Selects the first row of the item `nid`; false when the list has none. Any thread.
    bool selectMessageNid(uint32_t nid);
    int selectedItemRow() const;
    PSTItem::Ptr selectedItem() const;
    // A double click on `row`: opens its item in a window of its own (ItemViewerFactory::openWindow);
    // a title row, a row outside the list or an item of a modified file opens nothing.
    QWidget *itemDoubleClick(int row);
    // Previous, next, first and last: none while the list shows a search that still runs.
    bool firstItemSelectable() const;
    bool lastItemSelectable() const;
    bool prevItemSelectable() const;
    bool nextItemSelectable() const;

    // ---- status bar ----
    bool statusBarEnabled() const;
    void setStatusBarEnable(bool enabled);
    // The text and the percentage (0 to 100) show the bar when it is hidden. GUI thread (the
    // background builders reach them through queued signals).
    void setStatusBarText(const QString &text, double percent);
    void setStatusBarText(const QString &text);
    void setStatusBarPercent(double percent);
    void setStatusBarProgressIndeterminate(bool indeterminate);
    void setStatusBarHidden(bool hidden);

    // ---- FontChangeMainContent ----
    bool loadedItemIsMessage() const override;
    bool loadedItemIsNote() const override;
    bool loadedItemIsJournal() const override;
    bool loadedItemIsTask() const override;
    bool loadedItemIsContact() const override;
    bool loadedItemIsList() const override;
    bool loadedItemIsAppointment() const override;
    bool loadedItemIsCalendar() const;
    int activeCalendarView() const override;
    bool canChangeFontSize() const override;
    bool canPrint() const;
    bool tripleSplitViewHidden() const override;

    // ---- MenuActionProxy: forwarded to the viewer shown ----
    void printWindowItem(QObject *sender) override;
    void replyMessage() override;
    void replyAllMessage() override;
    void forwardMailMessage() override;
    void changeToHTML(QObject *sender) override;
    void changeToRTF(QObject *sender) override;
    void changeToPlainText(QObject *sender) override;
    void showSMTPHeaders(QObject *sender) override;
    void findText() override;
    void findNext() override;
    void findPrev() override;

Q_SIGNALS:
    // The answers of prevItemSelectable / nextItemSelectable changed.
    void prevItemSelectableChanged(bool selectable);
    void nextItemSelectableChanged(bool selectable);
    // A load or re-arrangement finished and its rows are listed.
    void itemsListed();
    void windowTitleChanged(const QString &title);
    // Folder-load progress (0 to 1), for tests and the indicator.
    void loadProgress(double fraction);
    // What the toolbar shows may have changed: the shown tab or the selection.
    void contentStateChanged();
    // A slice of search results was inserted into the list.
    void searchResultsInserted();
    void searchTokenLabelChanged(const QString &label);
    // The status bar was shown (true) or hidden.
    void statusBarEnabledChanged(bool enabled);
    // A choice in the search results' menu changed their sort or grouping preferences.
    void searchResultsArrangementChanged();

private:
    struct LoadState;

    void buildOutlinePane();
    void buildItemPane();
    void outlineSelectionChanged();
    void outlineSelectedRowClicked();
    void listSelectedFolder(const PSTMessageFolder::Ptr &folder, Qt::KeyboardModifiers modifiers);
    void outlineExpandedChanged(const QModelIndex &index, bool expanded);
    void expandItemsForUUID(const QByteArray &uuid, const QList<uint32_t> &nids);
    QModelIndex viewIndexForNode(const TreeNode *node) const;
    // The top-level position among all open files of a drop position among the rows shown.
    int topLevelPositionForViewPosition(int viewPosition) const;
    // Moves the open file of top-level view row `viewRow` into the gap before view row
    // `viewPosition` (a drag within the outline) and has the registry rewritten.
    void moveFileRow(int viewRow, int viewPosition);
    QModelIndex findFolderIndex(const QModelIndex &parent, uint32_t nid) const;
    void expandAllTheWayUp(const QModelIndex &index);
    void queueArrangement(bool load);
    void finishArrangement(quint64 generation, ItemComplexArray::ArrangementPtr arrangement);
    void showArrangement(const PSTItem::Ptr &selected);
    void showLoadInProgress();
    void hideLoadInProgress();
    void updateTitle();
    void itemSelectionChanged();
    void showTab(ItemViewerFactory::Tab tab);
    void viewerFinishedLoading(ItemViewer *viewer);
    void cancelFade();
    ItemViewer *ensureViewer(ItemViewerFactory::Tab tab);
    MenuActionProxy *shownViewerProxy() const;
    void updateSelectableBindings();
    bool searchRunningInList() const;
    void restoreLastSelection();
    // Empties the filter field without arranging the list again.
    void emptyFilterField();
    // MainContentController+Search.cpp
    void buildSearch();
    TokenSearchScope currentSearchScope() const;
    void updateScopeBarFolder();
    void searchModeChanged(bool on);
    void clearSearchResults();
    void queueSearchResults(const QList<PSTItem::Ptr> &items);
    void insertPendingSearchResults();
    void updateSearchLabel();
    QString searchModeTitle() const;

    FolderTreeContent &m_tree;
    QPointer<QWidget> m_view; // owned by the main window once placed there
    AnimatableSplitView *m_split;
    QStackedWidget *m_folderPane;
    IconTabSelectorView *m_typeButtons;
    FoldersOutlineView *m_outline;
    QLabel *m_noTreeLabel;
    QLabel *m_noPstFilesOpenLabel = nullptr;
    MainStatusBarView *m_statusBar;
    FolderOutlineModel *m_model;
    FolderTypeFilterModel *m_filter;

    QStackedWidget *m_itemPane = nullptr;
    QTreeView *m_table = nullptr;
    ItemListModel *m_items = nullptr;
    MessageCellLoader *m_cellLoader = nullptr; // the message rows' previews and photos
    QLineEdit *m_searchField = nullptr;
    ButtonTableHeaderView *m_sortHeader = nullptr;
    bool m_sortMenuSearchMode = false;
    PercentagePie *m_loadingPie = nullptr;
    QLabel *m_noFolderLabel = nullptr;
    QStackedWidget *m_contentTabs = nullptr;
    QLabel *m_noItemLabel = nullptr;
    QHash<int, std::shared_ptr<ItemViewer>> m_viewers;
    ItemViewerFactory::Tab m_shownTab = ItemViewerFactory::Tab::NoItem;
    // The cross-fade to a newly selected message: armed at the selection, run when its viewer
    // reports the message on screen, given up after kFadeTimeoutMs (a load that never reports
    // must not leave the old picture up) or when other content is shown.
    static constexpr double kFadeDuration = 5e-05;
    static constexpr int kFadeTimeoutMs = 3000;
    TransitionFader *m_fader = nullptr;
    bool m_fadePending = false;
    QTimer m_fadeTimeout;

    PSTMessageFolder::Ptr m_loadedFolder;
    QString m_filterText;
    bool m_emptyingFilterField = false; // emptyFilterField is at work
    QString m_title;
    bool m_loading = false;
    bool m_restoredOnce = false;
    bool m_restoringExpansion = false;
    bool m_lastPrev = false, m_lastNext = false;
    // The folder-loading worker: one operation at a time, loads and re-arrangements in order.
    platform::OperationQueue m_loadQueue;
    PSTCancelToken::Ptr m_loadToken;
    std::shared_ptr<platform::Operation> m_lastRearrangement;
    quint64 m_generation = 0; // of the newest request; only its result is listed
    std::shared_ptr<LoadState> m_state;

    SearchTokenField *m_tokenField = nullptr;
    ScopeBarViewController *m_scopeBar = nullptr;
    TokenSearch *m_search = nullptr;
    QTimer *m_insertTimer = nullptr;
    QList<PSTItem::Ptr> m_pendingResults; // arrived, not yet inserted
    QString m_searchLabel;
    bool m_searchEngineIdle = false; // the search engine has sent everything it found
};
