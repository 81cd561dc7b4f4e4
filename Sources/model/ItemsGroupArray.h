// ItemsGroupArray.h: the grouped sorted list of the search results, which also counts the shown
// item rows of each kind (for the window title: "12 messages, 3 contacts").
//
// A counter is the number of item rows of its kind among the rows shown: an item listed under
// three categories counts three times; an item the filter hides counts nothing. Header rows
// count nothing, nor do items of none of the seven kinds. The counters follow every change: an
// add counts the rows it showed, and any new arrangement (keys, sort, filter, setArray) or
// removeAllObjects counts again.
#pragma once

#include "GroupArray.h"

#include <cstdint>

class ItemsGroupArray : public GroupArray
{
public:
    std::optional<RowSet> addObject(const PSTItem::Ptr &item) override;

    // The shown item rows of PSTMessage, PSTContact, PSTDistList, PSTJournal, PSTAppointment,
    // PSTTask and PSTNote objects.
    int64_t totMessages() const { return total(Messages); }
    int64_t totContacts() const { return total(Contacts); }
    int64_t totLists() const { return total(Lists); }
    int64_t totJournals() const { return total(Journals); }
    int64_t totAppointments() const { return total(Appointments); }
    int64_t totTasks() const { return total(Tasks); }
    int64_t totNotes() const { return total(Notes); }

protected:
    void didRearrange() override;

private:
    enum Counter { Messages, Contacts, Lists, Journals, Appointments, Tasks, Notes, NoCounter };
    // The counter of an item's kind, by its kind tests in the order message, contact, list, task,
    // journal entry, appointment, note.
    static Counter counterOf(PSTItem &item);
    // A counter once pending changes are arranged.
    int64_t total(Counter c) const
    {
        (void)count();
        return m_totals[c];
    }

    int64_t m_totals[NoCounter] = {};
};
