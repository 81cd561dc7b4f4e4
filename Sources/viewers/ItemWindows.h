// ItemWindows.h: the windows of their own in which a task, contact, distribution list, note or
// journal entry opens (a double click in the item table).
//
// Each window holds one viewer (ItemViewers.h) as its content, is titled "<kind> - <name>", has a
// toolbar print item that prints the item, and deletes itself, with its viewer, when it closes.
// Opening the same item twice gives two independent windows; each viewer loads on a thread of
// its own, so a window never cancels the main window's loads.
//
//   auto *w = ContactWindowController::initWindowWithContact(contact);   // shown at once
#pragma once

#include "FontChangeSegment.h"
#include "ItemViewers.h"
#include "MenuActionProxy.h"

#include <QMainWindow>

class QAction;

namespace itemviewers
{

class ItemWindowController : public QMainWindow, public FontChangeItemWindow, public MenuActionProxy
{
    Q_OBJECT

public:
    int fontChangeItemKind() const override { return m_kind; }
    ItemViewerBase *viewer() const { return m_viewer; }
    QAction *printAction() const { return m_print; }
    // The toolbar's print item, and the application's Print command while the window is active.
    virtual void printWindowItem() = 0;
    void printWindowItem(QObject *) override { printWindowItem(); }

protected:
    ItemWindowController(int kind, const char *titleKey, const QString &name, ItemViewerBase *viewer);

private:
    int m_kind;
    ItemViewerBase *m_viewer;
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
    ContactViewController *contactViewController() const { return static_cast<ContactViewController *>(viewer()); }
    void printWindowItem() override { contactViewController()->printContact(); }

private:
    using ItemWindowController::ItemWindowController;
};

class DistListWindowController : public ItemWindowController
{
    Q_OBJECT
public:
    static DistListWindowController *initWindowWithDistList(const PSTDistList::Ptr &list);
    DistListViewController *distListViewController() const { return static_cast<DistListViewController *>(viewer()); }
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
    JournalViewController *journalViewController() const { return static_cast<JournalViewController *>(viewer()); }
    void printWindowItem() override { journalViewController()->printJournalEntry(); }

private:
    using ItemWindowController::ItemWindowController;
};

} // namespace itemviewers
