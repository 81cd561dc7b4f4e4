// ItemsTableView.h: the item table of the main window. Its rows are the item list's (ItemListModel):
// group titles and items in one column. A row the model does not mark selectable (a group title)
// never takes part in the selection: a click or a double click on it changes nothing (the row
// selected stays, its viewer and the folder's remembered selection with it), and the arrow, page,
// Home and End keys pass over it to the nearest item row, as the Go menu does. A click or a double
// click below the last row ends the selection (and opens nothing). GUI thread only.
#pragma once

#include <QTreeView>

class ItemsTableView : public QTreeView
{
    Q_OBJECT

public:
    explicit ItemsTableView(QWidget *parent = nullptr);

    // The first selectable row from `row` on (step +1) or back (step -1), `row` included; an
    // invalid index when there is none.
    QModelIndex selectableRowFrom(int row, int step) const;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool isSelectableRow(const QModelIndex &index) const;
    // True (and the event taken) when the mouse event is on a title row.
    bool onTitle(QMouseEvent *event) const;
    // True (the event taken and the selection cleared) for a left click on no row: below the
    // last row, or anywhere in an empty list.
    bool belowTheRows(QMouseEvent *event) const;
};
