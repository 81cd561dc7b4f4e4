// MainContentController.h: the controller of the main window's content: the three panes (folder
// outline, item list, item viewer) in an AnimatableSplitView above the status bar.
//
// This is the start-up's version: it shows the open files and their folders in a plain tree view
// over FolderOutlineModel (or the "No pst files opened" placeholder), with placeholders for the
// item list and the viewer, and answers the start-up's calls. The browsing step replaces the
// panes and fills in the calls marked "browsing" below (the outline's expansion memory and
// reselection, item navigation, the filter field, the loaded-item queries); the application
// delegate's calls and signals stay as they are.
//
// It is the main window's menu proxy (MenuActionProxy: print, reply, body format, find ...) and
// the font control's source of the loaded item kind (FontChangeMainContent); with no item loaded
// it offers none of them. GUI thread only.
#pragma once

#include "FolderTreeContent.h"
#include "FontChangeSegment.h"
#include "MenuActionProxy.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class AnimatableSplitView;
class FolderOutlineModel;
class MainStatusBarView;
class QLabel;
class QStackedWidget;
class QTreeView;
class QWidget;

class MainContentController : public QObject, public FontChangeMainContent, public MenuActionProxy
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
    QTreeView *outlineView() const { return m_outline; }
    FolderOutlineModel *outlineModel() const { return m_model; }
    // The filter field of the item list (browsing); null while there is none.
    QWidget *searchField() const { return nullptr; }

    // ---- the outline, called by the application delegate ----
    // The tree changed as a whole (after the initial load): shows it again, restoring what the
    // outline remembers (browsing: expanded folders, the last selection after a normal quit).
    void refreshTree();
    // Shows the outline, or its placeholder when no file is open.
    void showFolderTreeMessageIfNeeded();
    // Expands the row of the open file whose handle has this uuid.
    void expandItemForUUID(const QByteArray &uuid);
    // A file node joined the tree (already inserted into the content).
    void refreshAddedTreeItems(const TreeNode::Ptr &node);
    // Stores the expanded folders (browsing: "PSTK Expanded Nodes").
    void saveExpandedFolders();
    // True while the outline's placeholder is shown instead of the tree.
    bool showsFolderTreeMessage() const;

    // ---- items (browsing) ----
    void selectFirstItem() {}
    void selectPrevItem() {}
    void selectNextItem() {}
    void selectLastItem() {}
    bool prevItemSelectable() const { return false; }
    bool nextItemSelectable() const { return false; }

    // ---- status bar ----
    bool statusBarEnabled() const;
    void setStatusBarEnable(bool enabled);

    // ---- FontChangeMainContent: no item is loaded yet ----
    bool loadedItemIsMessage() const override { return false; }
    bool loadedItemIsNote() const override { return false; }
    bool loadedItemIsJournal() const override { return false; }
    bool loadedItemIsTask() const override { return false; }
    bool loadedItemIsContact() const override { return false; }
    bool loadedItemIsList() const override { return false; }
    bool loadedItemIsAppointment() const override { return false; }
    // 4: no calendar is shown.
    int activeCalendarView() const override { return 4; }
    bool canChangeFontSize() const override { return false; }
    bool tripleSplitViewHidden() const override;

Q_SIGNALS:
    // The answers of prevItemSelectable / nextItemSelectable changed.
    void prevItemSelectableChanged(bool selectable);
    void nextItemSelectableChanged(bool selectable);

private:
    FolderTreeContent &m_tree;
    QPointer<QWidget> m_view; // owned by the main window once placed there
    AnimatableSplitView *m_split;
    QStackedWidget *m_folderPane;
    QTreeView *m_outline;
    QLabel *m_noTreeLabel;
    MainStatusBarView *m_statusBar;
    FolderOutlineModel *m_model;
};
