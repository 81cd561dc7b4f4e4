// JournalViewController.h: the viewer of a journal entry: its kind, times and text.
// How the item viewers load, print and follow the appearance: ItemViewerBase.h.
#pragma once

#include "ItemViewerBase.h"

namespace itemviewers
{

class JournalViewController : public ItemViewerBase
{
    Q_OBJECT

public:
    explicit JournalViewController(QWidget *parent = nullptr);

    void loadJournalEntry(const PSTJournal::Ptr &entry) { loadJournalEntry(entry, true); }
    void loadJournalEntry(const PSTJournal::Ptr &entry, bool cancelPrevious);
    PSTJournal::Ptr loadedJournal() const { return m_journal; }
    void printJournalEntry();
    void adjustFont();

    QLabel *subjectField() const { return m_subject; }
    QLabel *dateField() const { return m_date; }
    QLabel *durationField() const { return m_duration; }
    MultiUseScrollTable *dataTable() const { return m_table; }
    QTextBrowser *notesView() const { return m_notes; }
    AttachmentsButton *attachmentsButton() const { return m_attachments; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // Shows m_noteText in the notes view, readable on its background, at its font sizes.
    void showNotes();

    QLabel *m_icon, *m_subject, *m_date, *m_duration;
    AttachmentsButton *m_attachments;
    MultiUseScrollTable *m_table;
    QTextBrowser *m_notes;
    PSTJournal::Ptr m_journal;
    AttributedString m_noteText; // the entry's notes as read, in their own colours
    double m_accumulatedFontIncrease = 0;
};

} // namespace itemviewers
