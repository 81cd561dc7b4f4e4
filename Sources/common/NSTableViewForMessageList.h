// NSTableViewForMessageList.h: the item table of the main window, which asks the application
// delegate for the context menu of its rows.
//
// A right click (or the menu key) on a row that is part of the selection asks for the menu of that
// row with isLoading false; on a row outside the selection it first selects exactly that row and
// asks with isLoading true (the new selection's item is still being loaded). A click on no row
// shows no menu and leaves the selection alone. The menu comes from a provider set on the table,
// else from the registered application delegate (HelperClass::appDelegate, an ApplicationShell and
// so a MessageMenuProvider); it belongs to the provider and is shown with exec().
//
// Usage: use it as the QTableView of a message list. GUI thread only.
#pragma once

#include "ApplicationShell.h"

#include <QTableView>

class NSTableViewForMessageList : public QTableView
{
    Q_OBJECT

public:
    explicit NSTableViewForMessageList(QWidget *parent = nullptr);

    // A provider used instead of the application delegate (not owned; nullptr: the delegate).
    void setMenuProvider(MessageMenuProvider *provider) { m_provider = provider; }

    // What a context-menu request at `pos` (viewport coordinates) asks for: selects the row when
    // it is outside the selection, then returns the provider's menu; nullptr for no row or no
    // provider. The widget shows what this returns.
    QMenu *menuForPosition(const QPoint &pos);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    MessageMenuProvider *provider() const;

    MessageMenuProvider *m_provider = nullptr;
};
