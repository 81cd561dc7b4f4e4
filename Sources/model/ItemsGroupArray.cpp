// ItemsGroupArray.cpp: per-kind counters of the search results. See ItemsGroupArray.h.
#include "ItemsGroupArray.h"

// The first test that answers decides, so an item adds to one counter at most.
ItemsGroupArray::Counter ItemsGroupArray::counterOf(PSTItem &item)
{
    if (item.messageItem())
        return Messages;
    if (item.contactItem())
        return Contacts;
    if (item.distlistItem())
        return Lists;
    if (item.taskItem())
        return Tasks;
    if (item.journalItem())
        return Journals;
    if (item.appointmentItem())
        return Appointments;
    if (item.noteItem())
        return Notes;
    return NoCounter;
}

std::optional<GroupArray::RowSet> ItemsGroupArray::addObject(const PSTItem::Ptr &item)
{
    std::optional<RowSet> rows = GroupArray::addObject(item);
    // Without a set of rows there is nothing to add to the totals.
    if (!rows)
        return rows;
    const Counter counter = counterOf(*item);
    if (counter == NoCounter)
        return rows;
    const qsizetype n = count();
    // One add can show several rows, and header rows may be among them: for a header and two item
    // rows the counter goes up by 2.
    for (qsizetype row : *rows) {
        if (row < n && objectAtIndex(row).isItem())
            ++m_totals[counter];
    }
    return rows;
}

void ItemsGroupArray::didRearrange()
{
    // Counting starts again from zero, so what addObject added before is replaced and not counted
    // twice.
    std::fill(std::begin(m_totals), std::end(m_totals), 0);
    // Every shown item row: the shown items of each group, or of the flat list.
    const qsizetype groups = groupCount();
    // Without groups the rows themselves are walked, and a row that gives no item is passed over.
    if (groups == 0) {
        const qsizetype n = count();
        for (qsizetype row = 0; row < n; ++row) {
            if (const PSTItem::Ptr item = itemAtIndex(row)) {
                const Counter c = counterOf(*item);
                if (c != NoCounter)
                    ++m_totals[c];
            }
        }
        return;
    }
    for (qsizetype g = 0; g < groups; ++g) {
        const GroupArrayGroupElement &group = this->group(g);
        // With a filter set the count stops at the group's filtered size, so hidden items are left
        // out. Items are read from the groups, not by row, so header rows never come up.
        const qsizetype n = filterPredicate() ? group.filteredSize() : group.size();
        for (qsizetype i = 0; i < n; ++i) {
            const Counter c = counterOf(*group.itemAt(i, true));
            if (c != NoCounter)
                ++m_totals[c];
        }
    }
}
