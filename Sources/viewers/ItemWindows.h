// ItemWindows.h: the windows of their own in which a task, contact, distribution list, note,
// journal entry or appointment opens (a double click in the item table; an appointment also by
// "Open Series" and "Open This Occurrence" of the calendar's popup).
//
// Each window holds one viewer (ItemViewers.h, AppointmentViewController.h) as its content, is
// titled "<kind> - <name>", has a toolbar print item that prints the item, and deletes itself,
// with its viewer, when it closes. The application's font size commands reach the viewer through
// the window's item kind (FontChangeItemWindow). Opening the same item twice gives two
// independent windows; each viewer loads on a thread of its own, so a window never cancels the
// main window's loads.
//
//   auto *w = ContactWindowController::initWindowWithContact(contact);   // shown at once
#pragma once

#include "FontChangeSegment.h"
#include "ItemViewers.h"
#include "MenuActionProxy.h"
#include "PSTAppointment.h"
#include "PSTCalendarEntry.h"

#include <QMainWindow>

class AppointmentViewController;
class QAction;

namespace itemviewers
{

class ItemWindowController : public QMainWindow, public FontChangeItemWindow, public MenuActionProxy
{
    Q_OBJECT

public:
    int fontChangeItemKind() const override { return m_kind; }
    QWidget *viewer() const { return m_viewer; }
    QAction *printAction() const { return m_print; }
    // The toolbar's print item, and the application's Print command while the window is active.
    virtual void printWindowItem() = 0;
    void printWindowItem(QObject *) override { printWindowItem(); }

protected:
    ItemWindowController(int kind, const char *titleKey, const QString &name, QWidget *viewer);

private:
    int m_kind;
    QWidget *m_viewer;
    QAction *m_print;
};

class TaskWindowController : public ItemWindowController
{
    Q_OBJECT
public:
    static TaskWindowController *initWithTask(const PSTTask::Ptr &task);
    TaskViewController *taskViewController() const { return static_cast<TaskViewController *>(viewer()); }
    void printWindowItem() override { taskViewController()->printTask(); }

private:
    using ItemWindowController::ItemWindowController;
};

class ContactWindowController : public ItemWindowController
{
    Q_OBJECT
public:
    static ContactWindowController *initWindowWithContact(const PSTContact::Ptr &contact);
    ContactViewController *contactViewController() const
    {
        return static_cast<ContactViewController *>(viewer());
    }
    void printWindowItem() override { contactViewController()->printContact(); }

private:
    using ItemWindowController::ItemWindowController;
};

class DistListWindowController : public ItemWindowController
{
    Q_OBJECT
public:
    static DistListWindowController *initWindowWithDistList(const PSTDistList::Ptr &list);
    DistListViewController *distListViewController() const
    {
        return static_cast<DistListViewController *>(viewer());
    }
    void printWindowItem() override { distListViewController()->printList(); }

private:
    using ItemWindowController::ItemWindowController;
};

class NoteWindowController : public ItemWindowController
{
    Q_OBJECT
public:
    static NoteWindowController *initWindowWithNote(const PSTNote::Ptr &note);
    NoteViewController *noteViewController() const { return static_cast<NoteViewController *>(viewer()); }
    void printWindowItem() override { noteViewController()->printNote(); }

private:
    using ItemWindowController::ItemWindowController;
};

class JournalWindowController : public ItemWindowController
{
    Q_OBJECT
public:
    static JournalWindowController *initWithJournalEntry(const PSTJournal::Ptr &entry);
    JournalViewController *journalViewController() const
    {
        return static_cast<JournalViewController *>(viewer());
    }
    void printWindowItem() override { journalViewController()->printJournalEntry(); }

private:
    using ItemWindowController::ItemWindowController;
};

// An appointment's window: opened for a calendar entry (the series or one occurrence, fixed for the
// window's life) or for a whole appointment (the entry made again on each load). A change of the
// chosen time zone shows the item again with its dates in the new zone.
class AppointmentWindowController : public ItemWindowController
{
    Q_OBJECT
public:
    // Null for a null entry or appointment. The caller of initWithCalendarEntry then selects the
    // series or the occurrence in the viewer (showSeries/showOccurrence, changeSeriesOcc).
    static AppointmentWindowController *initWithCalendarEntry(const PSTCalendarEntry::Ptr &entry,
                                                              bool showAsSeries);
    static AppointmentWindowController *initWithAppointment(const PSTAppointment::Ptr &appointment);

    AppointmentViewController *appointmentViewController() const;
    void printWindowItem() override;
    // "Appointment - <subject>": the single appointment's subject, else the series' or the
    // occurrence's by showSeries; an empty subject for no entry.
    void updateWindowTitle() { updateWindowTitleWithEntry(m_loadedEntry); }
    void updateWindowTitleWithEntry(const PSTCalendarEntry::Ptr &entry);
    bool showsSeries() const { return m_showSeries; }
    bool openedForAppointment() const { return m_initWithAppointment; }

private:
    AppointmentWindowController(AppointmentViewController *viewer);
    void timezoneChanged();

    PSTCalendarEntry::Ptr m_loadedEntry;
    PSTAppointment::Ptr m_loadedAppointment;
    bool m_showSeries = false;
    bool m_initWithAppointment = false;
};

} // namespace itemviewers
