// NSTableViewForMessageList.cpp: context menus of the message list's rows.
#include "NSTableViewForMessageList.h"

#include "HelperClass.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>

// Turns a context-menu request into the menu of a row: contextMenuEvent settles the position,
// menuForPosition adjusts the selection and asks the provider, and the handler runs what comes
// back. Whole-row selection is set here because isRowSelected is true only when every selectable
// cell of the row is selected.
NSTableViewForMessageList::NSTableViewForMessageList(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

MessageMenuProvider *NSTableViewForMessageList::provider() const
{
    if (m_provider)
        return m_provider;
    return HelperClass::appDelegate();
}

QMenu *NSTableViewForMessageList::menuForPosition(const QPoint &pos)
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !model())
        return nullptr;
    const int row = index.row();
    const bool selected = selectionModel() && selectionModel()->isRowSelected(row, index.parent());
    if (!selected && selectionModel()) {
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without touching the selection just made, so a later
        // menu-key request starts from this row.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // The selected flag still holds the state before the select call.
    MessageMenuProvider *p = provider();
    return p ? p->messageMenuForRow(row, !selected) : nullptr;
}

void NSTableViewForMessageList::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint pos = event->pos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: the current row, at its middle.
        const QModelIndex current = currentIndex();
        if (!current.isValid())
            return;
        pos = visualRect(current).center();
    }
    if (QMenu *menu = menuForPosition(pos))
        menu->exec(viewport()->mapToGlobal(pos));
    event->accept();
}
