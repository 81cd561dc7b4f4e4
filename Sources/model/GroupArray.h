// GroupArray.h: a list of items kept sorted, split into titled groups and filtered, presented as
// one flat sequence of rows: the row model of the search results (ItemsGroupArray). The folder
// lists of the main window arrange their items with ItemComplexArray (shell) instead.
//
// Rows. Ungrouped (no group key): one row per shown item, in sort order. Grouped: for each group
// in group order a header row (its title) followed by one row per shown item of the group, in
// sort order. With a filter, an item that fails it is kept but not shown, and a group with no
// shown item has no header row either.
//
//   GroupArray a;
//   a.setGroupByKey(QStringLiteral("groupByImportanceNumber"));
//   a.setGroupNameKey(QStringLiteral("groupByImportanceDescription"));
//   a.setSortDescriptors({ItemSortDescriptor::named(u"sortByDateDate", false)});
//   a.setArray(items);                       // the whole folder at once
//   for (qsizetype r = 0; r < a.count(); ++r) {
//       const GroupArray::Row row = a[r];     // a header ("High") or an item
//   }
//   a.setGroupByKey(QStringLiteral("groupByCategoriesArray"));   // regroup what is there
//
// Groups. An item's value of the group key names its group; a list value (categories) puts the
// item into one group per distinct element. Items without a value (or with an empty list) go to
// the default group, titled defaultGroupName() or the localized "Other", always last. A group's
// title is the value of the group-name key (default: the group key) of the item that made the
// group, its order the group sort descriptors (default: the group-sort key, else the group key,
// ascending, plain): a descriptor on the group key itself compares the group's own value (the
// list element for a list key), any other the value of the item that made the group. Groups
// that compare equal, and items that compare equal, keep the order in which they arrived.
//
// Changes. Keys, sort descriptors and the filter may be changed at any time: what is already in
// the list is arranged again as though every item had been added anew in its order of arrival
// (the work is done at the next call, so several changes in a row cost one arrangement; sort
// values are read again only when the sort descriptors change). Items are added one at a time
// (addObject: the rows that appeared are returned and logged), or many at once (addArray,
// setArray).
//
// The insert log. addObject returns the rows that appeared during that call, header rows
// included, at their final positions: inserting the new rows at those positions, in ascending
// order, into the rows as they were before the call gives the rows after it. With useInsertLog,
// the same rows are also collected across calls (adjusted by later inserts) until loggedInserts()
// hands them over. addArray and setArray log every row that appeared in the same way; a change
// of keys, sort or filter starts a new, empty log (the list is then a new arrangement).
//
// Speed: items and groups are placed by binary search (an add costs O(log n) comparisons plus
// moving the indexes after it); sort and filter values are read once per item and kept; a whole
// arrangement sorts once and regrouping needs no sort of the items' order (a large array whose
// kept texts are mostly distinct is grouped by sorting it by them, on several threads, rather
// than by looking every text up); a row look-up costs O(log g) in g groups
// after the first look-up following a change. The groups' items share one array (each group a
// range of it), so a regrouping into many small groups allocates nothing per group; the working
// memory of an arrangement is kept for the next one. Texts an item keeps as they are
// (PSTItem::keptText: a message's subject, sender, recipients) are grouped without copying them:
// such a group makes its value when first asked for it.
//
// Threads: nothing here locks. Build an array on a worker and hand it over, or use it from one
// thread at a time; even reads may arrange pending changes or make a group's value. An
// arrangement of a large array shares its passes among a few threads (ParallelParts.h) and waits
// for them before it returns.
//
// Its threads (ParallelParts.h), its sorting (ListSort.h) and its group table (GroupTable.h) are
// shared with ItemComplexArray; how a value is classified for grouping is its own.
#pragma once

#include "GroupTable.h"
#include "ItemPredicate.h"
#include "ItemSortDescriptor.h"
#include "ListSort.h"
#include "PSTItem.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class GroupArray;

// A value as a GroupArray compares it: none, a number (dates by their milliseconds), or a text
// (plain, case-folded or as a collation key, by the comparison it serves).
struct GroupArraySortValue {
    enum Kind : uint8_t { None = 0, Number = 1, Text = 2 };
    Kind kind = None;
    double number = 0;
    QString text;
    std::optional<QCollatorSortKey> collation;

    GroupArraySortValue() = default;
    GroupArraySortValue(const GroupArraySortValue &) = default;
    GroupArraySortValue &operator=(const GroupArraySortValue &) = default;
    // Moved, not copied, when the arrays of values grow (a collation key is shared data).
    GroupArraySortValue(GroupArraySortValue &&) noexcept = default;
    GroupArraySortValue &operator=(GroupArraySortValue &&) noexcept = default;
};

// One group of a GroupArray: its values and its items (indexes into the array's items). A group
// is valid until the array changes.
class GroupArrayGroupElement
{
public:
    // The value items are matched against (a list element for a list key); invalid for the
    // default group.
    const QVariant &valueUsedForGrouping() const;
    // The title value; the default group's is its defaultGroupName.
    const QVariant &valueUsedForNaming() const;
    // The value of the group's first order descriptor (see GroupArray's group order).
    const QVariant &valueUsedForGroupSorting() const;
    // Set on the default group only: its title.
    const QString &defaultGroupName() const;
    bool isDefaultGroup() const;

    // The group's items in sort order, and those passing the filter (all of them without one).
    qsizetype size() const { return qsizetype(m_end - m_begin); }
    qsizetype filteredSize() const;
    PSTItem::Ptr itemAt(qsizetype i, bool filtered) const;
    QList<PSTItem::Ptr> array() const;
    QList<PSTItem::Ptr> filteredArray() const;
    // "array(n), filtered array (m), filtered on (0|1)".
    QString description() const;

private:
    friend class GroupArray;

    // The item indexes of the group in sort order, or of those that pass the filter.
    std::pair<const uint32_t *, const uint32_t *> range(bool filtered) const;

    // Small, as a list may have a group per item: the title and order values are kept by the
    // owner only where they differ from the group's value.
    const GroupArray *m_owner = nullptr;
    // The value; for a group of a text its items keep (PSTItem::keptText), made from the text of
    // the item that made the group (its index, m_founder) when first asked.
    mutable QVariant m_grouping;
    static constexpr uint32_t NoFounder = UINT32_MAX;
    uint32_t m_founder = NoFounder;
    uint32_t m_creation = 0; // creation order (its index among the groups made), the tie-break
    // Its items: the owner's m_groupItems[m_begin, m_end); with a filter, those that pass:
    // m_groupPassing[m_passBegin, m_passEnd).
    uint32_t m_begin = 0, m_end = 0;
    uint32_t m_passBegin = 0, m_passEnd = 0;
};

class GroupArray
{
public:
    // Rows are -1 where the position is "not found".
    static constexpr qsizetype NotFound = -1;
    // Row indexes, ascending.
    using RowSet = QList<qsizetype>;

    // One row: a header (its title value) or an item; None beyond the end.
    struct Row {
        enum class Kind { None, Header, Item };
        Kind kind = Kind::None;
        PSTItem::Ptr item; // Item rows
        QVariant header;   // Header rows: the group's default name or its naming value

        bool isHeader() const { return kind == Kind::Header; }
        bool isItem() const { return kind == Kind::Item; }
        bool isNull() const { return kind == Kind::None; }
        // A header's title as text (empty for a header without a value).
        QString title() const { return header.toString(); }
    };

    GroupArray();
    virtual ~GroupArray();
    GroupArray(const GroupArray &) = delete;
    GroupArray &operator=(const GroupArray &) = delete;

    // ---- keys, order and filter ----

    // The group key path; empty: ungrouped.
    void setGroupByKey(const QString &keyPath);
    QString groupByKey() const { return m_groupBy.name; }
    // The title key path; empty: the group key.
    void setGroupNameKey(const QString &keyPath);
    QString groupNameKey() const { return m_groupName.name; }
    // The key path groups are ordered by; empty: the group key. Ignored while group sort
    // descriptors are set.
    void setGroupSortKey(const QString &keyPath);
    QString groupSortKey() const { return m_groupSort.name; }
    // The order of the groups; empty: the group-sort key ascending, plain comparison.
    void setGroupSortDescriptors(const QList<ItemSortDescriptor> &descriptors);
    QList<ItemSortDescriptor> groupSortDescriptors() const { return m_groupDescriptors; }
    // The order of the items (first descriptor first); empty: the order of arrival.
    void setSortDescriptors(const QList<ItemSortDescriptor> &descriptors);
    void setSortDescriptor(const ItemSortDescriptor &descriptor) { setSortDescriptors({descriptor}); }
    QList<ItemSortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    // The default group's title; empty: the localized "Other".
    void setDefaultGroupName(const QString &name);
    QString defaultGroupName() const { return m_defaultGroupName; }
    // Items failing the filter are not shown; nullopt: no filter.
    virtual void setFilterPredicate(const std::optional<ItemPredicate> &predicate);
    const std::optional<ItemPredicate> &filterPredicate() const { return m_filter; }
    // Whether the insert log across calls is kept (off at first).
    void setUseInsertLog(bool use);
    bool useInsertLog() const { return m_useInsertLog; }

    // ---- adding and removing ----

    // Adds one item and returns the rows that appeared (header rows included); nullopt for a
    // null item, and for an item that the filter hides in an ungrouped list. Grouped, the
    // result may be empty (an item hidden by the filter).
    virtual std::optional<RowSet> addObject(const PSTItem::Ptr &item);
    // Adds the items in order (null items are skipped), logging every row that appeared.
    void addArray(const QList<PSTItem::Ptr> &items);
    // removeAllObjects, then addArray.
    void setArray(const QList<PSTItem::Ptr> &items);
    // Removes every item and group and empties the insert log; keys, order and filter stay.
    virtual void removeAllObjects();

    // ---- rows ----

    qsizetype count() const;
    // The row, or a None row at or beyond count().
    Row objectAtIndex(qsizetype row) const;
    Row operator[](qsizetype row) const { return objectAtIndex(row); }
    // The item of an item row; null for a header row or no row.
    PSTItem::Ptr itemAtIndex(qsizetype row) const;
    // Grouped: (group, NotFound) for a header row, (group, local index) for an item row, (NotFound,
    // NotFound) beyond the end; the group index counts every group, shown or not. Ungrouped:
    // (NotFound, row) inside, (NotFound, NotFound) beyond.
    std::pair<qsizetype, qsizetype> complexIndexFromIndex(qsizetype row) const;
    // The row where a group's header is, or would be for a group the filter hides (NotFound for
    // no such group), and the row of the local-th shown item of a group.
    qsizetype indexStartForGroup(qsizetype group) const;
    qsizetype globalIndexForGroup(qsizetype group, qsizetype localIndex) const;
    // Shown groups (0 ungrouped).
    qsizetype groupsCount() const;
    // Item rows: counted among the shown items (filtered and a filter is set) or all items.
    qsizetype nonGroupItemsCountForFilteredData(bool filtered) const;

    // ---- groups ----

    // Every group in group order, shown or not (none ungrouped).
    qsizetype groupCount() const;
    const GroupArrayGroupElement &group(qsizetype index) const;
    // The index of the group whose value equals `value` (a text or a number), of the default
    // group for none or an empty list; NotFound when there is no such group.
    qsizetype groupForValue(const QVariant &value) const;
    // The default group's index, or NotFound.
    qsizetype defaultGroup() const;

    // ---- log and contents ----

    // The rows logged since the last call, and a new empty log; nullopt while the log is off.
    std::optional<RowSet> loggedInserts();
    // Every item, in order of arrival.
    QList<PSTItem::Ptr> unsortedArray() const;
    qsizetype itemCount() const { return qsizetype(m_items.size()); }
    // "(\n", one line per row (a header's title, an item's description), ")\n".
    QString description() const;

protected:
    // Called after the rows were arranged anew (keys, sort, filter, setArray, addArray on an
    // empty list) and after removeAllObjects, with every row in place.
    virtual void didRearrange() {}

private:
    friend class GroupArrayGroupElement;

    using SortValue = GroupArraySortValue;
    // A group value as it is matched: its kind, a number, or a text (viewed where it is kept:
    // in the value itself, or in `held` for a value turned into text).
    struct GroupValue {
        SortValue::Kind kind = SortValue::None;
        double number = 0;
        QStringView text;
        QString held;
        GroupValue() = default;
        GroupValue(const GroupValue &) = delete;
        GroupValue &operator=(const GroupValue &) = delete;
        bool operator==(const GroupValue &o) const
        {
            return kind == o.kind && (kind == SortValue::Number ? number == o.number : text == o.text);
        }
        uint32_t hash() const
        {
            return uint32_t(kind == SortValue::Text ? qHash(text, 0) : qHash(number, 0));
        }
    };
    // A group's place by its first order value, made with the group while the groups are made
    // anew (see sortGroups): its leading code units (or a number's bits) packed into words, and
    // the text itself where the order compares texts by code units and the text is kept. Group c's
    // is m_orderKeys[c].
    struct OrderKey {
        static constexpr int Words = 6;
        uint64_t lead[Words] = {};
        const QChar *text = nullptr;
        uint32_t size = 0;
    };
    enum Dirty : unsigned { Sort = 1, Filter = 2, Groups = 4 };

    void arrange() const;
    void arrangeNow();
    void markDirty(unsigned what);
    bool grouped() const { return !m_groupBy.isEmpty(); }

    SortValue sortValue(const QVariant &v, ItemSortDescriptor::Comparison comparison) const;
    // Fills `out` from v; a text value is viewed in place (v must outlive out).
    static void groupValue(const QVariant &v, GroupValue &out);
    static int compare(const SortValue &a, const SortValue &b, ItemSortDescriptor::Comparison comparison);
    // Items i and j by the sort descriptors, then by arrival: < 0, 0 (i == j), > 0.
    int compareItems(uint32_t i, uint32_t j) const;
    bool itemLess(uint32_t i, uint32_t j) const { return compareItems(i, j) < 0; }
    // Groups by their creation index.
    int compareGroups(uint32_t a, uint32_t b) const;
    bool passes(uint32_t item);
    void readSortValues(uint32_t item);
    // Calls f(element, isList, isDefault) for each group of an item: once per distinct element
    // of a list value, once for another value, or once for the default group (no value).
    template <typename F> void forEachGroupOf(const PSTItem &item, F &&f) const;
    uint32_t findGroup(const QVariant &element, bool isDefault) const;
    // The slot of m_groupTable for a value and its hash: the group's, or the empty one to fill.
    size_t groupSlot(const GroupValue &value, uint32_t hash) const;
    // Group g's value for group-order descriptor k.
    SortValue groupSortValue(uint32_t g, size_t k) const;
    // The group of an element, made (from the item) when there is none yet; *made tells which.
    uint32_t groupFor(const PSTItem &item, const QVariant &element, bool isList, bool isDefault,
                      bool *made = nullptr);
    // Reads the texts the items keep for `key` into m_keptTexts, with their hashes, or with
    // packKeys each item's order key by its text instead (m_orderKeys[item], and m_sortEntries
    // ready to sort them). True when every item keeps one.
    bool readKeptTexts(ItemKey key, bool packKeys);
    // The group of the text item `item` keeps (m_keptTexts[item]; not a list's element), made
    // when there is none.
    uint32_t groupForKeptText(uint32_t item);
    // Fills the group table when it is stale.
    void fillGroupTable() const;
    // Group c's value as it is matched (its kept text, else its value).
    void groupValueOf(uint32_t c, GroupValue &out) const;
    // The same for a value already looked up: `slot` is groupSlot's answer for it and `hash`.
    uint32_t groupInSlot(size_t slot, uint32_t hash, const PSTItem &item, const QVariant &element,
                         bool isList, bool *made);
    uint32_t makeGroup(const PSTItem &item, const QVariant &element, bool isList, bool isDefault);
    // The order key of the group just made, while m_collectKeys.
    void addOrderKey(uint32_t group, bool isDefault);
    // m_groups: every group, in group order.
    void sortGroups();
    // The effective order of the groups, made again when a setting it depends on changes.
    void updateGroupOrder();
    qsizetype groupPosition(uint32_t group) const;
    qsizetype visibleRows(const GroupArrayGroupElement &g) const;
    // Puts a new (empty) group into the group order.
    void placeGroup(uint32_t group);
    void clearGroups();
    void rebuildGroups();
    // Whether the groups of the texts items keep for `key` are best found by sorting the items
    // by their texts (groupSortedTexts) rather than by their hashes.
    bool sortsKeptTexts(ItemKey key) const;
    // Groups every item by the text it keeps, sorting the items by the order keys read with
    // packKeys: for groups titled and ordered by that text, every item keeping one.
    void groupSortedTexts();
    // Deals the items into the groups made and lays out their rows.
    void finishGroups();
    // A text's order key (the key zeroed): its rank and first code units in the order's
    // direction, and the text itself where it stays put while the keys are sorted.
    static void packTextKey(QStringView text, bool stable, bool ascending, OrderKey &key);
    void rebuildPassing();
    void logInsert(qsizetype row);
    void restartLog();
    void ensureStarts() const;

    // Settings.
    ItemKeyPath m_groupBy, m_groupName, m_groupSort;
    QList<ItemSortDescriptor> m_groupDescriptors;
    QList<ItemSortDescriptor> m_sortDescriptors;
    QString m_defaultGroupName;
    std::optional<ItemPredicate> m_filter;
    bool m_useInsertLog = false;

    // Items, in order of arrival, with what was read of them once.
    std::vector<PSTItem::Ptr> m_items;
    std::vector<SortValue> m_sortValues;     // m_sortDescriptors.size() per item
    std::vector<uint8_t> m_passes;           // 1 when the item passes the filter (or no filter)
    std::vector<QString> m_foldedFilterText; // the folded text a containsText filter reads
    std::vector<uint32_t> m_order;           // every item index in sort order

    // Ungrouped: the shown items in sort order.
    std::vector<uint32_t> m_shown;
    // Grouped: every group in order of creation, each one's group-order values (one per
    // m_groupOrder descriptor), the groups in group order (creation indexes), and the items of all
    // groups in one array, group after group in group order (likewise those passing the filter).
    static constexpr uint32_t NoGroup = UINT32_MAX;
    std::vector<GroupArrayGroupElement> m_groupStore;
    std::vector<SortValue> m_groupSortValues; // none while groupOrderIsValue()
    std::vector<QVariant> m_groupNaming;      // the title values, kept with a group-name key
    std::vector<QVariant> m_groupSorting;     // the first order values, kept when not the group's own
    std::vector<uint32_t> m_groups;
    std::vector<uint32_t> m_groupItems;
    std::vector<uint32_t> m_groupPassing;
    // Working memory of a whole arrangement, kept with its capacity so that regrouping does not
    // fault in fresh pages: each item's groups (m_groupsOf[m_groupsFirst[i]...]), each group's
    // next free place while the items are dealt out, and the groups' order keys.
    std::vector<uint32_t> m_groupsOf, m_groupsFirst, m_dealBegin, m_dealEnd;
    // Each item's kept text of the group key (its code units, none where the item keeps none)
    // and its hash (none where the groups were found by sorting), read again at each arrangement
    // of the groups: the groups that view a text find it here.
    struct KeptText {
        const QChar *data = nullptr;
        uint32_t size = 0;
        uint32_t hash = 0;
    };
    std::vector<KeptText> m_keptTexts;
    std::vector<OrderKey> m_orderKeys;
    std::vector<listsort::WordEntry> m_sortEntries;
    listsort::WordSort m_wordSort; // sorts the groups (or the items) by their order keys
    bool m_collectKeys = false;
    // The groups by value (creation indexes); stale after groups were made without it, until
    // fillGroupTable fills it.
    mutable GroupTable m_groupTable;
    mutable bool m_groupTableStale = false;
    uint32_t m_defaultGroup = NoGroup;
    QString m_defaultName;    // the default group's title
    QVariant m_defaultNaming; // the same as its title value
    // The group order in use: the group sort descriptors, or the group-sort key (else the group
    // key) ascending, plain.
    QList<ItemSortDescriptor> m_groupOrder;
    // Whether that order is the group's own value, ascending and plain (its values are then not
    // kept apart), and whether its first value is another key's (then kept in m_groupSorting).
    bool m_groupOrderIsValue = false;
    bool m_groupOrderOnOtherKey = false;

    // The shown groups and the rows of their headers (grouped), built on first need after a
    // change.
    mutable std::vector<qsizetype> m_visibleGroups;
    mutable std::vector<qsizetype> m_visibleStarts;
    mutable qsizetype m_rowCount = 0;
    mutable bool m_startsValid = false;
    mutable unsigned m_dirty = 0;

    // The collation of localized comparisons, made on first need.
    mutable std::optional<QCollator> m_collator;

    // The insert log.
    RowSet m_loggedThisCall;
    RowSet m_logged;
};
