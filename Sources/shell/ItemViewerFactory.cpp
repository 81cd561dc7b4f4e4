// ItemViewerFactory.cpp: the registry of the content area's viewers.
#include "ItemViewerFactory.h"

#include <array>

namespace
{

// Built on the first call, so a static registration in another source file finds the table ready
// whatever the order of static initialisation. The 9 slots match the Tab values, NoItem at 0 to
// Calendar at 8; a new Tab needs a larger size here and a name in identifier().
std::array<ItemViewerFactory::Maker, 9> &makers()
{
    static std::array<ItemViewerFactory::Maker, 9> all;
    return all;
}

ItemViewerFactory::WindowOpener &windowOpener()
{
    static ItemViewerFactory::WindowOpener opener;
    return opener;
}

} // namespace

void ItemViewerFactory::registerViewer(Tab tab, Maker maker)
{
    makers()[size_t(tab)] = std::move(maker);
}

bool ItemViewerFactory::hasViewer(Tab tab)
{
    return bool(makers()[size_t(tab)]);
}

std::unique_ptr<ItemViewer> ItemViewerFactory::make(Tab tab, QWidget *parent)
{
    const Maker &maker = makers()[size_t(tab)];
    // Calling an empty std::function throws, so a tab without a maker answers null instead.
    return maker ? maker(parent) : nullptr;
}

void ItemViewerFactory::registerWindowOpener(WindowOpener opener)
{
    windowOpener() = std::move(opener);
}

QWidget *ItemViewerFactory::openWindow(const PSTItem::Ptr &item)
{
    const WindowOpener &opener = windowOpener();
    // The null test matters to the opener: openItemWindow dereferences the item at once.
    return item && opener ? opener(item) : nullptr;
}

ItemViewerFactory::Tab ItemViewerFactory::tabForItem(PSTItem &item, bool inCalendarFolder, bool searchMode)
{
    if (item.messageItem())
        return Tab::Mail;
    if (item.contactItem())
        return Tab::Contact;
    if (item.distlistItem())
        return Tab::DistList;
    if (item.journalItem())
        return Tab::Journal;
    if (item.taskItem())
        return Tab::Task;
    if (item.noteItem())
        return Tab::Note;
    // An appointment found by a search inside a calendar folder still gets Tab::Appointment, since
    // both conditions must hold for the calendar.
    if (item.appointmentItem())
        return inCalendarFolder && !searchMode ? Tab::Calendar : Tab::Appointment;
    return Tab::NoItem;
}

QString ItemViewerFactory::identifier(Tab tab)
{
    // Indexed by the Tab value, so the order must follow the enum: Tab::Journal is 4 and gives
    // "tab_journal".
    static const char *const names[] = {"tab_noitem",   "tab_mail",        "tab_contact",
                                        "tab_distlist", "tab_journal",     "tab_note",
                                        "tab_task",     "tab_appointment", "tab_calendar"};
    return QString::fromLatin1(names[size_t(tab)]);
}
