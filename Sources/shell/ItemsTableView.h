// ItemsTableView.h: the item table of the main window. Its rows are the item list's (ItemListModel):
// group titles and items in one column. A row the model does not mark selectable (a group title)
// never takes part in the selection: a click or a double click on it changes nothing (the row
// selected stays, its viewer and the folder's remembered selection with it), and the arrow, page,
// Home and End keys pass over it to the nearest item row, found as the Go menu finds it
// (ItemListModel's navigation). A click or a double click below the last row ends the selection
// (and opens nothing). GUI thread only.
#pragma once

#include <QTreeView>

class ItemsTableView : public QTreeView
{
    Q_OBJECT

public:
    explicit ItemsTableView(QWidget *parent = nullptr);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool isSelectableRow(const QModelIndex &index) const;
    // The first item row from `row` on (`forward`) or back, `row` included; an invalid index when
    // there is none or the model is not an item list.
    QModelIndex itemRowFrom(int row, bool forward) const;
    // True (and the event taken) when the mouse event is on a title row.
    bool onTitle(QMouseEvent *event) const;
    // True (the event taken and the selection cleared) for a left click on no row: below the
    // last row, or anywhere in an empty list.
    bool belowTheRows(QMouseEvent *event) const;
};
