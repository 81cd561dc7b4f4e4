// MainToolbar.h: the main window's toolbar and the rule that enables its items.
//
// Items, in order (object names of their actions; "tag" property as below):
//
//   0  tb_addPst            Open PST                      tag 0
//   1  tb_folderPane        folder tree shown (checkable) tag 2
//   2  tb_export            Export                        tag 3
//   3  alignFolders         spacer ending at the folder outline's right edge (ToolbarItemAlign)
//   4  tb_itemPane          item list shown (checkable)   tag 9
//   5  tb_prevNext          previous | next               tag 8
//   6  tb_search            the token search field and its label (a count while searching)
//   7  alignItems           spacer ending at the item list's right edge
//   8  tb_messageActions    new | reply | reply all | forward   tag 5
//   9  tb_print             Print                         tag 1
//  10  tb_fontSize          smaller | bigger (FontChangeSegment "mainWindowFontSegment")   tag 6
//  11  tb_preferences       Preferences                   tag 0
//
// Validation (validateVisibleItems) asks the main content controller for its state and applies
// stateForTag, the computing half: with the three panes hidden every tagged item is disabled and
// the token field too; otherwise print follows canPrint, the pane buttons show whether their pane
// is at least 10 points wide, the message actions offer reply, reply all and forward only while a
// message is shown, the font control updates itself, previous/next follow the list. The owner
// runs it when a menu shows, the selection, the shown item or a pane changes, a load ends and a
// shortcut fires (validateSoon coalesces those into one pass).
//
// Display mode: icons and labels, or icons only (the preference toolbarIconsOnly); the toolbar's
// context menu ("Customize Toolbar") switches it and hides the toolbar; the View menu shows it
// again. GUI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QToolBar>

#include <optional>

class FontChangeSegment;
class MainContentController;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class SearchTokenField;
class ToolbarItemAlign;

// A row of buttons acting as one control with segments (previous | next, the message actions).
class ToolbarSegments : public QWidget
{
    Q_OBJECT

public:
    ToolbarSegments(const QList<std::pair<QIcon, QString>> &segments, QWidget *parent = nullptr);
    int segmentCount() const { return int(m_buttons.size()); }
    QToolButton *segment(int index) const { return m_buttons.value(index); }
    void setSegmentEnabled(int index, bool enabled);
    bool isSegmentEnabled(int index) const;

Q_SIGNALS:
    void segmentClicked(int index);

private:
    QList<QToolButton *> m_buttons;
};

class MainToolbar : public QToolBar
{
    Q_OBJECT

public:
    enum Tag {
        TagPrint = 1,
        TagFolderPane = 2,
        TagExport = 3,
        TagMessageActions = 5,
        TagFontSize = 6,
        TagNavigate = 8,
        TagItemPane = 9,
    };
    // Index of the spacers lined up with the folder outline and the item list.
    static constexpr int kAlignFoldersIndex = 3;
    static constexpr int kAlignItemsIndex = 7;

    explicit MainToolbar(QWidget *parent = nullptr);

    // The item (its action) of that object name; null when none.
    QAction *item(const QString &name) const;
    static int tagOf(const QAction *action);
    SearchTokenField *searchTokenField() const { return m_tokenField; }
    QLabel *searchLabel() const { return m_searchLabel; }
    ToolbarSegments *prevNextControl() const { return m_prevNext; }
    ToolbarSegments *messageActions() const { return m_messageActions; }
    FontChangeSegment *fontSegment() const { return m_fontSegment; }
    QToolButton *buttonFor(const QString &name) const;

    // The controller whose state the items show, and whose panes the spacers line up with.
    void setMainContentController(MainContentController *controller);

    // ---- validation ----
    struct Context {
        bool hidden = false; // the three panes are hidden
        bool canPrint = false;
        bool loadedItemIsMessage = false;
        int paneCount = 3;
        int folderPaneWidth = 0, itemPaneWidth = 0;
    };
    struct ItemState {
        bool enabled = false;
        std::optional<bool> checked; // a pane button's state
        QList<bool> segmentsEnabled; // the message actions' segments
        bool updateFontControl = false;
    };
    // The state of an item of `tag` (one with `segments` segments) in `context`; none for an item
    // the rule leaves alone (tag 0).
    static std::optional<ItemState> stateForTag(int tag, const Context &context, int segments = 0);
    Context currentContext() const;
    void validateVisibleItems();
    // One validation pass at the next turn of the event loop, however many ask before it.
    void validateSoon();
    // The panes changed size: the spacers follow, then the items are validated.
    void splitViewChangedSize();

    // ---- display mode and visibility ----
    bool iconsOnly() const;
    void setIconsOnly(bool iconsOnly);
    // The context menu: "Icon and Text", "Icon Only" (the mode in force checked), "Hide Toolbar".
    QMenu *customizeMenu(QWidget *parent);
    void iconAndTextClicked();
    void iconsOnlyClicked();
    void hideShowToolbarClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The spacers line up with the panes. Their own places are known only once the bar is shown
    // and laid out at its width, so they are measured then and not before (measured from an unshown
    // bar they would take whole pane widths and push the items after them into the overflow menu);
    // the second is measured after the bar has placed the first.
    void updateAlignWidths();
    QAction *addButton(const QString &name, const QString &label, const QIcon &icon, int tag);
    QAction *addControl(const QString &name, const QString &label, QWidget *control, int tag);

    QPointer<MainContentController> m_controller;
    SearchTokenField *m_tokenField;
    QLabel *m_searchLabel;
    ToolbarSegments *m_prevNext;
    ToolbarSegments *m_messageActions;
    FontChangeSegment *m_fontSegment;
    ToolbarItemAlign *m_alignFolders;
    ToolbarItemAlign *m_alignItems;
    QList<QLabel *> m_controlLabels; // labels under the controls, shown with icons and text
    QTimer *m_validateTimer;
    bool m_panesHidden = false; // as the last validation found them
};
