// AppDelegate+Files.cpp: opening and registering PST files: the loader thread that reopens the
// registered files at launch, files handed over, batches of added files with their window and
// alerts, the files that can no longer be reached, the registry rewrite, the launch purge and the
// folder paths of an open file.
//
// Threads: the loader and each batch run on worker threads (WorkerThreads) with a cancel token
// current for their whole work, so a quit stops even a long folder walk at its next read. Every
// change of the outline and every window is handed to the GUI thread (HelperClass::
// executeOnMainThread), never while holding the core lock; a refused hand-off means the program
// is quitting and the worker ends at once. No worker ever waits for a window's nested event loop:
// the files-no-longer-accessible window is shown without one and the loader waits for its answer
// while watching its cancel token.
#include "AppDelegate.h"

#include "AddPstModalWindow.h"
#include "Alerts.h"
#include "ExchangeToInternetMap.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "MainContentController.h"
#include "PSTCancelToken.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTStrellMainWindow.h"
#include "PSTTextIndex.h"
#include "PstNoLongerAccessibleWindow.h"
#include "CheckVersionInProgressWindowController.h"
#include "NewVersionAvailable.h"
#include "UpdateChecker.h"
#include "UserDefaults.h"
#include "pst_ndb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <future>

// The stored action is 1 for removing the references and 2 for keeping them; 0, also what a
// missing value reads as, means no answer was recorded yet.
const QString AppDelegate::kFilesNoLongerAccessibleActionKey =
    QStringLiteral("PSTK Files No Longer Accessible Action");
const QString AppDelegate::kFilesNoLongerAccessibleDontAskKey =
    QStringLiteral("PSTK Files No Longer Accessible Dont Ask Again");
const QString AppDelegate::kRecentFilesKey = QStringLiteral("PSTK Recent Files");
const QString AppDelegate::kExitGracefullyKey = QStringLiteral("Exit Gracefully");

namespace
{

// Makes each rewrite of "PSTK Pst Items" one step: the loader, the batches, the builders and the
// GUI thread all rewrite it.
std::mutex gRegistryMutex;

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Only builds the alert; the caller can still add to it, as showBatchAlerts does with
// detailedText, before running it.
platform::Alert criticalAlert(const QString &message, const QString &informative)
{
    platform::Alert alert;
    alert.style = platform::Alert::Critical;
    alert.message = message;
    alert.informativeText = informative;
    alert.buttons = {localized("OK")};
    return alert;
}

// Removes one entry of a purged folder: a link or file itself, a folder with what it holds
// (links inside are removed, never followed).
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    // isDir() is also true for a link to a folder, so without the second test the contents of the
    // link's target would be deleted.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Returns bare names, so callers put the folder in front again. Hidden and system entries are
// included because leftovers may be either, and "." and ".." are left out because removing them
// would reach the folder itself and its parent.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

// ---- Files handed over, the Open command, recent files -------------------------------------------

void AppDelegate::openFiles(const QStringList &paths)
{
    // The files go one of three ways: into the pending lists while the initial load runs, into
    // m_handedOver while some other modal window is up, or straight into a batch.
    if (isTerminating())
        return;
    const BatchRequest request = requestForPaths(paths);
    if (!m_initialLoadComplete) {
        mergeIntoPending(request);
        return;
    }
    // The window comes forward even when no file was handed over.
    bringMainWindowToFront();
    if (request.isEmpty())
        return;
    // While a modal window is being answered (an alert, the export window) a batch would run on
    // top of it; the files wait for it instead. A batch's own windows queue them themselves.
    if (!m_batchRunning && QApplication::activeModalWidget()) {
        m_handedOver.append(request);
        return;
    }
    addFilesInBatch(request);
}

void AppDelegate::addHandedOverFiles()
{
    if (isTerminating() || m_handedOver.isEmpty() || QApplication::activeModalWidget())
        return; // the next modal window to close asks again
    // The list is emptied before the loop because a batch runs a nested event loop, in which
    // openFiles may append to m_handedOver; looping over the member itself would then walk a
    // changing list.
    for (const BatchRequest &request : std::exchange(m_handedOver, {}))
        addFilesInBatch(request);
}

// Sorts the paths in two: those that gave a bookmark are opened by the batch, the others land in
// unreachable and are only reported. A negative position puts the files at the end of the outline.
AppDelegate::BatchRequest AppDelegate::requestForPaths(const QStringList &paths, int position)
{
    BatchRequest request;
    request.position = position;
    request.bookmarks = PSTFileItems::bookmarksForFilenames(paths, &request.unreachable);
    return request;
}

// The position of the request is not kept: the loader later builds one new request from both
// lists.
void AppDelegate::mergeIntoPending(const BatchRequest &request)
{
    // Every list handed over before the initial load is kept, each file once.
    for (const QByteArray &bookmark : request.bookmarks) {
        if (!m_filesToTryLoad.contains(bookmark))
            m_filesToTryLoad.append(bookmark);
    }
    for (const QString &path : request.unreachable) {
        if (!m_unreachableToReport.contains(path))
            m_unreachableToReport.append(path);
    }
}

void AppDelegate::addPst()
{
    // Qt separates filters with ";;". The extension is given in both cases because matching may be
    // case sensitive.
    const QString filter = localized("Outlook PST files") + QStringLiteral(" (*.pst *.PST);;") +
                           localized("All files") + QStringLiteral(" (*)");
    const QStringList paths =
        QFileDialog::getOpenFileNames(m_window, localized("Open PST Files"), QString(), filter);
    if (paths.isEmpty())
        return;
    addFilesInBatch(requestForPaths(paths));
}

// The path travels in the action's data, so the visible menu text may differ from it.
void AppDelegate::addRecentPstFile(QAction *sender)
{
    if (!sender)
        return;
    // A file that is gone gives the same alert as any file that cannot be opened.
    addFilesInBatch(requestForPaths({sender->data().toString()}));
}

// The stored list is checked at each reading: relative paths, repeats and anything past
// kMaxRecentFiles are dropped. The first of two equal entries stays, which is the newer one as
// noteRecentFile puts new files in front.
QStringList AppDelegate::recentFiles() const
{
    QStringList out;
    for (const QString &path : platform::UserDefaults::standard().stringArrayForKey(kRecentFilesKey)) {
        if (QDir::isAbsolutePath(path) && !out.contains(path) && out.size() < kMaxRecentFiles)
            out.append(path);
    }
    return out;
}

// Moves a file to the front instead of listing it twice: noting c in [a, b, c] gives [c, a, b]. An
// empty path, as a bookmark that does not resolve gives, is not absolute and so is ignored.
void AppDelegate::noteRecentFile(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return;
    QStringList paths = recentFiles();
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > kMaxRecentFiles)
        paths.removeLast();
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setObject(kRecentFilesKey, paths);
    defaults.synchronize();
}

void AppDelegate::clearRecentFiles()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.removeObjectForKey(kRecentFilesKey);
    defaults.synchronize();
}

// ---- The loader thread ---------------------------------------------------------------------------

void AppDelegate::loadPstFiles()
{
    // Makes the token current for this thread until the method returns, by whichever of its exits.
    PSTCancelToken::Scope scope(m_loaderToken.get());
    const auto stopped = [this] { return isTerminating() || m_loaderToken->isCancelRequested(); };
    MainContentController *content = m_mainContentController;

    m_filesNoLongerAccessible.clear();
    const QList<QVariantMap> registry = PSTFileItems::pstItems();
    const float n = registry.isEmpty() ? 1.0f : float(registry.size());
    for (qsizetype i = 0; i < registry.size(); ++i) {
        const QVariantMap &entry = registry.at(i);
        const QByteArray bookmark = entry.value(PSTFileItems::kBookmarkKey).toByteArray();
        // The path from the bookmark comes first; the last known path is only a fallback to have
        // something to show in the welcome window.
        QString path = PSTFileItems::pathFromBookmark(bookmark);
        if (path.isEmpty())
            path = entry.value(PSTFileItems::kLastKnownPathKey).toString();
        const double percent = double(float(i) * 100.0f / n);
        // The lambdas borrow local variables by reference, which relies on executeOnMainThread
        // returning only after they have run. Anything handed over with the Async form must
        // capture by value.
        if (stopped() ||
            !HelperClass::executeOnMainThread([&] { updateWelcomeFileBeingProcessed(percent, path); }))
            return;
        const TreeNode::Ptr node = TreeNode::initWithPSTPref(entry);
        if (stopped())
            return; // a node made while the token was cancelled may be incomplete: never shown
        if (node) {
            if (!HelperClass::executeOnMainThread([&] { mainTreeController_addObject(node); }))
                return;
        } else if (!bookmark.isEmpty()) {
            // An entry without a bookmark is not listed, since the registry rewrite picks the
            // entries to omit by bookmark.
            m_filesNoLongerAccessible.append(bookmark);
        }
    }
    if (!HelperClass::executeOnMainThread([&] {
            updateWelcomeFileBeingProcessed(100, QString());
            content->refreshTree();
            content->showFolderTreeMessageIfNeeded();
        }))
        return;
    // Set before the pending lists are taken further down: from here on openFiles starts batches
    // itself, so nothing is added to those lists after they were emptied.
    m_initialLoadComplete = true;
    // Files that did not open are not in the tree, but the rewrite carries their old entries over,
    // so they stay registered until the user decides.
    pref_SaveCurrentPstsInTree();
    if (!HelperClass::executeOnMainThread([&] { showMainWindow(); }))
        return;
    // Settings that could not be read were kept aside at start: said once, over the main window.
    if (const QString kept = platform::UserDefaults::standard().takeDamagedFileNotice(); !kept.isEmpty()) {
        platform::Alert alert;
        alert.style = platform::Alert::Warning;
        alert.message = localized("Settings could not be read");
        alert.informativeText = platform::format(
            localized("The settings file was damaged. PST Strell starts with its default settings and "
                      "without the files opened before. The damaged file was kept as:\n%@"),
            {kept});
        alert.buttons = {localized("OK")};
        platform::Alerts::run(alert);
        if (stopped())
            return;
    }

    if (!m_filesNoLongerAccessible.isEmpty()) {
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        const bool dontAsk = defaults.boolForKey(kFilesNoLongerAccessibleDontAskKey);
        const qint64 action = defaults.integerForKey(kFilesNoLongerAccessibleActionKey);
        // "Don't ask again" counts only together with a recorded answer; ticked without one, the
        // window is shown again. A recorded 2 needs no work, because the entries are still
        // registered.
        if (dontAsk && action != 0) {
            if (action == 1 &&
                !HelperClass::executeOnMainThread([&] { pstNoLongerAccessibleRemoveReferences(); }))
                return;
        } else {
            const QString text = noLongerAccessibleListText();
            // The promise is shared with the window's callback because this thread may leave the
            // wait on a quit; the callback can then still fulfil it without touching a destroyed
            // object.
            auto answered = std::make_shared<std::promise<void>>();
            std::future<void> answer = answered->get_future();
            if (!HelperClass::executeOnMainThread(
                    [&] { showNoLongerAccessibleWindow(text, [answered] { answered->set_value(); }); }))
                return;
            // Waits in steps of 50 ms so that a quit is noticed soon; a plain wait would go on
            // until the window is answered.
            while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                if (stopped())
                    return;
            }
        }
    }

    // Files handed over meanwhile are added now, in a batch of their own (started from the event
    // loop, so that its window never runs nested inside this hand-off).
    if (!HelperClass::executeOnMainThread([this] {
            BatchRequest pending;
            pending.bookmarks = std::exchange(m_filesToTryLoad, {});
            pending.unreachable = std::exchange(m_unreachableToReport, {});
            if (!pending.isEmpty())
                QTimer::singleShot(0, this, [this, pending] { addFilesInBatch(pending); });
        }))
        return;

    if (m_updateChecker)
        m_updateChecker->initiatePeriodicVersionCheck();
    HelperClass::executeOnMainThreadAsync([this] { emit initialLoadFinished(); });
}

// Adds the node without refreshing the view: the loader does that once, with refreshTree(), after
// the last file. Nodes added later go through addToMainTree, which refreshes each time.
void AppDelegate::mainTreeController_addObject(const TreeNode::Ptr &node)
{
    std::lock_guard<std::recursive_mutex> lock(m_tree.lock());
    m_tree.addNode(node);
}

void AppDelegate::addToMainTree(const TreeNode::Ptr &node, int position)
{
    // Held over the refresh as well, so the view is updated from the same tree the node went into.
    // The mutex is recursive, so code called from here may lock it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(m_tree.lock());
    m_tree.insertNode(node, position);
    m_mainContentController->refreshAddedTreeItems(node);
}

// ---- Files no longer accessible ------------------------------------------------------------------

QString AppDelegate::noLongerAccessibleListText() const
{
    // Gives one line per file, named by what its bookmark resolves to, else by its last known
    // path, else by a fixed text, so the number of lines matches the number of files.
    QString text;
    for (const QByteArray &bookmark : m_filesNoLongerAccessible) {
        QString path = PSTFileItems::pathFromBookmark(bookmark);
        if (path.isEmpty())
            path = PSTFileItems::lastKnownPathForBookmark(bookmark);
        text += path.isEmpty() ? localized("unknown filename") + u'\n' : path + u'\n';
    }
    return text;
}

void AppDelegate::showNoLongerAccessibleWindow(const QString &text, std::function<void()> answered)
{
    // The window is made once and reused, and its signals are connected only then; connecting at
    // each showing would handle one answer several times.
    if (!m_pstNoLongerAccessibleWindow) {
        m_pstNoLongerAccessibleWindow = new PstNoLongerAccessibleWindow(m_window);
        connect(m_pstNoLongerAccessibleWindow->dontAskAgain(), &QCheckBox::toggled, this,
                &AppDelegate::pstNoLongerAccessibleDontAskAgain);
        connect(m_pstNoLongerAccessibleWindow, &PstNoLongerAccessibleWindow::answered, this,
                [this](bool remove, bool) {
                    if (isTerminating())
                        return; // closed by the shut-down: no answer
                    if (remove)
                        pstNoLongerAccessibleRemoveReferences();
                    else
                        pstNoLongerAccessibleKeepReferences();
                });
        // Runs for every way the window closes, also without an answer, so the waiting loader is
        // released in each case. The callback is taken out of the member before the call and so
        // runs once; setting a promise a second time would throw.
        connect(m_pstNoLongerAccessibleWindow, &QDialog::finished, this, [this] {
            if (std::function<void()> done = std::exchange(m_noLongerAccessibleAnswered, {}))
                done();
        });
    }
    // Kept in a member because the connection above is made only once, yet has to reach the
    // callback of the current showing.
    m_noLongerAccessibleAnswered = std::move(answered);
    m_pstNoLongerAccessibleWindow->setListText(text);
    // Application modal, without a nested event loop (open() would make it window modal).
    m_pstNoLongerAccessibleWindow->show();
    m_pstNoLongerAccessibleWindow->raise();
    m_pstNoLongerAccessibleWindow->activateWindow();
    emit pstNoLongerAccessibleWindowShown();
}

// Only records the answer. The entries need no change, since each registry rewrite keeps old
// entries it is not told to omit.
void AppDelegate::pstNoLongerAccessibleKeepReferences()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setInteger(kFilesNoLongerAccessibleActionKey, 2);
    defaults.synchronize();
}

void AppDelegate::pstNoLongerAccessibleRemoveReferences()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setInteger(kFilesNoLongerAccessibleActionKey, 1);
    defaults.synchronize();
    // The list was filled by the loader before the window was shown. Omitting affects only entries
    // carried over from the old registry: a listed file that is in the tree by now is still
    // written.
    pref_SaveCurrentPstsInTreeOmittingFiles(m_filesNoLongerAccessible);
}

// Stored at each toggle, before any button is pressed; loadPstFiles also wants a recorded action
// before it skips the window.
void AppDelegate::pstNoLongerAccessibleDontAskAgain(bool on)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setBool(kFilesNoLongerAccessibleDontAskKey, on);
    defaults.synchronize();
}

// ---- Batches -------------------------------------------------------------------------------------

void AppDelegate::addPstBookmarksInBatch(const QList<QByteArray> &bookmarks, int position)
{
    // For callers that already hold bookmarks: unreachable stays empty, so a file that is gone is
    // found out by the batch itself.
    BatchRequest request;
    request.bookmarks = bookmarks;
    request.position = position;
    addFilesInBatch(request);
}

// Batches run one after another on the GUI thread. runBatch has a nested event loop, so a second
// call can arrive while the first is inside it; that call only queues its request and returns, and
// the loop of the first call picks it up. The first call therefore returns after all the queued
// batches.
void AppDelegate::addFilesInBatch(const BatchRequest &request)
{
    if (isTerminating())
        return;
    if (!m_initialLoadComplete) {
        mergeIntoPending(request);
        return;
    }
    m_batchQueue.append(request);
    if (m_batchRunning)
        return; // runs when the batch in progress has ended
    m_batchRunning = true;
    while (!m_batchQueue.isEmpty() && !isTerminating())
        runBatch(m_batchQueue.takeFirst());
    // Still holds requests only when the loop stopped for a quit; they are dropped.
    m_batchQueue.clear();
    m_batchRunning = false;
}

void AppDelegate::runBatch(const BatchRequest &request)
{
    // Shared with the worker, so that it still has a place to write if the shut-down closes the
    // window and this method returns first.
    auto result = std::make_shared<BatchResult>();
    // A path that gave no bookmark failed before the batch began: named with why (not found, not
    // readable), like the files the batch cannot open.
    for (const QString &path : request.unreachable) {
        ++result->total;
        ++result->failed;
        result->failures.append({path, openFailureReason(path)});
    }
    // Nothing to open, so neither thread nor window is needed, but the failures are still shown
    // and batchFinished is still emitted.
    if (request.bookmarks.isEmpty()) {
        showBatchAlerts(*result);
        emit batchFinished(*result);
        return;
    }
    AddPstModalWindow *w = m_addPstModalWindow;
    // The same window serves every batch, so whatever the last one left is reset: progress, path,
    // cancel flag, the button a cancel disabled, and the text.
    w->addPstProgress()->setValue(0);
    w->setPath(QString());
    m_addPstInBatchCancelFlag = false;
    w->addPstCancelButton()->setEnabled(true);
    w->addPstCurrentWork()->setText(localized("Adding pst files..."));

    const std::shared_ptr<PSTCancelToken> token = PSTCancelToken::create();
    // The second function is for stopping the worker from outside: the flag ends the loop between
    // files, the token stops work inside a file. The first one captures the shared token, which
    // keeps the raw pointer passed on valid while the thread runs. If the start is refused, no
    // window opens and batchFinished is not emitted.
    if (!m_workers.start([this, request, token,
                          result] { addPstsInBatch_ThreadedWithInfo(request, token.get(), *result); },
                         [this, token] {
                             m_addPstInBatchCancelFlag = true;
                             token->cancel();
                         }))
        return;
    // Ends when the batch thread closes the window (or the shut-down does).
    w->exec();
    if (isTerminating())
        return;
    // The worker fills in the whole result before it asks for the window to be closed, so it can
    // be read once exec() has returned.
    m_workers.reap();
    showBatchAlerts(*result);
    emit batchFinished(*result);
}

// Sets the flag but leaves the token alone: the file being opened is finished and the batch stops
// before the next one. Disabling the button also makes Escape and the close button do nothing
// more.
void AppDelegate::addPstsInBatchCancel()
{
    m_addPstInBatchCancelFlag = true;
    m_addPstModalWindow->addPstCancelButton()->setEnabled(false);
    m_addPstModalWindow->addPstCurrentWork()->setText(localized("Cancel requested..."));
}

void AppDelegate::addPstsInBatch_ThreadedWithInfo(const BatchRequest &request, PSTCancelToken *token,
                                                  BatchResult &result)
{
    PSTCancelToken::Scope scope(token);
    // Adds to the count runBatch began with the unreachable paths: 2 of those and 3 bookmarks make
    // a total of 5.
    result.total += int(request.bookmarks.size());
    int position = request.position;
    int k = 0;
    for (const QByteArray &bookmark : request.bookmarks) {
        if (m_addPstInBatchCancelFlag)
            break;
        // Counts the files finished before this one, so 4 files show 0, 25, 50 and 75.
        const double percent = double(k) / double(request.bookmarks.size()) * 100.0;
        const QString path = PSTFileItems::pathFromBookmark(bookmark);
        if (!HelperClass::executeOnMainThread([&] {
                m_addPstModalWindow->addPstProgress()->setValue(int(percent));
                m_addPstModalWindow->setPath(path);
            }))
            break;
        // The result is the position the file got or a negative code, which is why 0 counts as
        // success.
        const int64_t added = addPstToTreeFromBookmark(bookmark, position);
        if (added >= 0) {
            // Keeps the files in the order they were given: after an insertion at 2 the next goes
            // to 3. A file that was not added leaves the position as it was.
            position = int(added) + 1; // the next file follows this one
            ++result.added;
            noteRecentFile(path);
        } else if (added == AlreadyOpen) {
            ++result.alreadyOpen;
        } else {
            ++result.failed;
            // Only a file that could not be opened is examined for a reason. One that opened but
            // gave no node gets the fixed text.
            const QString why =
                added == CannotOpen ? openFailureReason(path) : localized("Its folders could not be read.");
            result.failures.append({path.isEmpty() ? localized("unknown filename") : path, why});
        }
        ++k;
    }
    // A quit counts as a cancel, so that no alert comes up during the shut-down.
    result.cancelled = m_addPstInBatchCancelFlag.load() || isTerminating();
    // Ends the exec() in runBatch. It has to come last, because the result is read right after
    // that.
    HelperClass::executeOnMainThread([this] { m_addPstModalWindow->done(QDialog::Accepted); });
}

// A cancelled batch shows nothing, even if some files failed. Otherwise up to two alerts follow
// each other, failures first. With 2 failures in 5 files the text gives both numbers; when
// everything failed it has one form for a single file and one for several.
void AppDelegate::showBatchAlerts(const BatchResult &result)
{
    if (result.cancelled)
        return;
    if (result.failed > 0) {
        QString text;
        if (result.failed < result.total)
            text =
                platform::format(localized("%i out of %i files could not be opened. Make sure they are valid "
                                           "Outlook pst files and that you have enough permissions."),
                                 {result.failed, result.total});
        else if (result.total == 1)
            text = localized(
                "The file could not be opened. Make sure it is a valid Outlook pst file and that you "
                "have enough permissions.");
        else
            text = localized(
                "Files could not be opened. Make sure they are valid Outlook pst files and that you "
                "have enough permissions.");
        platform::Alert alert = criticalAlert(localized("Unable to open file"), text);
        // Which files, and why each: the text above names none.
        for (const auto &[path, why] : result.failures)
            alert.detailedText += platform::format(localized("%@: %@"), {path, why}) + u'\n';
        // Removes the line break after the last file. The list is not empty here, since each place
        // that counts a failure also adds its entry.
        alert.detailedText.chop(1);
        platform::Alerts::run(alert);
        m_mainContentController->showFolderTreeMessageIfNeeded();
    }
    if (result.alreadyOpen > 0) {
        const QString text =
            result.alreadyOpen == 1
                ? localized("A file was not added because it was already opened.")
                : platform::format(localized("%i files were not added because they were already opened."),
                                   {result.alreadyOpen});
        platform::Alerts::run(criticalAlert(localized("Already opened"), text));
        m_mainContentController->showFolderTreeMessageIfNeeded();
    }
}

// Looks at the file again after the failure and gives the first reason that applies. The order
// matters, as each test relies on the one before: it exists, it is a file, it can be read, it
// starts like a PST file. What passes them all is reported as damaged or of an unreadable kind.
QString AppDelegate::openFailureReason(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return localized("The file was not found.");
    if (!info.isFile())
        return localized("It is not a file.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return localized("You do not have permission to read it.");
    const QByteArray head = file.read(4);
    // The number of bytes really read is passed on, so a file shorter than 4 bytes is judged by
    // what it has.
    if (!pst_has_magic(reinterpret_cast<const uint8_t *>(head.constData()), uint64_t(head.size())))
        return localized("It is not an Outlook pst file.");
    return localized("It is damaged, or of a kind of pst file that cannot be read.");
}

// Runs on the batch's worker thread and returns the position of the new file or a negative code.
// The reading is done here, while the insertion and the expanding are handed to the GUI thread.
// The registry is saved last, because it is built from the files in the tree.
int64_t AppDelegate::addPstToTreeFromBookmark(const QByteArray &bookmark, int position)
{
    MainContentController *content = m_mainContentController;
    if (pref_TreeContainsPst(bookmark)) {
        // The file already open is expanded in the outline, so the user sees where it is, but the
        // result stays AlreadyOpen.
        const QByteArray uuid = PSTFileItems::uuidForBookmark(bookmark);
        if (!uuid.isEmpty())
            HelperClass::executeOnMainThread([&] { content->expandItemForUUID(uuid); });
        return AlreadyOpen;
    }
    // A test open first: a file that is not a PST (or cannot be read) fails here, cheaply.
    pst_handler *pst = PSTClass::openPstFromBookmark(bookmark);
    if (!pst)
        return CannotOpen;
    // The handle served only the test and is not passed on to the node.
    PSTClass::closePst(&pst, bookmark);

    const TreeNode::Ptr node = TreeNode::initWithPSTBookmark(bookmark, this);
    // A node finished while the program is quitting may be incomplete, so it is dropped here.
    if (!node || isTerminating())
        return CannotMakeNode;
    int count = 0;
    {
        // The lock covers the count alone and is released before the hand-off below. If it were
        // still held, this thread would wait for the GUI thread while the GUI thread waits for the
        // lock in addToMainTree.
        std::lock_guard<std::recursive_mutex> lock(m_tree.lock());
        count = int(m_tree.topLevelNodes().size());
    }
    // Anything outside the list means the end: with 3 files open, both -1 and 7 become 3, which is
    // also the value returned.
    if (position < 0 || position > count)
        position = count;
    if (!HelperClass::executeOnMainThread([&] { addToMainTree(node, position); }))
        return CannotMakeNode;
    const PSTFileHandle::Ptr handle = node->backFile() ? node->backFile()->_file() : nullptr;
    const QByteArray uuid = handle ? handle->uuid() : QByteArray();
    HelperClass::executeOnMainThread([&] {
        content->expandItemForUUID(uuid);
        content->saveExpandedFolders();
    });
    pref_SaveCurrentPstsInTree();
    return position;
}

// ---- Open files and the registry -----------------------------------------------------------------

QList<PSTFile::Ptr> AppDelegate::pstsInTree() const
{
    return m_tree.pstsInTree();
}

// Compares the bookmark bytes, not paths. An empty bookmark matches nothing, so two files without
// one are not taken for the same.
bool AppDelegate::pref_TreeContainsPst(const QByteArray &bookmark) const
{
    if (bookmark.isEmpty())
        return false;
    for (const PSTFile::Ptr &file : pstsInTree()) {
        const PSTFileHandle::Ptr handle = file->_file();
        if (handle && handle->bookmark() == bookmark)
            return true;
    }
    return false;
}

// Gives the first entry with this bookmark, or an empty map when there is none.
QVariantMap AppDelegate::pref_entryForPstBookmark(const QByteArray &bookmark)
{
    if (bookmark.isEmpty())
        return {};
    for (const QVariantMap &entry : PSTFileItems::pstItems()) {
        if (entry.value(PSTFileItems::kBookmarkKey).toByteArray() == bookmark)
            return entry;
    }
    return {};
}

void AppDelegate::pref_SaveCurrentPstsInTree()
{
    pref_SaveCurrentPstsInTreeOmittingFiles({});
}

void AppDelegate::pref_SaveCurrentPstsInTreeOmitting(const QByteArray &bookmark)
{
    // An empty bookmark omits nothing, which makes this a plain save.
    pref_SaveCurrentPstsInTreeOmittingFiles(bookmark.isEmpty() ? QList<QByteArray>()
                                                               : QList<QByteArray>{bookmark});
}

// Builds the registry anew: first the files in the tree, in tree order, then the old entries
// neither in the tree nor omitted. With A, B, C registered and C, A in the tree the result is C,
// A, B, or C, A when B is omitted. To drop an open file, it must have left the tree before this
// call.
void AppDelegate::pref_SaveCurrentPstsInTreeOmittingFiles(const QList<QByteArray> &bookmarks)
{
    // Held from reading the old list to writing the new one; otherwise two saves at once could
    // each start from the same list and one would undo the other.
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    const QList<QVariantMap> old = PSTFileItems::pstItems();
    QList<QVariantMap> items;
    for (const PSTFile::Ptr &file : pstsInTree()) {
        const PSTFileHandle::Ptr handle = file->_file();
        if (!handle)
            continue; // released: nothing left to name it by
        QVariantMap entry;
        const QByteArray bookmark = handle->bookmark();
        if (!bookmark.isEmpty()) {
            entry.insert(PSTFileItems::kBookmarkKey, bookmark);
            const QString path = PSTFileItems::pathFromBookmark(bookmark);
            if (!path.isEmpty())
                entry.insert(PSTFileItems::kLastKnownPathKey, path);
        }
        // A file gets its UUID at its first save. It is set on the handle as well, so later saves
        // write the same one.
        if (handle->uuid().isEmpty())
            handle->setUuid(HelperClass::UUIDData());
        entry.insert(PSTFileItems::kUuidKey, handle->uuid());
        // The address map and search index keep the files the old entry named, but only names of
        // the form the model accepts: the settings file is outside input, and these names are
        // later opened and deleted.
        QVariantMap previous;
        for (const QVariantMap &e : old) {
            // An entry without a bookmark cannot be matched, so such a file starts with no old map
            // or index names.
            if (!bookmark.isEmpty() && e.value(PSTFileItems::kBookmarkKey).toByteArray() == bookmark) {
                previous = e;
                break;
            }
        }
        // A product built in this run names itself; otherwise the old entry's names stay. One built
        // while reads of the file failed is named without a base date: the next opening updates it.
        if (const ExchangeToInternetMap::Ptr map = file->map();
            map && QFileInfo::exists(map->path()) &&
            ((map->status() == ExchangeToInternetMap::kStatusLoaded && map->mappedPstFileDate().isValid()) ||
             (map->status() == ExchangeToInternetMap::kStatusIncomplete && map->isIncomplete()))) {
            // Written to previous and not to entry, so that new names pass the same check as old
            // ones below. Only the file name is stored, without its folder.
            previous.insert(PSTFileItems::kMapFileKey, QFileInfo(map->path()).fileName());
            if (map->isIncomplete())
                previous.remove(PSTFileItems::kMapBaseDateKey);
            else
                previous.insert(PSTFileItems::kMapBaseDateKey, map->mappedPstFileDate());
        }
        if (const PSTTextIndex::Ptr index = file->idx();
            index && (index->indexedPstFileDate().isValid() || index->isIncomplete())) {
            previous.insert(PSTFileItems::kIdxFileKey, QFileInfo(index->path()).fileName());
            if (index->isIncomplete())
                previous.remove(PSTFileItems::kIdxBaseDateKey);
            else
                previous.insert(PSTFileItems::kIdxBaseDateKey, index->indexedPstFileDate());
        }
        if (const QString map = PSTFileItems::mapFileName(previous); !map.isNull()) {
            entry.insert(PSTFileItems::kMapFileKey, map);
            // A date is copied only next to an accepted name and only if it really is a date; a
            // value of another type is dropped.
            if (previous.value(PSTFileItems::kMapBaseDateKey).typeId() == QMetaType::QDateTime)
                entry.insert(PSTFileItems::kMapBaseDateKey, previous.value(PSTFileItems::kMapBaseDateKey));
        }
        if (const QString idx = PSTFileItems::idxFileName(previous); !idx.isNull()) {
            entry.insert(PSTFileItems::kIdxFileKey, idx);
            if (previous.value(PSTFileItems::kIdxBaseDateKey).typeId() == QMetaType::QDateTime)
                entry.insert(PSTFileItems::kIdxBaseDateKey, previous.value(PSTFileItems::kIdxBaseDateKey));
        }
        items.append(entry);
    }
    for (const QVariantMap &entry : old) {
        const QByteArray bookmark = entry.value(PSTFileItems::kBookmarkKey).toByteArray();
        // A file in the tree was written by the first loop, so its old entry is skipped here to
        // keep it from being listed twice.
        if ((!bookmark.isEmpty() && bookmarks.contains(bookmark)) || pref_TreeContainsPst(bookmark))
            continue;
        items.append(entry);
    }
    PSTFileItems::setPstItems(items);
}

// ---- Launch purge --------------------------------------------------------------------------------

bool AppDelegate::isPurgeableFolder(const QString &folder, const QString &name)
{
    // Everything the purges below delete depends on this test: the path must be absolute, end in
    // the expected name and really lie inside the program's own support folder.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || QFileInfo(folder).fileName() != name)
        return false;
    // canonicalFilePath() resolves links and is empty for a path that does not exist, so a link
    // leading out of the support folder fails the test, as does a missing folder.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString own = QFileInfo(HelperClass::appSupportDirectory().toLocalFile()).canonicalFilePath();
    // The added slash makes the match end at a folder boundary: "/data/App2/Work" does not count
    // as inside "/data/App". It also rules out the support folder itself.
    return !real.isEmpty() && !own.isEmpty() && real.startsWith(own + u'/') && QFileInfo(real).isDir();
}

int AppDelegate::purgeDirectory(const QString &folder, const QString &extension,
                                const QStringList &exceptionList)
{
    // A refusal gives -1, while 0 means that nothing was removed. The folder is compared with its
    // own name here, so only its place is tested; the callers test the expected name.
    if (!isPurgeableFolder(folder, QFileInfo(folder).fileName()) || extension.isEmpty())
        return -1;
    int removed = 0;
    // The extension is passed without its dot: "map" matches names that end in ".map".
    const QString suffix = u'.' + extension;
    for (const QString &name : entriesOf(folder)) {
        if (name.endsWith(suffix) && !HelperClass::stringArray(&exceptionList, name))
            removed += removeEntry(folder + u'/' + name) ? 1 : 0;
    }
    return removed;
}

int AppDelegate::purgeEntriesWithPrefix(const QString &folder, const QString &prefix)
{
    // Every name starts with an empty prefix, so accepting one would clear the whole folder.
    if (!isPurgeableFolder(folder, QFileInfo(folder).fileName()) || prefix.isEmpty())
        return -1;
    int removed = 0;
    for (const QString &name : entriesOf(folder)) {
        if (name.startsWith(prefix))
            removed += removeEntry(folder + u'/' + name) ? 1 : 0;
    }
    return removed;
}

// Each of the four checks its own folder, so one that is missing or refused does not keep the
// others from being purged.
void AppDelegate::purgeFiles()
{
    purgeIndexFiles();
    purgeMapFiles();
    purgeWorkFiles();
    purgeTempAttFiles();
}

void AppDelegate::purgeIndexFiles()
{
    const QString folder = HelperClass::indexDataDirectory().toLocalFile();
    if (!isPurgeableFolder(folder, QStringLiteral("IndexData")))
        return;
    // Each unregistered index with its SQLite companions ("-wal", "-shm", "-journal"), which a
    // crash or a kill leaves behind, and companions whose index is gone.
    PSTTextIndex::purgeIndexFiles();
}

void AppDelegate::purgeMapFiles()
{
    const QString folder = HelperClass::exchangeMapsDirectory().toLocalFile();
    if (!isPurgeableFolder(folder, QStringLiteral("ExchangeMaps")))
        return;
    // Collects the map files the registry still names; every other ".map" file in the folder is
    // removed. With an empty registry that means all of them, so this must not run before the
    // registry can be read.
    QStringList named;
    for (const QVariantMap &entry : PSTFileItems::pstItems()) {
        if (const QString name = PSTFileItems::mapFileName(entry); !name.isNull())
            named.append(name);
    }
    purgeDirectory(folder, QStringLiteral("map"), named);
}

void AppDelegate::purgeWorkFiles()
{
    const QString folder = HelperClass::workDirectory().toLocalFile();
    // Removes only entries whose names begin with "msg."; anything else in the folder stays.
    if (isPurgeableFolder(folder, QStringLiteral("Work")))
        purgeEntriesWithPrefix(folder, QStringLiteral("msg."));
}

void AppDelegate::purgeTempAttFiles()
{
    const QString folder = HelperClass::tempAttachmentsFolder().toLocalFile();
    if (isPurgeableFolder(folder, QStringLiteral("TmpAttachments")))
        purgeEntriesWithPrefix(folder, QStringLiteral("atts-"));
}

// ---- Folder paths of an open file ----------------------------------------------------------------

QList<AppDelegate::FolderPath> AppDelegate::folderPathsForPst(const QString &path, bool includeRootName,
                                                              const std::optional<QStringList> &classes) const
{
    TreeNode::Ptr fileNode;
    {
        // The lock is needed only for the search. The shared pointer keeps the node alive after it
        // is released, so the walk over the subfolders does not hold up other users of the tree.
        std::lock_guard<std::recursive_mutex> lock(m_tree.lock());
        for (const TreeNode::Ptr &node : m_tree.topLevelNodes()) {
            const PSTFile::Ptr file = node->backFile();
            if (file && !path.isEmpty() && file->filePath() == path) {
                fileNode = node;
                break;
            }
        }
    }
    if (!fileNode)
        return {};
    return qualifySubfoldersFrom(*fileNode, includeRootName ? fileNode->nodeTitle() : QString(), classes);
}

// Lists the folders depth first, each before its own subfolders: below "Archive", a folder Inbox
// with a subfolder 2019 gives "Archive/Inbox" and then "Archive/Inbox/2019". With an empty
// parentPath the paths start at the first level, without a leading slash. No value in classes
// means no filter.
QList<AppDelegate::FolderPath> AppDelegate::qualifySubfoldersFrom(const TreeNode &node,
                                                                  const QString &parentPath,
                                                                  const std::optional<QStringList> &classes)
{
    QList<FolderPath> out;
    for (const TreeNode::Ptr &child : node.subfolders()) {
        const PSTMessageFolder::Ptr folder = child->backFolder();
        // A child without a folder behind it is left out together with all below it, as the
        // recursion is never reached.
        if (!folder)
            continue;
        const QString title = HelperClass::saneFilename(child->nodeTitle());
        const QString path = parentPath.isEmpty() ? title : parentPath + u'/' + title;
        if (classes && !HelperClass::array(&*classes, folder->folderClass(), false))
            continue; // and everything below it
        out.append({path, folder->nid()});
        out.append(qualifySubfoldersFrom(*child, path, classes));
    }
    return out;
}
