// MainToolbar.cpp: the items of the main window's toolbar, their validation and display mode.
#include "MainToolbar.h"

#include "AnimatableSplitView.h"
#include "FontChangeSegment.h"
#include "LocalizedStrings.h"
#include "MainContentController.h"
#include "PSTPreferencesController.h"
#include "SearchTokenField.h"
#include "ToolbarItemAlign.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Builds the main window's toolbar and keeps it in step with the content controller. Each
// validated item carries an integer tag; a validation pass takes one snapshot of the controller
// and the split view, turns tag and snapshot into an item state, and applies that to the action
// and its segments. Controller signals request a pass through a zero-delay timer, while a pane
// resize runs one directly after refitting the two spacers. The controls are made in the
// constructor, but they follow the content only once setMainContentController has been given a
// controller.
const char *const kTagProperty = "tag";

QString localized(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// The desktop theme's icon, else one of the style's own.
QIcon icon(const char *themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
}

} // namespace

// ---- ToolbarSegments -----------------------------------------------------------------------------

ToolbarSegments::ToolbarSegments(const QList<std::pair<QIcon, QString>> &segments, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        button->setIcon(segments.at(i).first);
        button->setToolTip(segments.at(i).second);
        // In the icon-only style set below this text is not drawn; the visible help is the tooltip
        // with the same words.
        button->setText(segments.at(i).second);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The index is captured by value, so each button keeps reporting its own position after
        // the loop has ended.
        connect(button, &QToolButton::clicked, this, [this, i] { emit segmentClicked(i); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
}

// An index for which segment() gives null is ignored, so callers may pass a position without
// checking it first.
void ToolbarSegments::setSegmentEnabled(int index, bool enabled)
{
    if (QToolButton *button = segment(index))
        button->setEnabled(enabled);
}

// False for a missing segment too. Qt also disables child widgets with their parent, so a segment
// reads as disabled while its toolbar item is, whatever setSegmentEnabled last chose.
bool ToolbarSegments::isSegmentEnabled(int index) const
{
    const QToolButton *button = segment(index);
    return button && button->isEnabled();
}

// ---- MainToolbar ---------------------------------------------------------------------------------

MainToolbar::MainToolbar(QWidget *parent)
    : QToolBar(parent), m_tokenField(new SearchTokenField), m_searchLabel(new QLabel),
      m_prevNext(new ToolbarSegments({{icon("go-up", QStyle::SP_ArrowUp), localized("Previous Item")},
                                      {icon("go-down", QStyle::SP_ArrowDown), localized("Next Item")}})),
      m_messageActions(
          new ToolbarSegments({{icon("mail-message-new", QStyle::SP_FileIcon), localized("New Message")},
                               {icon("mail-reply-sender", QStyle::SP_ArrowBack), localized("Reply")},
                               {icon("mail-reply-all", QStyle::SP_MediaSeekBackward), localized("Reply All")},
                               {icon("mail-forward", QStyle::SP_ArrowForward), localized("Forward")}})),
      m_fontSegment(new FontChangeSegment),
      m_alignFolders(new ToolbarItemAlign(QStringLiteral("alignFolders"))),
      m_alignItems(new ToolbarItemAlign(QStringLiteral("alignItems"))), m_validateTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("tb"));
    setWindowTitle(localized("Toolbar"));
    setMovable(false);
    setFloatable(false);
    m_validateTimer->setSingleShot(true);
    // With a zero interval the pass runs when control returns to the event loop, after the code
    // that emitted the signal has finished its changes.
    m_validateTimer->setInterval(0);
    connect(m_validateTimer, &QTimer::timeout, this, &MainToolbar::validateVisibleItems);

    // Tag 0 marks a button that validation is not meant to steer: opening a file and the
    // preferences do not depend on the content shown.
    addButton(QStringLiteral("tb_addPst"), localized("Open PST"),
              icon("document-open", QStyle::SP_DialogOpenButton), 0);
    QAction *folders = addButton(QStringLiteral("tb_folderPane"), localized("Folders"),
                                 icon("view-list-tree", QStyle::SP_DirIcon), TagFolderPane);
    folders->setCheckable(true);
    addButton(QStringLiteral("tb_export"), localized("Export"),
              icon("document-save-as", QStyle::SP_DialogSaveButton), TagExport);
    // This spacer stands before the Items button and is later tied to the split view's first pane,
    // so the items after it shift as that pane is resized. The order of the add calls is therefore
    // part of the layout.
    addWidget(m_alignFolders);
    QAction *items = addButton(QStringLiteral("tb_itemPane"), localized("Items"),
                               icon("view-list-details", QStyle::SP_FileDialogDetailedView), TagItemPane);
    items->setCheckable(true);
    m_prevNext->setObjectName(QStringLiteral("tb_prevNextControl"));
    addControl(QStringLiteral("tb_prevNext"), localized("Previous/Next"), m_prevNext, TagNavigate);

    m_tokenField->setObjectName(QStringLiteral("searchFieldWithTokens"));
    m_tokenField->setMinimumWidth(160);
    // The preference is read once, here; nothing else in this code passes a later change on to the
    // field.
    m_tokenField->setSearchDisabled(PSTPreferencesController::sharedController()->disable_search_index());
    m_searchLabel->setObjectName(QStringLiteral("searchTokenLabel"));
    m_searchLabel->setTextFormat(Qt::PlainText);
    m_searchLabel->setText(localized("Search"));
    // The search item is put together by hand instead of through addControl, because its caption
    // changes with the search. It gets no tag, so tagOf gives 0 for it, and its caption is not in
    // m_controlLabels.
    auto *search = new QWidget;
    search->setObjectName(QStringLiteral("searchFieldToolbarItem"));
    auto *searchLayout = new QVBoxLayout(search);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(2);
    searchLayout->addWidget(m_tokenField);
    searchLayout->addWidget(m_searchLabel, 0, Qt::AlignHCenter);
    QAction *searchItem = addWidget(search);
    searchItem->setObjectName(QStringLiteral("tb_search"));
    // The second spacer closes the stretch that belongs to the item list; it is tied to the split
    // view's second pane.
    addWidget(m_alignItems);

    m_messageActions->setObjectName(QStringLiteral("tb_messageActionsControl"));
    addControl(QStringLiteral("tb_messageActions"), localized("Message"), m_messageActions,
               TagMessageActions);
    addButton(QStringLiteral("tb_print"), localized("Print"),
              icon("document-print", QStyle::SP_FileDialogContentsView), TagPrint);
    m_fontSegment->setObjectName(QStringLiteral("mainWindowFontSegment"));
    addControl(QStringLiteral("tb_fontSize"), localized("Font Size"), m_fontSegment, TagFontSize);
    addButton(QStringLiteral("tb_preferences"), localized("Preferences"),
              icon("preferences-system", QStyle::SP_FileDialogInfoView), 0);

    // Runs last because it shows or hides the captions that the addControl calls above have
    // collected.
    setIconsOnly(PSTPreferencesController::sharedController()->toolbarIconsOnly());
}

// Adds a plain action and lets the toolbar make its button. The action gets the given name and the
// button the name plus a suffix: "tb_print" gives "tb_printButton".
QAction *MainToolbar::addButton(const QString &name, const QString &label, const QIcon &icon, int tag)
{
    QAction *action = addAction(icon, label);
    action->setObjectName(name);
    action->setProperty(kTagProperty, tag);
    action->setToolTip(label);
    if (QWidget *button = widgetForAction(action))
        button->setObjectName(name + QStringLiteral("Button"));
    return action;
}

// Wraps a control and its caption in one box, since the toolbar's button style cannot draw text
// under a foreign widget. The caption is remembered so that setIconsOnly can hide it. The box has
// no parent here; addWidget hands it to the toolbar.
QAction *MainToolbar::addControl(const QString &name, const QString &label, QWidget *control, int tag)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(control, 0, Qt::AlignHCenter);
    auto *caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    m_controlLabels.append(caption);
    QAction *action = addWidget(box);
    action->setObjectName(name);
    action->setProperty(kTagProperty, tag);
    return action;
}

// A linear search by object name over the toolbar's actions; null when no action has that name.
QAction *MainToolbar::item(const QString &name) const
{
    for (QAction *action : actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

// 0 for a null action and also for one that never got the property, such as a spacer's, because an
// invalid QVariant converts to 0.
int MainToolbar::tagOf(const QAction *action)
{
    return action ? action->property(kTagProperty).toInt() : 0;
}

// Works for items made by addButton. A composed item's widget is a plain box, so the cast gives
// null, as it does for an unknown name.
QToolButton *MainToolbar::buttonFor(const QString &name) const
{
    return qobject_cast<QToolButton *>(widgetForAction(item(name)));
}

void MainToolbar::setMainContentController(MainContentController *controller)
{
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    // Stored before the connections are made, because the handlers below and currentContext read
    // the member and not the argument.
    m_controller = controller;
    if (!controller)
        return;
    AnimatableSplitView *split = controller->tripleSplitView();
    // The pane indexes must match those in currentContext: 0 is the folder pane and 1 the item
    // pane.
    m_alignFolders->setViewToAlignWith(split->widget(0), false);
    m_alignItems->setViewToAlignWith(split->widget(1), false);
    connect(split, &AnimatableSplitView::panesResized, this, &MainToolbar::splitViewChangedSize);
    connect(controller, &MainContentController::contentStateChanged, this, &MainToolbar::validateSoon);
    connect(controller, &MainContentController::itemsListed, this, &MainToolbar::validateSoon);
    connect(controller, &MainContentController::searchTokenLabelChanged, m_searchLabel, &QLabel::setText);
    // Previous and next follow the list at once (also between two validation passes).
    connect(controller, &MainContentController::prevItemSelectableChanged, this, [this](bool selectable) {
        // While the panes are hidden the signal is skipped; the next validation pass that finds
        // them shown asks the controller for both answers again.
        if (!m_controller->tripleSplitViewHidden())
            m_prevNext->setSegmentEnabled(0, selectable);
    });
    connect(controller, &MainContentController::nextItemSelectableChanged, this, [this](bool selectable) {
        if (!m_controller->tripleSplitViewHidden())
            m_prevNext->setSegmentEnabled(1, selectable);
    });
    controller->setSearchTokenField(m_tokenField);
    // The signal reports only later changes, so the present label is fetched once here.
    m_searchLabel->setText(controller->searchTokenLabel());
    // Brings the spacers and item states up to date at once instead of waiting for the first
    // signal.
    splitViewChangedSize();
}

// Decides from its arguments alone and touches no widget, so the rules can be checked without a
// window. No value means that the item is to be left as it is.
std::optional<MainToolbar::ItemState> MainToolbar::stateForTag(int tag, const Context &context, int segments)
{
    ItemState state;
    // A pane counts as open from 10 pixels: width 10 gives checked, width 9 unchecked. With a pane
    // count other than 3 the widths cannot be matched to panes, so the check mark is left alone.
    const auto paneState = [&](int width) -> std::optional<bool> {
        if (context.paneCount != 3)
            return std::nullopt;
        return width >= 10;
    };
    switch (tag) {
    case TagPrint:
        state.enabled = !context.hidden && context.canPrint;
        return state;
    case TagFolderPane:
    case TagItemPane:
        state.enabled = !context.hidden;
        // While hidden, checked stays without a value and the button keeps its last mark.
        if (!context.hidden)
            state.checked = paneState(tag == TagFolderPane ? context.folderPaneWidth : context.itemPaneWidth);
        return state;
    case TagExport:
    case TagNavigate:
        state.enabled = !context.hidden;
        return state;
    case TagMessageActions:
        state.enabled = !context.hidden;
        // The first segment, New Message, needs no loaded item; the other three do. With a contact
        // loaded the list is {true, false, false, false}. With another segment count it stays
        // empty and no segment is touched.
        if (!context.hidden && segments == 4)
            state.segmentsEnabled = {true, context.loadedItemIsMessage, context.loadedItemIsMessage,
                                     context.loadedItemIsMessage};
        return state;
    case TagFontSize:
        state.enabled = !context.hidden;
        state.updateFontControl = !context.hidden;
        return state;
    default:
        return std::nullopt;
    }
}

// Gathers what stateForTag needs in one go, so that all items of a pass are judged by the same
// facts. Without a controller the content counts as hidden, which disables the validated items.
MainToolbar::Context MainToolbar::currentContext() const
{
    Context context;
    if (!m_controller) {
        context.hidden = true;
        return context;
    }
    AnimatableSplitView *split = m_controller->tripleSplitView();
    context.hidden = m_controller->tripleSplitViewHidden();
    context.canPrint = m_controller->canPrint();
    context.loadedItemIsMessage = m_controller->loadedItemIsMessage();
    context.paneCount = split->count();
    const QList<int> sizes = split->sizes();
    // value() gives 0 for a pane that does not exist, which then reads as closed.
    context.folderPaneWidth = sizes.value(0);
    context.itemPaneWidth = sizes.value(1);
    return context;
}

void MainToolbar::validateVisibleItems()
{
    // This pass also answers a request still waiting on the timer, so a direct call does not lead
    // to a second pass.
    m_validateTimer->stop();
    const Context context = currentContext();
    // While the panes are hidden the spacers take no room (they follow the panes again once the
    // panes are laid out and resized).
    if (context.hidden != m_panesHidden) {
        m_panesHidden = context.hidden;
        if (context.hidden)
            updateAlignWidths();
        else // the panes just shown are laid out first
            QTimer::singleShot(0, this, &MainToolbar::updateAlignWidths);
    }
    // Goes through all actions of the toolbar, whether or not they are visible at the moment.
    for (QAction *action : actions()) {
        if (action->isSeparator())
            continue;
        const int tag = tagOf(action);
        const int segments = tag == TagMessageActions ? m_messageActions->segmentCount() : 0;
        const std::optional<ItemState> state = stateForTag(tag, context, segments);
        if (!state)
            continue;
        // Enabling a composed item's action enables its whole box; the segment calls further down
        // then narrow that to single buttons.
        action->setEnabled(state->enabled);
        // The font control enables its own segments by the item shown.
        if (state->updateFontControl)
            m_fontSegment->updateAsApropriate();
        // A click flips the button's mark by itself; this sets it back to what the pane's width
        // says. setChecked emits toggled but not triggered, so a handler on toggled would also run
        // from here.
        if (state->checked && action->isCheckable())
            action->setChecked(*state->checked);
        for (int i = 0; i < state->segmentsEnabled.size(); ++i)
            m_messageActions->setSegmentEnabled(i, state->segmentsEnabled.at(i));
        // These two answers come straight from the controller, because they depend on the list's
        // selection, which the context does not hold.
        if (tag == TagNavigate && !context.hidden && m_controller) {
            m_prevNext->setSegmentEnabled(0, m_controller->prevItemSelectable());
            m_prevNext->setSegmentEnabled(1, m_controller->nextItemSelectable());
        }
    }
    // The search field item: disabled (and emptied) while no file content is shown.
    m_tokenField->setFieldDisabled(context.hidden);
}

void MainToolbar::validateSoon()
{
    // Several signals in one turn of the event loop share a single pass; a running timer is not
    // restarted.
    if (!m_validateTimer->isActive())
        m_validateTimer->start();
}

void MainToolbar::splitViewChangedSize()
{
    updateAlignWidths();
    validateVisibleItems();
}

void MainToolbar::updateAlignWidths()
{
    // A toolbar not on screen has no settled geometry to measure; showEvent makes up for the
    // skipped update.
    if (!isVisible())
        return;
    m_alignFolders->updateWidth();
    // The first spacer's new width moves everything after it. Activating the layout applies that
    // now, before the second spacer is fitted; in the other order it would be fitted to outdated
    // positions.
    if (layout())
        layout()->activate();
    m_alignItems->updateWidth();
}

void MainToolbar::showEvent(QShowEvent *event)
{
    // The base class runs first, and the toolbar already counts as visible here, so
    // updateAlignWidths does not return early.
    QToolBar::showEvent(event);
    updateAlignWidths();
}

void MainToolbar::resizeEvent(QResizeEvent *event)
{
    QToolBar::resizeEvent(event);
    updateAlignWidths();
}

bool MainToolbar::iconsOnly() const
{
    return toolButtonStyle() == Qt::ToolButtonIconOnly;
}

// Changes only the display. The menu handlers store the preference themselves, so the constructor
// can apply the stored value without writing it back.
void MainToolbar::setIconsOnly(bool iconsOnly)
{
    setToolButtonStyle(iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    // The button style reaches only the toolbar's own buttons, so the captions under composed
    // controls have to follow separately.
    for (QLabel *label : std::as_const(m_controlLabels))
        label->setVisible(!iconsOnly);
    m_searchLabel->setVisible(!iconsOnly);
}

// The check marks and the last entry's wording are fixed when the menu is built, so it has to be
// made anew for each showing. The menu belongs to the given parent.
QMenu *MainToolbar::customizeMenu(QWidget *parent)
{
    auto *menu = new QMenu(localized("Customize Toolbar"), parent);
    menu->setObjectName(QStringLiteral("customizeToolbarMenu"));
    QAction *both = menu->addAction(localized("Icon and Text"), this, &MainToolbar::iconAndTextClicked);
    both->setObjectName(QStringLiteral("iconAndTextClicked"));
    both->setCheckable(true);
    // With the toolbar hidden neither mode is marked, because neither is on screen; choosing one
    // shows the toolbar again in that mode.
    both->setChecked(isVisible() && !iconsOnly());
    QAction *icons = menu->addAction(localized("Icon Only"), this, &MainToolbar::iconsOnlyClicked);
    icons->setObjectName(QStringLiteral("iconsOnlyClicked"));
    icons->setCheckable(true);
    icons->setChecked(isVisible() && iconsOnly());
    menu->addSeparator();
    QAction *toggle = menu->addAction(isVisible() ? localized("Hide Toolbar") : localized("Show Toolbar"),
                                      this, &MainToolbar::hideShowToolbarClicked);
    toggle->setObjectName(QStringLiteral("hideShowToolbarClicked"));
    return menu;
}

void MainToolbar::iconAndTextClicked()
{
    setVisible(true);
    setIconsOnly(false);
    PSTPreferencesController::sharedController()->setToolbarIconsOnly(false);
}

void MainToolbar::iconsOnlyClicked()
{
    setVisible(true);
    setIconsOnly(true);
    PSTPreferencesController::sharedController()->setToolbarIconsOnly(true);
}

void MainToolbar::hideShowToolbarClicked()
{
    // Only visibility changes here; the display mode and its stored preference stay, so the
    // toolbar comes back as it was.
    setVisible(!isVisible());
}
