/*
 * Builds the windows that each show one item in a viewer of its own. The static init methods
 * create the viewer, wrap it in a window, start the load and show the window, all on the GUI
 * thread. The base constructor takes over the viewer and adds the print item, which reaches the
 * viewer through the subclass's printWindowItem. Appointment windows also remember what they were
 * opened for, so that they can load it again when the time zone changes.
 */
#include "ItemWindows.h"

#include "AppointmentViewController.h"
#include "ItemViewerSupport.h"
#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"
#include "StringHelpers.h"
#include "SystemLook.h"

#include <QAction>
#include <QToolBar>

namespace itemviewers
{

ItemWindowController::ItemWindowController(int kind, const char *titleKey, const QString &name,
                                           QWidget *viewer)
    : QMainWindow(nullptr), m_kind(kind), m_viewer(viewer)
{
    // Closing deletes the window and, as its child, the viewer, so a pointer returned by an init
    // method is dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The viewer must have its object name by now: "JournalViewController" gives
    // "JournalWindowController".
    setObjectName(viewer->objectName().replace(QStringLiteral("View"), QStringLiteral("Window")));
    setWindowTitle(itemviewers::itemWindowTitle(titleKey, name));
    QToolBar *toolbar = addToolBar(QStringLiteral("toolbar"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    helpers::nameOverflowButtons(toolbar);
    // The action's handler makes the virtual call only when triggered, after construction, so it
    // runs the subclass's override.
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
    // The viewer starts without a parent; the window's constructor adopts it. A null task still
    // opens a window, with an empty name in its title.
    auto *viewer = new TaskViewController;
    auto *w =
        new TaskWindowController(FontChangeSegment::Task, "Task", task ? task->subject() : QString(), viewer);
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
    auto *w = new NoteWindowController(FontChangeSegment::Note, "Note",
                                       note ? note->noteSubject() : QString(), viewer);
    viewer->loadNote(note);
    w->show();
    return w;
}

JournalWindowController *JournalWindowController::initWithJournalEntry(const PSTJournal::Ptr &entry)
{
    auto *viewer = new JournalViewController;
    auto *w = new JournalWindowController(FontChangeSegment::Journal, "Journal",
                                          entry ? entry->subject() : QString(), viewer);
    // The load is queued, so the window can show before the texts arrive. Printing does nothing
    // until the load has set the viewer's entry.
    viewer->loadJournalEntry(entry);
    w->show();
    return w;
}

// The name is empty here because the item is not known yet; the init methods set the title
// afterwards.
AppointmentWindowController::AppointmentWindowController(AppointmentViewController *viewer)
    : ItemWindowController(FontChangeSegment::Appointment, "Appointment", QString(), viewer)
{
    viewer->setAutoFillBackground(true);
    viewer->makeViewForWindow();
    // The preference changes before the program's zone follows it: show the dates again once the
    // change is complete.
    connect(PSTPreferencesController::sharedController(),
            &PSTPreferencesController::timezone_conversionChanged, this,
            &AppointmentWindowController::timezoneChanged, Qt::QueuedConnection);
}

AppointmentWindowController *
AppointmentWindowController::initWithCalendarEntry(const PSTCalendarEntry::Ptr &entry, bool showAsSeries)
{
    // Checked before anything is created, so a null entry opens no window, unlike the other item
    // kinds.
    if (!entry)
        return nullptr;
    auto *w = new AppointmentWindowController(new AppointmentViewController);
    w->appointmentViewController()->loadOccurrence(entry);
    w->m_loadedEntry = entry;
    w->m_showSeries = showAsSeries;
    // Needs m_loadedEntry and m_showSeries set first, as the title is made from both.
    w->updateWindowTitle();
    w->show();
    return w;
}

AppointmentWindowController *
AppointmentWindowController::initWithAppointment(const PSTAppointment::Ptr &appointment)
{
    if (!appointment)
        return nullptr;
    auto *w = new AppointmentWindowController(new AppointmentViewController);
    w->m_initWithAppointment = true;
    // m_loadedEntry stays null in this mode, so the title has to come from the viewer's entry and
    // not from updateWindowTitle().
    w->m_loadedAppointment = appointment;
    w->m_showSeries = true;
    AppointmentViewController *viewer = w->appointmentViewController();
    // The title follows the entry the viewer makes of the appointment.
    connect(viewer, &AppointmentViewController::loaded, w,
            [w, viewer] { w->updateWindowTitleWithEntry(viewer->calendarEntry()); });
    w->updateWindowTitleWithEntry(nullptr);
    // Started only after the connection above, so that the loaded signal cannot be missed.
    viewer->loadAppointment(appointment);
    w->show();
    return w;
}

AppointmentViewController *AppointmentWindowController::appointmentViewController() const
{
    // The cast holds because the constructor accepts no other viewer type.
    return static_cast<AppointmentViewController *>(viewer());
}

void AppointmentWindowController::printWindowItem()
{
    appointmentViewController()->printCalendarEntry();
}

void AppointmentWindowController::updateWindowTitleWithEntry(const PSTCalendarEntry::Ptr &entry)
{
    QString subject;
    if (entry) {
        // A single entry ignores m_showSeries; for other types, false gives the occurrence's
        // subject and true the series'.
        if (entry->calendar_entry_type() == PSTCalendarEntry::SingleEntry)
            subject = entry->single_instance_subject();
        else
            subject = m_showSeries ? entry->series_subject() : entry->occurrence_instance_subject();
    }
    setWindowTitle(itemviewers::itemWindowTitle("Appointment", subject));
}

void AppointmentWindowController::timezoneChanged()
{
    AppointmentViewController *viewer = appointmentViewController();
    // The flag tells which of the two stored pointers this window was opened with; the other one
    // is null.
    if (m_initWithAppointment) {
        if (m_loadedAppointment)
            viewer->loadAppointment(m_loadedAppointment);
    } else if (m_loadedEntry) {
        viewer->loadOccurrence(m_loadedEntry);
    }
}

} // namespace itemviewers
