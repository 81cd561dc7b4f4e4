// FolderOutlineModel.cpp: rows, parents and texts of the folder outline.
#include "FolderOutlineModel.h"

#include "LocalizedStrings.h"
#include "StringHelpers.h"

#include <QPixmap>
#include <QTextDocument>

// Presents the open files and their nested folders as a tree for Qt views, with each index
// carrying a raw TreeNode pointer. Top-level rows are answered from m_top, a list taken from the
// content, while deeper rows are asked of the nodes themselves. As the content's observer, the
// model turns each change of the top level into a begin and end pair: the "about to" call opens it
// while m_top still has the old rows, and the call after the change refreshes m_top and closes it.
// The two calls must therefore come in that order.
FolderOutlineModel::FolderOutlineModel(FolderTreeContent &content, QObject *parent)
    : QAbstractItemModel(parent), m_content(content), m_top(content.topLevelNodes())
{
    m_content.setObserver(this);
}

FolderOutlineModel::~FolderOutlineModel()
{
    // Keeps the content from calling a destroyed model; the content has to outlive the model for
    // this call to be valid.
    m_content.setObserver(nullptr);
}

TreeNode *FolderOutlineModel::nodeForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TreeNode *>(index.internalPointer()) : nullptr;
}

QModelIndex FolderOutlineModel::indexForUuid(const QByteArray &uuid) const
{
    // Without this an empty uuid would match a file whose own uuid is empty.
    if (uuid.isEmpty())
        return {};
    for (int row = 0; row < m_top.size(); ++row) {
        // Rows without a file or an open handle are passed over; the first match in outline order
        // wins.
        const PSTFile::Ptr file = m_top.at(row)->backFile();
        const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
        if (handle && handle->uuid() == uuid)
            return index(row, 0);
    }
    return {};
}

QModelIndex FolderOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < m_top.size() ? createIndex(row, column, m_top.at(row).get()) : QModelIndex();
    // No upper bound is checked here for nested rows: a null child from subfolderAt() gives the
    // invalid index.
    const TreeNode::Ptr child = nodeForIndex(parent)->subfolderAt(row);
    return child ? createIndex(row, column, child.get()) : QModelIndex();
}

// Finds the parent's own row, which createIndex() needs. With file F at row 1, folder A in F and
// folder B in A, the parent of B is A at its position among F's children, the parent of A is F at
// row 1, found by scanning m_top, and F has no parent, so its index is invalid.
QModelIndex FolderOutlineModel::parent(const QModelIndex &child) const
{
    const TreeNode *node = nodeForIndex(child);
    TreeNode *parentNode = node ? node->parentNode() : nullptr;
    if (!parentNode)
        return {};
    if (TreeNode *grand = parentNode->parentNode())
        return createIndex(grand->indexOfChild(parentNode), 0, parentNode);
    for (int row = 0; row < m_top.size(); ++row) {
        if (m_top.at(row).get() == parentNode)
            return createIndex(row, 0, parentNode);
    }
    return {};
}

int FolderOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    // Children hang under column 0 only, matching the column that parent() gives its indexes.
    if (parent.column() != 0)
        return 0;
    return nodeForIndex(parent)->subfolderCount();
}

int FolderOutlineModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

Qt::ItemFlags FolderOutlineModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    // An open file moves within the outline; its folders stay where the file has them.
    if (index.isValid() && !index.parent().isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QVariant FolderOutlineModel::data(const QModelIndex &index, int role) const
{
    const TreeNode *node = nodeForIndex(index);
    if (!node)
        return {};
    if (role == IsFileRole)
        return node->isPSTFile();
    if (role == Qt::DecorationRole && index.column() == TitleColumn) {
        QImage icon = node->icon();
        if (icon.isNull()) {
            // The folder's image is a fallback for nodes that have no icon of their own.
            if (const PSTMessageFolder::Ptr folder = node->backFolder())
                icon = folder->folderIcon();
        }
        if (icon.isNull())
            return {};
        // The folder images are few and shared: each is scaled to the row's 16 points once.
        auto it = m_icons.find(icon.cacheKey());
        // Copies of a QImage that share their pixels have the same cacheKey(), so rows with the
        // same image share one entry. An image made anew for each call would miss and add an entry
        // every time. The aspect ratio is kept: 32 by 16 becomes 16 by 8.
        if (it == m_icons.end())
            it = m_icons.insert(icon.cacheKey(), QPixmap::fromImage(icon.scaled(16, 16, Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation)));
        return *it;
    }
    // A file's title shows its path; other cells repeat their display text, fetched by calling
    // data() again with DisplayRole.
    if (role == Qt::ToolTipRole) {
        // Folder names come from the file and paths from outside: a tooltip would render markup.
        const QString text = index.column() == TitleColumn && node->isPSTFile()
                                 ? node->nodePath()
                                 : data(index, Qt::DisplayRole).toString();
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text));
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TitleColumn:
        // A name from the file shows on one line (and so does its accessible name).
        return helpers::stringOnOneLine(node->nodeTitle());
    case PathColumn:
        return node->isPSTFile() ? node->nodePath() : QString();
    case MapStatusColumn:
        return node->nodeMapStatus();
    case IndexStatusColumn:
        return node->nodeIndexStatus();
    default:
        return {};
    }
}

QVariant FolderOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must follow the column numbers, and there must be ColumnCount titles: the check
    // below tests the section against ColumnCount, not against this array's length.
    static const char *const kTitles[] = {"Name", "Path", "Address Map", "Search Index"};
    return section >= 0 && section < ColumnCount
               ? platform::localizedString(QString::fromLatin1(kTitles[section]))
               : QVariant();
}

void FolderOutlineModel::topLevelAboutToBeInserted(int first, int last)
{
    beginInsertRows(QModelIndex(), first, last);
}

void FolderOutlineModel::topLevelInserted(int, int)
{
    // Goes before endInsertRows(), since views may ask for the new rows as soon as that is called.
    m_top = m_content.topLevelNodes();
    endInsertRows();
}

void FolderOutlineModel::topLevelAboutToBeRemoved(int first, int last)
{
    // Both ends are inclusive, so first = last = 2 removes one row.
    beginRemoveRows(QModelIndex(), first, last);
}

void FolderOutlineModel::topLevelRemoved(int, int)
{
    m_top = m_content.topLevelNodes();
    endRemoveRows();
}

// The gap is counted in the old order, as the row to insert before: in a list of five, moving row
// 1 to gap 4 puts it at row 3. Qt refuses a gap equal to from or from + 1, where nothing would
// move, so such a move must not be announced.
void FolderOutlineModel::topLevelAboutToBeMoved(int from, int gap)
{
    // A move, not a removal and an insertion: the views keep the row's selection and its
    // expanded folders.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), gap);
}

void FolderOutlineModel::topLevelMoved(int, int)
{
    m_top = m_content.topLevelNodes();
    endMoveRows();
}

void FolderOutlineModel::topLevelAboutToBeReset()
{
    // A reset invalidates all indexes, so views lose their selection and expanded folders, unlike
    // with the row changes above.
    beginResetModel();
}

void FolderOutlineModel::topLevelReset()
{
    m_top = m_content.topLevelNodes();
    endResetModel();
}
