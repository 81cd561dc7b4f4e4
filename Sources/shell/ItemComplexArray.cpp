// ItemComplexArray.cpp: filtering, sorting and grouping a folder's items.
#include "ItemComplexArray.h"

#include "GroupTable.h"
#include "ListSort.h"
#include "LocalizedStrings.h"
#include "PSTMessage.h"
#include "PSTPreferencesController.h"
#include "ParallelParts.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <numeric>

namespace
{

using Compare = ItemSortDescriptor::Comparison;
using SortKey = ItemSortDescriptor;
using GroupSpec = ItemComplexArray::GroupSpec;

// The flag is turned round here: callers pass the preferences' "descending" values, while the
// descriptor stores ascending. The comparison only matters for text values; compareValues handles
// dates and numbers before it looks at it.
SortKey key(ItemKey name, Compare compare, bool descending = false)
{
    return SortKey{ItemKeyPath::of(name), !descending, compare};
}

// The group key decides where a new group starts and the title key supplies the text of its title
// row. They differ where groups are ordered by a number but shown by a description, as with
// importance.
GroupSpec single(ItemKey group, ItemKey title)
{
    return GroupSpec{GroupSpec::Single, ItemKeyPath::of(group), ItemKeyPath::of(title), QString()};
}

// Used where one item may carry several values and so appear in several groups. There is no title
// key, because each value is its own title; `other` titles the group of items without a value and
// is kept untranslated until arrange() builds that row.
GroupSpec multi(ItemKey group, const char *other)
{
    return GroupSpec{GroupSpec::Multi, ItemKeyPath::of(group), ItemKeyPath(), QString::fromLatin1(other)};
}

// Subjects sort without regard to case in both directions.
SortKey subject(bool descending)
{
    return key(ItemKey::Subject, Compare::CaseInsensitive, descending);
}

bool isMissing(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    // A QVariant holding an invalid QDateTime is itself valid and not null, so an unset date needs
    // this test of its own. An empty string, by contrast, counts as a value and sorts among the
    // texts.
    if (v.metaType().id() == QMetaType::QDateTime)
        return !v.toDateTime().isValid();
    return false;
}

bool isNumber(const QVariant &v)
{
    // Two values of these types are compared as doubles even when their types differ, so an Int of
    // 2 and a Double of 2.0 are equal. A number against a text is compared as text.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Reduces a 64-bit difference to -1, 0 or 1 before it becomes an int. A plain cast would lose the
// high bits: two instants 4294967296 ms (about 50 days) apart would come out as equal.
int sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The strings of a multi-value group key, each once.
QStringList distinctStrings(const QVariant &v)
{
    // A plain string becomes a list of one. Empty entries are dropped, so an item whose only
    // values are empty joins the items without a value and never makes a group with a blank title.
    QStringList list = v.toStringList();
    list.removeDuplicates();
    list.removeAll(QString());
    return list;
}

} // namespace

ItemComplexArray::ArrangeSpec ItemComplexArray::ArrangeSpec::forType(int type,
                                                                     const PSTPreferencesController &p)
{
    // Sort and group sort stay unset for a field number without a case, and arrange() tests each
    // before using it. Multi-value groupings set no group sort, since an item in several groups
    // has no single place by group; arrange() orders those groups itself.
    ArrangeSpec s;
    s.type = type;
    switch (type) {
    case 1:
        switch (p.messageSortOrderField()) {
        case 0:
            s.sort =
                key(ItemKey::SortBySubjectString, Compare::CaseInsensitive, p.messageSortSubjectDescending());
            break;
        case 1:
            s.sort = key(ItemKey::SortByDateDate, Compare::Plain, p.messageSortDateDescending());
            break;
        case 2:
            s.sort = key(ItemKey::SortByFromString, Compare::CaseInsensitive, p.messageSortFromDescending());
            break;
        case 4:
            s.sort = key(ItemKey::SortByToString, Compare::CaseInsensitive, p.messageSortToDescending());
            break;
        default:
            break;
        }
        if (p.messageGroupByField() == 0) {
            s.groupSort = key(ItemKey::GroupByImportanceNumber, Compare::Plain);
            s.group = single(ItemKey::GroupByImportanceNumber, ItemKey::GroupByImportanceDescription);
        } else if (p.messageGroupByField() == 1) {
            s.group = multi(ItemKey::Categories, "No Category Assigned");
        }
        break;
    case 2:
    case 3:
        s.sort = key(ItemKey::SortByString, Compare::LocalizedCaseInsensitive, p.contactsSortDescending());
        // The preference is passed as the descending flag: when it is on, the larger ContactType
        // values come first. This key goes before the name, so the same GroupByString title can
        // appear once within each contact type.
        s.groupSort = key(ItemKey::ContactType, Compare::Plain, p.contactsShowDistListsFirst());
        s.group = single(ItemKey::GroupByString, ItemKey::GroupByString);
        break;
    case 4:
        switch (p.noteSortOrderField()) {
        case 1:
            s.sort = key(ItemKey::NoteSubject, Compare::CaseInsensitive, p.noteSortSubjectDescending());
            break;
        case 2:
            s.sort = key(ItemKey::NoteCreation, Compare::Plain, p.noteSortCreationDescending());
            break;
        case 3:
            s.sort = key(ItemKey::NoteModification, Compare::Plain, p.noteSortModDescending());
            break;
        default:
            break;
        }
        if (p.noteGroupByField() == 5) {
            s.groupSort = key(ItemKey::NoteColorString, Compare::Plain);
            s.group = single(ItemKey::NoteColorString, ItemKey::NoteColorString);
        } else if (p.noteGroupByField() == 6) {
            s.group = multi(ItemKey::Categories, "No Category Assigned");
        }
        break;
    case 5:
        switch (p.journalSortByField()) {
        case 0:
            s.sort = subject(p.journalSortBySubjectDescending());
            break;
        case 1:
            s.sort = key(ItemKey::StartDate, Compare::Plain, p.journalSortByDateDescending());
            break;
        case 2:
            s.sort = key(ItemKey::Duration, Compare::Plain, p.journalSortByDurationDescending());
            break;
        default:
            break;
        }
        switch (p.journalGroupByField()) {
        case 0:
            s.groupSort = key(ItemKey::Type, Compare::Plain);
            s.group = single(ItemKey::Type, ItemKey::Type);
            break;
        case 1:
            s.group = multi(ItemKey::Categories, "No Category Assigned");
            break;
        case 2:
            s.group = multi(ItemKey::Companies, "No Companies");
            break;
        case 3:
            s.group = multi(ItemKey::Contacts, "No Contacts");
            break;
        default:
            break;
        }
        break;
    case 6: {
        // The two date directions read different keys, so one is not the mirror of the other. With
        // one appointment from 1 to 10 and another from 2 to 3, descending by start gives the
        // second then the first, and ascending by end gives that same order.
        if (p.calendarSortByField() == 0)
            s.sort = subject(p.calendarSortBySubjectDescending());
        else if (p.calendarSortByField() == 1)
            s.sort = p.calendarSortByDateDescending() ? key(ItemKey::WholeStart, Compare::Plain, true)
                                                      : key(ItemKey::WholeEnd, Compare::Plain, false);
        // Each entry pairs the key that orders and separates the groups with the key that titles
        // them. Fields 2 and 3 are absent because their items can have several values; they are
        // handled as multi-value groups below.
        static const QMap<qint64, std::pair<ItemKey, ItemKey>> groups = {
            {0, {ItemKey::MonthGroupOrder, ItemKey::MonthDescription}},
            {1, {ItemKey::FrequencyGroupOrder, ItemKey::FrequencyDescription}},
            {4, {ItemKey::YearGroupOrder, ItemKey::YearDescription}},
            {6, {ItemKey::WeekGroupOrder, ItemKey::WeekDescription}},
            {7, {ItemKey::DayGroupOrder, ItemKey::DayDescription}},
            {9, {ItemKey::ImportanceGroupOrder, ItemKey::ImportanceDescription}},
        };
        const qint64 field = p.calendarGroupByField();
        // The contains() test must come first: operator[] on a const QMap returns a
        // default-constructed pair for an unknown field, which would look like a real choice of
        // keys.
        if (groups.contains(field)) {
            s.groupSort = key(groups[field].first, Compare::Plain);
            s.group = single(groups[field].first, groups[field].second);
        } else if (field == 2) {
            s.group = multi(ItemKey::Categories, "No Category Assigned");
        } else if (field == 3) {
            s.group = multi(ItemKey::Contacts, "No Contacts");
        }
        break;
    }
    case 7:
        switch (p.tasksSortByField()) {
        case 0:
            s.sort = subject(p.tasksSortBySubjectDescending());
            break;
        case 1:
            s.sort = key(ItemKey::StartDate, Compare::Plain, p.tasksSortByDateStartDescending());
            break;
        case 2:
            s.sort = key(ItemKey::DueDate, Compare::Plain, p.tasksSortByDateDueDescending());
            break;
        case 4:
            s.sort = key(ItemKey::DateCompleted, Compare::Plain, p.tasksSortByDateCompletedDescending());
            break;
        default:
            break;
        }
        switch (p.tasksGroupByField()) {
        case 0:
            s.groupSort = key(ItemKey::StatusDescription, Compare::CaseInsensitive);
            s.group = single(ItemKey::StatusDescription, ItemKey::StatusDescription);
            break;
        case 1:
            s.groupSort = key(ItemKey::PriorityGroupOrder, Compare::Plain);
            s.group = single(ItemKey::PriorityGroupOrder, ItemKey::PriorityDescription);
            break;
        case 3:
            s.groupSort = key(ItemKey::FrequencyGroupOrder, Compare::Plain);
            // Tasks name their frequency under the key of their own spelling.
            s.group = single(ItemKey::FrequencyGroupOrder, ItemKey::FrequencyDrescription);
            break;
        case 4:
            s.group = multi(ItemKey::Categories, "No Category Assigned");
            break;
        case 5:
            s.group = multi(ItemKey::Contacts, "No Contacts");
            break;
        case 6:
            s.group = multi(ItemKey::Companies, "No Companies");
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return s;
}

QString ItemComplexArray::foldForFilter(const QString &text)
{
    // Compatibility decomposition splits an accented letter into its base letter and combining
    // marks; the loop drops the marks and case folding follows. "Café" and "CAFE" both become
    // "cafe", so either finds the other.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat != QChar::Mark_NonSpacing && cat != QChar::Mark_SpacingCombining &&
            cat != QChar::Mark_Enclosing)
            out.append(c);
    }
    return out.toCaseFolded();
}

bool ItemComplexArray::matchesFilter(const PSTItem &item, const QString &foldedFilter)
{
    // `foldedFilter` must already have gone through foldForFilter, or capitals and accents in it
    // would never match. An empty filter accepts the item without reading its text; a filter made
    // only of combining marks folds to empty and does the same.
    return foldedFilter.isEmpty() || foldForFilter(item.filterString()).contains(foldedFilter);
}

int ItemComplexArray::compareValues(const QVariant &a, const QVariant &b, Comparison compare)
{
    // Missing values rank below all others and equal each other, so they come first in ascending
    // order and last in descending order. This has to be settled before the conversions below,
    // which would turn a missing value into an ordinary zero or empty text.
    const bool am = isMissing(a), bm = isMissing(b);
    if (am || bm)
        return am == bm ? 0 : (am ? -1 : 1);
    const int ta = a.metaType().id(), tb = b.metaType().id();
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime)
        return sign(a.toDateTime().toMSecsSinceEpoch() - b.toDateTime().toMSecsSinceEpoch());
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Reached by texts, lists and pairs of unlike types, such as a date against a number. Lists
    // are joined with commas and compared as one text, so the order of their entries counts.
    const QString x = ta == QMetaType::QStringList ? a.toStringList().join(QLatin1Char(',')) : a.toString();
    const QString y = tb == QMetaType::QStringList ? b.toStringList().join(QLatin1Char(',')) : b.toString();
    switch (compare) {
    case Compare::Plain:
        return x.compare(y, Qt::CaseSensitive);
    case Compare::CaseInsensitive:
        return x.compare(y, Qt::CaseInsensitive);
    case Compare::LocalizedCaseInsensitive:
        // Folding first makes texts that differ only in case equal; localeAwareCompare alone may
        // rank them apart.
        return x.toCaseFolded().localeAwareCompare(y.toCaseFolded());
    }
    return 0;
}

namespace
{

// One item with the values it is sorted by, read once.
struct Keyed {
    PSTItem::Ptr item;
    QVariant group;
    // For a case-insensitive key this holds the folded text, not the item's own, so it serves for
    // ordering only and must not be shown.
    QVariant sort;
};

// A sort value in the form the sort compares fastest. Two values of the same fast kind compare
// here exactly as compareValues compares their QVariants (texts already in the compared form);
// any other pair goes to compareValues.
struct FastValue {
    enum Kind : uint8_t { Missing, Instant, Number, Text, Other };
    Kind kind = Missing;
    bool leadOrders = true; // Text: false when its lead has surrogates or above: texts compare whole
    union {
        qint64 instant;
        double number;
        // Text: its first eight code units, four to a word, the first one highest (0 beyond its end).
        uint64_t lead[2] = {0, 0};
    };
};

// The order of the tests follows compareValues, and a change in one needs the same change in the
// other. For case-insensitive keys the text must already be folded. Localized text becomes Other,
// because collation does not follow code units and the packed lead would misorder it.
FastValue fastValue(const QVariant &v, Compare comparison)
{
    FastValue f;
    if (isMissing(v))
        return f;
    const int type = v.metaType().id();
    if (type == QMetaType::QDateTime) {
        f.kind = FastValue::Instant;
        f.instant = v.toDateTime().toMSecsSinceEpoch();
    } else if (isNumber(v)) {
        f.kind = FastValue::Number;
        f.number = v.toDouble();
    } else if (type == QMetaType::QString && comparison != Compare::LocalizedCaseInsensitive) {
        f.kind = FastValue::Text;
        // The cast is valid because the type id was checked to be exactly QString; it reads the
        // text in place without making a copy.
        const QString &text = *static_cast<const QString *>(v.constData());
        // Packing the first unit highest makes an integer comparison agree with the text order.
        // "ab" gives a first word of 0x0061006200000000 and "abc" gives 0x0061006200630000, so the
        // shorter text comes first, as it should.
        for (qsizetype i = 0; i < 8; ++i) {
            const char16_t unit = i < text.size() ? text.at(i).unicode() : 0u;
            f.lead[i / 4] = (f.lead[i / 4] << 16) | unit;
            f.leadOrders = f.leadOrders && unit < 0xD800;
        }
    } else {
        f.kind = FastValue::Other;
    }
    return f;
}

// Orders two values of one key as compareValues does, <0, 0, >0; `va` and `vb` are the values
// themselves. Texts compared without regard to case are folded already and compare plainly.
int compareFast(const FastValue &a, const FastValue &b, const QVariant &va, const QVariant &vb,
                Compare comparison)
{
    if (a.kind == FastValue::Missing || b.kind == FastValue::Missing)
        return a.kind == b.kind ? 0 : (a.kind == FastValue::Missing ? -1 : 1);
    // Only values of the same kind can be compared by their stored form, since the union holds a
    // different member for each. Unlike kinds go on to compareValues.
    if (a.kind == b.kind) {
        switch (a.kind) {
        case FastValue::Instant:
            return sign(a.instant - b.instant);
        case FastValue::Number:
            return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        case FastValue::Text:
            // Unequal leads decide without touching the strings. Equal leads prove nothing about
            // the rest: "Re: Meeting" and "Re: Meetings" share their first eight units, so the
            // whole texts are compared after this.
            if (a.leadOrders && b.leadOrders) {
                if (a.lead[0] != b.lead[0])
                    return a.lead[0] < b.lead[0] ? -1 : 1;
                if (a.lead[1] != b.lead[1])
                    return a.lead[1] < b.lead[1] ? -1 : 1;
            }
            return static_cast<const QString *>(va.constData())
                ->compare(*static_cast<const QString *>(vb.constData()), Qt::CaseSensitive);
        default:
            break;
        }
    }
    const bool folded = comparison == Compare::CaseInsensitive && va.metaType().id() == QMetaType::QString &&
                        vb.metaType().id() == QMetaType::QString;
    return ItemComplexArray::compareValues(va, vb, folded ? Compare::Plain : comparison);
}

} // namespace

// Filters, sorts, groups and counts, in that order. A null result means only that the work was
// cancelled; a type that has no arrangement gives an empty result instead, so callers must tell
// the two apart.
ItemComplexArray::ArrangementPtr ItemComplexArray::arrange(const QList<PSTItem::Ptr> &items,
                                                           const QString &filter, const ArrangeSpec &spec,
                                                           const std::function<bool()> &cancelled)
{
    // `cancelled` may be an empty function, and calling one throws, so it is tested first.
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    auto result = std::make_shared<Arrangement>();
    result->type = spec.type;
    if (spec.type < 1 || spec.type > 7 || spec.type == 3)
        return result;

    // Filter, and read the sort values once per item: a large list in stretches on several
    // threads (only this one asks `cancelled`).
    const QString folded = foldForFilter(filter);
    const size_t count = size_t(items.size());
    const size_t parts = parallel::partsFor(count, 16384, 4);
    std::vector<std::vector<Keyed>> stretches(parts);
    std::atomic<bool> stopped = false;
    parallel::runParts(parts, [&](size_t part) {
        // Each part writes only to its own vector, so no lock is needed; `stopped` is the one
        // variable the parts both write and read.
        std::vector<Keyed> &out = stretches[part];
        // The integer division leaves neither gaps nor overlaps. Ten items in four parts begin at
        // 0, 2, 5 and 7 and end at 10, giving stretches of 2, 3, 2 and 3.
        const size_t begin = count * part / parts, end = count * (part + 1) / parts;
        out.reserve(end - begin);
        for (size_t i = begin; i < end; ++i) {
            if (((i - begin) & 0xFF) == 0) {
                if (part == 0 && stop())
                    stopped = true;
                if (stopped)
                    return;
            }
            const PSTItem::Ptr &item = items[qsizetype(i)];
            if (!item || !matchesFilter(*item, folded))
                continue;
            Keyed k{item, {}, {}};
            if (spec.groupSort)
                k.group = item->value(spec.groupSort->key);
            if (spec.sort)
                k.sort = item->value(spec.sort->key);
            // Case-insensitive keys compare their folded text plainly (cheaper inside the sort).
            if (spec.sort && spec.sort->comparison == Compare::CaseInsensitive &&
                k.sort.metaType().id() == QMetaType::QString)
                k.sort = k.sort.toString().toCaseFolded();
            out.push_back(std::move(k));
        }
    });
    if (stopped)
        return nullptr;
    // The stretches are joined in part order, which restores the order of `items` whatever the
    // order in which the threads finished. The stable sort relies on it for items with equal keys.
    std::vector<Keyed> keyed;
    if (parts == 1) {
        keyed = std::move(stretches[0]);
    } else {
        size_t total = 0;
        for (const std::vector<Keyed> &part : stretches)
            total += part.size();
        keyed.reserve(total);
        for (std::vector<Keyed> &part : stretches)
            std::move(part.begin(), part.end(), std::back_inserter(keyed));
    }
    stretches.clear();
    // The order of the rows: places in `keyed`.
    std::vector<uint32_t> order(keyed.size());
    std::iota(order.begin(), order.end(), 0u);
    // This list keeps the incoming order and holds each filtered item once, whereas the rows are
    // sorted and may repeat an item. It must be filled before the grouping below, which can move
    // the items out of `keyed`.
    if (spec.type == 6)
        for (const Keyed &k : keyed)
            result->filteredCalendarItems.append(k.item);
    if (stop())
        return nullptr;

    // fastValue expects case-insensitive texts already folded. Only the copy used for sorting
    // changes; the group titles are read from the items again later.
    if (spec.groupSort && spec.groupSort->comparison == Compare::CaseInsensitive)
        for (Keyed &k : keyed)
            if (k.group.metaType().id() == QMetaType::QString)
                k.group = k.group.toString().toCaseFolded();
    if (spec.groupSort || spec.sort) {
        const Compare groupCompare = spec.groupSort ? spec.groupSort->comparison : Compare::Plain;
        const Compare sortCompare = spec.sort ? spec.sort->comparison : Compare::Plain;
        // The items' places in `keyed` with their values in the form compared fastest, sorted
        // together; their places give the order of the rows.
        struct Entry {
            uint32_t index;
            FastValue group, sort;
        };
        // Sorting moves these small entries while `keyed` stays still. It must not change during
        // the sort, because the comparison uses each entry's index to reach the original values
        // when the fast form cannot decide.
        std::vector<Entry> entries(keyed.size());
        for (size_t i = 0; i < keyed.size(); ++i) {
            entries[i].index = uint32_t(i);
            if (spec.groupSort)
                entries[i].group = fastValue(keyed[i].group, groupCompare);
            if (spec.sort)
                entries[i].sort = fastValue(keyed[i].sort, sortCompare);
        }
        if (stop())
            return nullptr;
        const auto less = [&](const Entry &a, const Entry &b) {
            if (spec.groupSort) {
                const int g =
                    compareFast(a.group, b.group, keyed[a.index].group, keyed[b.index].group, groupCompare);
                // Descending order reverses the test, not the finished list, so items with equal
                // keys keep their incoming order in both directions.
                if (g != 0)
                    return spec.groupSort->ascending ? g < 0 : g > 0;
            }
            // With no sort key, items of one group count as equal, and the stable sort leaves them
            // in their incoming order.
            if (!spec.sort)
                return false;
            const int r = compareFast(a.sort, b.sort, keyed[a.index].sort, keyed[b.index].sort, sortCompare);
            return spec.sort->ascending ? r < 0 : r > 0;
        };
        // A large list is sorted in stretches on several threads, merged stably (ListSort.h). The
        // collation of the user's language is left to one thread.
        const bool collated = groupCompare == Compare::LocalizedCaseInsensitive ||
                              sortCompare == Compare::LocalizedCaseInsensitive;
        listsort::stableSort(entries, less, collated ? 1 : listsort::MaxThreads);
        for (size_t i = 0; i < entries.size(); ++i)
            order[i] = entries[i].index;
    }
    if (stop())
        return nullptr;

    QList<Row> &rows = result->rows;
    qint64 counted = 0;
    switch (spec.group.kind) {
    // `order` names each place exactly once, so every item can be moved out of `keyed` rather than
    // copied. The single-value grouping relies on the same.
    case GroupSpec::None:
        rows.reserve(qsizetype(keyed.size()));
        for (const uint32_t at : order)
            rows.append(Row{std::move(keyed[at].item), QString()});
        counted = qint64(keyed.size());
        break;
    case GroupSpec::Single: {
        // An estimate that leaves room for one title to every eight items: 800 items reserve 901
        // rows. More groups than that only make the list grow.
        rows.reserve(qsizetype(keyed.size() + keyed.size() / 8 + 1));
        QVariant last;
        bool first = true;
        for (size_t i = 0; i < keyed.size(); ++i) {
            if ((i & 0xFF) == 0 && stop())
                return nullptr;
            Keyed &k = keyed[order[i]];
            const PSTItem &item = *k.item;
            const QVariant group = item.value(spec.group.groupKey);
            // A title is added whenever the value changes from one row to the next, so a group
            // stays whole only if the sort has put its items together. Values 1, 1, 2 give five
            // rows, two of them titles. `first` is needed because an invalid value on the first
            // item equals the still empty `last` and would otherwise get no title.
            if (first || group != last) {
                rows.append(Row{nullptr, item.value(spec.group.titleKey).toString()});
                last = group;
                first = false;
            }
            rows.append(Row{std::move(k.item), QString()});
        }
        counted = qint64(keyed.size());
        break;
    }
    case GroupSpec::Multi: {
        // A large folder's messages read their categories on several threads first, not one by
        // one in the pass below.
        if (spec.group.groupKey.key == ItemKey::Categories) {
            QList<PSTItem::Ptr> list;
            list.reserve(qsizetype(keyed.size()));
            for (const uint32_t at : order)
                list.append(keyed[at].item);
            PSTMessage::readCategories(list, cancelled);
            if (stop())
                return nullptr;
        }
        // Each item's values (each once) name its groups, found in one table (GroupTable.h); the
        // items without a value go to the group of the others.
        GroupTable table;
        std::vector<QString> values; // each group's value (none for the others)
        // The groups of item i are groupsOf[groupsFirst[i]] up to, but not including,
        // groupsOf[groupsFirst[i + 1]]. Items with values {A, B}, none and {B} give groupsFirst 0,
        // 2, 3, 4 and groupsOf 0, 1, 2, 1, where group 2 is the others.
        std::vector<uint32_t> groupsFirst(keyed.size() + 1), groupsOf;
        groupsOf.reserve(keyed.size());
        uint32_t others = GroupTable::None;
        for (size_t i = 0; i < keyed.size(); ++i) {
            if ((i & 0xFF) == 0 && stop())
                return nullptr;
            groupsFirst[i] = uint32_t(groupsOf.size());
            const QStringList itemValues = distinctStrings(keyed[i].item->value(spec.group.groupKey));
            if (itemValues.isEmpty()) {
                // The group of the others is made at the first item that needs it, so no title
                // appears without items. Its blank entry keeps `values` in step with the group
                // numbers and is never entered in the table.
                if (others == GroupTable::None) {
                    others = uint32_t(values.size());
                    values.emplace_back();
                }
                groupsOf.push_back(others);
            }
            for (const QString &value : itemValues) {
                table.reserve(values.size() + 1);
                // The hash is cut to 32 bits, so the lambda compares the values themselves. That
                // comparison is exact: "Work" and "work" become two groups, although the order
                // below puts them next to each other.
                const auto hash = uint32_t(qHash(value, 0));
                const size_t slot =
                    table.slotFor(hash, [&values, &value](uint32_t group) { return values[group] == value; });
                if (table.groupIn(slot) == GroupTable::None) {
                    table.fill(slot, hash, uint32_t(values.size()));
                    values.push_back(value);
                }
                groupsOf.push_back(table.groupIn(slot));
            }
        }
        // The closing entry gives the last item an end like all the others.
        groupsFirst[keyed.size()] = uint32_t(groupsOf.size());
        // The values in order of their texts without regard to case (then code units), the others
        // last; each group's items in the sorted order.
        std::vector<uint32_t> groupOrder(values.size());
        std::iota(groupOrder.begin(), groupOrder.end(), 0u);
        std::sort(groupOrder.begin(), groupOrder.end(), [&values, others](uint32_t a, uint32_t b) {
            // The others compare as greater than every value and not less than themselves, which
            // std::sort requires of its comparison.
            if (a == others || b == others)
                return b == others && a != others;
            const int r = values[a].compare(values[b], Qt::CaseInsensitive);
            // The second comparison settles texts that differ only in case, "Work" before "work".
            // std::sort is not stable, so without it their order would not be defined.
            return r != 0 ? r < 0 : values[a] < values[b];
        });
        std::vector<uint32_t> grouped, begin, end;
        dealIntoGroups(order, groupsFirst, groupsOf, groupOrder, grouped, begin, end);
        for (const uint32_t g : groupOrder) {
            rows.append(
                Row{nullptr, g == others ? platform::localizedString(spec.group.otherTitle) : values[g]});
            // `grouped` holds places in `keyed`, and `begin` and `end` are indexed by group
            // number, not by position in `groupOrder`. Items are copied, not moved, because a
            // later group may need the same one.
            for (uint32_t k = begin[g]; k < end[g]; ++k)
                rows.append(Row{keyed[grouped[k]].item, QString()});
            // An item counts once for each group it appears in: the values {A, B}, none and {B}
            // count as four, although there are only three items.
            counted += end[g] - begin[g];
        }
        break;
    }
    }
    if (stop())
        return nullptr;

    Counters &c = result->counters;
    switch (spec.type) {
    case 1:
        c.mails = counted;
        break;
    case 2:
        // Contacts and distribution lists share this type, so a single total is not enough and
        // each row's item is asked what it is. Title rows have no item and are skipped.
        for (const Row &row : rows) {
            if (row.item && row.item->contactItem())
                ++c.contacts;
            else if (row.item && row.item->distlistItem())
                ++c.distLists;
        }
        break;
    case 4:
        c.notes = counted;
        break;
    case 5:
        c.journals = counted;
        break;
    case 6:
        c.calendars = counted;
        break;
    case 7:
        c.tasks = counted;
        break;
    default:
        break;
    }
    result->itemRowCount =
        std::count_if(rows.cbegin(), rows.cend(), [](const Row &r) { return !r.isTitle(); });
    return result;
}

QString ItemComplexArray::quantitiesString(const Counters &c)
{
    const std::pair<qint64, std::pair<const char *, const char *>> parts[] = {
        {c.contacts, {"contact", "contacts"}}, {c.distLists, {"list", "lists"}},
        {c.notes, {"note", "notes"}},          {c.journals, {"journal entry", "journal entries"}},
        {c.tasks, {"task", "tasks"}},          {c.calendars, {"appointment", "appointments"}},
        {c.mails, {"message", "messages"}},
    };
    QStringList out;
    // Zero counts are left out, so the singular is used for one, and a folder with nothing to
    // count gives an empty string. Three contacts and one list read "3 contacts, 1 list" before
    // translation.
    for (const auto &[count, words] : parts)
        if (count != 0)
            out << QStringLiteral("%1 %2").arg(count).arg(platform::localizedString(
                QString::fromLatin1(count < 2 ? words.first : words.second), QStringLiteral("Quantities")));
    return out.join(QStringLiteral(", "));
}

bool ItemComplexArray::folderSuitableForKind(int64_t typeToShow, uint32_t kind)
{
    // The range check also guards the table below, whose index is the kind; its entry for kind 0
    // is only a filler. Type 1 then accepts every kind from 1 to 7.
    if (kind < 1 || kind > 7)
        return false;
    if (typeToShow == 1)
        return true;
    static const int64_t typeOfKind[] = {0, 2, 2, 1, 6, 7, 4, 5};
    // Kinds 1 and 2 both belong to type 2. Kind 4 maps to 6, so it suits types 6 and 1 only; kind
    // 3 maps to 1 and suits type 1 alone.
    return typeOfKind[kind] == typeToShow;
}
