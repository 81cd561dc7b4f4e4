/*
 * Wraps the widgets that show items in small ItemViewer adapters and hands the factory a maker for
 * each. The content area drives an adapter through widget(), loadItem() and, for the calendar,
 * setItems(); menu commands arrive through MenuActionProxy and go to the same widget. The mail
 * adapter passes the item on as it is, while the others first cast it to the kind their widget
 * takes and ignore an item of another kind. Item windows take a separate path, from the factory's
 * openWindow() to openItemWindow().
 */
#include "ItemViewerRegistry.h"

#include "AppDelegate.h"
#include "AppointmentViewController.h"
#include "CalendarViewController.h"
#include "ContactCardController.h"
#include "FullMessageView.h"
#include "ItemViewerFactory.h"
#include "ItemViewers.h"
#include "ItemWindows.h"
#include "MainContentController.h"
#include "MenuActionProxy.h"
#include "MessageWindowController.h"
#include "PSTAppointment.h"
#include "PSTMessageFull.h"

#include <memory>

namespace
{

using namespace itemviewers;

// The mail tab: a FullMessageView, with the message commands of the menus.
class MailViewer : public ItemViewer, public MenuActionProxy
{
public:
    explicit MailViewer(QWidget *parent) : m_view(new FullMessageView(parent))
    {
        // The context object is m_view, so Qt ends this connection by itself only when the view
        // dies. The lambda uses the viewer's `this`, which may go earlier, hence the kept handle
        // that the destructor disconnects.
        m_finished =
            QObject::connect(m_view, &FullMessageView::finishedLoadingChanged, m_view, [this](bool finished) {
                // A false value is not passed on. The callback is tested at each signal because it
                // is a public member that can be set only after construction, and calling it while
                // empty would throw.
                if (finished && finishedLoading)
                    finishedLoading();
            });
    }
    // The widget may outlive the viewer (it belongs to the content area).
    ~MailViewer() override { QObject::disconnect(m_finished); }

    QWidget *widget() override { return m_view; }
    void loadItem(const PSTItem::Ptr &item) override { m_view->loadMessage(item); }
    bool reportsFinishedLoading() const override { return true; }

    void printWindowItem(QObject *) override { m_view->printMessage(); }
    void replyMessage() override { compose(PSTMessageFull::Reply); }
    void replyAllMessage() override { compose(PSTMessageFull::ReplyToAll); }
    void forwardMailMessage() override { compose(PSTMessageFull::Forward); }
    void changeToHTML(QObject *) override { m_view->changeToHTML(); }
    void changeToRTF(QObject *) override { m_view->changeToRTF(); }
    void changeToPlainText(QObject *) override { m_view->changeToPlainText(); }
    void showSMTPHeaders(QObject *) override { m_view->showSMTPHeaders(); }
    void findText() override { m_view->findText(); }
    void findNext() override { m_view->findNext(); }
    void findPrev() override { m_view->findPrev(); }

private:
    // The reply, reply-all and forward commands end here and differ only in the action. When the
    // view has no full message to give, the command does nothing; otherwise the local shared
    // pointer keeps the message alive through the call.
    void compose(PSTMessageFull::MailAction action)
    {
        // The mail program starts off the GUI thread, behind the launching window.
        if (const PSTMessageFull::Ptr message = m_view->fullMessage())
            message->openWithExternalMailerForAction(action);
    }

    // Never deleted here: the widget belongs to its Qt parent.
    FullMessageView *m_view;
    QMetaObject::Connection m_finished;
};

// The calendar tab of a calendar folder: the calendar viewer over the folder's appointments.
class CalendarViewer : public ItemViewer
{
public:
    explicit CalendarViewer(QWidget *parent) : m_view(new CalendarViewController(parent)) {}

    QWidget *widget() override { return m_view; }
    void loadItem(const PSTItem::Ptr &item) override
    {
        if (const auto appointment = std::dynamic_pointer_cast<PSTAppointment>(item))
            m_view->selectAppointment(appointment);
    }
    void setItems(const QList<PSTItem::Ptr> &items) override
    {
        // Keeps the order of `items` and drops what is not an appointment: five items with two
        // tasks among them give a list of three. The reserved size is an upper limit, so appending
        // does not reallocate.
        QList<PSTAppointment::Ptr> appointments;
        appointments.reserve(items.size());
        for (const PSTItem::Ptr &item : items) {
            if (auto appointment = std::dynamic_pointer_cast<PSTAppointment>(item))
                appointments.append(std::move(appointment));
        }
        // Called for an empty list as well, so the view is also told when no appointment is left.
        m_view->setAppointments(appointments);
    }
    void setItemsTableView(QAbstractItemView *table) override { m_view->setItemsTableView(table); }

private:
    CalendarViewController *m_view;
};

// The appointment tab (an appointment listed outside its calendar, a search hit say). Its "Jump
// to Calendar Folder" lists the appointment's calendar folder in the main window.
class AppointmentViewer : public ItemViewer, public MenuActionProxy
{
public:
    explicit AppointmentViewer(QWidget *parent) : m_view(new AppointmentViewController(parent))
    {
        // The lambda captures nothing, so unlike the mail tab's connection this one needs no
        // handle: it may run after the viewer is gone and ends with m_view.
        QObject::connect(m_view, &AppointmentViewController::jumpToCalendarRequested, m_view,
                         [](const PSTFile::Ptr &file, uint32_t folderNid, uint32_t appointmentNid) {
                             // Looked up when the signal arrives, not when the viewer is made;
                             // without a delegate or a content controller the request is dropped.
                             AppDelegate *delegate = AppDelegate::shared();
                             if (MainContentController *content =
                                     delegate ? delegate->mainContentController() : nullptr)
                                 content->jumpToCalendarFolder(file, folderNid, appointmentNid);
                         });
    }

    QWidget *widget() override { return m_view; }
    void loadItem(const PSTItem::Ptr &item) override
    {
        if (const auto appointment = std::dynamic_pointer_cast<PSTAppointment>(item))
            m_view->loadAppointment(appointment);
    }
    void printWindowItem(QObject *) override { m_view->printCalendarEntry(); }

private:
    AppointmentViewController *m_view;
};

// The tab of one other item kind: its view controller, which loads and prints items of `Kind`.
template <class Kind, class View, void (View::*Load)(const std::shared_ptr<Kind> &), void (View::*Print)()>
class KindViewer : public ItemViewer, public MenuActionProxy
{
public:
    explicit KindViewer(QWidget *parent) : m_view(new View(parent)) {}

    QWidget *widget() override { return m_view; }
    void loadItem(const PSTItem::Ptr &item) override
    {
        // `Load` and `Print` are member pointers fixed at compile time, so each instantiation
        // calls its own controller's methods. A failed cast skips the load.
        if (const auto kind = std::dynamic_pointer_cast<Kind>(item))
            (m_view->*Load)(kind);
    }
    void printWindowItem(QObject *) override { (m_view->*Print)(); }

private:
    View *m_view;
};

// The window of `item`, by the first kind test that answers; null for a kind without a window.
QWidget *openItemWindow(const PSTItem::Ptr &item)
{
    // `item` must not be null; ItemViewerFactory::openWindow() tests that before calling. A
    // message returns here, so the raise and activation below apply to the other kinds only.
    if (item->messageItem())
        return MessageWindowController::initWindowWithMessage(item);
    QWidget *window = nullptr;
    if (const auto contact = std::dynamic_pointer_cast<PSTContact>(item))
        window = ContactWindowController::initWindowWithContact(contact);
    else if (const auto list = std::dynamic_pointer_cast<PSTDistList>(item))
        window = DistListWindowController::initWindowWithDistList(list);
    else if (const auto note = std::dynamic_pointer_cast<PSTNote>(item))
        window = NoteWindowController::initWindowWithNote(note);
    else if (const auto appointment = std::dynamic_pointer_cast<PSTAppointment>(item))
        window = AppointmentWindowController::initWithAppointment(appointment);
    else if (const auto entry = std::dynamic_pointer_cast<PSTJournal>(item))
        window = JournalWindowController::initWithJournalEntry(entry);
    else if (const auto task = std::dynamic_pointer_cast<PSTTask>(item))
        window = TaskWindowController::initWithTask(task);
    // Still null when no cast matched. Raising puts the window above the others, and activating it
    // asks for the keyboard focus as well.
    if (window) {
        window->raise();
        window->activateWindow();
    }
    return window;
}

template <class Viewer> void registerKind(ItemViewerFactory::Tab tab)
{
    // The std::function converts the unique_ptr to Viewer into one to ItemViewer, whose virtual
    // destructor lets the adapter be destroyed through the base.
    ItemViewerFactory::registerViewer(tab, [](QWidget *parent) { return std::make_unique<Viewer>(parent); });
}

} // namespace

namespace itemviewers
{

void registerItemViewers()
{
    // Storing a maker builds no widget; that waits for ItemViewerFactory::make(). A repeated call
    // replaces the maker in the same slot with an equal one.
    ItemViewerFactory::registerViewer(ItemViewerFactory::Tab::Mail,
                                      [](QWidget *parent) { return std::make_unique<MailViewer>(parent); });
    ItemViewerFactory::registerViewer(ItemViewerFactory::Tab::Calendar, [](QWidget *parent) {
        return std::make_unique<CalendarViewer>(parent);
    });
    ItemViewerFactory::registerViewer(ItemViewerFactory::Tab::Appointment, [](QWidget *parent) {
        return std::make_unique<AppointmentViewer>(parent);
    });
    ItemViewerFactory::registerWindowOpener(openItemWindow);
    ContactCardController::install();
    using Tab = ItemViewerFactory::Tab;
    // Both methods must have the exact types the template asks for, a const shared_ptr reference
    // for loading and no parameter for printing, or this does not compile.
    registerKind<KindViewer<PSTContact, ContactViewController, &ContactViewController::loadNewContact,
                            &ContactViewController::printContact>>(Tab::Contact);
    registerKind<KindViewer<PSTDistList, DistListViewController, &DistListViewController::loadNewList,
                            &DistListViewController::printList>>(Tab::DistList);
    registerKind<KindViewer<PSTTask, TaskViewController, &TaskViewController::loadTask,
                            &TaskViewController::printTask>>(Tab::Task);
    registerKind<KindViewer<PSTNote, NoteViewController, &NoteViewController::loadNote,
                            &NoteViewController::printNote>>(Tab::Note);
    registerKind<KindViewer<PSTJournal, JournalViewController, &JournalViewController::loadJournalEntry,
                            &JournalViewController::printJournalEntry>>(Tab::Journal);
}

} // namespace itemviewers
