// MainContentController+SortMenu.cpp: the sort and group menus of the item table's header.
//
// Every list but the contacts has a menu of one shape, told here as a table per list: the sort
// fields; a separator; the two directions of the current sort field (when it has them); a
// separator; the grouping choices. The same table answers a choice: a field's tag chooses the
// field, a direction's tag sets that field's direction, a group's tag the grouping. The contacts
// menu has four sections of its own (sort name, direction, name format, lists or contacts first).
//
// "Not grouped" is marked whenever the stored grouping value is one the list does not group by
// (the list is then ungrouped), so the menu never claims a grouping the list does not show.
#include "MainContentController.h"

#include "LocalizedStrings.h"
#include "PSTPreferencesController.h"

#include <optional>

namespace
{

using P = PSTPreferencesController;
using Option = ButtonTableHeaderView::Option;
using Kind = MainContentController::SortMenuKind;

// One boolean preference backs both entries: true means descending. The getter decides which entry
// is marked, and the setter receives true when the descending tag is chosen. Pointers to members
// let one builder and one apply routine serve every table.
struct Direction {
    int ascendingTag, descendingTag;
    const char *ascendingLabel, *descendingLabel;
    bool (P::*descending)() const;
    void (P::*setDescending)(bool);
};

// The tag travels with the menu entry, while the value is what gets stored, and the two need not
// agree: "To" in the messages table has tag 104 and value 4. Label and title are keys that are
// localized when the menu is built.
struct Field {
    int tag;
    const char *label;
    qint64 value;      // of the sort-field preference
    const char *title; // the button's title while this field sorts; null: unchanged
    // Empty for an order that has no direction, such as "Unsorted"; the menu then offers no
    // direction entries.
    std::optional<Direction> direction;
};

// Groups appear in the order the table lists them, not by value. As with fields, the tag
// identifies the menu entry and the value is what the preference stores.
struct Group {
    int tag;
    const char *label;
    qint64 value;                    // of the group-field preference
    bool onlyWithCategories = false; // shown only while category grouping is allowed
};

// Tags must be unique across the fields, directions and groups of one table, because a choice is
// resolved by the first match. They must also fit in 15 bits, since a choice is masked with 0x7fff
// before the lookup.
struct StandardMenu {
    qint64 (P::*sortField)() const;
    void (P::*setSortField)(qint64);
    qint64 (P::*groupField)() const;
    void (P::*setGroupField)(qint64);
    QList<Field> fields;
    QList<Group> groups;
    // Must equal the value of one entry in groups and stay out of grouping, otherwise an ungrouped
    // list would have no marked entry.
    qint64 notGrouped;             // the value of "Not grouped"
    QList<qint64> grouping;        // the values the list groups by
    // Set this only for a table whose field value 0 means no order. In the other tables 0 is an
    // ordinary field, such as Subject.
    bool directionsOnlyWhenSorted; // no first separator while the list is unsorted (field 0)
};

// The ascending tag comes first; swapping the two would make "A to Z" store descending. The labels
// are string literals, so keeping bare pointers to them is fine for the life of the program.
constexpr Direction alpha(int asc, int desc, bool (P::*get)() const, void (P::*set)(bool))
{
    return {asc, desc, "A to Z", "Z to A", get, set};
}

// Ascending dates run from earliest to latest, hence "Older on Top" for the ascending tag.
constexpr Direction dated(int asc, int desc, bool (P::*get)() const, void (P::*set)(bool))
{
    return {asc, desc, "Older on Top", "Newer on Top", get, set};
}

// The table is built on the first call and lives until the program ends, so references and
// pointers to it or its fields stay valid. No field has value 3: with that stored, no field is
// marked and no directions are offered.
const StandardMenu &messagesMenu()
{
    // The initializers follow the member order of StandardMenu. The sort and group accessors have
    // the same types, so exchanging them would compile and quietly read or write the wrong
    // preference.
    static const StandardMenu menu{
        &P::messageSortOrderField,
        &P::setMessageSortOrderField,
        &P::messageGroupByField,
        &P::setMessageGroupByField,
        {
            {100, "Subject", 0, "Sort by Subject",
             alpha(200, 1200, &P::messageSortSubjectDescending, &P::setMessageSortSubjectDescending)},
            {101, "Date", 1, "Sort by Date",
             dated(201, 1201, &P::messageSortDateDescending, &P::setMessageSortDateDescending)},
            {102, "From", 2, "Sort by From",
             alpha(202, 1202, &P::messageSortFromDescending, &P::setMessageSortFromDescending)},
            {104, "To", 4, "Sort by To",
             alpha(204, 1204, &P::messageSortToDescending, &P::setMessageSortToDescending)},
        },
        {{305, "Not grouped", 5}, {300, "Group by importance", 0}, {301, "Group by categories", 1, true}},
        5,
        {0, 1},
        false,
    };
    return menu;
}

// The numbering is one off from the messages table: tag 101 is Subject here but Date there. A
// choice must therefore be applied with the same kind the menu was built for.
const StandardMenu &searchResultsMenu()
{
    static const StandardMenu menu{
        &P::searchResultsSortOrderField,
        &P::setSearchResultsSortOrderField,
        &P::searchResultsGroupByField,
        &P::setSearchResultsGroupByField,
        {
            // The header names the order the results are in, unsorted too, never the order of
            // the folder listed before the search.
            {100, "Unsorted", 0, "Unsorted", std::nullopt},
            {101, "Subject", 1, "Sort by Subject",
             alpha(201, 1201, &P::searchResultsSortSubjectDescending,
                   &P::setSearchResultsSortSubjectDescending)},
            {102, "Date", 2, "Sort by Date",
             dated(202, 1202, &P::searchResultsSortDateDescending, &P::setSearchResultsSortDateDescending)},
            {103, "From", 3, "Sort by From",
             alpha(203, 1203, &P::searchResultsSortFromDescending, &P::setSearchResultsSortFromDescending)},
            {104, "To", 4, "Sort by To",
             alpha(204, 1204, &P::searchResultsSortToDescending, &P::setSearchResultsSortToDescending)},
        },
        {{300, "Not grouped", 0},
         {301, "Group by importance", 1},
         {302, "Group by categories", 2, true},
         {303, "Group by mailbox", 3}},
        0,
        {1, 2, 3},
        true,
    };
    return menu;
}

// Tags are small here, and for fields and groups they equal the stored values. Fields take 1 to 3,
// groups 4 to 6, and directions 7 to 9 and 16 to 18, so nothing overlaps.
const StandardMenu &notesMenu()
{
    static const StandardMenu menu{
        &P::noteSortOrderField,
        &P::setNoteSortOrderField,
        &P::noteGroupByField,
        &P::setNoteGroupByField,
        {
            {1, "Subject", 1, "Sort by Subject",
             alpha(7, 16, &P::noteSortSubjectDescending, &P::setNoteSortSubjectDescending)},
            {2, "Creation Date", 2, "Sort by Creation Date",
             dated(8, 17, &P::noteSortCreationDescending, &P::setNoteSortCreationDescending)},
            {3, "Modification Date", 3, "Sort by Modification Date",
             dated(9, 18, &P::noteSortModDescending, &P::setNoteSortModDescending)},
        },
        {{4, "Not grouped", 4}, {6, "Group by Category", 6}, {5, "Group by Color", 5}},
        4,
        {5, 6},
        false,
    };
    return menu;
}

// Duration spells out its Direction because neither the alphabetic nor the date labels suit it.
// For durations, ascending puts the shorter entries on top.
const StandardMenu &journalMenu()
{
    static const StandardMenu menu{
        &P::journalSortByField,
        &P::setJournalSortByField,
        &P::journalGroupByField,
        &P::setJournalGroupByField,
        {
            {100, "Subject", 0, "Sort by Subject",
             alpha(200, 1200, &P::journalSortBySubjectDescending, &P::setJournalSortBySubjectDescending)},
            {101, "Date", 1, "Sort by Date",
             dated(201, 1201, &P::journalSortByDateDescending, &P::setJournalSortByDateDescending)},
            {102, "Duration", 2, "Sort by Duration",
             Direction{202, 1202, "Shorter on Top", "Longer on Top", &P::journalSortByDurationDescending,
                       &P::setJournalSortByDurationDescending}},
        },
        {{304, "Not grouped", 4},
         {300, "Group by Type", 0},
         {301, "Group by Category", 1},
         {303, "Group by Contact", 3},
         {302, "Group by Company", 2}},
        4,
        {0, 1, 2, 3},
        false,
    };
    return menu;
}

// Value 5 belongs to no entry and is missing from the grouping list, so a stored 5 is shown as
// "Not grouped", just like 8.
const StandardMenu &calendarMenu()
{
    static const StandardMenu menu{
        &P::calendarSortByField,
        &P::setCalendarSortByField,
        &P::calendarGroupByField,
        &P::setCalendarGroupByField,
        {
            {100, "Subject", 0, "Sort by Subject",
             alpha(200, 1200, &P::calendarSortBySubjectDescending, &P::setCalendarSortBySubjectDescending)},
            {101, "Date", 1, "Sort by Date",
             dated(201, 1201, &P::calendarSortByDateDescending, &P::setCalendarSortByDateDescending)},
        },
        {{308, "Not grouped", 8},
         {309, "Group by Importance", 9},
         {301, "Group by Frequency", 1},
         {303, "Group by Contact", 3},
         {302, "Group by Category", 2},
         {304, "Group by Year", 4},
         {300, "Group by Month", 0},
         {306, "Group by Week", 6},
         {307, "Group by Day", 7}},
        8,
        {0, 1, 2, 3, 4, 6, 7, 9},
        false,
    };
    return menu;
}

// The grouping list skips 2 because that is the value of "Not grouped". No sort field has value 3.
const StandardMenu &tasksMenu()
{
    static const StandardMenu menu{
        &P::tasksSortByField,
        &P::setTasksSortByField,
        &P::tasksGroupByField,
        &P::setTasksGroupByField,
        {
            {100, "Subject", 0, "Sort by Subject",
             alpha(200, 1200, &P::tasksSortBySubjectDescending, &P::setTasksSortBySubjectDescending)},
            {101, "Start date", 1, "Sort by Start Date",
             dated(201, 1201, &P::tasksSortByDateStartDescending, &P::setTasksSortByDateStartDescending)},
            {102, "Due date", 2, "Sort by Due Date",
             dated(202, 1202, &P::tasksSortByDateDueDescending, &P::setTasksSortByDateDueDescending)},
            {104, "Completed date", 4, "Sort by Completed Date",
             dated(204, 1204, &P::tasksSortByDateCompletedDescending,
                   &P::setTasksSortByDateCompletedDescending)},
        },
        {{302, "Not grouped", 2},
         {301, "Group by priority", 1},
         {300, "Group by status", 0},
         {303, "Group by frequency", 3},
         {304, "Group by categories", 4},
         {305, "Group by contacts", 5},
         {306, "Group by companies", 6}},
        2,
        {0, 1, 3, 4, 5, 6},
        false,
    };
    return menu;
}

// Returns null for contacts, which are built and applied separately, and for no list at all;
// callers must check. The switch has no default, so a compiler can warn when a new kind is added
// without a table.
const StandardMenu *standardMenu(Kind kind)
{
    switch (kind) {
    case Kind::SearchResults:
        return &searchResultsMenu();
    case Kind::Messages:
        return &messagesMenu();
    case Kind::Notes:
        return &notesMenu();
    case Kind::Journal:
        return &journalMenu();
    case Kind::Calendar:
        return &calendarMenu();
    case Kind::Tasks:
        return &tasksMenu();
    case Kind::Contacts:
    case Kind::None:
        break;
    }
    return nullptr;
}

// The mark is a bit inside the tag itself, so applySortMenuChoice can recognize a marked entry
// from the tag alone.
Option option(int tag, const char *label, bool marked)
{
    return {marked ? tag | ButtonTableHeaderView::kMarked : tag,
            platform::localizedString(QString::fromUtf8(label))};
}

// No table or contacts entry uses tag 0, so a separator's tag would match nothing if it were ever
// passed as a choice.
const Option kSeparator{0, QString()};

// Messages stored as field 1 and group 5 give Subject, Date (marked), From, To, a separator,
// "Older on Top" and "Newer on Top", a separator, then "Not grouped" (marked) and the groupings,
// under the title "Sort by Date".
MainContentController::SortMenu buildStandard(const StandardMenu &m, const P &prefs)
{
    MainContentController::SortMenu menu;
    const qint64 s = (prefs.*m.sortField)();
    const qint64 g = (prefs.*m.groupField)();
    // Points into the table's own list, which is not modified. It stays null when the stored value
    // matches no field.
    const Field *current = nullptr;
    for (const Field &f : m.fields) {
        menu.options << option(f.tag, f.label, s == f.value);
        if (s == f.value)
            current = &f;
    }
    // Unsorted search results have no direction entries, so this separator would stand directly
    // beside the next one.
    if (!m.directionsOnlyWhenSorted || s != 0)
        menu.options << kSeparator;
    if (current && current->direction) {
        const Direction &d = *current->direction;
        const bool descending = (prefs.*d.descending)();
        menu.options << option(d.ascendingTag, d.ascendingLabel, !descending)
                     << option(d.descendingTag, d.descendingLabel, descending);
    }
    // Without a title the menu's stays empty, which updateSortMenu takes as a sign to leave the
    // button's text alone.
    if (current && current->title)
        menu.title = platform::localizedString(QString::fromUtf8(current->title));
    menu.options << kSeparator;
    // A stored value may match no entry at all. For the calendar, 5 is not in the grouping list,
    // so the entry with value 8 is marked in its place.
    const bool ungrouped = !m.grouping.contains(g);
    for (const Group &group : m.groups) {
        if (group.onlyWithCategories && !prefs.allowMessageCategoryGrouping())
            continue;
        menu.options << option(group.tag, group.label,
                               g == group.value || (ungrouped && group.value == m.notGrouped));
    }
    return menu;
}

// Returns true once a preference has been written. For messages, 1201 is no field's tag but is the
// descending tag of Date, so the Date direction is set to true and the sort field stays as it was.
bool applyStandard(const StandardMenu &m, int v, P &prefs)
{
    for (const Field &f : m.fields) {
        if (v == f.tag) {
            (prefs.*m.setSortField)(f.value);
            return true;
        }
        // The comparison yields the new value directly: true for the descending tag, false for the
        // ascending one.
        if (f.direction && (v == f.direction->ascendingTag || v == f.direction->descendingTag)) {
            (prefs.*f.direction->setDescending)(v == f.direction->descendingTag);
            return true;
        }
    }
    for (const Group &g : m.groups) {
        if (v == g.tag) {
            (prefs.*m.setGroupField)(g.value);
            return true;
        }
    }
    return false;
}

// The tags 1 to 9 are written out here and again in applyContacts, so the two must change
// together.
MainContentController::SortMenu buildContacts(const P &prefs)
{
    const bool byFirst = prefs.contactsSortByFirstname();
    const bool descending = prefs.contactsSortDescending();
    // Values 0 to 2 correspond to the three name formats; with any other value none of them is
    // marked.
    const qint64 format = prefs.contactsFormat();
    const bool listsFirst = prefs.contactsShowDistListsFirst();
    MainContentController::SortMenu menu;
    menu.options << option(1, "Firstname", byFirst) << option(2, "Lastname", !byFirst) << kSeparator
                 << option(3, "A to Z", !descending) << option(4, "Z to A", descending) << kSeparator
                 << option(5, "Show as \"Firstname Lastname\"", format == 0)
                 << option(6, "Show as \"Lastname Firstname\"", format == 1)
                 << option(7, "Show as \"Lastname, Firstname\"", format == 2) << kSeparator
                 << option(8, "Contacts on Top", !listsFirst)
                 << option(9, "Distribution Lists on Top", listsFirst);
    menu.title = platform::localizedString(byFirst ? QStringLiteral("Sort by Firstname")
                                                   : QStringLiteral("Sort by Lastname"));
    return menu;
}

// Paired tags share one boolean, and the comparison picks its value: 3 stores ascending, 4
// descending. An unknown tag writes nothing and returns false.
bool applyContacts(int v, P &prefs)
{
    switch (v) {
    case 1:
    case 2:
        prefs.setContactsSortByFirstname(v == 1);
        return true;
    case 3:
    case 4:
        prefs.setContactsSortDescending(v == 4);
        return true;
    case 5:
    case 6:
    case 7:
        // Maps tags 5, 6 and 7 to formats 0, 1 and 2, so these tags must stay consecutive and in
        // the order of the format values.
        prefs.setContactsFormat(v - 5);
        return true;
    case 8:
    case 9:
        prefs.setContactsShowDistListsFirst(v == 9);
        return true;
    default:
        return false;
    }
}

} // namespace

// Types 2 and 3 share the contacts menu. An unlisted type gives None, for which updateSortMenu
// clears the menu.
MainContentController::SortMenuKind MainContentController::sortMenuKindForType(int type)
{
    switch (type) {
    case 1:
        return SortMenuKind::Messages;
    case 2:
    case 3:
        return SortMenuKind::Contacts;
    case 4:
        return SortMenuKind::Notes;
    case 5:
        return SortMenuKind::Journal;
    case 6:
        return SortMenuKind::Calendar;
    case 7:
        return SortMenuKind::Tasks;
    default:
        return SortMenuKind::None;
    }
}

// The result reflects the preferences at the time of the call, so it must be built again after a
// choice. A kind without a menu yields empty options and an empty title.
MainContentController::SortMenu MainContentController::sortMenuFor(SortMenuKind kind, const P &prefs)
{
    if (kind == SortMenuKind::Contacts)
        return buildContacts(prefs);
    if (const StandardMenu *m = standardMenu(kind))
        return buildStandard(*m, prefs);
    return {};
}

// Returns true only when a preference was written, which tells the caller whether the menu and
// list need refreshing.
bool MainContentController::applySortMenuChoice(SortMenuKind kind, int tag, P &prefs)
{
    // The marked entry is the choice already made.
    if ((tag & ButtonTableHeaderView::kMarked) != 0)
        return false;
    // Keeps the low 15 bits, where the table tags lie: 1201 passes through unchanged.
    const int v = tag & 0x7fff;
    if (kind == SortMenuKind::Contacts)
        return applyContacts(v, prefs);
    if (const StandardMenu *m = standardMenu(kind))
        return applyStandard(*m, v, prefs);
    return false;
}

// Search mode is tested first because the folder can stay loaded behind the results, and its type
// would otherwise select the wrong menu.
MainContentController::SortMenuKind MainContentController::sortMenuKind() const
{
    if (m_sortMenuSearchMode)
        return SortMenuKind::SearchResults;
    return m_loadedFolder ? sortMenuKindForType(int(m_loadedFolder->typeToShow())) : SortMenuKind::None;
}

// searchModeChanged calls this when a search starts or ends. The flag must be set before the menu
// is rebuilt, since sortMenuKind reads it.
void MainContentController::setSortMenuSearchMode(bool on)
{
    if (on == m_sortMenuSearchMode)
        return;
    m_sortMenuSearchMode = on;
    updateSortMenu();
}

// Marks, directions and title are fixed when the menu is built, so this has to run after every
// change of list kind or sort preference.
void MainContentController::updateSortMenu()
{
    const SortMenuKind kind = sortMenuKind();
    if (kind == SortMenuKind::None) {
        // No list to arrange: the button hides until a folder is listed.
        m_sortHeader->setMenuOptions({});
        m_sortHeader->setLoadingText(QString(QLatin1String("")));
        return;
    }
    const SortMenu menu = sortMenuFor(kind, *PSTPreferencesController::sharedController());
    m_sortHeader->setMenuOptions(menu.options);
    if (!menu.title.isEmpty())
        m_sortHeader->setButtonTitle(menu.title);
}

// The kind is read once and used both to interpret the tag and to choose how to refresh, because
// the same tag can mean different things in different menus.
void MainContentController::buttonTableHeaderViewItemClicked(int tag)
{
    const SortMenuKind kind = sortMenuKind();
    // The entry already chosen writes nothing and leaves the list as it is.
    if (!applySortMenuChoice(kind, tag, *PSTPreferencesController::sharedController()))
        return;
    // Rebuilt before the list is arranged, so the marks, the direction entries and the button
    // title already match the new choice.
    updateSortMenu();
    // Search results are rearranged by the handler that buildSearch connects to this signal, which
    // works on the results found so far and restores the selection state. The folder's own
    // rearrangement below must not run for them.
    if (kind == SortMenuKind::SearchResults) {
        emit searchResultsArrangementChanged();
        return;
    }
    showLoadInProgress();
    rearrange();
}
