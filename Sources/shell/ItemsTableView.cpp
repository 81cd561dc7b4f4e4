// ItemsTableView.cpp: the item table, whose group titles are passed over (ItemsTableView.h).
#include "ItemsTableView.h"

#include "ItemListModel.h"

#include <QMouseEvent>

ItemsTableView::ItemsTableView(QWidget *parent) : QTreeView(parent) {}

bool ItemsTableView::isSelectableRow(const QModelIndex &index) const
{
    return index.isValid() && (index.flags() & Qt::ItemIsSelectable);
}

QModelIndex ItemsTableView::itemRowFrom(int row, bool forward) const
{
    const auto *items = qobject_cast<const ItemListModel *>(model());
    if (!items)
        return {};
    const int found =
        forward ? items->nextRowWithDataAfterRow(row - 1) : items->prevRowWithDataBeforeRow(row + 1);
    return found < 0 ? QModelIndex() : items->index(found, 0);
}

QItemSelectionModel::SelectionFlags ItemsTableView::selectionCommand(const QModelIndex &index,
                                                                     const QEvent *event) const
{
    // A single-selection view would clear the selection for a row it cannot select.
    if (index.isValid() && !isSelectableRow(index))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

QModelIndex ItemsTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const QModelIndex next = QTreeView::moveCursor(cursorAction, modifiers);
    if (!next.isValid() || isSelectableRow(next))
        return next;
    // A title: the nearest item row in the direction of the move. A single step that finds none
    // stays where it was; a page, Home or End that overshoots comes back to the nearest item.
    bool forward = true, step = false;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        forward = false;
        step = true;
        break;
    case MoveDown:
    case MoveNext:
        step = true;
        break;
    case MovePageUp:
    case MoveEnd:
        forward = false;
        break;
    case MovePageDown:
    case MoveHome:
        break;
    default: // left and right move nowhere in a list
        return current;
    }
    const QModelIndex found = itemRowFrom(next.row(), forward);
    if (found.isValid())
        return found;
    if (step)
        return current;
    return itemRowFrom(next.row(), !forward);
}

bool ItemsTableView::onTitle(QMouseEvent *event) const
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || isSelectableRow(index))
        return false;
    event->accept();
    return true;
}

bool ItemsTableView::belowTheRows(QMouseEvent *event) const
{
    if (event->button() != Qt::LeftButton || indexAt(event->position().toPoint()).isValid())
        return false;
    // A single-selection view keeps its selection for a press on no row: it ends here instead.
    if (selectionModel()) {
        selectionModel()->clearSelection();
        selectionModel()->clearCurrentIndex();
    }
    event->accept();
    return true;
}

void ItemsTableView::mousePressEvent(QMouseEvent *event)
{
    // Neither the selection nor the current row moves to a title.
    if (!onTitle(event) && !belowTheRows(event))
        QTreeView::mousePressEvent(event);
}

void ItemsTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on no row opens nothing; its first click ended the selection already.
    if (!onTitle(event) && !belowTheRows(event))
        QTreeView::mouseDoubleClickEvent(event);
}
