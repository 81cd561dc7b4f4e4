// AppDelegate.h: the application delegate. Starts and stops the program, owns the welcome and
// main windows, the menus and their commands, the registry of opened PST files (reopened at every
// start), adding files in batches, and the worker threads. The shell reaches it through
// AppDelegate::shared(); the folders below the shell reach it only as an ApplicationShell
// (ApplicationShell.h) through HelperClass::appDelegate(), and its main content controller as a
// FontChangeMainContent through HelperClass::mainContentController(), both registered in
// awakeFromNib.
//
// Its members come in families, each in a file of its own:
//
//   AppDelegate.cpp          launch sequence, welcome window, main window, shut-down
//   AppDelegate+Menus.cpp    the menu bar, validation by tag, commands, font sizes, appearance
//   AppDelegate+Files.cpp    the loader thread, batches, files handed over, the registry, the
//                            launch purge, the folder paths of an open file
//
// Launch (ApplicationSession runs these in order on the GUI thread): awakeFromNib,
// applicationWillFinishLaunching (main content controller, purge of leftovers), openFiles with the
// command line's files (they wait as the pending list), applicationDidFinishLaunching (welcome
// window, menus, update checker, preference panes, then the loader thread). The loader reopens
// every registered file behind the welcome window, adds their nodes to the outline content
// (FolderTreeContent) in registry order, rewrites the registry, shows the main window, settles the
// files that could not be reopened, queues a batch for the pending files and starts the periodic
// update check; then initialLoadFinished is emitted.
//
// Shut-down (terminate(): the Quit command, closing the main window, the welcome window's Quit,
// SIGTERM/SIGINT): every hand-off to the GUI thread is refused from then on
// (platform::MainThread::setQuitting), the item list's reads (a folder load, the rows' previews,
// a search) are cancelled at once, modal windows are closed, the pane widths and the main
// window's frame are stored and every window is hidden, so the program is gone from the screen at
// once; then every worker is told to stop and awaited while the GUI thread keeps serving events,
// and only then applicationWillTerminate saves the last known paths, releases the open files and
// writes "Exit Gracefully" with the settings; terminated is emitted and the quit handler runs
// (QCoreApplication::exit by default; the program's own ends the process there, ProgramMain.h).
//
// Batches are serialised: a request made while one runs waits for it, so the "already open?" test
// and the insertion into the outline of one batch never interleave with another's. Files handed
// over before the initial load completes are merged into one pending list.
//
// The background builders of address maps and search indexes start where the launch says
// "indexing thread" (startIndexingThread): they run through startWorker(), so that the shut-down
// stops and awaits them like the others, and read isTerminating() / cancelObjectCreation().
//
// Threads: everything runs on the GUI thread unless its comment says otherwise.
#pragma once

#include "FolderTreeContent.h"
#include "FontChangeSegment.h"
#include "PSTFile.h"
#include "WorkerThreads.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class AddPstModalWindow;
class BackgroundBuilders;
class BorderlessWindowAndKeyable_NSWindow;
class MainContentController;
class MenuActionProxy;
class PSTCancelToken;
class PSTPreferencesAdvanced;
class PSTPreferencesGeneral;
class PSTPreferencesOther;
class PSTStrellMainWindow;
class PstNoLongerAccessibleWindow;
class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;
class UpdateChecker;
class WelcomeView;

class AppDelegate : public QObject, public PSTFileDelegate, public ApplicationShell
{
    Q_OBJECT

public:
    // Menu item tags, validated by validateMenuItem (see the table there). Items without a tag
    // of their own have tag 0.
    enum MenuTag : int {
        TagNone = 0,     // enabled while no modal window is up
        TagReply = 2000, // 2000-2006: a message is the active item, no modal window
        TagReplyAll = 2001,
        TagForward = 2002,
        TagBodyHTML = 2003,
        TagBodyRTF = 2004,
        TagBodyText = 2005,
        TagSMTPHeaders = 2006,
        TagNewMessage = 2010,   // no modal window
        TagResetFont = 5000,    // an item (or a calendar view in the main window) is shown
        TagIncreaseFont = 5001, // canIncreaseFont
        TagDecreaseFont = 5002, // canReduceFont
        TagQuit = 5003,         // 5003-5009: always
        TagAbout = 5004,
        TagStatusBar = 5005,
        TagInterfaceMode = 5006,
        TagContentMode = 5007,
        TagToolbar = 5008,
        TagFolderTree = 5010, // the main window is active; title Hide/Show Folder Tree
        TagItemList = 5011,   // the main window is active; title Hide/Show Item List
        TagFind = 7003,       // 7003-7005: a message is the active item
        TagFindNext = 7004,
        TagFindPrevious = 7005,
    };

    // Result of adding one file (addPstToTreeFromBookmark): the row it was inserted at (0 or
    // more), or one of these.
    enum AddResult : int64_t { AlreadyOpen = -1, CannotOpen = -2, CannotMakeNode = -3 };
    // Why the file at `path` could not be opened, for the user: not found, not readable, not a
    // PST file, or damaged. Reads its first bytes. Any thread.
    static QString openFailureReason(const QString &path);

    // What one batch did, reported by batchFinished.
    struct BatchResult {
        int total = 0; // files in the request
        int added = 0;
        int alreadyOpen = 0;
        int failed = 0; // could not be opened or made into a node
        bool cancelled = false;
        QList<std::pair<QString, QString>> failures; // (path, why) of each failed file, in order
    };

    // A folder of an open file as the export offers it.
    struct FolderPath {
        QString name;     // "Inbox/Projects" (titles made safe for file names, "/" between)
        uint32_t nid = 0; // the folder's NID
        bool operator==(const FolderPath &) const = default;
    };

    // `tree`: the outline's content (FolderTreeContent::shared() for the program).
    explicit AppDelegate(FolderTreeContent &tree = FolderTreeContent::shared(), QObject *parent = nullptr);
    ~AppDelegate() override;

    // The delegate recorded by awakeFromNib; null before and after its life. Any thread.
    static AppDelegate *shared();

    // ===== Start and stop (AppDelegate.cpp) =====

    void awakeFromNib();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Begins the shut-down (see above) and returns; the rest runs from the event loop. Calls
    // after the first do nothing.
    void terminate();
    // True from terminate() on. Any thread.
    bool isTerminating() const { return m_terminating.load(); }
    // Shut-down step 2: saves and releases (see above). Run by the shut-down after the workers ended.
    void applicationWillTerminate();
    // Runs when the shut-down is complete; QCoreApplication::exit(0) when none is set.
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }
    // Another start without files: once the initial load is complete the main window comes to the
    // front (else the welcome window).
    void applicationShouldHandleReopen();
    void bringMainWindowToFront();

    void enableNewView();
    void displayWelcomeWindow();
    // The loader's progress: percent 0-100 and the path of the file being reopened.
    void updateWelcomeFileBeingProcessed(double percent, const QString &file);
    // Hides the welcome window, shows the main window and makes it active.
    void showMainWindow();

    PSTStrellMainWindow *window() const { return m_window; }
    // ApplicationShell: the main window; the focus to the item list of the main content.
    QWidget *mainWindow() const override;
    bool isMainWindow(const QObject *window) const override;
    void focusItemList() override;
    BorderlessWindowAndKeyable_NSWindow *welcomeWindow() const { return m_welcomeWindow; }
    WelcomeView *welcomeView() const { return m_welcomeView; }
    MainContentController *mainContentController() const { return m_mainContentController; }
    FolderTreeContent &mainTreeController() const { return m_tree; }
    UpdateChecker *updateChecker() const { return m_updateChecker; }
    AddPstModalWindow *addPstModalWindow() const { return m_addPstModalWindow; }
    PstNoLongerAccessibleWindow *pstNoLongerAccessibleWindow() const { return m_pstNoLongerAccessibleWindow; }
    QWidget *launchingMailAppWindow() const { return m_launchingMailAppWindow; }
    // True once the loader has reopened every registered file. Any thread.
    bool initialLoadComplete() const { return m_initialLoadComplete.load(); }
    // The background builders of address maps and search indexes (null before the launch made
    // them). Closing a file calls cancelBuildingFor(file) once the file left the outline.
    BackgroundBuilders *builders() const { return m_builders.get(); }
    void cancelBuildingFor(const PSTFile::Ptr &file);

    // Starts a worker that the shut-down stops (`stop`, GUI thread) and awaits. False once the
    // shut-down has begun.
    bool startWorker(std::function<void()> body, std::function<void()> stop);

    // PSTFileDelegate: a folder tree being loaded stops once the shut-down has begun. Any thread.
    bool cancelObjectCreation() override { return isTerminating(); }

    // ===== Menus (AppDelegate+Menus.cpp) =====

    QMenuBar *mainMenu() const;
    // The menu item whose object name is `name` (the command's name: "addPst",
    // "menu_IncreaseFontSize", ...); null when none.
    QAction *menuAction(const QString &name) const;
    QMenu *helpMenu() const { return m_helpMenu; }
    // Enabled state of an item by its tag; may also change its title (folder tree, item list).
    bool validateMenuItem(QAction *item);
    // The receiver of the forwarded item commands (see MenuActionProxy.h); null when none.
    MenuActionProxy *proxyObjectForMenuAction() const;
    // The kind of the item shown in the active window (PSTItem::activeItemType): 0 message, 1 note,
    // 2 journal entry, 3 task, 4 contact, 5 distribution list, 6 appointment, 7 anything else,
    // including a calendar view of the main window (activeCalendarView then tells which).
    int activeItemType() const;
    // True while the main window is the active window.
    bool mainWindowIsKey() const;

    bool canIncreaseFont() const;
    bool canReduceFont() const;
    // One step bigger or smaller for the active kind, kept within its limits.
    void makeFontSizeBigger(bool bigger);
    bool darkModeHidden() const;
    QString switchInterfaceModeMenuTitle() const { return m_switchInterfaceModeMenuTitle; }
    QString switchContentModeMenuTitle() const { return m_switchContentModeMenuTitle; }
    // "Switch to Light Interface" while the interface shown is dark, else "Switch to Dark
    // Interface"; run at every change of the application's palette.
    void updateSwitchInterfaceModeMenuTitle();
    void updateSwitchContentModeMenuTitle();

    // Commands (each is also a menu item of that object name).
    void menu_printItem();
    void menu_ReplyMessage();
    void menu_ReplyAllMessage();
    void menu_ForwardMessage();
    void menu_SetBodyHTML(QObject *sender);
    void menu_SetBodyRTF(QObject *sender);
    void menu_SetBodyText(QObject *sender);
    void menu_ShowSMTPHeaders(QObject *sender);
    void menu_FindText();
    void menu_FindTextNext();
    void menu_FindTextPrevious();
    void menu_NewMessage();
    void menu_ItemSearch();
    void menu_ItemFilter();
    void menu_navigateFirstItem();
    void menu_navigatePrevItem();
    void menu_navigateNextItem();
    void menu_navigateLastItem();
    // The toolbar's previous/next control: segment 1 next, 0 previous.
    void tb_navigateItems(int segment);
    void menu_hideShowFolderTree();
    void menu_hideShowItemList();
    void toggleFolderTree();
    void toggleItemList();
    void toogleStatusBar(bool on);
    void menu_IncreaseFontSize();
    void menu_DecreaseFontSize();
    void menu_ResetFontSize();
    void openPreferences();
    void switchInterfaceMode();
    void switchContentMode();
    void showAboutWindow();
    void exportWizard();
    void kickStartExportWizard();
    void manualCheckForUpgrades();

    // ===== Files (AppDelegate+Files.cpp) =====

    // User defaults of this family.
    static const QString kFilesNoLongerAccessibleActionKey; // "PSTK Files No Longer Accessible Action"
    static const QString
        kFilesNoLongerAccessibleDontAskKey;  // "PSTK Files No Longer Accessible Dont Ask Again"
    static const QString kRecentFilesKey;    // "PSTK Recent Files": paths, newest first
    static const QString kExitGracefullyKey; // "Exit Gracefully"
    static constexpr int kMaxRecentFiles = 10;

    // Files handed over (command line, a later start): absolute paths. Before the initial load
    // completes they join the pending list; afterwards a batch adds them. A path that names no
    // file that can be read (gone, or not readable) is one of the batch's failures, named in its
    // alert with why. The main window comes to the front, below a modal window (an alert) that is
    // up: then the files wait until no modal window is left, and are added after.
    void openFiles(const QStringList &paths);
    // The pending list (bookmarks waiting for the initial load).
    QList<QByteArray> filesToTryLoad() const { return m_filesToTryLoad; }
    // The Open command: a panel for "*.pst *.PST" files (or all files), then a batch.
    void addPst();
    // The Open Recent item `sender` (its data is the path).
    void addRecentPstFile(QAction *sender);
    // Adds the files at `position` (-1: after the last open file) in a batch (see above): runs
    // the add-files window modally until the batch ends; a call made while a batch runs is queued
    // behind it and returns at once.
    void addPstBookmarksInBatch(const QList<QByteArray> &bookmarks, int position = -1);
    // The add-files window's Cancel: the file being added is finished, no other is started.
    void addPstsInBatchCancel();
    // Adds one file (batch thread): see AddResult.
    int64_t addPstToTreeFromBookmark(const QByteArray &bookmark, int position);

    QStringList recentFiles() const;
    void noteRecentFile(const QString &path);
    void clearRecentFiles();

    // The open files, in outline order. Any thread.
    QList<PSTFile::Ptr> pstsInTree() const;
    // True when an open file's bookmark equals `bookmark` byte for byte. Any thread.
    bool pref_TreeContainsPst(const QByteArray &bookmark) const;
    // The registry entry with that bookmark; empty when none. Any thread.
    static QVariantMap pref_entryForPstBookmark(const QByteArray &bookmark);
    // Rewrites the registry "PSTK Pst Items": the open files in outline order, then the entries of
    // files not open (less the omitted ones) in their old order. One step under the registry lock,
    // which takes the tree lock inside it: never call these while holding the tree lock. Any
    // thread.
    void pref_SaveCurrentPstsInTree();
    void pref_SaveCurrentPstsInTreeOmitting(const QByteArray &bookmark);
    void pref_SaveCurrentPstsInTreeOmittingFiles(const QList<QByteArray> &bookmarks);

    // The bookmarks of the registered files that the loader could not reopen.
    QList<QByteArray> filesNoLongerAccessible() const { return m_filesNoLongerAccessible; }
    void pstNoLongerAccessibleKeepReferences();
    void pstNoLongerAccessibleRemoveReferences();
    void pstNoLongerAccessibleDontAskAgain(bool on);

    // Launch purge of leftovers in the application's folders: index files (".sk", with their
    // SQLite companions) and address
    // maps (".map") no registry entry names, "msg." folders of the work folder, "atts-" folders of
    // the temporary attachments.
    void purgeFiles();
    // True when `folder` is an absolute path named `name` whose real location lies inside the
    // application's data folder: the only folders the purge empties.
    static bool isPurgeableFolder(const QString &folder, const QString &name);
    // Removes the entries of `folder` whose name ends with "." + `extension` and is not in
    // `exceptionList` (exact names). Returns how many; -1 when the folder is not purgeable
    // under its own name.
    static int purgeDirectory(const QString &folder, const QString &extension,
                              const QStringList &exceptionList);
    // Removes the entries of `folder` whose name begins with `prefix` (folders with their
    // contents; links themselves, never what they point to). -1 when not purgeable.
    static int purgeEntriesWithPrefix(const QString &folder, const QString &prefix);

    // The folders of the open file at `path` (the outline's order, depth first): each with its
    // path below the file (starting with the file's title when `includeRootName`), left out with
    // everything below it when `classes` is given and does not hold its class (compared without
    // regard to case). Empty when no open file has that path. Any thread.
    QList<FolderPath> folderPathsForPst(const QString &path, bool includeRootName,
                                        const std::optional<QStringList> &classes) const;
    static QList<FolderPath> qualifySubfoldersFrom(const TreeNode &node, const QString &parentPath,
                                                   const std::optional<QStringList> &classes);

Q_SIGNALS:
    // The loader finished its work (the main window shows; a batch for pending files is queued).
    void initialLoadFinished();
    // A batch ended (its alerts have been shown).
    void batchFinished(const AppDelegate::BatchResult &result);
    // The files no longer accessible were listed in their window (it is now up).
    void pstNoLongerAccessibleWindowShown();
    // The shut-down is complete; the quit handler runs next.
    void terminated();

private:
    struct BatchRequest {
        QList<QByteArray> bookmarks;
        int position = -1;
        QStringList unreachable; // paths given of which no bookmark could be made: failures
        bool isEmpty() const { return bookmarks.isEmpty() && unreachable.isEmpty(); }
    };
    // The bookmarks of `paths` and the paths that give none, in order.
    static BatchRequest requestForPaths(const QStringList &paths, int position = -1);

    // AppDelegate.cpp
    // Ctrl+Q (or the platform's Quit keys).
    static bool isQuitKey(const QKeyEvent &event);
    // Triggers the enabled command of the menus whose shortcut is the key of `event`; false when
    // there is none.
    bool triggerMenuShortcut(const QKeyEvent &event);
    // Quits on the Quit key pressed in a modal window, whose menus the main window cannot offer;
    // makes a window that gets a key while none is active the active one, the key working its
    // command (a display without a window manager); sees modal windows close while files handed
    // over wait for them; retitles the interface item at each change of the application's palette.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void finishTermination();
    void closeModalWindows();
    // Shut-down, before the windows are hidden: stores the pane widths and the main window's frame.
    void saveWindowState();
    void hideWindows();
    void startIndexingThread();
    void makeLaunchingMailAppWindow();

    // AppDelegate+Menus.cpp
    void buildMenus();
    // The toolbar's buttons and controls run the commands (after buildMenus).
    void connectToolbar();
    QAction *addMenuItem(QMenu *menu, const QString &name, const QString &title, int tag,
                         const QKeySequence &shortcut, std::function<void(QAction *)> command);
    void validateMenu(QMenu *menu);
    void rebuildRecentMenu();
    std::optional<FontChangeSegment::Target> activeFontTarget() const;

    // AppDelegate+Files.cpp
    void loadPstFiles();
    // addPstBookmarksInBatch for a request (see there).
    void addFilesInBatch(const BatchRequest &request);
    void runBatch(const BatchRequest &request);
    void addPstsInBatch_ThreadedWithInfo(const BatchRequest &request, PSTCancelToken *token,
                                         BatchResult &result);
    void showBatchAlerts(const BatchResult &result);
    void addToMainTree(const TreeNode::Ptr &node, int position);
    void mainTreeController_addObject(const TreeNode::Ptr &node);
    void mergeIntoPending(const BatchRequest &request);
    // Adds the files handed over while a modal window was up, once none is.
    void addHandedOverFiles();
    void showNoLongerAccessibleWindow(const QString &text, std::function<void()> answered);
    QString noLongerAccessibleListText() const;
    void purgeIndexFiles();
    void purgeMapFiles();
    void purgeWorkFiles();
    void purgeTempAttFiles();

    FolderTreeContent &m_tree;
    PSTStrellMainWindow *m_window = nullptr;
    BorderlessWindowAndKeyable_NSWindow *m_welcomeWindow = nullptr;
    WelcomeView *m_welcomeView = nullptr;
    MainContentController *m_mainContentController = nullptr;
    QMenu *m_helpMenu = nullptr;
    QMenu *m_recentMenu = nullptr;
    PSTPreferencesGeneral *m_generalPane = nullptr;
    PSTPreferencesAdvanced *m_advancedPane = nullptr;
    PSTPreferencesOther *m_otherPane = nullptr;
    QWidget *m_launchingMailAppWindow = nullptr;
    UpdateChecker *m_updateChecker = nullptr;
    AddPstModalWindow *m_addPstModalWindow = nullptr;
    PstNoLongerAccessibleWindow *m_pstNoLongerAccessibleWindow = nullptr;
    QString m_switchInterfaceModeMenuTitle;
    QString m_switchContentModeMenuTitle;

    WorkerThreads m_workers;
    std::shared_ptr<BackgroundBuilders> m_builders;     // shared with the indexing thread
    std::atomic<bool> m_initialLoadComplete{false};     // written by the loader, read anywhere
    std::atomic<bool> m_addPstInBatchCancelFlag{false}; // written on the GUI thread, read by the batch
    std::atomic<bool> m_terminating{false};             // written on the GUI thread, read anywhere
    bool m_terminated = false;
    int m_unwindTries = 0;
    std::function<void()> m_quitHandler;

    QList<QByteArray> m_filesToTryLoad;          // GUI thread only
    QStringList m_unreachableToReport;           // with it: paths that gave no bookmark
    QList<QByteArray> m_filesNoLongerAccessible; // the loader's; read by the GUI while it waits
    std::function<void()> m_noLongerAccessibleAnswered;
    QList<BatchRequest> m_batchQueue; // GUI thread only
    QList<BatchRequest> m_handedOver; // handed over while a modal window was up; GUI thread only
    bool m_batchRunning = false;
    std::shared_ptr<PSTCancelToken> m_loaderToken;
};
