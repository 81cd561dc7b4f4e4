// NoteViewController.h: the viewer of a note: its text and categories.
// How the item viewers load, print and follow the appearance: ItemViewerBase.h.
#pragma once

#include "ItemViewerBase.h"

namespace itemviewers
{

class NoteViewController : public ItemViewerBase
{
    Q_OBJECT

public:
    explicit NoteViewController(QWidget *parent = nullptr);

    void loadNote(const PSTNote::Ptr &note) { loadNote(note, true); }
    void loadNote(const PSTNote::Ptr &note, bool cancelPrevious);
    PSTNote::Ptr loadedNote() const { return m_note; }
    void printNote();
    void adjustFontSize();

    QLabel *subjectField() const { return m_subject; }
    QLabel *creationField() const { return m_cDate; }
    QLabel *modificationField() const { return m_mDate; }
    QTextBrowser *textView() const { return m_text; }
    QLabel *noteIconView() const { return m_icon; }
    QToolButton *showMoreButton() const { return m_showMore; }

    // The categories pop-over beside `sender` (the "show more" button's action).
    QWidget *showCategories(QWidget *sender);
    // The "show more" button shows while the mouse is over the note.
    void trackMouseEntered();
    void trackMouseExited();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QLabel *m_icon, *m_subject, *m_cDate, *m_mDate;
    QToolButton *m_showMore;
    QTextBrowser *m_text;
    PSTNote::Ptr m_note;
    QStringList m_categories;
    double m_accumulatedFontIncrease = 0;
};

} // namespace itemviewers
