// ItemViewers.h: the viewers of contacts, distribution lists, tasks, notes and journal entries.
//
// Each viewer shows one item at a time. A load reads the item on a loading thread of the viewer's
// own (a new load cancels the queued ones; a time-zone change reloads without cancelling) and
// hands the computed texts and rows to the GUI thread, which only swaps them in. Results for a
// viewer that has been destroyed, or for a load that a newer one replaced, are dropped.
//
// One instance of each lives in the main window's content tabs and one in each item window
// (ItemWindows.h). The print commands (printContact, printList, printTask, printNote,
// printJournalEntry) start an ItemPrintJob (ItemPrinting.h).
#pragma once

#include "ItemPrinting.h"
#include "OperationQueue.h"
#include "PSTContact.h"
#include "PSTDistList.h"
#include "PSTJournal.h"
#include "PSTNote.h"
#include "PSTTask.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class AttachmentsButton;
class MultiUseScrollTable;
class PercentagePie;
class QLabel;
class QTextBrowser;
class QToolButton;
class QTreeWidget;

namespace itemviewers
{

class ItemViewerBase : public QWidget
{
    Q_OBJECT

public:
    explicit ItemViewerBase(QWidget *parent = nullptr);
    ~ItemViewerBase() override;

    // Whether the viewer sits in the main window (not in an item window or a pop-over).
    bool attachedToMainWindow() const;
    // Loads queued or running (tests wait for 0 through loadShown).
    int pendingLoads() const { return m_queue->operationCount(); }
    // Takes the content appearance (light or dark) of the preferences; sent again on every
    // "com.veltrane.contentModeChanged".
    void contentModeChanged();

signals:
    // A load has been shown (the GUI thread has swapped in its result).
    void loadShown();
    // A print job was started (tests follow it).
    void printStarted(itemviewers::ItemPrintJob *job);

public:
    // Runs `work` on the viewer's loading thread; the function it returns runs on the GUI thread
    // while the viewer exists and the load is still current.
    using Apply = std::function<void()>;
    void queueLoad(bool cancelPrevious, std::function<Apply()> work);

protected:
    void startPrint(const QString &documentName, ItemPrintJob::PageBuilder build,
                    ItemPrintJob::PageDecorator decorate = {});

private:
    std::unique_ptr<platform::OperationQueue> m_queue;
};

class ContactViewController : public ItemViewerBase
{
    Q_OBJECT

public:
    explicit ContactViewController(QWidget *parent = nullptr);

    void loadNewContact(const PSTContact::Ptr &contact) { loadNewContact(contact, true); }
    void loadNewContact(const PSTContact::Ptr &contact, bool cancelingPrevious);
    PSTContact::Ptr loadedContact() const { return m_contact; }
    void printContact();
    void adjustFontSize();

    QLabel *nameField() const { return m_name; }
    QLabel *company1Field() const { return m_company1; }
    QLabel *company2Field() const { return m_company2; }
    QLabel *photoView() const { return m_photo; }
    MultiUseScrollTable *dataTable() const { return m_table; }

private:
    QLabel *m_photo, *m_name, *m_company1, *m_company2;
    MultiUseScrollTable *m_table;
    PSTContact::Ptr m_contact;
};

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

class TaskViewController : public ItemViewerBase
{
    Q_OBJECT

public:
    explicit TaskViewController(QWidget *parent = nullptr);

    void loadTask(const PSTTask::Ptr &task) { loadTask(task, true); }
    void loadTask(const PSTTask::Ptr &task, bool cancelPrevious);
    PSTTask::Ptr loadedTask() const { return m_task; }
    void printTask();

    QLabel *subjectField() const { return m_subject; }
    QLabel *checkImage() const { return m_check; }
    PercentagePie *pie() const { return m_pie; }
    MultiUseScrollTable *dataTable() const { return m_table; }

private:
    void applyFont();
    QLabel *m_subject, *m_check;
    PercentagePie *m_pie;
    MultiUseScrollTable *m_table;
    PSTTask::Ptr m_task;
};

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

private:
    QLabel *m_icon, *m_subject, *m_date, *m_duration;
    AttachmentsButton *m_attachments;
    MultiUseScrollTable *m_table;
    QTextBrowser *m_notes;
    PSTJournal::Ptr m_journal;
    double m_accumulatedFontIncrease = 0;
};

} // namespace itemviewers
