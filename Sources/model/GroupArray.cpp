// GroupArray.cpp: the grouped, sorted and filtered row model. See GroupArray.h.
//
// Layout of what is kept (n items in order of arrival, g groups in group order):
//
//   m_items[i]             the items
//   m_sortValues[i*d + k]  item i's value for sort descriptor k (d descriptors)
//   m_passes[i]            1 when item i passes the filter
//   m_order                every item index in sort order (arrival breaks ties)
//   m_shown                ungrouped: the passing items in sort order
//   m_groupStore[c]        grouped: the groups in order of creation, with their values
//   m_groupSortValues      group c's value for group-order descriptor k at c*d' + k (none when
//                          the groups are ordered by their own value: it is read from the group)
//   m_groupNaming[c]       group c's title value, kept only with a group-name key
//   m_groupSorting[c]      its first order value, kept only when that is not its own value
//   m_groupTable           the groups by value (a GroupTable of creation indexes)
//   m_groups[j]            the creation index of the j-th group in group order
//   m_groupItems           every group's items, group after group in group order, each group's
//                          in sort order; a group holds the range [m_begin, m_end) of it
//   m_groupPassing         with a filter, the passing items likewise ([m_passBegin, m_passEnd))
//   m_visibleGroups        the shown groups and the rows of their headers; rebuilt from the
//   m_visibleStarts        groups at the first row look-up after a change
//   m_keptTexts[i]         item i's kept text of the group key (PSTItem::keptText) and its hash,
//                          read at the last arrangement of the groups; a group made from one
//                          names that item (m_founder) instead of holding a value
//
// A whole arrangement (arrangeNow) reads sort values only when the sort changed, sorts m_order
// once, and then deals the items out to their groups in that order, so every group comes out
// sorted without sorting it: counting the items of each group first, the items are dealt straight
// into their ranges of one array, so regrouping into many groups makes no allocation per group.
// The groups are ordered by keys packed as each group is made (the first order value's rank and
// first 23 code units, or a number's bits, in six words): sorted word by word by the shared
// listsort::WordSort (ListSort.h), the full comparison only for keys equal in every word. Where
// most items of a large array make a group of their own, titled and ordered by a text they keep,
// the items themselves are sorted so by keys packed as their texts are read, and the runs of
// equal texts are the groups, in order: no group is looked up (the table of the groups by value
// is filled when a look-up first needs it). The items' order (m_order) comes from
// listsort::stableSort (arrival breaks ties), on several threads when many.
// Working memory (m_groupsOf, m_orderKeys, the sort entries, the table) keeps its capacity for the
// next arrangement: fresh pages cost more than the work done in them.
// One add (addObject) places the item into m_order, its groups and
// the shown lists by binary search, computing the rows it fills as it goes.
#include "GroupArray.h"

#include "LocalizedStrings.h"
#include "ParallelParts.h"

#include <QCollator>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

namespace
{

using Comparison = ItemSortDescriptor::Comparison;

int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Joins a list value's elements into one text (sorting by a list compares its texts).
QString listText(const QVariant &v)
{
    return v.toStringList().join(QChar(0));
}

} // namespace

// ---- GroupArrayGroupElement ----

std::pair<const uint32_t *, const uint32_t *> GroupArrayGroupElement::range(bool filtered) const
{
    if (filtered && m_owner->m_filter) {
        const uint32_t *base = m_owner->m_groupPassing.data();
        return {base + m_passBegin, base + m_passEnd};
    }
    const uint32_t *base = m_owner->m_groupItems.data();
    return {base + m_begin, base + m_end};
}

const QVariant &GroupArrayGroupElement::valueUsedForGrouping() const
{
    if (m_founder != NoFounder && !m_grouping.isValid()) {
        // The item's own text, shared; it keeps it unchanged.
        const PSTItem &item = *m_owner->m_items[m_founder];
        const GroupArray::KeptText &kept = m_owner->m_keptTexts[m_founder];
        const QString *text = item.keptText(m_owner->m_groupBy.key);
        m_grouping = text ? *text : QString(kept.data, qsizetype(kept.size));
    }
    return m_grouping;
}

const QVariant &GroupArrayGroupElement::valueUsedForNaming() const
{
    if (isDefaultGroup())
        return m_owner->m_defaultNaming;
    return m_owner->m_groupNaming.empty() ? valueUsedForGrouping() : m_owner->m_groupNaming[m_creation];
}

const QVariant &GroupArrayGroupElement::valueUsedForGroupSorting() const
{
    return m_owner->m_groupSorting.empty() ? valueUsedForGrouping() : m_owner->m_groupSorting[m_creation];
}

const QString &GroupArrayGroupElement::defaultGroupName() const
{
    static const QString none;
    return isDefaultGroup() ? m_owner->m_defaultName : none;
}

bool GroupArrayGroupElement::isDefaultGroup() const
{
    return m_owner->m_defaultGroup == m_creation;
}

qsizetype GroupArrayGroupElement::filteredSize() const
{
    const auto [first, last] = range(true);
    return qsizetype(last - first);
}

PSTItem::Ptr GroupArrayGroupElement::itemAt(qsizetype i, bool filtered) const
{
    const auto [first, last] = range(filtered);
    return i >= 0 && i < qsizetype(last - first) ? m_owner->m_items[first[i]] : nullptr;
}

QList<PSTItem::Ptr> GroupArrayGroupElement::array() const
{
    const auto [first, last] = range(false);
    QList<PSTItem::Ptr> out;
    out.reserve(qsizetype(last - first));
    for (const uint32_t *i = first; i != last; ++i)
        out.append(m_owner->m_items[*i]);
    return out;
}

QList<PSTItem::Ptr> GroupArrayGroupElement::filteredArray() const
{
    const auto [first, last] = range(true);
    QList<PSTItem::Ptr> out;
    out.reserve(qsizetype(last - first));
    for (const uint32_t *i = first; i != last; ++i)
        out.append(m_owner->m_items[*i]);
    return out;
}

QString GroupArrayGroupElement::description() const
{
    const bool filter = m_owner->m_filter.has_value();
    return QStringLiteral("array(%1), filtered array (%2), filtered on (%3)")
        .arg(m_end - m_begin)
        .arg(filter ? m_passEnd - m_passBegin : 0)
        .arg(filter ? 1 : 0);
}

// ---- settings ----

GroupArray::GroupArray() = default;
GroupArray::~GroupArray() = default;

void GroupArray::markDirty(unsigned what)
{
    m_dirty |= what;
    m_startsValid = false;
}

void GroupArray::setGroupByKey(const QString &keyPath)
{
    m_groupBy = ItemKeyPath::named(keyPath);
    updateGroupOrder();
    markDirty(Groups);
}

void GroupArray::setGroupNameKey(const QString &keyPath)
{
    m_groupName = ItemKeyPath::named(keyPath);
    markDirty(Groups);
}

void GroupArray::setGroupSortKey(const QString &keyPath)
{
    m_groupSort = ItemKeyPath::named(keyPath);
    updateGroupOrder();
    markDirty(Groups);
}

void GroupArray::setGroupSortDescriptors(const QList<ItemSortDescriptor> &descriptors)
{
    m_groupDescriptors = descriptors;
    updateGroupOrder();
    markDirty(Groups);
}

void GroupArray::updateGroupOrder()
{
    m_groupOrder = m_groupDescriptors;
    if (m_groupOrder.isEmpty())
        m_groupOrder.append({m_groupSort.isEmpty() ? m_groupBy : m_groupSort, true, Comparison::Plain});
    const ItemSortDescriptor &first = m_groupOrder.constFirst();
    m_groupOrderOnOtherKey = first.key != m_groupBy;
    m_groupOrderIsValue = m_groupOrder.size() == 1 && !m_groupOrderOnOtherKey && first.ascending &&
                          first.comparison == Comparison::Plain;
}

void GroupArray::setSortDescriptors(const QList<ItemSortDescriptor> &descriptors)
{
    if (descriptors == m_sortDescriptors)
        return;
    m_sortDescriptors = descriptors;
    markDirty(Sort);
}

void GroupArray::setDefaultGroupName(const QString &name)
{
    m_defaultGroupName = name;
    markDirty(Groups);
}

void GroupArray::setFilterPredicate(const std::optional<ItemPredicate> &predicate)
{
    m_filter = predicate;
    m_foldedFilterText.clear();
    markDirty(Filter);
    // The new filter applies at once, so that what it hides is seen (and counted) right away.
    arrange();
}

void GroupArray::setUseInsertLog(bool use)
{
    m_useInsertLog = use;
    if (!use)
        m_logged.clear();
}

// ---- values ----

namespace
{

enum class ValueClass { None, Number, Text };

// How a key's value sorts and groups: nothing (no value, an invalid date), a number (numbers,
// booleans, dates in milliseconds, stored in *number) or text (everything else).
ValueClass classify(const QVariant &v, double *number)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return ValueClass::None;
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        if (!d.isValid())
            return ValueClass::None;
        *number = double(d.toMSecsSinceEpoch());
        return ValueClass::Number;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        *number = v.toDouble();
        return ValueClass::Number;
    default:
        return ValueClass::Text;
    }
}

} // namespace

GroupArray::SortValue GroupArray::sortValue(const QVariant &v, Comparison comparison) const
{
    SortValue out;
    switch (classify(v, &out.number)) {
    case ValueClass::None:
        return out;
    case ValueClass::Number:
        out.kind = SortValue::Number;
        return out;
    case ValueClass::Text:
        break;
    }
    const QString text = v.userType() == QMetaType::QStringList ? listText(v) : v.toString();
    out.kind = SortValue::Text;
    switch (comparison) {
    case Comparison::Plain:
        out.text = text;
        break;
    case Comparison::CaseInsensitive:
        out.text = text.toCaseFolded();
        break;
    case Comparison::LocalizedCaseInsensitive:
        if (!m_collator) {
            // The user's language (QLocale's default), case ignored.
            m_collator.emplace();
            m_collator->setCaseSensitivity(Qt::CaseInsensitive);
        }
        out.collation = m_collator->sortKey(text);
        break;
    }
    return out;
}

void GroupArray::groupValue(const QVariant &v, GroupValue &out)
{
    switch (classify(v, &out.number)) {
    case ValueClass::None:
        break;
    case ValueClass::Number:
        out.kind = SortValue::Number;
        break;
    case ValueClass::Text:
        out.kind = SortValue::Text;
        if (v.typeId() == QMetaType::QString) {
            out.text = *static_cast<const QString *>(v.constData());
        } else {
            out.held = v.typeId() == QMetaType::QStringList ? listText(v) : v.toString();
            out.text = out.held;
        }
        break;
    }
}

int GroupArray::compare(const SortValue &a, const SortValue &b, Comparison comparison)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    switch (a.kind) {
    case SortValue::None:
        return 0;
    case SortValue::Number:
        return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    case SortValue::Text:
        if (comparison == Comparison::LocalizedCaseInsensitive && a.collation && b.collation)
            return sign(a.collation->compare(*b.collation));
        return sign(QString::compare(a.text, b.text, Qt::CaseSensitive));
    }
    return 0;
}

int GroupArray::compareItems(uint32_t i, uint32_t j) const
{
    const size_t d = size_t(m_sortDescriptors.size());
    for (size_t k = 0; k < d; ++k) {
        const ItemSortDescriptor &desc = m_sortDescriptors[qsizetype(k)];
        const int c = compare(m_sortValues[i * d + k], m_sortValues[j * d + k], desc.comparison);
        if (c != 0)
            return desc.ascending ? c : -c;
    }
    return i < j ? -1 : (i > j ? 1 : 0);
}

int GroupArray::compareGroups(uint32_t a, uint32_t b) const
{
    if ((a == m_defaultGroup) != (b == m_defaultGroup))
        return a == m_defaultGroup ? 1 : -1;
    const auto d = size_t(m_groupOrder.size());
    const bool own = m_groupOrderIsValue;
    for (size_t k = 0; k < d; ++k) {
        const ItemSortDescriptor &desc = m_groupOrder[qsizetype(k)];
        const int c =
            own ? compare(groupSortValue(a, k), groupSortValue(b, k), desc.comparison)
                : compare(m_groupSortValues[a * d + k], m_groupSortValues[b * d + k], desc.comparison);
        if (c != 0)
            return desc.ascending ? c : -c;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

void GroupArray::readSortValues(uint32_t item)
{
    const PSTItem &it = *m_items[item];
    for (const ItemSortDescriptor &d : m_sortDescriptors)
        m_sortValues.push_back(sortValue(it.value(d.key), d.comparison));
}

bool GroupArray::passes(uint32_t item)
{
    if (!m_filter)
        return true;
    if (!m_filter->isContainsText())
        return m_filter->evaluate(*m_items[item]);
    // The folded text is kept: a new filter text on the same key reads no item again.
    if (m_foldedFilterText.size() <= item)
        m_foldedFilterText.resize(m_items.size());
    QString &folded = m_foldedFilterText[item];
    if (folded.isNull()) {
        const QVariant v = m_items[item]->value(m_filter->key());
        folded = v.isValid() ? ItemPredicate::foldedText(
                                   v.userType() == QMetaType::QStringList ? listText(v) : v.toString())
                             : QStringLiteral("");
        if (!v.isValid())
            return m_filter->foldedNeedle().isEmpty();
    }
    return m_filter->folded(folded);
}

template <typename F> void GroupArray::forEachGroupOf(const PSTItem &item, F &&f) const
{
    const QVariant v = item.value(m_groupBy);
    if (v.userType() != QMetaType::QStringList) {
        if (v.isValid())
            f(v, false, false);
        else
            f(QVariant(), false, true);
        return;
    }
    const QStringList list = v.toStringList();
    bool any = false;
    for (qsizetype k = 0; k < list.size(); ++k) {
        // Each distinct element once.
        if (std::find(list.begin(), list.begin() + k, list[k]) != list.begin() + k)
            continue;
        any = true;
        f(QVariant(list[k]), true, false);
    }
    if (!any)
        f(QVariant(), false, true);
}

GroupArray::SortValue GroupArray::groupSortValue(uint32_t g, size_t k) const
{
    if (m_groupOrderIsValue)
        return sortValue(m_groupStore[g].valueUsedForGrouping(), Comparison::Plain);
    return m_groupSortValues[g * size_t(m_groupOrder.size()) + k];
}

size_t GroupArray::groupSlot(const GroupValue &value, uint32_t hash) const
{
    return m_groupTable.slotFor(hash, [this, &value](uint32_t group) {
        if (const uint32_t founder = m_groupStore[group].m_founder;
            founder != GroupArrayGroupElement::NoFounder) {
            // A kept text, compared where it is.
            const KeptText &kept = m_keptTexts[founder];
            return value.kind == SortValue::Text &&
                   QStringView(kept.data, qsizetype(kept.size)) == value.text;
        }
        GroupValue stored;
        groupValueOf(group, stored);
        return stored == value;
    });
}

uint32_t GroupArray::findGroup(const QVariant &element, bool isDefault) const
{
    if (isDefault)
        return m_defaultGroup;
    fillGroupTable();
    if (m_groupTable.isEmpty())
        return NoGroup;
    GroupValue value;
    groupValue(element, value);
    return m_groupTable.groupIn(groupSlot(value, value.hash()));
}

uint32_t GroupArray::groupFor(const PSTItem &item, const QVariant &element, bool isList, bool isDefault,
                              bool *made)
{
    if (isDefault) {
        if (made)
            *made = m_defaultGroup == NoGroup;
        return m_defaultGroup != NoGroup ? m_defaultGroup : makeGroup(item, element, isList, true);
    }
    fillGroupTable();
    m_groupTable.reserve(m_groupStore.size() + 1);
    GroupValue value;
    groupValue(element, value);
    const uint32_t hash = value.hash();
    return groupInSlot(groupSlot(value, hash), hash, item, element, isList, made);
}

void GroupArray::fillGroupTable() const
{
    if (!m_groupTableStale)
        return;
    m_groupTableStale = false;
    m_groupTable.reserve(m_groupStore.size() + 1);
    const auto count = uint32_t(m_groupStore.size());
    for (uint32_t c = 0; c < count; ++c) {
        if (c == m_defaultGroup)
            continue;
        GroupValue value;
        groupValueOf(c, value);
        const uint32_t hash = value.hash();
        // The groups' values are distinct: each takes the first free slot.
        m_groupTable.fill(m_groupTable.slotFor(hash, [](uint32_t) { return false; }), hash, c);
    }
}

void GroupArray::groupValueOf(uint32_t c, GroupValue &out) const
{
    const GroupArrayGroupElement &g = m_groupStore[c];
    if (g.m_founder != GroupArrayGroupElement::NoFounder) {
        out.kind = SortValue::Text;
        const KeptText &kept = m_keptTexts[g.m_founder];
        out.text = QStringView(kept.data, qsizetype(kept.size));
    } else {
        groupValue(g.m_grouping, out);
    }
}

uint32_t GroupArray::groupForKeptText(uint32_t item)
{
    m_groupTable.reserve(m_groupStore.size() + 1);
    const KeptText &kept = m_keptTexts[item];
    const uint32_t hash = kept.hash;
    GroupValue value;
    value.kind = SortValue::Text;
    value.text = QStringView(kept.data, qsizetype(kept.size));
    const size_t slot = groupSlot(value, hash);
    if (const uint32_t found = m_groupTable.groupIn(slot); found != GroupTable::None)
        return found;
    if (!m_groupName.isEmpty() || !m_groupOrderIsValue) {
        // The value shares the item's text.
        const PSTItem &source = *m_items[item];
        const QString *text = source.keptText(m_groupBy.key);
        return groupInSlot(slot, hash, source, text ? QVariant(*text) : QVariant(value.text.toString()),
                           false, nullptr);
    }
    // Titled and ordered by its own value: the group views the text (the item keeps it unchanged
    // as long as the item is here) and makes its value when asked.
    const auto id = uint32_t(m_groupStore.size());
    GroupArrayGroupElement &g = m_groupStore.emplace_back();
    g.m_owner = this;
    g.m_creation = id;
    g.m_founder = item;
    if (m_collectKeys)
        addOrderKey(id, false);
    m_groupTable.fill(slot, hash, id);
    return id;
}

uint32_t GroupArray::groupInSlot(size_t slot, uint32_t hash, const PSTItem &item, const QVariant &element,
                                 bool isList, bool *made)
{
    const bool free = m_groupTable.groupIn(slot) == GroupTable::None;
    if (made)
        *made = free;
    if (free)
        m_groupTable.fill(slot, hash, makeGroup(item, element, isList, false));
    return m_groupTable.groupIn(slot);
}

uint32_t GroupArray::makeGroup(const PSTItem &item, const QVariant &element, bool isList, bool isDefault)
{
    const auto id = uint32_t(m_groupStore.size());
    GroupArrayGroupElement &g = m_groupStore.emplace_back();
    g.m_owner = this;
    g.m_creation = id;
    const bool keepNaming = !m_groupName.isEmpty();
    const bool keepSorting = m_groupOrderOnOtherKey;
    const bool own = m_groupOrderIsValue;
    if (isDefault) {
        m_defaultGroup = id;
        m_defaultName = m_defaultGroupName.isEmpty() ? platform::localizedString(QStringLiteral("Other"))
                                                     : m_defaultGroupName;
        m_defaultNaming = m_defaultName;
        if (keepNaming)
            m_groupNaming.emplace_back();
        if (keepSorting)
            m_groupSorting.emplace_back();
        if (!own)
            m_groupSortValues.resize(m_groupSortValues.size() + size_t(m_groupOrder.size()));
        if (m_collectKeys)
            addOrderKey(id, true);
        return id;
    }
    g.m_grouping = element;
    if (keepNaming)
        m_groupNaming.push_back(isList ? element : item.value(m_groupName));
    // The group order: each descriptor on the group key reads the group's own value.
    for (qsizetype k = 0; k < m_groupOrder.size() && !own; ++k) {
        const ItemSortDescriptor &d = std::as_const(m_groupOrder)[k];
        const QVariant v = isList || d.key == m_groupBy ? element : item.value(d.key);
        if (k == 0 && keepSorting)
            m_groupSorting.push_back(v);
        m_groupSortValues.push_back(sortValue(v, d.comparison));
    }
    if (m_collectKeys)
        addOrderKey(id, false);
    return id;
}

void GroupArray::placeGroup(uint32_t group)
{
    const auto at = std::lower_bound(m_groups.begin(), m_groups.end(), group,
                                     [this](uint32_t a, uint32_t b) { return compareGroups(a, b) < 0; });
    const auto position = size_t(at - m_groups.begin());
    // Empty, where the group before it ends.
    GroupArrayGroupElement &g = m_groupStore[group];
    if (position > 0) {
        const GroupArrayGroupElement &before = m_groupStore[m_groups[position - 1]];
        g.m_begin = g.m_end = before.m_end;
        g.m_passBegin = g.m_passEnd = before.m_passEnd;
    }
    m_groups.insert(at, group);
}

qsizetype GroupArray::groupPosition(uint32_t group) const
{
    if (group == NoGroup)
        return NotFound;
    const auto at = std::find(m_groups.begin(), m_groups.end(), group);
    return at == m_groups.end() ? NotFound : qsizetype(at - m_groups.begin());
}

qsizetype GroupArray::visibleRows(const GroupArrayGroupElement &g) const
{
    const uint32_t shown = m_filter ? g.m_passEnd - g.m_passBegin : g.m_end - g.m_begin;
    return shown == 0 ? 0 : qsizetype(shown) + 1;
}

// ---- arranging ----

void GroupArray::arrange() const
{
    if (m_dirty)
        const_cast<GroupArray *>(this)->arrangeNow();
}

void GroupArray::arrangeNow()
{
    const unsigned dirty = m_dirty;
    m_dirty = 0;
    const auto n = uint32_t(m_items.size());
    if (dirty & Sort) {
        m_sortValues.clear();
        m_sortValues.reserve(size_t(n) * size_t(m_sortDescriptors.size()));
        for (uint32_t i = 0; i < n; ++i)
            readSortValues(i);
        m_order.resize(n);
        std::iota(m_order.begin(), m_order.end(), 0u);
        // Arrival breaks ties, so the order is the same on any number of threads.
        if (!m_sortDescriptors.isEmpty())
            listsort::stableSort(m_order, [this](uint32_t a, uint32_t b) { return itemLess(a, b); });
    }
    if (dirty & Filter) {
        m_passes.assign(n, 1);
        if (m_filter) {
            for (uint32_t i = 0; i < n; ++i)
                m_passes[i] = passes(i) ? 1 : 0;
        }
    }
    if (!grouped()) {
        clearGroups();
        m_shown.clear();
        for (uint32_t i : m_order) {
            if (m_passes[i])
                m_shown.push_back(i);
        }
    } else if (dirty & (Sort | Groups)) {
        rebuildGroups();
    } else {
        // Only the filter changed: the groups stay, their passing items are dealt again.
        rebuildPassing();
    }
    // Regrouped without a filter, the header rows were laid out with the groups.
    m_startsValid = grouped() && (dirty & (Sort | Groups)) && !m_filter;
    restartLog();
    didRearrange();
}

namespace
{

// Code units packed into an order key: three in the first word (below the rank), four in each
// other.
constexpr qsizetype OrderKeyWords = 6;
constexpr qsizetype kLeadUnits = 3 + 4 * (OrderKeyWords - 1);

// A text's first code units packed into words in code-unit order (0 beyond its end): copied
// behind one 0 unit, each word is four units, the first one highest.
void packText(QStringView text, uint64_t *lead)
{
    uint16_t units[4 * OrderKeyWords] = {};
    if (!text.isEmpty()) // a null text has no data to copy
        std::memcpy(units + 1, text.data(), size_t(std::min(text.size(), kLeadUnits)) * sizeof(uint16_t));
    for (qsizetype w = 0; w < OrderKeyWords; ++w) {
        const uint16_t *u = units + 4 * w;
        lead[w] |= uint64_t(u[0]) << 48 | uint64_t(u[1]) << 32 | uint64_t(u[2]) << 16 | uint64_t(u[3]);
    }
}

} // namespace

void GroupArray::packTextKey(QStringView text, bool stable, bool ascending, OrderKey &key)
{
    constexpr uint64_t low48 = (uint64_t(1) << 48) - 1;
    // Texts compare by UTF-16 code units.
    packText(text, key.lead);
    if (stable) {
        key.text = text.data();
        key.size = uint32_t(std::min<qsizetype>(text.size(), UINT32_MAX));
    }
    if (!ascending) {
        key.lead[0] = ~key.lead[0] & low48;
        for (int w = 1; w < OrderKey::Words; ++w)
            key.lead[w] = ~key.lead[w];
    }
    // Its rank (a text's, in the descriptor's order) in the top bits.
    key.lead[0] |= uint64_t(ascending ? SortValue::Text : SortValue::None) << 48;
}

void GroupArray::clearGroups()
{
    m_groupStore.clear();
    m_groupSortValues.clear();
    m_groupNaming.clear();
    m_groupSorting.clear();
    m_groups.clear();
    m_groupItems.clear();
    m_groupPassing.clear();
    m_groupTable.clear(); // keeps its memory
    m_groupTableStale = false;
    m_defaultGroup = NoGroup;
}

// Reads the texts the items keep for `key` into m_keptTexts. The reads are cache misses on
// scattered items and texts, so a large array is read by several threads, each its own stretch
// (the texts and the key tables are not changed while they read). Left empty when no item keeps
// one.
bool GroupArray::readKeptTexts(ItemKey key, bool packKeys)
{
    const auto n = uint32_t(m_items.size());
    m_keptTexts.assign(n, KeptText{});
    if (packKeys) {
        m_orderKeys.resize(n);
        m_sortEntries.resize(n);
    }
    std::atomic<bool> any = false, every = true;
    const auto read = [this, key, packKeys, &any, &every](uint32_t from, uint32_t to) {
        bool found = false, all = true;
        for (uint32_t i = from; i < to; ++i) {
            if (packKeys) {
                // Texts of their own, scattered as their items are: each item is asked for well
                // before its text is read. (Where many items share a few texts, this is slower.)
                if (i + 16 < to)
                    __builtin_prefetch(m_items[i + 16].get());
                if (i + 4 < to) {
                    if (const QString *ahead = m_items[i + 4]->keptText(key))
                        __builtin_prefetch(ahead->constData());
                }
            }
            const QString *text = m_items[i]->keptText(key);
            if (!text) {
                all = false;
                continue;
            }
            found = true;
            KeptText &kept = m_keptTexts[i];
            kept.data = text->constData();
            kept.size = uint32_t(std::min<qsizetype>(text->size(), UINT32_MAX));
            if (packKeys) {
                packTextKey(*text, true, true, m_orderKeys[i]);
                m_sortEntries[i] = {m_orderKeys[i].lead[0], i};
                continue;
            }
            GroupValue value;
            value.kind = SortValue::Text;
            value.text = *text;
            kept.hash = value.hash();
        }
        if (found)
            any = true;
        if (!all)
            every = false;
    };
    const auto parts = uint32_t(parallel::partsFor(n, listsort::ParallelStretch, listsort::MaxThreads));
    const uint32_t each = n / parts;
    parallel::runParts(parts, [&read, parts, each, n](size_t part) {
        const auto t = uint32_t(part);
        read(t * each, t + 1 == parts ? n : (t + 1) * each);
    });
    if (!any) {
        m_keptTexts.clear();
        return false;
    }
    if (packKeys && !every) {
        // Not every item keeps one: the groups are found by their hashes after all.
        for (KeptText &kept : m_keptTexts) {
            if (!kept.data)
                continue;
            GroupValue value;
            value.kind = SortValue::Text;
            value.text = QStringView(kept.data, qsizetype(kept.size));
            kept.hash = value.hash();
        }
    }
    return every;
}

void GroupArray::rebuildGroups()
{
    clearGroups();
    m_shown.clear();
    const auto n = uint32_t(m_items.size());
    // Every item's groups, made in order of arrival (the order of equal groups).
    m_groupsFirst.resize(size_t(n) + 1);
    m_groupsOf.clear();
    m_groupsOf.reserve(n);
    // Room for a group per item (the common worst case) is only address space until groups fill
    // it, and spares the copies of growing.
    m_groupStore.reserve(n);
    m_orderKeys.reserve(n);
    if (!m_groupOrderIsValue)
        m_groupSortValues.reserve(size_t(n) * size_t(m_groupOrder.size()));
    m_groupTable.reserve(n);
    // The texts the items keep for the group key, and their hashes, read first in a pass of
    // their own (reading one item does not wait for the last one's groups). Many groups of
    // texts, titled and ordered by those texts, are found by sorting instead: each item's order
    // key is packed as its text is read, and the items sorted by them give the groups in order.
    m_keptTexts.clear();
    m_orderKeys.clear();
    const ItemKey key = m_groupBy.key;
    const bool sorted = key != ItemKey::None && sortsKeptTexts(key);
    if (key != ItemKey::None && readKeptTexts(key, sorted) && sorted) {
        groupSortedTexts();
        finishGroups();
        return;
    }
    m_orderKeys.clear();
    m_collectKeys = true;
    for (uint32_t i = 0; i < n; ++i) {
        m_groupsFirst[i] = uint32_t(m_groupsOf.size());
        const PSTItem &item = *m_items[i];
        if (!m_keptTexts.empty() && i + 8 < n && m_keptTexts[i + 8].data) {
            __builtin_prefetch(m_groupTable.firstSlot(m_keptTexts[i + 8].hash));
            // The code units an order key packs may reach into the next cache line.
            __builtin_prefetch(m_keptTexts[i + 8].data);
            __builtin_prefetch(m_keptTexts[i + 8].data + kLeadUnits - 1);
        }
        // A text the item keeps is matched where it is, without a copy.
        if (!m_keptTexts.empty() && m_keptTexts[i].data) {
            m_groupsOf.push_back(groupForKeptText(i));
            continue;
        }
        forEachGroupOf(item, [&](const QVariant &e, bool isList, bool isDefault) {
            m_groupsOf.push_back(groupFor(item, e, isList, isDefault));
        });
    }
    m_collectKeys = false;
    m_groupsFirst[n] = uint32_t(m_groupsOf.size());
    sortGroups();
    finishGroups();
}

bool GroupArray::sortsKeptTexts(ItemKey key) const
{
    // Sorting pays where the items are many (it runs on several threads) and most make a group
    // of their own; with fewer groups finding each item's group by its hash is faster. A sample
    // of the items, spread over the array, tells.
    constexpr size_t Samples = 1024;
    const size_t n = m_items.size();
    if (!m_groupOrderIsValue || !m_groupName.isEmpty() || n < listsort::ParallelStretch)
        return false;
    std::vector<uint32_t> seen(2 * Samples, 0); // hashes (never 0), by open addressing
    size_t distinct = 0;
    for (size_t k = 0; k < Samples; ++k) {
        if (k + 16 < Samples)
            __builtin_prefetch(m_items[(k + 16) * n / Samples].get());
        if (k + 4 < Samples) {
            if (const QString *ahead = m_items[(k + 4) * n / Samples]->keptText(key))
                __builtin_prefetch(ahead->constData());
        }
        const QString *text = m_items[k * n / Samples]->keptText(key);
        if (!text)
            return false;
        const uint32_t hash = uint32_t(qHash(*text, 0)) | 1;
        for (size_t at = hash % seen.size();; at = (at + 1) % seen.size()) {
            if (seen[at] == hash)
                break;
            if (seen[at] == 0) {
                seen[at] = hash;
                ++distinct;
                break;
            }
        }
    }
    return distinct * 4 >= Samples * 3;
}

void GroupArray::groupSortedTexts()
{
    const auto n = uint32_t(m_items.size());
    const std::vector<OrderKey> &keys = m_orderKeys;
    // Every item by its text, equal texts in order of arrival: the first of each run of equal
    // texts makes the group.
    const auto fullLess = [&keys](const listsort::WordEntry &x, const listsort::WordEntry &y) {
        const OrderKey &a = keys[x.key], &b = keys[y.key];
        const int c = QStringView(a.text, a.size).compare(QStringView(b.text, b.size), Qt::CaseSensitive);
        return c != 0 ? c < 0 : x.key < y.key;
    };
    std::vector<listsort::WordEntry> &entries = m_sortEntries; // made as the texts were read
    m_wordSort.sort(
        entries, OrderKey::Words, [&keys](uint32_t key, int w) { return keys[key].lead[w]; }, fullLess);
    const auto sameText = [](const OrderKey &a, const OrderKey &b) {
        if (a.size != b.size || !std::equal(a.lead, a.lead + OrderKey::Words, b.lead))
            return false;
        return a.size <= kLeadUnits || QStringView(a.text, a.size) == QStringView(b.text, b.size);
    };
    // The groups are made in their order: distinct texts never compare equal, so the order of
    // creation, which breaks ties only, does not matter, and numbering them in order keeps
    // what follows in order too. The table of the groups by value is filled when a group is
    // first looked up by value (an item added, groupForValue): until then nothing needs it.
    m_groupsOf.resize(n);
    uint32_t groups = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (k + 8 < n)
            __builtin_prefetch(&keys[entries[k + 8].key]);
        const uint32_t item = entries[k].key;
        if (k == 0 || !sameText(keys[entries[k - 1].key], keys[item])) {
            GroupArrayGroupElement &g = m_groupStore.emplace_back();
            g.m_owner = this;
            g.m_creation = groups++;
            g.m_founder = item; // the first of the equal texts to arrive
        }
        m_groupsOf[item] = groups - 1;
    }
    m_groups.resize(groups);
    std::iota(m_groups.begin(), m_groups.end(), 0u);
    m_groupTableStale = true;
}

void GroupArray::finishGroups()
{
    const auto n = uint32_t(m_items.size());
    m_orderKeys.clear();
    // Every group's items, dealt out in sort order (so every group is sorted). Each item is in
    // one group at least, so as many as there are items means one each.
    static const std::vector<uint32_t> oneEach;
    dealIntoGroups(m_order, m_groupsOf.size() == n ? oneEach : m_groupsFirst, m_groupsOf, m_groups,
                   m_groupItems, m_dealBegin, m_dealEnd);
    // Without a filter every group is shown (each has an item), so the rows of the headers are
    // laid out here too (see ensureStarts).
    m_visibleGroups.clear();
    m_visibleStarts.clear();
    const auto groups = uint32_t(m_groups.size());
    for (uint32_t j = 0; j < groups; ++j) {
        // The groups are visited in group order, not where they are kept.
        if (j + 8 < groups)
            __builtin_prefetch(&m_groupStore[m_groups[j + 8]]);
        const uint32_t g = m_groups[j];
        GroupArrayGroupElement &group = m_groupStore[g];
        group.m_begin = m_dealBegin[g];
        group.m_end = m_dealEnd[g];
        if (!m_filter) {
            m_visibleGroups.push_back(qsizetype(j));
            m_visibleStarts.push_back(qsizetype(group.m_begin) + qsizetype(j));
        }
    }
    m_rowCount = qsizetype(m_groupItems.size()) + qsizetype(m_visibleStarts.size());
    rebuildPassing();
}

void GroupArray::addOrderKey(uint32_t group, bool isDefault)
{
    constexpr uint64_t low48 = (uint64_t(1) << 48) - 1;
    static_assert(OrderKey::Words == OrderKeyWords);
    Q_ASSERT(group == m_orderKeys.size()); // made in the order of the groups
    OrderKey &key = m_orderKeys.emplace_back();
    if (isDefault) {
        key.lead[0] = uint64_t(255) << 48; // last
        return;
    }
    const bool ascending = m_groupOrder.constFirst().ascending;
    // The first order value: the group's own value (compared plainly), or the one kept for it.
    // A text is viewed where the group keeps it (its own value, or its kept order value).
    GroupValue own;
    SortValue::Kind kind;
    double number = 0;
    QStringView text;
    bool stable = true; // the text stays where it is while the groups are sorted
    if (m_groupOrderIsValue) {
        groupValueOf(group, own);
        kind = own.kind;
        number = own.number;
        text = own.text;
        stable = own.held.isNull();
    } else {
        const SortValue &v = m_groupSortValues[size_t(group) * size_t(m_groupOrder.size())];
        kind = v.kind;
        number = v.number;
        text = v.text;
        stable = !v.collation;
    }
    // Its rank (the kind of value in the descriptor's order) in the top bits, then a number's
    // bits or a text's first code units, in the descriptor's order.
    const auto rank = uint64_t(ascending ? kind : SortValue::Text - kind);
    if (kind == SortValue::Number) {
        // Doubles as unsigned integers in the same order; -0 and 0 are equal.
        uint64_t bits = std::bit_cast<uint64_t>(number == 0 ? 0.0 : number);
        bits = bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
        key.lead[0] = bits >> 16;
        key.lead[1] = bits << 48;
    } else if (kind == SortValue::Text) {
        packTextKey(text, stable, ascending, key);
        return;
    }
    if (!ascending) {
        key.lead[0] = ~key.lead[0] & low48;
        for (int w = 1; w < OrderKey::Words; ++w)
            key.lead[w] = ~key.lead[w];
    }
    key.lead[0] |= rank << 48;
}

void GroupArray::sortGroups()
{
    const auto count = uint32_t(m_groupStore.size());
    const bool ascending = m_groupOrder.constFirst().ascending;
    const std::vector<OrderKey> &keys = m_orderKeys;
    // The full order, for keys whose packed words are all equal (a comparison reads, and may
    // make the values of, only the two groups it compares, and a group is in one run).
    const auto fullLess = [this, ascending, &keys](const listsort::WordEntry &x,
                                                   const listsort::WordEntry &y) {
        const OrderKey &a = keys[x.key], &b = keys[y.key];
        if (a.text && b.text) {
            const int c = QStringView(a.text, a.size).compare(QStringView(b.text, b.size), Qt::CaseSensitive);
            if (c != 0)
                return ascending ? c < 0 : c > 0;
        }
        return compareGroups(x.key, y.key) < 0;
    };
    std::vector<listsort::WordEntry> &entries = m_sortEntries;
    entries.resize(count);
    for (uint32_t k = 0; k < count; ++k)
        entries[k] = {keys[k].lead[0], k};
    m_wordSort.sort(
        entries, OrderKey::Words, [&keys](uint32_t key, int w) { return keys[key].lead[w]; }, fullLess);
    m_groups.resize(count);
    for (uint32_t k = 0; k < count; ++k)
        m_groups[k] = entries[k].key;
}

void GroupArray::rebuildPassing()
{
    m_groupPassing.clear();
    if (!m_filter)
        return; // the passing ranges are read only with a filter
    for (uint32_t g : m_groups) {
        GroupArrayGroupElement &group = m_groupStore[g];
        group.m_passBegin = uint32_t(m_groupPassing.size());
        for (uint32_t k = group.m_begin; k < group.m_end; ++k) {
            if (m_passes[m_groupItems[k]])
                m_groupPassing.push_back(m_groupItems[k]);
        }
        group.m_passEnd = uint32_t(m_groupPassing.size());
    }
}

// ---- adding and removing ----

std::optional<GroupArray::RowSet> GroupArray::addObject(const PSTItem::Ptr &item)
{
    if (!item)
        return std::nullopt;
    arrange();
    m_loggedThisCall.clear();
    const auto i = uint32_t(m_items.size());
    m_items.push_back(item);
    readSortValues(i);
    const bool pass = passes(i);
    m_passes.push_back(pass ? 1 : 0);
    const auto less = [this](uint32_t a, uint32_t b) { return itemLess(a, b); };
    m_order.insert(std::lower_bound(m_order.begin(), m_order.end(), i, less), i);
    m_startsValid = false;

    if (!grouped()) {
        if (!pass)
            return std::nullopt;
        const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), i, less);
        const auto row = qsizetype(at - m_shown.begin());
        m_shown.insert(at, i);
        logInsert(row);
        return m_loggedThisCall;
    }

    forEachGroupOf(*item, [&](const QVariant &e, bool isList, bool isDefault) {
        bool made = false;
        const uint32_t id = groupFor(*item, e, isList, isDefault, &made);
        if (made)
            placeGroup(id);
        // The row of the group's header (or where it will be); the groups after it move up.
        qsizetype start = 0;
        size_t position = 0;
        while (m_groups[position] != id)
            start += visibleRows(m_groupStore[m_groups[position++]]);
        for (size_t p = position + 1; p < m_groups.size(); ++p) {
            GroupArrayGroupElement &after = m_groupStore[m_groups[p]];
            ++after.m_begin;
            ++after.m_end;
            if (m_filter && pass) {
                ++after.m_passBegin;
                ++after.m_passEnd;
            }
        }
        GroupArrayGroupElement &g = m_groupStore[id];
        const bool hidden = visibleRows(g) == 0;
        if (pass && (made || hidden))
            logInsert(start); // the header appears
        const auto insertInto = [&](std::vector<uint32_t> &list, uint32_t &begin, uint32_t &end) {
            const auto first = list.begin() + begin;
            const auto at = std::lower_bound(first, list.begin() + end, i, less);
            const auto local = qsizetype(at - first);
            list.insert(at, i);
            ++end;
            return local;
        };
        const qsizetype local = insertInto(m_groupItems, g.m_begin, g.m_end);
        if (pass)
            logInsert(start + 1 +
                      (m_filter ? insertInto(m_groupPassing, g.m_passBegin, g.m_passEnd) : local));
    });
    return m_loggedThisCall;
}

void GroupArray::addArray(const QList<PSTItem::Ptr> &items)
{
    if (!m_items.empty()) {
        for (const PSTItem::Ptr &item : items)
            addObject(item);
        return;
    }
    // Into an empty list: one arrangement, every row new.
    for (const PSTItem::Ptr &item : items) {
        if (item)
            m_items.push_back(item);
    }
    if (m_items.empty())
        return;
    m_foldedFilterText.clear();
    markDirty(Sort | Filter | Groups);
    arrangeNow();
    const qsizetype rows = count();
    m_loggedThisCall.resize(rows);
    std::iota(m_loggedThisCall.begin(), m_loggedThisCall.end(), qsizetype(0));
    if (m_useInsertLog)
        m_logged = m_loggedThisCall;
}

void GroupArray::setArray(const QList<PSTItem::Ptr> &items)
{
    removeAllObjects();
    addArray(items);
}

void GroupArray::removeAllObjects()
{
    m_items.clear();
    m_sortValues.clear();
    m_passes.clear();
    m_foldedFilterText.clear();
    m_order.clear();
    m_shown.clear();
    clearGroups();
    m_dirty = 0;
    m_startsValid = false;
    m_loggedThisCall.clear();
    m_logged.clear();
    didRearrange();
}

// ---- the insert log ----

void GroupArray::logInsert(qsizetype row)
{
    if (row == NotFound)
        return;
    const auto insert = [row](RowSet &set) {
        const auto at = std::lower_bound(set.begin(), set.end(), row);
        for (auto it = at; it != set.end(); ++it)
            ++*it;
        set.insert(at, row);
    };
    insert(m_loggedThisCall);
    if (m_useInsertLog)
        insert(m_logged);
}

void GroupArray::restartLog()
{
    m_loggedThisCall.clear();
    m_logged.clear();
}

std::optional<GroupArray::RowSet> GroupArray::loggedInserts()
{
    if (!m_useInsertLog)
        return std::nullopt;
    arrange();
    return std::exchange(m_logged, RowSet());
}

// ---- rows ----

void GroupArray::ensureStarts() const
{
    arrange();
    if (m_startsValid)
        return;
    m_visibleGroups.clear();
    m_visibleStarts.clear();
    qsizetype row = 0;
    if (grouped()) {
        for (size_t g = 0; g < m_groups.size(); ++g) {
            const qsizetype rows = visibleRows(m_groupStore[m_groups[g]]);
            if (rows > 0) {
                m_visibleGroups.push_back(qsizetype(g));
                m_visibleStarts.push_back(row);
            }
            row += rows;
        }
    } else {
        row = qsizetype(m_shown.size());
    }
    m_rowCount = row;
    m_startsValid = true;
}

qsizetype GroupArray::count() const
{
    ensureStarts();
    return m_rowCount;
}

std::pair<qsizetype, qsizetype> GroupArray::complexIndexFromIndex(qsizetype row) const
{
    ensureStarts();
    if (row < 0 || row >= m_rowCount)
        return {NotFound, NotFound};
    if (!grouped())
        return {NotFound, row};
    // The last shown group whose header is at or before the row.
    const auto after = std::upper_bound(m_visibleStarts.begin(), m_visibleStarts.end(), row);
    const auto v = size_t(after - m_visibleStarts.begin()) - 1;
    const qsizetype local = row - m_visibleStarts[v] - 1;
    return {m_visibleGroups[v], local < 0 ? NotFound : local};
}

GroupArray::Row GroupArray::objectAtIndex(qsizetype row) const
{
    Row out;
    const auto [g, local] = complexIndexFromIndex(row);
    if (!grouped()) {
        if (local != NotFound) {
            out.kind = Row::Kind::Item;
            out.item = m_items[m_shown[size_t(local)]];
        }
        return out;
    }
    if (g == NotFound)
        return out;
    const GroupArrayGroupElement &group = m_groupStore[m_groups[size_t(g)]];
    if (local == NotFound) {
        out.kind = Row::Kind::Header;
        out.header = group.valueUsedForNaming();
        return out;
    }
    out.item = group.itemAt(local, true);
    if (out.item)
        out.kind = Row::Kind::Item;
    return out;
}

PSTItem::Ptr GroupArray::itemAtIndex(qsizetype row) const
{
    return objectAtIndex(row).item;
}

qsizetype GroupArray::indexStartForGroup(qsizetype group) const
{
    ensureStarts();
    if (group < 0 || group >= qsizetype(m_groups.size()))
        return NotFound;
    qsizetype row = 0;
    for (qsizetype g = 0; g < group; ++g)
        row += visibleRows(m_groupStore[m_groups[size_t(g)]]);
    return row;
}

qsizetype GroupArray::globalIndexForGroup(qsizetype group, qsizetype localIndex) const
{
    const qsizetype start = indexStartForGroup(group);
    return start == NotFound ? NotFound : start + localIndex + 1;
}

qsizetype GroupArray::groupsCount() const
{
    ensureStarts();
    return qsizetype(m_visibleGroups.size());
}

qsizetype GroupArray::nonGroupItemsCountForFilteredData(bool filtered) const
{
    arrange();
    const bool useFilter = filtered && m_filter;
    if (!grouped())
        return useFilter ? qsizetype(m_shown.size()) : qsizetype(m_items.size());
    return qsizetype(useFilter ? m_groupPassing.size() : m_groupItems.size());
}

// ---- groups ----

qsizetype GroupArray::groupCount() const
{
    arrange();
    return qsizetype(m_groups.size());
}

const GroupArrayGroupElement &GroupArray::group(qsizetype index) const
{
    arrange();
    return m_groupStore[m_groups.at(size_t(index))];
}

qsizetype GroupArray::groupForValue(const QVariant &value) const
{
    arrange();
    const bool none =
        !value.isValid() || (value.userType() == QMetaType::QStringList && value.toStringList().isEmpty());
    return groupPosition(findGroup(value, none));
}

qsizetype GroupArray::defaultGroup() const
{
    arrange();
    return groupPosition(m_defaultGroup);
}

QList<PSTItem::Ptr> GroupArray::unsortedArray() const
{
    return QList<PSTItem::Ptr>(m_items.begin(), m_items.end());
}

QString GroupArray::description() const
{
    QString out = QStringLiteral("(\n");
    const qsizetype n = count();
    for (qsizetype r = 0; r < n; ++r) {
        const Row row = objectAtIndex(r);
        out += (row.isItem() ? row.item->description() : row.title()) + u'\n';
    }
    return out + QStringLiteral(")\n");
}
