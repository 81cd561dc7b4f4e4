// ItemComplexArray.h: the list behind the item table: a folder's items filtered by the filter
// field's text, sorted and grouped as the preferences of the folder's content type say, as one
// flat list in which each group starts with a title row.
//
// The work is split in two:
// - arrange() is a pure function from (items, content type, filter text, ArrangeSpec) to an
//   immutable Arrangement. It runs on the main content controller's one arranger worker and can
//   be cancelled; a cancelled run returns null and touches nothing else.
// - ArrangeSpec::forType() reads the sort and group preferences of a content type. It is taken on
//   the GUI thread when a run is requested, so a run always uses the choices made before it.
// The GUI thread keeps the newest finished Arrangement (ItemListModel) and reads rows from it.
//
// Content types: 1 mail, 2 contacts, 4 notes, 5 journal, 6 calendar, 7 tasks; any other gives an
// empty list. A row is either a group title (item null) or an item.
//
// Values the arrangement compares are read by resolved key path (PSTItem::value). A missing value (an invalid
// QVariant, a null date) sorts as the smallest value of its key, so the order stays a strict
// weak order whichever direction is chosen.
//
// A large list is filtered and sorted on a few threads (ParallelParts.h). The stable sort
// (ListSort.h) and the table that finds a multi-value key's groups (GroupTable.h) are the ones
// GroupArray, the search results' list, uses too; which values share a group is decided here.
#pragma once

#include "ItemKey.h"
#include "ItemSortDescriptor.h"
#include "PSTItem.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class PSTPreferencesController;

class ItemComplexArray
{
public:
    using Comparison = ItemSortDescriptor::Comparison;

    struct GroupSpec {
        enum Kind { None, Single, Multi };
        Kind kind = None;
        ItemKeyPath groupKey; // Single: the value that starts a new group; Multi: a list of texts
        ItemKeyPath titleKey; // Single: the title row's text
        QString otherTitle;   // Multi: the title of the items without a value (localized key)
    };

    // How one content type is sorted and grouped: the keys and comparisons of the model's sort
    // descriptors (ItemSortDescriptor), the same the header's sort and group menus choose.
    struct ArrangeSpec {
        int type = 1;
        std::optional<ItemSortDescriptor> groupSort; // sorts before `sort` so that groups stay together
        std::optional<ItemSortDescriptor> sort;
        GroupSpec group;
        // The preferences of `type`.
        static ArrangeSpec forType(int type, const PSTPreferencesController &prefs);
    };

    struct Row {
        PSTItem::Ptr item; // null for a title row
        QString title;
        bool isTitle() const { return !item; }
    };

    struct Counters {
        qint64 contacts = 0, distLists = 0, mails = 0, journals = 0, calendars = 0, tasks = 0, notes = 0;
    };

    struct Arrangement {
        int type = 1;
        QList<Row> rows;
        Counters counters;
        QList<PSTItem::Ptr> filteredCalendarItems; // type 6 only: the filtered, unsorted items
        qint64 itemRowCount = 0;                   // rows that are items
    };
    using ArrangementPtr = std::shared_ptr<const Arrangement>;

    // Filters, sorts and groups `items`. `cancelled` is polled between items; once it answers
    // true the run stops and returns null.
    static ArrangementPtr arrange(const QList<PSTItem::Ptr> &items, const QString &filter,
                                  const ArrangeSpec &spec, const std::function<bool()> &cancelled = {});

    // True when `item`'s filter text contains `filter`, ignoring case and diacritics.
    static bool matchesFilter(const PSTItem &item, const QString &foldedFilter);
    // `text` lower-cased with its diacritics removed (the form matchesFilter compares).
    static QString foldForFilter(const QString &text);

    // Orders two values of one key; missing values first. <0, 0, >0.
    static int compareValues(const QVariant &a, const QVariant &b, Comparison comparison);

    // The counters joined for the window title: "3 messages", "1 contact, 2 lists", ...
    static QString quantitiesString(const Counters &counters);

    // Whether a folder whose content type is `typeToShow` lists a row of item kind `kind` (1
    // contact, 2 distribution list, 3 mail, 4 appointment, 5 task, 6 note, 7 journal entry).
    static bool folderSuitableForKind(int64_t typeToShow, uint32_t kind);
};
