// MainContentController+Outline.cpp: the folder outline: its type filter, selection, expanded
// folders, the last selection after a normal quit, the file rows' context menu, dropped files and
// moved files.
#include "MainContentController.h"

#include "AnimatableSplitView.h"
#include "ExchangeToInternetMap.h"
#include "FolderOutlineModel.h"
#include "LocalizedStrings.h"
#include "PSTFile.h"
#include "PSTFileItems.h"
#include "PSTTextIndex.h"
#include "RowViews.h"
#include "SearchTokenField.h"
#include "SelectionTracking.h"
#include "StringHelpers.h"
#include "SystemLook.h"
#include "TokenSearch.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

const QString kExpandedNodesKey = QStringLiteral("PSTK Expanded Nodes");
const QString kLastSelectionKey = QStringLiteral("PSTK Last Message Selection");
const QString kExitGracefullyKey = QStringLiteral("Exit Gracefully");

// The local files of a drop; empty when it carries none.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

// Takes a drag of files from outside as a copy, or a link when the source offers no copy: never
// as a move, which would tell the source it may delete them. False (the drag refused) when the
// source offers neither.
bool acceptFilesAsCopy(QDropEvent *event)
{
    const Qt::DropActions offered = event->possibleActions();
    const Qt::DropAction proposed = event->proposedAction();
    Qt::DropAction action = Qt::IgnoreAction;
    if (proposed == Qt::CopyAction || proposed == Qt::LinkAction)
        action = proposed;
    else if (offered & Qt::CopyAction)
        action = Qt::CopyAction;
    else if (offered & Qt::LinkAction)
        action = Qt::LinkAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

// Accepts a drag the outline takes: its own file rows move as the drag proposes, files from
// outside come as a copy or a link (acceptFilesAsCopy). False when it is not taken.
bool takeDrag(QDropEvent *event, bool ownRow)
{
    if (!ownRow)
        return acceptFilesAsCopy(event);
    event->acceptProposedAction();
    return true;
}

} // namespace

// ---- FolderTypeFilterModel -----------------------------------------------------------------------

FolderTypeFilterModel::FolderTypeFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setRecursiveFilteringEnabled(true);
}

int FolderTypeFilterModel::mapIconTypeToFolderType(int selectedType)
{
    switch (selectedType) {
    case 0:
        return 0;
    case 2:
        return 2;
    case 3:
        return 6;
    case 4:
        return 7;
    case 5:
        return 5;
    case 6:
        return 4;
    default:
        return 1;
    }
}

void FolderTypeFilterModel::setFolderType(int type)
{
    if (type == m_type)
        return;
    m_type = type;
    invalidateFilter();
}

bool FolderTypeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_type == 0)
        return true;
    const auto *outline = static_cast<const FolderOutlineModel *>(sourceModel());
    const TreeNode *node = outline->nodeForIndex(outline->index(sourceRow, 0, sourceParent));
    const PSTMessageFolder::Ptr folder = node ? node->backFolder() : nullptr;
    // Files and other folders stay only above a match (recursive filtering).
    return folder && folder->type() == m_type;
}

// ---- FoldersOutlineView --------------------------------------------------------------------------

const char *const FoldersOutlineView::kDragType = "application/x-pststrell-outline-file";

FoldersOutlineView::FoldersOutlineView(QWidget *parent) : QTreeView(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    // The view's own indicator knows rows only; the place between files is drawn by paintEvent.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
}

void FoldersOutlineView::mousePressEvent(QMouseEvent *event)
{
    // A right click only opens the row's menu (customContextMenuRequested): the selection, and
    // with it the listed folder and a running search, stay as they are.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    m_lastModifiers = index.isValid() ? event->modifiers() : Qt::NoModifier;
    const bool fileRow = index.isValid() && !index.parent().isValid() && event->button() == Qt::LeftButton;
    m_pressedFileRow = fileRow ? QPersistentModelIndex(index) : QPersistentModelIndex();
    m_pressPos = event->position().toPoint();
    m_selectOnRelease = false;
    m_dragStarted = false;
    const bool wasSelected = index.isValid() && selectionModel()->isSelected(index);
    const QPersistentModelIndex current = currentIndex();
    QTreeView::mousePressEvent(event);
    // The view makes the pressed row current whatever the selection does: a press whose selection
    // waits for the release (perhaps a drag) leaves the current row where it was.
    if (m_selectOnRelease && current != currentIndex())
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    // A click on the selected row changes no selection, but may change how it is listed.
    if (wasSelected && event->button() == Qt::LeftButton && selectionModel()->isSelected(index) &&
        selectedRowClicked)
        selectedRowClicked();
}

void FoldersOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    // Holding a file row: one drag once the mouse has gone far enough, never a selection.
    if (m_pressedFileRow.isValid() && event->buttons().testFlag(Qt::LeftButton)) {
        if (!m_dragStarted && (event->position().toPoint() - m_pressPos).manhattanLength() >=
                                  QApplication::startDragDistance()) {
            m_dragStarted = true;
            m_selectOnRelease = false;
            startDrag(Qt::MoveAction);
        }
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void FoldersOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPersistentModelIndex pressed = m_pressedFileRow;
    const bool select =
        m_selectOnRelease && pressed.isValid() && indexAt(event->position().toPoint()) == pressed;
    // The press on a file row is still known here: the release selects nothing of its own.
    QTreeView::mouseReleaseEvent(event);
    m_pressedFileRow = QPersistentModelIndex();
    m_selectOnRelease = false;
    m_dragStarted = false;
    if (select && !selectionModel()->isSelected(pressed)) {
        selectionModel()->setCurrentIndex(pressed, QItemSelectionModel::NoUpdate);
        selectionModel()->select(pressed, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

QItemSelectionModel::SelectionFlags FoldersOutlineView::selectionCommand(const QModelIndex &index,
                                                                         const QEvent *event) const
{
    // A press on a file row may begin a drag: its selection waits for the release.
    if (event && event->type() == QEvent::MouseButtonPress && index.isValid() && index == m_pressedFileRow) {
        m_selectOnRelease = true;
        return QItemSelectionModel::NoUpdate;
    }
    if (event && event->type() == QEvent::MouseButtonRelease && m_pressedFileRow.isValid())
        return QItemSelectionModel::NoUpdate;
    // A Ctrl-click on the selected row keeps it selected (it lists the folder as mail) instead of
    // emptying the selection.
    const QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    if (flags.testFlag(QItemSelectionModel::Deselect) &&
        selectionMode() == QAbstractItemView::SingleSelection)
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

namespace
{

// The first two words of an outline drag's data: who may take it back.
QByteArray outlineDragOwner(const FoldersOutlineView *view)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
           QByteArray::number(quintptr(view), 16);
}

} // namespace

void FoldersOutlineView::startDrag(Qt::DropActions)
{
    // Only one file row moves (the model lets no folder row be dragged).
    const QModelIndex index = m_pressedFileRow.isValid() ? QModelIndex(m_pressedFileRow) : currentIndex();
    if (!index.isValid() || index.parent().isValid())
        return;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDragType),
                  outlineDragOwner(this) + ' ' + QByteArray::number(index.row()));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    markDropPosition(-1);
}

int FoldersOutlineView::draggedRow(const QMimeData *mime) const
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(kDragType)))
        return -1;
    const QList<QByteArray> words = mime->data(QString::fromLatin1(kDragType)).split(' ');
    if (words.size() != 3 || words.at(0) + ' ' + words.at(1) != outlineDragOwner(this))
        return -1;
    bool ok = false;
    const int row = words.at(2).toInt(&ok);
    return ok && row >= 0 && model() && row < model()->rowCount() ? row : -1;
}

int FoldersOutlineView::dropPosition(const QPoint &pos) const
{
    QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0;
    if (!index.parent().isValid()) {
        // The top edge of a file row is the place between it and the file above (the margin of
        // the item views' own drop indicator).
        const QRect rect = visualRect(index);
        const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
        if (pos.y() - rect.top() < margin)
            return index.row();
    }
    while (index.parent().isValid())
        index = index.parent();
    return index.row() + 1;
}

int FoldersOutlineView::dropIndicatorY(int position) const
{
    const QAbstractItemModel *m = model();
    const int count = m ? m->rowCount() : 0;
    if (count == 0)
        return 0;
    if (position < count)
        return visualRect(m->index(position, 0)).top();
    // Below the last file's last shown row.
    QModelIndex last = m->index(count - 1, 0);
    while (isExpanded(last) && m->rowCount(last) > 0)
        last = m->index(m->rowCount(last) - 1, 0, last);
    return visualRect(last).bottom() + 1;
}

void FoldersOutlineView::markDropPosition(int position)
{
    if (position == m_dropGap)
        return;
    m_dropGap = position;
    viewport()->update();
}

bool FoldersOutlineView::acceptsDrag(const QDropEvent *event) const
{
    // Our own file rows, or local files.
    return draggedRow(event->mimeData()) >= 0 || !localFiles(event->mimeData()).isEmpty();
}

void FoldersOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrag(event) && takeDrag(event, draggedRow(event->mimeData()) >= 0))
        markDropPosition(dropPosition(event->position().toPoint()));
    else
        event->ignore();
}

void FoldersOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrag(event) && takeDrag(event, draggedRow(event->mimeData()) >= 0)) {
        const QPoint pos = event->position().toPoint();
        markDropPosition(dropPosition(pos));
        // Near the top or bottom edge the outline scrolls, to reach files out of sight.
        const QRect area = viewport()->rect();
        if (hasAutoScroll() &&
            (pos.y() - area.top() < autoScrollMargin() || area.bottom() - pos.y() < autoScrollMargin()))
            startAutoScroll();
    } else {
        event->ignore();
        markDropPosition(-1);
    }
}

void FoldersOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    markDropPosition(-1);
    QTreeView::dragLeaveEvent(event);
}

void FoldersOutlineView::dropEvent(QDropEvent *event)
{
    stopAutoScroll();
    markDropPosition(-1);
    const QMimeData *mime = event->mimeData();
    const int position = dropPosition(event->position().toPoint());
    if (const int from = draggedRow(mime); from >= 0) {
        event->acceptProposedAction();
        if (fileMoved)
            fileMoved(from, position);
        return;
    }
    const QStringList paths = localFiles(mime);
    if (paths.isEmpty() || !acceptFilesAsCopy(event)) {
        event->ignore();
        return;
    }
    if (filesDropped)
        filesDropped(paths, position);
}

void FoldersOutlineView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (m_dropGap < 0)
        return;
    // In the text colour: it shows on the selected row's highlight as well as on the background.
    QPainter painter(viewport());
    const int y = dropIndicatorY(m_dropGap);
    painter.fillRect(QRect(0, qMax(0, y - 1), viewport()->width(), 2), palette().color(QPalette::Text));
}

// ---- the outline pane ----------------------------------------------------------------------------

namespace
{

// A placeholder with a centred message that accepts dropped files like the outline: the
// outline's own (text style 0) and the one shown instead of the panes while no file is open
// (text style 1, larger).
class PSTFileDraggableView : public QLabel
{
public:
    std::function<void(const QStringList &)> filesDropped;

    PSTFileDraggableView(int textStyle, QWidget *parent) : QLabel(parent)
    {
        setAcceptDrops(true);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setMargin(5);
        setFont(helpers::systemFontOfSize(textStyle == 1 ? 18 : 14, true));
        helpers::setTextColor(this, helpers::secondaryLabelColor(palette()));
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (!localFiles(event->mimeData()).isEmpty())
            acceptFilesAsCopy(event);
    }
    void dropEvent(QDropEvent *event) override
    {
        const QStringList paths = localFiles(event->mimeData());
        if (paths.isEmpty() || !acceptFilesAsCopy(event))
            return;
        if (filesDropped)
            filesDropped(paths);
    }
};

} // namespace

void MainContentController::buildOutlinePane()
{
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("folderPane"));
    m_typeButtons->setObjectName(QStringLiteral("folderTypesButtonsView"));
    m_typeButtons->setIconDelegate(this);

    m_filter->setSourceModel(m_model);
    m_outline->setObjectName(QStringLiteral("foldersOutlineView"));
    m_outline->setModel(m_filter);
    m_outline->setItemDelegate(new SelectedRowDelegate(m_outline));
    m_outline->setHeaderHidden(true);
    for (int column = 1; column < FolderOutlineModel::ColumnCount; ++column)
        m_outline->setColumnHidden(column, true);
    m_outline->setUniformRowHeights(true);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainContentController::outlineSelectionChanged);
    m_outline->selectedRowClicked = [this] { outlineSelectedRowClicked(); };
    connect(m_outline, &QTreeView::expanded, this,
            [this](const QModelIndex &i) { outlineExpandedChanged(i, true); });
    connect(m_outline, &QTreeView::collapsed, this,
            [this](const QModelIndex &i) { outlineExpandedChanged(i, false); });
    connect(m_outline, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QMenu *menu = contextMenuForIndex(m_outline->indexAt(pos))) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_outline->viewport()->mapToGlobal(pos));
        }
    });
    // Drops run after the drop event, through the add-files queue.
    const auto addFiles = [this](const QStringList &paths, int viewPosition) {
        const int position = topLevelPositionForViewPosition(viewPosition);
        QMetaObject::invokeMethod(
            this,
            [this, paths, position] {
                if (addFilesHandler)
                    addFilesHandler(paths, position);
            },
            Qt::QueuedConnection);
    };
    m_outline->filesDropped = addFiles;
    m_outline->fileMoved = [this](int from, int to) { moveFileRow(from, to); };

    auto *noTree = new PSTFileDraggableView(0, m_folderPane);
    noTree->filesDropped = [addFiles](const QStringList &paths) { addFiles(paths, 0); };
    m_noTreeLabel = noTree;
    m_noTreeLabel->setObjectName(QStringLiteral("noTreeView"));
    // In place of the three panes while no file is open; the constructor lays it out.
    auto *noFiles = new PSTFileDraggableView(1, nullptr);
    noFiles->filesDropped = [addFiles](const QStringList &paths) { addFiles(paths, 0); };
    m_noPstFilesOpenLabel = noFiles;
    m_noPstFilesOpenLabel->setObjectName(QStringLiteral("noPstFilesOpenView"));
    m_folderPane->addWidget(m_outline);
    m_folderPane->addWidget(m_noTreeLabel);

    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_typeButtons);
    layout->addWidget(m_folderPane, 1);
}

int MainContentController::topLevelPositionForViewPosition(int viewPosition) const
{
    // With a filter on, files the filter hides lie between the shown ones: the position is the
    // one just after the shown file before the drop point.
    if (m_filter->folderType() != 0 && viewPosition > 0 && viewPosition <= m_filter->rowCount())
        return m_filter->mapToSource(m_filter->index(viewPosition - 1, 0)).row() + 1;
    return viewPosition;
}

void MainContentController::moveFileRow(int viewRow, int viewPosition)
{
    // Dropped just above or just below itself, the file stays where it is (with a filter on,
    // the files it hides around it stay too).
    if (viewPosition == viewRow || viewPosition == viewRow + 1)
        return;
    const QModelIndex from = m_filter->mapToSource(m_filter->index(viewRow, 0));
    if (!from.isValid() || from.parent().isValid())
        return;
    const TreeNode::Ptr node = m_tree.topLevelNodes().value(from.row());
    // The outline moves the row itself: its selection, the folder listed and the expanded
    // folders stay as they are.
    if (!node || node.get() != m_model->nodeForIndex(from) ||
        !m_tree.moveNode(node, topLevelPositionForViewPosition(viewPosition)))
        return;
    if (const QModelIndex moved = viewIndexForNode(node.get()); moved.isValid())
        m_outline->scrollTo(moved);
    showFolderTreeMessageIfNeeded();
    if (filesReorderedHandler)
        filesReorderedHandler();
}

QString MainContentController::folderTreeMessage() const
{
    return m_noTreeLabel->text();
}

void MainContentController::showFolderTreeMessageIfNeeded()
{
    const bool noFiles = m_tree.topLevelNodes().isEmpty();
    m_noPstFilesOpenLabel->setText(platform::localizedString(
        QStringLiteral("You may drag pst files here\nor simply use the toolbar Open button")));
    // The panes are hidden exactly while no file is open; the hint stands in for them.
    m_split->setHidden(noFiles);
    m_noPstFilesOpenLabel->setHidden(!noFiles);
    emit contentStateChanged(); // the toolbar's no-file states
    bool show = noFiles;
    QString message = platform::localizedString(QStringLiteral("No pst files opened"));
    if (!noFiles && m_filter->folderType() != 0 && m_filter->rowCount() == 0) {
        static const char *const messages[] = {
            "No opened pst files",
            "No message folders\nin opened pst files",
            "No contact folders\nin opened pst files",
            "No calendar folders\nin opened pst files",
            "No task folders\nin opened pst files",
            "No journal folders\nin opened pst files",
            "No sticky note folders\nin opened pst files",
        };
        const int selected = m_typeButtons->selectedType();
        message = selected >= 0 && selected <= 6
                      ? platform::localizedString(QString::fromLatin1(messages[selected]))
                      : QString();
        show = true;
    }
    m_noTreeLabel->setText(message);
    m_folderPane->setCurrentWidget(show ? static_cast<QWidget *>(m_noTreeLabel) : m_outline);
}

bool MainContentController::showsFolderTreeMessage() const
{
    return m_folderPane->currentWidget() == m_noTreeLabel;
}

void MainContentController::iconTabSelectorViewChangedTo(IconTabSelectorView *, int type)
{
    const TreeNode::Ptr selected = selectedTreeNode();
    m_outline->selectionModel()->blockSignals(true);
    m_filter->setFolderType(FolderTypeFilterModel::mapIconTypeToFolderType(type));
    m_outline->selectionModel()->blockSignals(false);
    // Another kind of folders ends the token search and the filter text of the list.
    if (m_tokenField)
        m_tokenField->clearField();
    m_searchField->clear();
    loadExpandedFolders();
    const QModelIndex index = selected ? viewIndexForNode(selected.get()) : QModelIndex();
    if (index.isValid()) {
        m_outline->selectionModel()->select(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_outline->scrollTo(index);
    } else {
        m_outline->selectionModel()->clearSelection();
        if (m_loadedFolder)
            unselectFolder();
    }
    showFolderTreeMessageIfNeeded();
}

// ---- queries -------------------------------------------------------------------------------------

TreeNode::Ptr MainContentController::selectedTreeNode() const
{
    const QModelIndexList rows = m_outline->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return nullptr;
    const TreeNode *node = m_model->nodeForIndex(m_filter->mapToSource(rows.first()));
    if (!node)
        return nullptr;
    // The shared node: a file node from the content, a folder node from its parent.
    if (const TreeNode *parent = node->parentNode()) {
        const int row = parent->indexOfChild(node);
        return row >= 0 ? parent->subfolderAt(row) : nullptr;
    }
    for (const TreeNode::Ptr &top : m_tree.topLevelNodes())
        if (top.get() == node)
            return top;
    return nullptr;
}

PSTMessageFolder::Ptr MainContentController::folderForCurrentSelection() const
{
    const TreeNode::Ptr node = selectedTreeNode();
    return node ? node->backFolder() : nullptr;
}

PSTFile::Ptr MainContentController::pstFileForCurrentSelection() const
{
    const TreeNode::Ptr node = selectedTreeNode();
    if (!node)
        return nullptr;
    if (const PSTMessageFolder::Ptr folder = node->backFolder())
        return folder->pstfile();
    return node->backFile();
}

QModelIndex MainContentController::viewIndexForNode(const TreeNode *node) const
{
    if (!node)
        return {};
    // The path of rows from the top.
    QList<int> rows;
    const TreeNode *n = node;
    while (const TreeNode *parent = n->parentNode()) {
        const int row = parent->indexOfChild(n);
        if (row < 0)
            return {};
        rows.prepend(row);
        n = parent;
    }
    const QList<TreeNode::Ptr> top = m_tree.topLevelNodes();
    int topRow = -1;
    for (int i = 0; i < top.size(); ++i)
        if (top[i].get() == n)
            topRow = i;
    if (topRow < 0)
        return {};
    QModelIndex source = m_model->index(topRow, 0);
    for (const int row : rows)
        source = m_model->index(row, 0, source);
    return m_filter->mapFromSource(source);
}

// ---- selection -----------------------------------------------------------------------------------

namespace
{

// The folder a selected outline node lists: a file row's root folder, a folder row's own.
PSTMessageFolder::Ptr folderOfNode(const TreeNode::Ptr &node)
{
    if (!node)
        return nullptr;
    if (const PSTFile::Ptr file = node->backFile())
        return file->rootFolderObject();
    return node->backFolder();
}

// A Ctrl-click (Ctrl alone) lists a folder's items as mail, whatever its type.
bool listsAsMail(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)) ==
           Qt::ControlModifier;
}

} // namespace

void MainContentController::outlineSelectionChanged()
{
    const TreeNode::Ptr node = selectedTreeNode();
    const Qt::KeyboardModifiers modifiers = m_outline->lastModifierFlags();
    m_outline->setLastModifierFlags(Qt::NoModifier);
    if (!node) {
        unselectFolder();
        return;
    }
    listSelectedFolder(folderOfNode(node), modifiers);
}

void MainContentController::outlineSelectedRowClicked()
{
    const Qt::KeyboardModifiers modifiers = m_outline->lastModifierFlags();
    m_outline->setLastModifierFlags(Qt::NoModifier);
    const PSTMessageFolder::Ptr folder = folderOfNode(selectedTreeNode());
    if (!folder)
        return;
    // Listed again only when the click changes how: after a Ctrl-click listed a calendar as mail,
    // a plain click brings the calendar back, and the other way round.
    const int64_t wanted = listsAsMail(modifiers) ? int64_t(PSTMessageFolder::Mail) : folder->type();
    if (folder == m_loadedFolder && folder->typeToShow() == wanted)
        return;
    listSelectedFolder(folder, modifiers);
}

void MainContentController::listSelectedFolder(const PSTMessageFolder::Ptr &folder,
                                               Qt::KeyboardModifiers modifiers)
{
    if (!folder)
        return;
    const PSTFile::Ptr file = folder->pstfile();
    if (file && file->warnIfFileWasModified()) {
        m_outline->selectionModel()->clearSelection();
        unselectFolder();
        return;
    }
    if (listsAsMail(modifiers))
        folder->setTypeToShow(PSTMessageFolder::Mail);
    else
        folder->resetTypeToShow();
    loadFolder(folder);
    if (folder->typeToShow() == PSTMessageFolder::Calendar)
        showTab(ItemViewerFactory::Tab::Calendar);
}

void MainContentController::jumpToCalendarFolder(const PSTFile::Ptr &file, uint32_t folderNid,
                                                 uint32_t itemNid)
{
    if (!file)
        return;
    // Unselect first, so that selecting the folder lists it again even when it was selected.
    m_outline->selectionModel()->clearSelection();
    if (!selectFolderForPstFile(file, folderNid))
        return;
    // The listing, which ends later, reselects the item last selected in the folder: this one.
    if (const auto history = file->selectionHistory())
        history->recordSelectionForFolderNid(folderNid, itemNid, file.get());
}

bool MainContentController::selectFolderForPstFile(const PSTFile::Ptr &file, uint32_t nid)
{
    if (!file)
        return false;
    QModelIndex fileIndex;
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        const TreeNode *node = m_model->nodeForIndex(m_filter->mapToSource(m_filter->index(row, 0)));
        if (node && node->backFile() == file)
            fileIndex = m_filter->index(row, 0);
    }
    if (!fileIndex.isValid())
        return false;
    const QModelIndex index = findFolderIndex(fileIndex, nid);
    if (!index.isValid())
        return false;
    expandAllTheWayUp(index);
    m_outline->selectionModel()->select(index,
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_outline->setCurrentIndex(index);
    m_outline->scrollTo(index);
    return true;
}

QModelIndex MainContentController::findFolderIndex(const QModelIndex &parent, uint32_t nid) const
{
    // Depth first, children in order.
    const int rows = m_filter->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = m_filter->index(row, 0, parent);
        const TreeNode *node = m_model->nodeForIndex(m_filter->mapToSource(child));
        const PSTMessageFolder::Ptr folder = node ? node->backFolder() : nullptr;
        if (folder && folder->nid() == nid)
            return child;
        const QModelIndex found = findFolderIndex(child, nid);
        if (found.isValid())
            return found;
    }
    return {};
}

void MainContentController::expandAllTheWayUp(const QModelIndex &index)
{
    QList<QModelIndex> chain;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        chain.prepend(i);
    for (const QModelIndex &i : chain)
        m_outline->expand(i);
}

// ---- expanded folders ----------------------------------------------------------------------------

void MainContentController::outlineExpandedChanged(const QModelIndex &index, bool expanded)
{
    if (TreeNode *node = m_model->nodeForIndex(m_filter->mapToSource(index)))
        node->setExpanded(expanded);
    if (!m_restoringExpansion) // a restore stores once, at its end
        saveExpandedFolders();
}

namespace
{

void expandedItemsIn(const TreeNode &node, QVariantList &out)
{
    const int count = node.subfolderCount();
    for (int row = 0; row < count; ++row) {
        const TreeNode::Ptr child = node.subfolderAt(row);
        const PSTMessageFolder::Ptr folder = child ? child->backFolder() : nullptr;
        if (!folder || !child->expanded())
            continue;
        out.append(qint64(folder->nid()));
        expandedItemsIn(*child, out);
    }
}

} // namespace

void MainContentController::saveExpandedFolders()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    QVariantList records;
    QList<QByteArray> open;
    for (const TreeNode::Ptr &node : m_tree.topLevelNodes()) {
        const PSTFile::Ptr file = node->backFile();
        const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
        if (!handle || handle->uuid().isEmpty())
            continue;
        open.append(handle->uuid());
        if (!node->expanded())
            continue;
        QVariantList nids;
        expandedItemsIn(*node, nids);
        records.append(
            QVariantMap{{QStringLiteral("UUID"), handle->uuid()}, {QStringLiteral("Folder Nids"), nids}});
    }
    // Records of registered files that are not open now stay.
    QList<QByteArray> registered;
    for (const QVariant &entry : defaults.arrayForKey(PSTFileItems::kPstItemsKey))
        registered.append(entry.toMap().value(PSTFileItems::kUuidKey).toByteArray());
    for (const QVariant &old : defaults.arrayForKey(kExpandedNodesKey)) {
        const QByteArray uuid = old.toMap().value(QStringLiteral("UUID")).toByteArray();
        if (!uuid.isEmpty() && !open.contains(uuid) && registered.contains(uuid))
            records.append(old);
    }
    defaults.setObject(kExpandedNodesKey, records);
    defaults.synchronize();
}

void MainContentController::expandItemsForUUID(const QByteArray &uuid, const QList<uint32_t> &nids)
{
    const QModelIndex fileIndex = m_filter->mapFromSource(m_model->indexForUuid(uuid));
    if (!fileIndex.isValid())
        return;
    m_outline->expand(fileIndex);
    for (const uint32_t nid : nids) {
        const QModelIndex index = findFolderIndex(fileIndex, nid);
        if (index.isValid())
            m_outline->expand(index);
    }
}

void MainContentController::loadExpandedFolders()
{
    const QVariantList records = platform::UserDefaults::standard().arrayForKey(kExpandedNodesKey);
    m_restoringExpansion = true;
    for (const QVariant &record : records) {
        const QVariantMap map = record.toMap();
        if (!map.contains(QStringLiteral("UUID")) || !map.contains(QStringLiteral("Folder Nids")))
            continue;
        QList<uint32_t> nids;
        for (const QVariant &nid : map.value(QStringLiteral("Folder Nids")).toList())
            nids.append(uint32_t(nid.toLongLong()));
        expandItemsForUUID(map.value(QStringLiteral("UUID")).toByteArray(), nids);
    }
    m_restoringExpansion = false;
    if (!records.isEmpty())
        saveExpandedFolders();
}

void MainContentController::restoreLastSelection()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    if (defaults.contains(kExitGracefullyKey)) {
        const QVariantMap last = defaults.dictionaryForKey(kLastSelectionKey);
        const QString path = last.value(QStringLiteral("Last Pst")).toString();
        const uint32_t folderNid = uint32_t(last.value(QStringLiteral("Last Folder Nid")).toLongLong());
        const uint32_t messageNid = uint32_t(last.value(QStringLiteral("Last Message Nid")).toLongLong());
        for (const TreeNode::Ptr &node : m_tree.topLevelNodes()) {
            const PSTFile::Ptr file = node->backFile();
            if (!file || path.isEmpty() || file->filePath() != path)
                continue;
            if (const auto history = file->selectionHistory())
                history->recordSelectionForFolderNid(folderNid, messageNid, file.get());
            selectFolderForPstFile(file, folderNid);
        }
    }
    defaults.removeObjectForKey(kExitGracefullyKey);
    defaults.synchronize();
}

void MainContentController::expandItemForUUID(const QByteArray &uuid)
{
    QMetaObject::invokeMethod(
        this,
        [this, uuid] {
            const QModelIndex index = m_filter->mapFromSource(m_model->indexForUuid(uuid));
            if (index.isValid())
                m_outline->expand(index);
        },
        Qt::QueuedConnection);
}

// ---- refreshes -----------------------------------------------------------------------------------

void MainContentController::refreshTree()
{
    const TreeNode::Ptr selected = selectedTreeNode();
    m_outline->reset();
    loadExpandedFolders();
    showFolderTreeMessageIfNeeded();
    const QModelIndex index = selected ? viewIndexForNode(selected.get()) : QModelIndex();
    if (index.isValid()) {
        m_outline->selectionModel()->select(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_outline->scrollTo(index);
    } else if (m_loadedFolder) {
        unselectFolder();
    }
    // Once per launch: the last folder and message after a normal quit.
    if (!m_restoredOnce) {
        m_restoredOnce = true;
        restoreLastSelection();
    }
    showFolderTreeMessageIfNeeded();
}

void MainContentController::refreshAddedTreeItems(const TreeNode::Ptr &node)
{
    // A file the filter hides brings every type back.
    if (node && !viewIndexForNode(node.get()).isValid() && m_filter->folderType() != 0)
        m_typeButtons->setSelectedType(0);
    showFolderTreeMessageIfNeeded();
}

// ---- the file rows' context menu -----------------------------------------------------------------

QMenu *MainContentController::contextMenuForIndex(const QModelIndex &index)
{
    if (!index.isValid() || index.parent().isValid())
        return nullptr;
    const TreeNode *node = m_model->nodeForIndex(m_filter->mapToSource(index));
    PSTFile::Ptr file = node ? node->backFile() : nullptr;
    const QString path = file ? file->filePath() : QString();
    if (!file || path.isEmpty())
        return nullptr;
    auto *menu = new QMenu(m_outline);
    menu->setObjectName(QStringLiteral("outlineFileMenu"));
    QAction *title = menu->addAction(helpers::stringAsMenuTitle(path));
    title->setEnabled(false);
    QAction *show = menu->addAction(platform::localizedString(QStringLiteral("Show in File Manager")));
    show->setObjectName(QStringLiteral("showPstFileInFinder"));
    connect(show, &QAction::triggered, this, [path] { platform::Workspace::selectFile(path); });
    menu->addSeparator();
    QAction *close = menu->addAction(platform::localizedString(QStringLiteral("Close file")));
    close->setObjectName(QStringLiteral("closePstFile"));
    const std::weak_ptr<PSTFile> weak = file;
    connect(close, &QAction::triggered, this, [this, weak] {
        if (const PSTFile::Ptr f = weak.lock())
            closePstFile(f);
    });
    return menu;
}

void MainContentController::closePstFile(const PSTFile::Ptr &file)
{
    if (!file)
        return;
    // The loads reading this file stop first; they hold their own references meanwhile.
    if (m_loadedFolder && m_loadedFolder->pstfile() == file) {
        m_outline->selectionModel()->clearSelection();
        unselectFolder();
    }
    const PSTFileHandle::Ptr handle = file->_file();
    const QByteArray bookmark = handle ? handle->bookmark() : QByteArray();
    // The file's address map and search index are of no use once it is closed: their files go
    // when the last holder (a search, a build being cancelled) lets go of them.
    if (const ExchangeToInternetMap::Ptr map = file->map())
        map->removeMapFile();
    if (const PSTTextIndex::Ptr index = file->idx())
        index->removeIndexFile();
    file->setMap(nullptr);
    file->setIdx(nullptr);
    for (const TreeNode::Ptr &node : m_tree.topLevelNodes())
        if (node->backFile() == file)
            m_tree.removeNode(node);
    showFolderTreeMessageIfNeeded();
    // A search that looked into the file runs again without it.
    if (m_search->inSearch()) {
        m_searchEngineIdle = false;
        m_search->restart();
    }
    if (fileClosedHandler)
        fileClosedHandler(file, bookmark);
}
