// AppDelegate+Menus.cpp: the menu bar, validation by tag, the commands, font sizes and appearance.
//
// Every command is a QAction of the main window's menu bar whose object name is the command's
// name and whose "tag" property is its MenuTag. Shortcuts work in every window of the program
// (application shortcuts) and fire without a menu being shown, so each command checks its
// validation rule when triggered; opening a menu shows the same rule as enabled states (and
// restores every item when the menu closes, so that no stale state blocks a shortcut).
#include "AppDelegate.h"

#include "AboutForWebsiteViewController.h"
#include "AnimatableSplitView.h"
#include "Alerts.h"
#include "HelperClass.h"
#include "LocalizedStrings.h"
#include "MainContentController.h"
#include "MainToolbar.h"
#include "MenuActionProxy.h"
#include "NotificationCenter.h"
#include "PSTPreferencesController.h"
#include "PSTItem.h"
#include "PSTPreferencesGeneral.h"
#include "PSTStrellMainWindow.h"
#include "ScopeBarViewController.h"
#include "SearchTokenField.h"
#include "StringHelpers.h"
#include "SystemLook.h"
#include "CheckVersionInProgressWindowController.h"
#include "ExportWizardController.h"
#include "NewVersionAvailable.h"
#include "UpdateChecker.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace
{

const char *const kTagProperty = "tag";

// An action that never had the property set gives 0, because an invalid QVariant converts to 0.
int tagOf(const QAction *action)
{
    return action->property(kTagProperty).toInt();
}

// The English text itself is the lookup key, so changing a title in a call below also changes
// which translation is looked up.
QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

} // namespace

// ---- The menu bar --------------------------------------------------------------------------------

QAction *AppDelegate::addMenuItem(QMenu *menu, const QString &name, const QString &title, int tag,
                                  const QKeySequence &shortcut, std::function<void(QAction *)> command)
{
    auto *action = new QAction(title, menu);
    action->setObjectName(name);
    action->setProperty(kTagProperty, tag);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, [this, action, command] {
        // The rule is evaluated again at the moment of triggering, since the enabled state may
        // date from before the active window or the loaded item changed. Nothing runs once
        // shut-down has begun.
        if (isTerminating() || !validateMenuItem(action))
            return;
        command(action);
        // A shortcut fires without a menu shown: the toolbar catches up with what it changed.
        if (m_window)
            m_window->toolbar()->validateSoon();
    });
    menu->addAction(action);
    return action;
}

// Applies the rule to the direct items only. Separators are skipped, and so are actions that open
// a submenu: a submenu stays reachable and looks after its own items. Validating can also rewrite
// an item's title, as it does for the two pane commands.
void AppDelegate::validateMenu(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && !action->menu())
            action->setEnabled(validateMenuItem(action));
    }
}

// Needs the main window, its toolbar and m_mainContentController to exist already, because their
// state is read here to set the first check marks and their signals are connected.
void AppDelegate::buildMenus()
{
    QMenuBar *bar = m_window->menuBar();
    helpers::nameOverflowButtons(bar);
    // The name is an identifier and stays as written, while the title goes through localized().
    // Items whose title is computed at run time, such as the two appearance switches, call
    // addMenuItem directly instead.
    const auto item = [this](QMenu *menu, const char *name, const char *title, int tag,
                             const QKeySequence &keys, std::function<void(QAction *)> command) {
        return addMenuItem(menu, QString::fromLatin1(name), localized(title), tag, keys, std::move(command));
    };

    QMenu *file = bar->addMenu(localized("&File"));
    item(file, "addPst", "Open PST...", TagNone, QKeySequence::Open, [this](QAction *) { addPst(); });
    m_recentMenu = file->addMenu(localized("Open Recent"));
    m_recentMenu->setObjectName(QStringLiteral("openRecentMenu"));
    // The list is rebuilt each time the submenu is about to open, so changes to the recent files
    // need no notification. The call that follows fills it once at start-up, so the submenu is not
    // empty before its first display.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &AppDelegate::rebuildRecentMenu);
    rebuildRecentMenu();
    file->addSeparator();
    item(file, "exportWizard", "Export...", TagNone, QKeySequence(QStringLiteral("Ctrl+E")),
         [this](QAction *) { exportWizard(); });
    item(file, "menu_printItem", "Print...", TagNone, QKeySequence::Print,
         [this](QAction *) { menu_printItem(); });
    file->addSeparator();
    // TagQuit has no case of its own in validateMenuItem and falls to the default, so quitting
    // stays possible while a modal dialog is up. Items tagged TagNone are refused in that
    // situation.
    item(file, "terminate", "Quit", TagQuit, QKeySequence(Qt::CTRL | Qt::Key_Q),
         [this](QAction *) { terminate(); });

    QMenu *edit = bar->addMenu(localized("&Edit"));
    item(edit, "menu_FindText", "Find...", TagFind, QKeySequence::Find,
         [this](QAction *) { menu_FindText(); });
    item(edit, "menu_FindTextNext", "Find Next", TagFindNext, QKeySequence::FindNext,
         [this](QAction *) { menu_FindTextNext(); });
    item(edit, "menu_FindTextPrevious", "Find Previous", TagFindPrevious, QKeySequence::FindPrevious,
         [this](QAction *) { menu_FindTextPrevious(); });
    edit->addSeparator();
    item(edit, "menu_ItemSearch", "Search Items", TagNone, QKeySequence(QStringLiteral("Ctrl+Alt+F")),
         [this](QAction *) { menu_ItemSearch(); });
    item(edit, "menu_ItemFilter", "Filter Items", TagNone, QKeySequence(QStringLiteral("Ctrl+Shift+L")),
         [this](QAction *) { menu_ItemFilter(); });
    edit->addSeparator();
    item(edit, "openPreferences", "Preferences...", TagNone, QKeySequence(Qt::CTRL | Qt::Key_Comma),
         [this](QAction *) { openPreferences(); });

    QMenu *view = bar->addMenu(localized("&View"));
    item(view, "menu_hideShowFolderTree", "Hide Folder Tree", TagFolderTree,
         QKeySequence(QStringLiteral("Ctrl+Alt+1")), [this](QAction *) { menu_hideShowFolderTree(); });
    item(view, "menu_hideShowItemList", "Hide Item List", TagItemList,
         QKeySequence(QStringLiteral("Ctrl+Alt+2")), [this](QAction *) { menu_hideShowItemList(); });
    // Qt flips the check mark of a checkable action before it emits triggered, so isChecked() in
    // the handler is already the state the user asked for.
    QAction *statusBar = item(view, "toogleStatusBar", "Show Status Bar", TagStatusBar, QKeySequence(),
                              [this](QAction *sender) { toogleStatusBar(sender->isChecked()); });
    statusBar->setCheckable(true);
    // The check mark tells what is shown, whoever showed or hid the bar (the builders hide it
    // when they have nothing to say).
    statusBar->setChecked(m_mainContentController->statusBarEnabled());
    // setChecked emits toggled but not triggered, so following the controller's signal here does
    // not run the command again.
    connect(m_mainContentController, &MainContentController::statusBarEnabledChanged, statusBar,
            &QAction::setChecked);
    // The toolbar's own menu cannot bring it back once hidden: the View menu can.
    QAction *toolbar =
        item(view, "toggleToolbar", "Show Toolbar", TagToolbar, QKeySequence(),
             [this](QAction *sender) { m_window->toolbar()->setVisible(sender->isChecked()); });
    toolbar->setCheckable(true);
    toolbar->setChecked(!m_window->toolbar()->isHidden());
    connect(m_window->toolbar(), &QToolBar::visibilityChanged, toolbar, [this, toolbar] {
        // Minimising the window hides it too: only the toolbar's own state counts.
        toolbar->setChecked(!m_window->toolbar()->isHidden());
    });
    view->addSeparator();
    item(view, "menu_IncreaseFontSize", "Bigger", TagIncreaseFont, QKeySequence::ZoomIn,
         [this](QAction *) { menu_IncreaseFontSize(); });
    item(view, "menu_DecreaseFontSize", "Smaller", TagDecreaseFont, QKeySequence::ZoomOut,
         [this](QAction *) { menu_DecreaseFontSize(); });
    item(view, "menu_ResetFontSize", "Actual Size", TagResetFont, QKeySequence(QStringLiteral("Ctrl+0")),
         [this](QAction *) { menu_ResetFontSize(); });
    view->addSeparator();
    QMenu *format = view->addMenu(localized("Message Format"));
    item(format, "menu_SetBodyHTML", "HTML", TagBodyHTML, QKeySequence(),
         [this](QAction *sender) { menu_SetBodyHTML(sender); });
    item(format, "menu_SetBodyRTF", "Rich Text", TagBodyRTF, QKeySequence(),
         [this](QAction *sender) { menu_SetBodyRTF(sender); });
    item(format, "menu_SetBodyText", "Plain Text", TagBodyText, QKeySequence(),
         [this](QAction *sender) { menu_SetBodyText(sender); });
    // The format submenu is not in the loop at the end of this method and validateMenu() passes
    // over submenus, so it needs its own pair of connections: validate on opening, enable
    // everything on closing.
    connect(format, &QMenu::aboutToShow, this, [this, format] { validateMenu(format); });
    connect(format, &QMenu::aboutToHide, this, [format] {
        for (QAction *action : format->actions())
            action->setEnabled(true);
    });
    item(view, "menu_ShowSMTPHeaders", "Show Internet Headers", TagSMTPHeaders,
         QKeySequence(QStringLiteral("Ctrl+Shift+H")),
         [this](QAction *sender) { menu_ShowSMTPHeaders(sender); });
    view->addSeparator();
    QAction *interface =
        addMenuItem(view, QStringLiteral("switchInterfaceMode"), m_switchInterfaceModeMenuTitle,
                    TagInterfaceMode, QKeySequence(), [this](QAction *) { switchInterfaceMode(); });
    QAction *content =
        addMenuItem(view, QStringLiteral("switchContentMode"), m_switchContentModeMenuTitle, TagContentMode,
                    QKeySequence(), [this](QAction *) { switchContentMode(); });
    // Both switches are created even where dark mode is unavailable and are only hidden, so
    // menuAction() still finds them when their titles are updated.
    interface->setVisible(!darkModeHidden());
    content->setVisible(!darkModeHidden());

    QMenu *message = bar->addMenu(localized("&Message"));
    item(message, "menu_NewMessage", "New Message", TagNewMessage, QKeySequence::New,
         [this](QAction *) { menu_NewMessage(); });
    message->addSeparator();
    item(message, "menu_ReplyMessage", "Reply", TagReply, QKeySequence(QStringLiteral("Ctrl+R")),
         [this](QAction *) { menu_ReplyMessage(); });
    item(message, "menu_ReplyAllMessage", "Reply All", TagReplyAll,
         QKeySequence(QStringLiteral("Ctrl+Shift+R")), [this](QAction *) { menu_ReplyAllMessage(); });
    item(message, "menu_ForwardMessage", "Forward", TagForward, QKeySequence(QStringLiteral("Ctrl+L")),
         [this](QAction *) { menu_ForwardMessage(); });

    QMenu *go = bar->addMenu(localized("&Go"));
    item(go, "menu_navigateFirstItem", "First Item", TagNone, QKeySequence(QStringLiteral("Ctrl+Alt+Home")),
         [this](QAction *) { menu_navigateFirstItem(); });
    item(go, "menu_navigatePrevItem", "Previous Item", TagNone, QKeySequence(QStringLiteral("Ctrl+Alt+Up")),
         [this](QAction *) { menu_navigatePrevItem(); });
    item(go, "menu_navigateNextItem", "Next Item", TagNone, QKeySequence(QStringLiteral("Ctrl+Alt+Down")),
         [this](QAction *) { menu_navigateNextItem(); });
    item(go, "menu_navigateLastItem", "Last Item", TagNone, QKeySequence(QStringLiteral("Ctrl+Alt+End")),
         [this](QAction *) { menu_navigateLastItem(); });

    m_helpMenu = bar->addMenu(localized("&Help"));
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    item(m_helpMenu, "showAboutWindow", "About PST Strell", TagAbout, QKeySequence(),
         [this](QAction *) { showAboutWindow(); });
    // The update check: an item with no key equivalent (UpdateChecker.h).
    item(m_helpMenu, "manualCheckForUpgrades", "Check For Updates", TagNone, QKeySequence(),
         [this](QAction *) { manualCheckForUpgrades(); });

    // Only the top-level menus are listed. Open Recent sets its own states in rebuildRecentMenu()
    // and Message Format was connected above. A new top-level menu has to be added here, or its
    // items will show as enabled whatever their rule says.
    for (QMenu *menu : {file, edit, view, message, go, m_helpMenu}) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            validateMenu(menu);
            m_window->toolbar()->validateVisibleItems();
        });
        connect(menu, &QMenu::aboutToHide, this, [menu] {
            for (QAction *action : menu->actions())
                action->setEnabled(true);
        });
    }
}

// Connects the toolbar to the same commands as the menus. The items are looked up by name once,
// here, so the toolbar must already hold them. These clicks do not pass through
// validateMenuItem(); the one check made on this path is that the program is not shutting down.
void AppDelegate::connectToolbar()
{
    MainToolbar *toolbar = m_window->toolbar();
    // Each command, then the toolbar shows its effect.
    const auto on = [this, toolbar](const char *name, std::function<void()> command) {
        connect(toolbar->item(QString::fromLatin1(name)), &QAction::triggered, this,
                [this, toolbar, command] {
                    if (isTerminating())
                        return;
                    command();
                    toolbar->validateSoon();
                });
    };
    on("tb_addPst", [this] { addPst(); });
    // The toolbar calls the toggle directly, whereas the menu command first asks that the main
    // window be the active one.
    on("tb_folderPane", [this] { toggleFolderTree(); });
    on("tb_export", [this] { exportWizard(); });
    on("tb_itemPane", [this] { toggleItemList(); });
    on("tb_preferences", [this] { openPreferences(); });
    // The previous and next buttons are one segmented control, so a single connection serves both
    // and the segment index tells them apart.
    connect(toolbar->prevNextControl(), &ToolbarSegments::segmentClicked, this, [this](int segment) {
        if (!isTerminating())
            tb_navigateItems(segment);
    });
}

QMenuBar *AppDelegate::mainMenu() const
{
    return m_window ? m_window->menuBar() : nullptr;
}

// The search is recursive, so it reaches actions in submenus as well. It gives null before the
// main window exists, and callers have to check for that. Where several actions share a name, as
// the recent files do, only one of them is returned.
QAction *AppDelegate::menuAction(const QString &name) const
{
    QMenuBar *bar = mainMenu();
    return bar ? bar->findChild<QAction *>(name) : nullptr;
}

void AppDelegate::rebuildRecentMenu()
{
    // Clearing deletes the old actions, since the menu is their parent. A pointer to a recent
    // file's action must therefore not be kept beyond the next rebuild.
    m_recentMenu->clear();
    const QStringList paths = recentFiles();
    for (const QString &path : paths) {
        QAction *action =
            addMenuItem(m_recentMenu, QStringLiteral("addRecentPstFile"), helpers::stringAsMenuTitle(path),
                        TagNone, QKeySequence(), [this](QAction *sender) { addRecentPstFile(sender); });
        // The full path travels as the action's data, because the visible title has been converted
        // for display and need not equal the path.
        action->setData(path);
    }
    if (!paths.isEmpty())
        m_recentMenu->addSeparator();
    QAction *clear = addMenuItem(m_recentMenu, QStringLiteral("clearRecentFiles"), localized("Clear Menu"),
                                 TagNone, QKeySequence(), [this](QAction *) { clearRecentFiles(); });
    // Set by hand, because validation would judge this item by TagNone, which knows nothing about
    // whether the list is empty.
    clear->setEnabled(!paths.isEmpty());
}

// ---- Validation ----------------------------------------------------------------------------------

bool AppDelegate::mainWindowIsKey() const
{
    return m_window && QApplication::activeWindow() == m_window;
}

int AppDelegate::activeItemType() const
{
    // The model's answer, except that the menus tell a calendar view of the main window (which
    // the model counts as an appointment) from a loaded appointment: kind 7, split by the view.
    const int kind = PSTItem::activeItemType();
    // The split is made only while the main window is active. With another window in front, the
    // model's answer is passed on unchanged.
    if (kind == PSTItem::ActiveAppointment && mainWindowIsKey() && m_mainContentController &&
        !m_mainContentController->loadedItemIsAppointment())
        return PSTItem::ActiveOther;
    return kind;
}

// The single rule for whether a command may run, used when a menu opens and again when a command
// fires. It must stay cheap and repeatable for that reason. Tags without a case are allowed.
bool AppDelegate::validateMenuItem(QAction *item)
{
    const bool noModal = QApplication::activeModalWidget() == nullptr;
    const int tag = tagOf(item);
    switch (tag) {
    case TagNone:
    case TagNewMessage:
        return noModal;
    case TagReply:
    case TagReplyAll:
    case TagForward:
    case TagBodyHTML:
    case TagBodyRTF:
    case TagBodyText:
    case TagSMTPHeaders:
        // Replying, forwarding, body formats and headers apply to item kind 0 alone, and not while
        // a modal dialog is open.
        return activeItemType() == 0 && noModal;
    case TagResetFont: {
        if (activeItemType() != 7)
            return true;
        // Without a controller the view counts as 4, which the next line rejects just like 0. So
        // in the active main window view 2 allows the reset, while view 4 or a missing controller
        // does not.
        const int view = m_mainContentController ? m_mainContentController->activeCalendarView() : 4;
        return mainWindowIsKey() && view != 0 && view != 4;
    }
    case TagIncreaseFont:
        return canIncreaseFont();
    case TagDecreaseFont:
        return canReduceFont();
    case TagFolderTree:
    case TagItemList: {
        // Pane 0 is the folder tree and pane 1 the item list, the same indexes that
        // toggleFolderTree() and toggleItemList() use.
        const int pane = tag == TagFolderTree ? 0 : 1;
        AnimatableSplitView *split =
            m_mainContentController ? m_mainContentController->tripleSplitView() : nullptr;
        if (split && split->count() == 3) {
            // A pane narrower than 10 pixels counts as hidden. With sizes 4, 300 and 700 the
            // folder tree item reads "Show Folder Tree" and the list item "Hide Item List".
            const bool shown = split->sizes().value(pane) >= 10;
            const char *key = pane == 0 ? (shown ? "Hide Folder Tree" : "Show Folder Tree")
                                        : (shown ? "Hide Item List" : "Show Item List");
            item->setText(localized(key));
        }
        // The title is refreshed even when the command is refused, so a disabled item still names
        // the right action.
        return mainWindowIsKey();
    }
    case TagFind:
    case TagFindNext:
    case TagFindPrevious:
        return activeItemType() == 0;
    default:
        return true;
    }
}

// Finds who carries out a forwarded command. The main window is represented by its content
// controller. For other windows the search starts at the window and climbs its QObject parents
// until one implements MenuActionProxy. Null means that nobody can take the command, and the
// callers below then do nothing.
MenuActionProxy *AppDelegate::proxyObjectForMenuAction() const
{
    QWidget *key = QApplication::activeWindow();
    if (!key)
        return nullptr;
    if (key == m_window)
        return m_mainContentController;
    for (QObject *o = key; o; o = o->parent()) {
        // The cast is dynamic_cast because it goes sideways from QObject to an interface that a
        // class may implement next to its QObject base.
        if (auto *proxy = dynamic_cast<MenuActionProxy *>(o))
            return proxy;
    }
    return nullptr;
}

// ---- Forwarded commands --------------------------------------------------------------------------

void AppDelegate::menu_printItem()
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->printWindowItem(this);
}

void AppDelegate::menu_ReplyMessage()
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->replyMessage();
}

void AppDelegate::menu_ReplyAllMessage()
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->replyAllMessage();
}

void AppDelegate::menu_ForwardMessage()
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->forwardMailMessage();
}

void AppDelegate::menu_SetBodyHTML(QObject *sender)
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->changeToHTML(sender);
}

void AppDelegate::menu_SetBodyRTF(QObject *sender)
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->changeToRTF(sender);
}

void AppDelegate::menu_SetBodyText(QObject *sender)
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->changeToPlainText(sender);
}

void AppDelegate::menu_ShowSMTPHeaders(QObject *sender)
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction())
        proxy->showSMTPHeaders(sender);
}

void AppDelegate::menu_FindText()
{
    // The find commands test the item kind themselves as well as in validation, so a direct call
    // of this method keeps the rule too.
    if (MenuActionProxy *proxy = proxyObjectForMenuAction(); proxy && activeItemType() == 0)
        proxy->findText();
}

void AppDelegate::menu_FindTextNext()
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction(); proxy && activeItemType() == 0)
        proxy->findNext();
}

void AppDelegate::menu_FindTextPrevious()
{
    if (MenuActionProxy *proxy = proxyObjectForMenuAction(); proxy && activeItemType() == 0)
        proxy->findPrev();
}

// ---- Other commands ------------------------------------------------------------------------------

void AppDelegate::menu_NewMessage()
{
    HelperClass::openNewEmailWindow();
}

void AppDelegate::menu_ItemSearch()
{
    // Without search indexes there is nothing to search: the field's own warning says why.
    if (SearchTokenField *field = m_window->toolbar()->searchTokenField(); field->searchDisabled()) {
        field->warnSearchDisabled();
        return;
    }
    if (!mainWindowIsKey())
        bringMainWindowToFront();
    // The field lives in the toolbar: a hidden toolbar shows again to take the search.
    MainToolbar *toolbar = m_window->toolbar();
    // The toolbar has to be visible before the field asks for focus, since a hidden widget cannot
    // take the keyboard focus.
    toolbar->setVisible(true);
    toolbar->searchTokenField()->tryToGainFocus();
}

void AppDelegate::menu_ItemFilter()
{
    // The window is brought forward before the field is focused, so that typing goes to the filter
    // and not to the window that was active.
    if (!mainWindowIsKey())
        bringMainWindowToFront();
    if (QWidget *field = m_mainContentController ? m_mainContentController->searchField() : nullptr)
        field->setFocus(Qt::ShortcutFocusReason);
}

// The four navigation commands act on the main window's list whichever window is active, and need
// m_mainContentController to exist.
void AppDelegate::menu_navigateFirstItem()
{
    m_mainContentController->selectFirstItem();
}

void AppDelegate::menu_navigatePrevItem()
{
    m_mainContentController->selectPrevItem();
}

void AppDelegate::menu_navigateNextItem()
{
    m_mainContentController->selectNextItem();
}

void AppDelegate::menu_navigateLastItem()
{
    m_mainContentController->selectLastItem();
}

void AppDelegate::tb_navigateItems(int segment)
{
    // Segment 0 goes back and segment 1 goes forward; other values are ignored.
    if (segment == 1)
        m_mainContentController->selectNextItem();
    else if (segment == 0)
        m_mainContentController->selectPrevItem();
}

void AppDelegate::menu_hideShowFolderTree()
{
    if (mainWindowIsKey())
        toggleFolderTree();
}

void AppDelegate::menu_hideShowItemList()
{
    if (mainWindowIsKey())
        toggleItemList();
}

void AppDelegate::toggleFolderTree()
{
    m_mainContentController->tripleSplitView()->togglePane(0, true);
}

void AppDelegate::toggleItemList()
{
    m_mainContentController->tripleSplitView()->togglePane(1, true);
}

// The flag means "shown" here, but the scope bar expects "hidden", hence the negation.
void AppDelegate::toogleStatusBar(bool on)
{
    // The scope bar is shown and hidden together with the status bar.
    m_mainContentController->setStatusBarEnable(on);
    m_mainContentController->scopeBar()->setHidden(!on, true);
}

void AppDelegate::openPreferences()
{
    // The attachments path is refreshed before the window appears, so the pane does not open with
    // an old value.
    if (m_generalPane)
        m_generalPane->updateAttachmentsPath();
    PSTPreferencesController::sharedController()->showWindow();
}

void AppDelegate::showAboutWindow()
{
    AboutForWebsiteWindowController about(m_window);
    about.runModal();
}

void AppDelegate::exportWizard()
{
    // With no PST in the tree there is nothing to export, so the user gets an explanation in place
    // of an empty wizard.
    if (!pstsInTree().isEmpty()) {
        kickStartExportWizard();
        return;
    }
    platform::Alert alert;
    alert.style = platform::Alert::Warning;
    alert.message = localized("No pst files selected");
    alert.informativeText =
        localized("Before exporting, use the \"Open PST\" button, in order to add pst files to PST Strell.");
    platform::Alerts::run(alert);
}

void AppDelegate::kickStartExportWizard()
{
    // Modal to the main window without a nested event loop: the menus, the quit signals and the
    // shut-down keep running while the wizard is up. It deletes itself once closed.
    auto *wizard = new ExportWizardController(m_tree.topLevelNodes(), m_window);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->open();
}

void AppDelegate::manualCheckForUpgrades()
{
    if (m_updateChecker)
        m_updateChecker->manualCheckForUpgrades();
}

// ---- Font sizes ----------------------------------------------------------------------------------

std::optional<FontChangeSegment::Target> AppDelegate::activeFontTarget() const
{
    const int kind = activeItemType();
    if (kind >= 0 && kind <= 6)
        return FontChangeSegment::targetFor(kind, 0, false);
    // The calendar views have a size of their own only in the main window.
    if (kind == 7 && mainWindowIsKey() && m_mainContentController) {
        const int view = m_mainContentController->activeCalendarView();
        if (view >= 1 && view <= 3)
            return FontChangeSegment::targetFor(kind, view, false);
    }
    return std::nullopt;
}

bool AppDelegate::canIncreaseFont() const
{
    const auto target = activeFontTarget();
    // The target holds pointers to the getter and setter of PSTPreferencesController, so this
    // calls whichever getter belongs to the active item. The comparison is strict: at the maximum,
    // Bigger is disabled.
    return target && (PSTPreferencesController::sharedController()->*target->get)() < target->maximum;
}

bool AppDelegate::canReduceFont() const
{
    const auto target = activeFontTarget();
    return target && (PSTPreferencesController::sharedController()->*target->get)() > target->minimum;
}

void AppDelegate::makeFontSizeBigger(bool bigger)
{
    const auto target = activeFontTarget();
    if (!target)
        return;
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    // The step may overshoot. If the size were 19, the step 2 and the maximum 20, Bigger would
    // still be enabled, the sum would be 21 and the clamp would store 20.
    const double value = (prefs->*target->get)() + (bigger ? target->step : -target->step);
    // A shortcut or the font control may ask past a limit: the size stays within it.
    (prefs->*target->set)(std::clamp(value, target->minimum, target->maximum));
}

void AppDelegate::menu_IncreaseFontSize()
{
    makeFontSizeBigger(true);
}

void AppDelegate::menu_DecreaseFontSize()
{
    makeFontSizeBigger(false);
}

void AppDelegate::menu_ResetFontSize()
{
    // The 0 goes straight to the setter, without the clamp that makeFontSizeBigger() applies.
    if (const auto target = activeFontTarget())
        (PSTPreferencesController::sharedController()->*target->set)(0);
}

// ---- Appearance ----------------------------------------------------------------------------------

bool AppDelegate::darkModeHidden() const
{
    return !HelperClass::darkModeIsAvailable();
}

// The title names the mode the command would switch to, not the current one. It is also kept in a
// member, so an update made before the menus exist is not lost: buildMenus() takes the title from
// there.
void AppDelegate::updateSwitchInterfaceModeMenuTitle()
{
    m_switchInterfaceModeMenuTitle = helpers::isDarkPalette(QApplication::palette())
                                         ? localized("Switch to Light Interface")
                                         : localized("Switch to Dark Interface");
    if (QAction *action = menuAction(QStringLiteral("switchInterfaceMode")))
        action->setText(m_switchInterfaceModeMenuTitle);
}

void AppDelegate::updateSwitchContentModeMenuTitle()
{
    m_switchContentModeMenuTitle =
        PSTPreferencesController::contentAppearance() == PSTPreferencesController::ContentAppearance::Dark
            ? localized("Switch to Original Content")
            : localized("Switch to Dark Content");
    if (QAction *action = menuAction(QStringLiteral("switchContentMode")))
        action->setText(m_switchContentModeMenuTitle);
}

void AppDelegate::switchInterfaceMode()
{
    // The direction follows the palette in use, not the stored preference: a dark palette sends 2,
    // any other sends 3.
    const bool dark = helpers::isDarkPalette(QApplication::palette());
    PSTPreferencesController::sharedController()->setInterfaceMode(dark ? 2 : 3);
    // The palette that changes with it retitles the item (AppDelegate::eventFilter).
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("com.veltrane.interfaaceModeSwitched"));
}

void AppDelegate::switchContentMode()
{
    const bool dark =
        PSTPreferencesController::contentAppearance() == PSTPreferencesController::ContentAppearance::Dark;
    // The preference is stored before the notification goes out and before the title is updated,
    // because both the title and anyone who reads contentAppearance() in response should see the
    // new mode.
    PSTPreferencesController::sharedController()->setContentMode(dark ? 1 : 2);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("com.veltrane.contentModeSwitched"));
    // No palette change follows a content switch, so the title has to be updated here explicitly,
    // unlike in switchInterfaceMode().
    updateSwitchContentModeMenuTitle();
}
