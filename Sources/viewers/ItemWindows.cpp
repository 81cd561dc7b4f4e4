#include "ItemWindows.h"

#include "LocalizedStrings.h"

#include <QAction>
#include <QToolBar>

namespace itemviewers
{

ItemWindowController::ItemWindowController(int kind, const char *titleKey, const QString &name, ItemViewerBase *viewer)
    : QMainWindow(nullptr), m_kind(kind), m_viewer(viewer)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(viewer->objectName().replace(QStringLiteral("View"), QStringLiteral("Window")));
    setWindowTitle(QStringLiteral("%1 - %2").arg(platform::localizedString(QString::fromUtf8(titleKey)), name));
    QToolBar *toolbar = addToolBar(QStringLiteral("toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    m_print = toolbar->addAction(platform::localizedString(QStringLiteral("Print")));
    m_print->setObjectName(QStringLiteral("printWindowItem"));
    // No shortcut of its own: the application's Print (Ctrl+P everywhere) reaches the window as
    // its MenuActionProxy; a second Ctrl+P here would make the key ambiguous.
    connect(m_print, &QAction::triggered, this, [this] { printWindowItem(); });
    viewer->setParent(this);
    setCentralWidget(viewer);
    resize(620, 640);
}

TaskWindowController *TaskWindowController::initWithTask(const PSTTask::Ptr &task)
{
    auto *viewer = new TaskViewController;
    auto *w = new TaskWindowController(FontChangeSegment::Task, "Task", task ? task->subject() : QString(), viewer);
    viewer->loadTask(task);
    w->show();
    return w;
}

ContactWindowController *ContactWindowController::initWindowWithContact(const PSTContact::Ptr &contact)
{
    auto *viewer = new ContactViewController;
    auto *w = new ContactWindowController(FontChangeSegment::Contact, "Contact",
                                          contact ? contact->fullNameForView() : QString(), viewer);
    viewer->loadNewContact(contact);
    w->show();
    return w;
}

DistListWindowController *DistListWindowController::initWindowWithDistList(const PSTDistList::Ptr &list)
{
    auto *viewer = new DistListViewController;
    auto *w = new DistListWindowController(FontChangeSegment::DistList, "Distribution List",
                                           list ? list->listName() : QString(), viewer);
    viewer->loadNewList(list);
    w->show();
    return w;
}

NoteWindowController *NoteWindowController::initWindowWithNote(const PSTNote::Ptr &note)
{
    auto *viewer = new NoteViewController;
    auto *w = new NoteWindowController(FontChangeSegment::Note, "Note", note ? note->noteSubject() : QString(), viewer);
    viewer->loadNote(note);
    w->show();
    return w;
}

JournalWindowController *JournalWindowController::initWithJournalEntry(const PSTJournal::Ptr &entry)
{
    auto *viewer = new JournalViewController;
    auto *w = new JournalWindowController(FontChangeSegment::Journal, "Journal", entry ? entry->subject() : QString(),
                                          viewer);
    viewer->loadJournalEntry(entry);
    w->show();
    return w;
}

} // namespace itemviewers
