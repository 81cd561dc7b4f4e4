// DistListViewController.h: the viewer of a distribution list: its members and notes.
// How the item viewers load, print and follow the appearance: ItemViewerBase.h.
#pragma once

#include "ItemViewerBase.h"

namespace itemviewers
{

class DistListViewController : public ItemViewerBase
{
    Q_OBJECT

public:
    explicit DistListViewController(QWidget *parent = nullptr);

    void loadNewList(const PSTDistList::Ptr &list);
    PSTDistList::Ptr loadedList() const { return m_list; }
    void printList();
    void adjustFontSize();

    QLabel *nameField() const { return m_name; }
    QLabel *memberCountField() const { return m_count; }
    QTreeWidget *memberTable() const { return m_members; }
    QList<PSTDistList::Member> members() const { return m_memberList; }

    // The pop-over of a member: a contact or nested list (read on the pop-over's own viewer) or
    // the "no further information" text. Null when the member's file is not open.
    QWidget *showDetailForMember(int row);
    // The notes pop-over beside the list's name (the information button's action).
    QWidget *showNotes();
    // The information button shows while the mouse is over the viewer and its notes pop-over is
    // closed. The member button shows at the end of the row the mouse is over (one button, moved
    // from row to row) and opens that member's pop-over; -1: over no row, the button hidden.
    QToolButton *infoButton() const { return m_info; }
    QToolButton *memberButton() const { return m_memberButton; }
    int trackedMemberRow() const { return m_trackedRow; }
    void trackMouseEntered();
    void trackMouseExited();
    void trackMemberRow(int row);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_name, *m_count;
    QToolButton *m_info;
    QTreeWidget *m_members;
    QToolButton *m_memberButton;
    int m_trackedRow = -1;
    PSTDistList::Ptr m_list;
    QList<PSTDistList::Member> m_memberList;
    AttributedString m_notes;
    QPointer<QWidget> m_notesPopover;
    // The Name column is as wide as the names (at most half the table; the Address column takes
    // the rest), fitted again when the list, the font or the table's width change, until the user
    // sizes the column.
    void fitNameColumn();
    bool m_fittingNameColumn = false;
    bool m_nameColumnSized = false; // by the user
};

} // namespace itemviewers
