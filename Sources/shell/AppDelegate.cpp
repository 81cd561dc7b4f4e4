// AppDelegate.cpp: the launch sequence, the welcome and main windows, and the shut-down.
#include "AppDelegate.h"

#include "AddPstModalWindow.h"
#include "AnimatableSplitView.h"
#include "BackgroundBuilders.h"
#include "BorderlessWindowAndKeyable_NSWindow.h"
#include "Bookmark.h"
#include "Bundle.h"
#include "FolderOutlineModel.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "MainContentController.h"
#include "MainToolbar.h"
#include "MainThread.h"
#include "PSTCancelToken.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTPreferencesAdvanced.h"
#include "PSTPreferencesController.h"
#include "PSTPreferencesGeneral.h"
#include "PSTPreferencesOther.h"
#include "PSTStrellMainWindow.h"
#include "PercentagePie.h"
#include "PstNoLongerAccessibleWindow.h"
#include "SystemLook.h"
#include "CheckVersionInProgressWindowController.h"
#include "NewVersionAvailable.h"
#include "UpdateChecker.h"
#include "UserDefaults.h"
#include "WelcomeView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>

namespace
{

// How long the shut-down waits for the workers before it leaves them running.
constexpr std::chrono::seconds kWorkerStopTimeout{30};
// How often (10 ms apart) the shut-down lets nested event loops of closed windows unwind first.
constexpr int kMaxUnwindTries = 300;

std::atomic<AppDelegate *> gShared{nullptr};

} // namespace

AppDelegate::AppDelegate(FolderTreeContent &tree, QObject *parent)
    : QObject(parent), m_tree(tree), m_loaderToken(PSTCancelToken::create())
{
}

AppDelegate::~AppDelegate()
{
    qApp->removeEventFilter(this);
    if (!m_terminated) {
        // Ended without the shut-down (a test's tear-down): still never free what a worker reads.
        m_terminating = true;
        platform::MainThread::setQuitting(true);
        m_workers.stopAll(kWorkerStopTimeout);
    }
    // The panes go with this object: the preferences window must not keep them.
    if (m_generalPane)
        PSTPreferencesController::sharedController()->setModules({});
    HelperClass::setLaunchingMailAppWindowHook({});
    HelperClass::setMainContentControllerProvider({});
    AppDelegate *self = this;
    if (gShared.compare_exchange_strong(self, nullptr))
        HelperClass::setAppDelegate(nullptr);
    delete m_updateChecker;
    delete m_pstNoLongerAccessibleWindow;
    delete m_addPstModalWindow;
    delete m_welcomeWindow;
    delete m_launchingMailAppWindow;
    delete m_window; // with the content view
    delete m_mainContentController;
    std::lock_guard<std::recursive_mutex> lock(m_tree.lock());
    m_tree.setTopLevelNodes({});
}

AppDelegate *AppDelegate::shared()
{
    return gShared.load();
}

QWidget *AppDelegate::mainWindow() const
{
    return m_window;
}

bool AppDelegate::isMainWindow(const QObject *window) const
{
    return window && window == mainWindow();
}

void AppDelegate::focusItemList()
{
    if (m_mainContentController)
        m_mainContentController->itemsTableView()->setFocus(Qt::OtherFocusReason);
}

// ---- Launch --------------------------------------------------------------------------------------

void AppDelegate::awakeFromNib()
{
    gShared.store(this);
    HelperClass::setAppDelegate(this);
    HelperClass::setMainContentControllerProvider(
        [this]() -> FontChangeMainContent * { return m_mainContentController; });
    m_window = new PSTStrellMainWindow;
    m_window->setCloseHandler([this] {
        if (isTerminating())
            return true;
        terminate();
        return false;
    });
    m_window->restoreFrame(platform::UserDefaults::standard());
    // Sees the Quit key in every window, the modal ones included, and every change of the
    // application's palette (see eventFilter).
    qApp->installEventFilter(this);
    updateSwitchInterfaceModeMenuTitle();
    updateSwitchContentModeMenuTitle();
}

void AppDelegate::applicationWillFinishLaunching()
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    PSTFile::detectFileModifications.store(!prefs->dontDetectFileModifications());
    enableNewView();
    m_filesToTryLoad.clear();
    m_unreachableToReport.clear();
    m_initialLoadComplete = false;
    purgeFiles();
}

void AppDelegate::enableNewView()
{
    m_window->toolbar()->setMainContentController(nullptr);
    delete m_mainContentController;
    m_mainContentController = new MainContentController(m_tree, this);
    m_mainContentController->addFilesHandler = [this](const QStringList &paths, int position) {
        const BatchRequest request = requestForPaths(paths, position);
        if (!request.isEmpty())
            addFilesInBatch(request);
    };
    m_mainContentController->fileClosedHandler = [this](const PSTFile::Ptr &file,
                                                        const QByteArray &bookmark) {
        cancelBuildingFor(file);
        pref_SaveCurrentPstsInTreeOmitting(bookmark);
    };
    m_mainContentController->filesReorderedHandler = [this] { pref_SaveCurrentPstsInTree(); };
    m_window->setCentralWidget(m_mainContentController->view());
    // The window shows the controller's title from the start ("No Folder Selected" until a folder
    // is chosen), not only after its first change (the controller sets the changes itself).
    m_window->setWindowTitle(m_mainContentController->windowTitle());
    // The toolbar's token field starts the controller's searches; its items follow its state.
    m_window->toolbar()->setMainContentController(m_mainContentController);
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (qEnvironmentVariableIsSet("NSZombieEnabled") ||
        qEnvironmentVariableIsSet("NSAutoreleaseFreedObjectCheckEnabled"))
        platform::Log().info(QStringLiteral("NSZombieEnabled/NSAutoreleaseFreedObjectCheckEnabled enabled!"));

    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    // The panes keep the widths they had at the last quit; the viewer takes the rest.
    const int tree = int(prefs->splitViewWidthForTreePane());
    const int items = int(prefs->splitViewWidthForItemsPane());
    m_mainContentController->tripleSplitView()->setSizes(
        {tree, items, qMax(m_window->width() - tree - items, 200)});

    makeLaunchingMailAppWindow();
    PSTFile::setQuickFolderEnumerationFromDefaults();
    PSTFileItems::migratePreferences();
    displayWelcomeWindow();

    m_updateChecker = new UpdateChecker(platform::UserDefaults::standard(), this);
    buildMenus();
    connectToolbar();
    PSTClass::initLock();
    {
        std::lock_guard<std::recursive_mutex> lock(m_tree.lock());
        m_tree.setTopLevelNodes({});
    }

    m_generalPane = new PSTPreferencesGeneral(nullptr, this);
    m_advancedPane = new PSTPreferencesAdvanced(m_mainContentController->outlineModel(), nullptr, this);
    m_otherPane = new PSTPreferencesOther(nullptr, this);
    prefs->setModules({m_generalPane, m_advancedPane, m_otherPane});

    m_addPstModalWindow = new AddPstModalWindow(m_window);
    connect(m_addPstModalWindow, &AddPstModalWindow::cancelRequested, this,
            &AppDelegate::addPstsInBatchCancel);
    m_addPstModalWindow->addPstWorkingWheel()->startAnimating();

    // The attachments folder stays reachable for the whole run.
    const QUrl attachments = HelperClass::urlFromReadWriteBookmark(
        platform::UserDefaults::standard().dataForKey(QStringLiteral("PSTK General Attachments Bookmark")));
    if (!attachments.toLocalFile().isEmpty())
        platform::Bookmark::startAccess(attachments.toLocalFile());

    std::shared_ptr<PSTCancelToken> token = m_loaderToken;
    m_workers.start([this] { loadPstFiles(); }, [token] { token->cancel(); });
    startIndexingThread();
}

void AppDelegate::startIndexingThread()
{
    BackgroundBuilders::Host host;
    host.pstsInTree = [this] { return pstsInTree(); };
    host.initialLoadComplete = [this] { return initialLoadComplete(); };
    host.isPstModalWindowVisible = [this] {
        bool visible = false;
        platform::MainThread::run(
            [this, &visible] { visible = m_addPstModalWindow && m_addPstModalWindow->isVisible(); });
        return visible;
    };
    host.saveRegistry = [this] { pref_SaveCurrentPstsInTree(); };
    host.disableAddressMap = [] {
        return PSTPreferencesController::sharedController()->disable_address_map();
    };
    host.disableSearchIndex = [] {
        return PSTPreferencesController::sharedController()->disable_search_index();
    };
    m_builders = std::make_shared<BackgroundBuilders>(std::move(host));
    MainContentController *content = m_mainContentController;
    BackgroundBuilders *builders = m_builders.get();
    connect(builders, &BackgroundBuilders::statusBarEnable, content,
            &MainContentController::setStatusBarEnable);
    connect(builders, &BackgroundBuilders::statusBarHidden, content,
            &MainContentController::setStatusBarHidden);
    connect(builders, &BackgroundBuilders::statusBarText, content,
            qOverload<const QString &>(&MainContentController::setStatusBarText));
    connect(builders, &BackgroundBuilders::statusBarPercent, content,
            &MainContentController::setStatusBarPercent);
    connect(builders, &BackgroundBuilders::statusBarIndeterminate, content,
            &MainContentController::setStatusBarProgressIndeterminate);
    std::shared_ptr<BackgroundBuilders> shared = m_builders;
    m_workers.start([shared] { shared->run(); }, [shared] { shared->stop(); });
}

void AppDelegate::cancelBuildingFor(const PSTFile::Ptr &file)
{
    if (m_builders)
        m_builders->cancelBuildFor(file);
}

bool AppDelegate::startWorker(std::function<void()> body, std::function<void()> stop)
{
    return m_workers.start(std::move(body), std::move(stop));
}

void AppDelegate::makeLaunchingMailAppWindow()
{
    auto *window = new QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    window->setObjectName(QStringLiteral("launchingMailAppWindow"));
    window->setWindowModality(Qt::ApplicationModal);
    auto *label =
        new QLabel(platform::localizedString(QStringLiteral("Starting the mail program...")), window);
    label->setTextFormat(Qt::PlainText);
    auto *progress = new PercentagePie(window);
    progress->setObjectName(QStringLiteral("launchingMailAppProgress"));
    progress->setIndeterminate(true);
    progress->setFixedSize(18, 18);
    progress->startAnimating();
    auto *layout = new QHBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(progress);
    layout->addWidget(label);
    m_launchingMailAppWindow = window;
    HelperClass::setLaunchingMailAppWindowHook([this](bool shown) {
        if (!m_launchingMailAppWindow)
            return;
        if (shown) {
            m_launchingMailAppWindow->adjustSize();
            // Centred on the main window (on the screen while there is none).
            QRect over = m_window && m_window->isVisible() ? m_window->frameGeometry() : QRect();
            if (over.isEmpty())
                if (const QScreen *screen = QGuiApplication::primaryScreen())
                    over = screen->availableGeometry();
            if (!over.isEmpty()) {
                QRect place(QPoint(), m_launchingMailAppWindow->size());
                place.moveCenter(over.center());
                m_launchingMailAppWindow->move(place.topLeft());
            }
            m_launchingMailAppWindow->show();
            m_launchingMailAppWindow->raise();
        } else {
            m_launchingMailAppWindow->hide();
        }
    });
}

// ---- Welcome and main windows --------------------------------------------------------------------

void AppDelegate::displayWelcomeWindow()
{
    m_welcomeWindow = new BorderlessWindowAndKeyable_NSWindow;
    m_welcomeWindow->setObjectName(QStringLiteral("welcomeWindow"));
    m_welcomeWindow->setWindowTitle(platform::bundleName());
    m_welcomeView = new WelcomeView(m_welcomeWindow);
    auto *layout = new QHBoxLayout(m_welcomeWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_welcomeView);
    m_welcomeWindow->setFixedSize(m_welcomeView->size());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        m_welcomeWindow->move(area.x() + (area.width() - m_welcomeView->width()) / 2,
                              area.y() + (area.height() - m_welcomeView->height()) / 2);
    }
    m_welcomeView->welcomeProductName()->setText(platform::bundleName());
    m_welcomeView->welcomeCopyright()->setText(platform::bundleCopyright());
    m_welcomeView->welcomeVersion()->setText(platform::format(
        platform::localizedString(QStringLiteral("Version %@")), {platform::bundleVersion()}));
    connect(m_welcomeView, &WelcomeView::quitClicked, this, &AppDelegate::terminate);
    // Ctrl+Q as everywhere in the program (the platform's Quit binding may be empty).
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), m_welcomeWindow);
    connect(quit, &QShortcut::activated, this, &AppDelegate::terminate);
    m_welcomeWindow->show();
    m_welcomeWindow->raise();
    m_welcomeWindow->activateWindow();
    m_welcomeView->welcomeProgressWheel()->startAnimating();
}

void AppDelegate::updateWelcomeFileBeingProcessed(double percent, const QString &file)
{
    if (m_welcomeView)
        m_welcomeView->showFile(file, percent);
}

void AppDelegate::showMainWindow()
{
    if (m_welcomeWindow) {
        m_welcomeView->welcomeProgressWheel()->stopAnimating();
        m_welcomeWindow->hide();
    }
    bringMainWindowToFront();
}

void AppDelegate::bringMainWindowToFront()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // A modal window (an alert) stays above it: it is what the user has to answer first.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void AppDelegate::applicationShouldHandleReopen()
{
    if (isTerminating())
        return;
    if (m_initialLoadComplete) {
        bringMainWindowToFront();
    } else if (m_welcomeWindow) {
        m_welcomeWindow->raise();
        m_welcomeWindow->activateWindow();
    }
}

// ---- Shut-down -----------------------------------------------------------------------------------

void AppDelegate::terminate()
{
    if (m_terminating.exchange(true))
        return;
    // From here on no worker waits for this thread, and this thread may wait for the workers.
    platform::MainThread::setQuitting(true);
    // The item list's reads (a folder load, the rows' previews, a search) end now, not after the
    // other workers: they read for what is on screen, and nothing will be.
    if (m_mainContentController)
        m_mainContentController->cancelWorkers();
    closeModalWindows();
    // The windows go at once, their state saved first; stopping the workers, releasing the files
    // and writing the settings follow with nothing left on the screen.
    saveWindowState();
    hideWindows();
    QTimer::singleShot(0, this, &AppDelegate::finishTermination);
}

void AppDelegate::saveWindowState()
{
    if (m_mainContentController) {
        const QList<int> sizes = m_mainContentController->tripleSplitView()->sizes();
        PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
        prefs->setSplitViewWidthForTreePane(sizes.value(0));
        prefs->setSplitViewWidthForItemsPane(sizes.value(1));
    }
    if (m_window)
        m_window->saveFrame(platform::UserDefaults::standard());
}

void AppDelegate::hideWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            widget->hide();
    }
}

bool AppDelegate::isQuitKey(const QKeyEvent &event)
{
    const QKeyCombination keys = event.keyCombination();
    return keys == QKeyCombination(Qt::ControlModifier, Qt::Key_Q) || event.matches(QKeySequence::Quit);
}

bool AppDelegate::triggerMenuShortcut(const QKeyEvent &event)
{
    QMenuBar *bar = mainMenu();
    if (!bar || event.key() == 0 || event.key() == Qt::Key_unknown)
        return false;
    const QKeySequence key(event.keyCombination());
    for (QAction *action : bar->findChildren<QAction *>()) {
        if (action->isEnabled() && !action->shortcut().isEmpty() &&
            action->shortcut().matches(key) == QKeySequence::ExactMatch) {
            action->trigger();
            return true;
        }
    }
    return false;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The Quit item's shortcut lives in the main window's menu bar, which a modal window (the
    // export window, an alert, the window of a batch, a file dialog) blocks: there the key reaches
    // the focus widget instead, and is taken here.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && QApplication::activeModalWidget() &&
        isQuitKey(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        terminate();
        return true;
    }
    // Shortcuts go to the active window only. On a display without a window manager nothing
    // makes a window active, yet keys reach ours: a key makes its window the active one, as a
    // window manager would, and that first key still works its command, unless the widget it
    // reaches takes it for itself (Ctrl+E in a text field) or a modal window is up.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && !QApplication::activeWindow()) {
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *top = widget->window();
        if (top->isVisible() && top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip) {
            top->activateWindow();
            QApplication::setActiveWindow(top);
            const auto *key = static_cast<QKeyEvent *>(event);
            QKeyEvent override(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text(),
                               key->isAutoRepeat(), ushort(key->count()));
            override.ignore();
            QApplication::sendEvent(widget, &override);
            if (!override.isAccepted() && !QApplication::activeModalWidget() && triggerMenuShortcut(*key)) {
                event->accept();
                return true;
            }
        }
    }
    // The interface's palette changed, whatever changed it (the menu item, the preferences, the
    // desktop's scheme followed while the program runs or first read at start): the item names
    // the other appearance of what is shown now.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp)
        updateSwitchInterfaceModeMenuTitle();
    if (event->type() == QEvent::Hide && !m_handedOver.isEmpty() && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow())
        QTimer::singleShot(0, this, &AppDelegate::addHandedOverFiles);
    return QObject::eventFilter(watched, event);
}

void AppDelegate::closeModalWindows()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (!dialog || !dialog->isVisible() || dialog->windowModality() == Qt::NonModal)
            continue;
        // A dialog's own way out first (the export wizard stops its export), then closed for sure.
        dialog->reject();
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
}

void AppDelegate::finishTermination()
{
    // The event loops of the windows closed above end once control returns to them: wait until
    // they have, so that nothing below runs nested inside a window that is going away.
    if (QThread::currentThread()->loopLevel() > 1 && m_unwindTries < kMaxUnwindTries) {
        ++m_unwindTries;
        closeModalWindows();
        QTimer::singleShot(10, this, &AppDelegate::finishTermination);
        return;
    }
    m_workers.stopAll(kWorkerStopTimeout);
    if (m_mainContentController)
        m_mainContentController->stopWorkers();
    applicationWillTerminate();
    m_terminated = true;
    emit terminated();
    if (m_quitHandler)
        m_quitHandler();
    else
        QCoreApplication::exit(0); // not quit(): that would ask the windows again
}

void AppDelegate::applicationWillTerminate()
{
    PSTFileItems::updateLastKnownPaths();
    // Releasing a file closes its core file once no reader holds it any more.
    for (const TreeNode::Ptr &node : m_tree.topLevelNodes()) {
        if (const PSTFile::Ptr file = node->backFile())
            file->set_file(nullptr);
    }
    delete m_updateChecker; // drops a running request and its windows
    m_updateChecker = nullptr;
    // The pane widths and the window's frame were stored as the windows closed (saveWindowState).
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setBool(kExitGracefullyKey, true);
    defaults.synchronize();
}
