// ItemViewerFactory.h: where the item viewers of the main window's content area come from.
//
// The content area shows one "tab" at a time: the no-item placeholder, or the viewer of the
// selected item's kind (message, contact, distribution list, journal entry, note, task,
// appointment), or the calendar of a calendar folder. A viewer library registers a maker for its
// tab once, before the main window is built (a static registration or a call from main());
// MainContentController asks the factory for each tab's viewer the first time it needs it, keeps
// it for the rest of its life, and hands it every item selected for that tab:
//
//   class ContactViewer : public ItemViewer { ... };
//   ItemViewerFactory::registerViewer(ItemViewerFactory::Tab::Contact,
//       [](QWidget *parent) { return std::make_unique<ContactViewer>(parent); });
//
// A tab without a registered maker shows the "No Item Selected" placeholder. A viewer that also
// implements MenuActionProxy (print, reply, find, body format ...) and FontChangeItemWindow gets
// the main window's menu commands while its tab is shown.
//
// A double click on an item row opens the item in a window of its own through the registered
// window opener (registerWindowOpener), which picks the window by the item's kind.
//
// Threads: register and make on the GUI thread.
#pragma once

#include "PSTItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QAbstractItemView;
class QWidget;

// One viewer of the content area.
class ItemViewer
{
public:
    virtual ~ItemViewer() = default;
    // The viewer's widget; the content area takes it over (reparents it).
    virtual QWidget *widget() = 0;
    // Shows `item` (never null). Called on the GUI thread at every selection of a row of this
    // tab's kind; long reads belong on the viewer's own worker.
    virtual void loadItem(const PSTItem::Ptr &item) = 0;
    // The calendar tab: the folder's filtered appointments after every arrangement.
    virtual void setItems(const QList<PSTItem::Ptr> & /*items*/) {}
    // The calendar tab: the main window's item list, whose selection a click in the calendar
    // clears. Given once, when the viewer is made.
    virtual void setItemsTableView(QAbstractItemView * /*table*/) {}

    // A viewer that shows its item only after a background load (the message viewer) calls
    // finishedLoading, when set, once the item loaded last is on screen; the content area keeps a
    // picture of what it showed before until then and cross-fades to the new item.
    virtual bool reportsFinishedLoading() const { return false; }
    std::function<void()> finishedLoading;
};

class ItemViewerFactory
{
public:
    enum class Tab { NoItem, Mail, Contact, DistList, Journal, Note, Task, Appointment, Calendar };
    using Maker = std::function<std::unique_ptr<ItemViewer>(QWidget *parent)>;

    // Registers (or, with an empty maker, removes) the maker of `tab`'s viewer.
    static void registerViewer(Tab tab, Maker maker);
    static bool hasViewer(Tab tab);
    // A new viewer for `tab`, or null when none is registered.
    static std::unique_ptr<ItemViewer> make(Tab tab, QWidget *parent);

    // The opener of item windows: makes and shows `item`'s window, or answers null for a kind
    // without one.
    using WindowOpener = std::function<QWidget *(const PSTItem::Ptr &item)>;
    static void registerWindowOpener(WindowOpener opener);
    // `item`'s window, brought to the front; null when no opener is registered or the kind has
    // no window.
    static QWidget *openWindow(const PSTItem::Ptr &item);

    // The tab that shows `item`: its kind's tab; an appointment shows in the calendar when it is
    // listed from a calendar folder outside search mode. NoItem for an unknown kind.
    static Tab tabForItem(PSTItem &item, bool inCalendarFolder, bool searchMode);
    // "tab_noitem", "tab_mail", "tab_contact", "tab_distlist", "tab_journal", "tab_note",
    // "tab_task", "tab_appointment", "tab_calendar".
    static QString identifier(Tab tab);
};
