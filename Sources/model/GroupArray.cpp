// GroupArray.cpp: the grouped, sorted and filtered row model. See GroupArray.h.
//
// Layout of what is kept (n items in order of arrival, g groups in group order):
//
//   m_items[i]             the items
//   m_sortValues[i*d + k]  item i's value for sort descriptor k (d descriptors)
//   m_passes[i]            1 when item i passes the filter
//   m_order                every item index in sort order (arrival breaks ties)
//   m_shown                ungrouped: the passing items in sort order
//   m_groups[j]            grouped: the groups in group order, each with its items in sort order
//                          and (with a filter) its passing items
//   m_visibleGroups        the shown groups and the rows of their headers; rebuilt from the
//   m_visibleStarts        groups at the first row look-up after a change
//
// A whole arrangement (arrangeNow) reads sort values only when the sort changed, sorts m_order
// once, and then deals the items out to their groups in that order, so every group comes out
// sorted without sorting it. One add (addObject) places the item into m_order, its groups and
// the shown lists by binary search, computing the rows it fills as it goes.
#include "GroupArray.h"

#include "LocalizedStrings.h"

#include <QCollator>

#include <algorithm>
#include <numeric>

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

PSTItem::Ptr GroupArrayGroupElement::itemAt(qsizetype i, bool filtered) const
{
    const std::vector<uint32_t> &list = filtered && m_owner->m_filter ? m_passing : m_items;
    return i >= 0 && i < qsizetype(list.size()) ? m_owner->m_items[list[size_t(i)]] : nullptr;
}

QList<PSTItem::Ptr> GroupArrayGroupElement::array() const
{
    QList<PSTItem::Ptr> out;
    out.reserve(qsizetype(m_items.size()));
    for (uint32_t i : m_items)
        out.append(m_owner->m_items[i]);
    return out;
}

QList<PSTItem::Ptr> GroupArrayGroupElement::filteredArray() const
{
    if (!m_owner->m_filter)
        return array();
    QList<PSTItem::Ptr> out;
    out.reserve(qsizetype(m_passing.size()));
    for (uint32_t i : m_passing)
        out.append(m_owner->m_items[i]);
    return out;
}

QString GroupArrayGroupElement::description() const
{
    const bool filter = m_owner->m_filter.has_value();
    return QStringLiteral("array(%1), filtered array (%2), filtered on (%3)")
        .arg(m_items.size())
        .arg(filter ? m_passing.size() : 0)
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
    markDirty(Groups);
}

void GroupArray::setGroupSortDescriptors(const QList<ItemSortDescriptor> &descriptors)
{
    m_groupDescriptors = descriptors;
    markDirty(Groups);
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

GroupArray::GroupValue GroupArray::groupValue(const QVariant &v)
{
    GroupValue out;
    switch (classify(v, &out.number)) {
    case ValueClass::None:
        break;
    case ValueClass::Number:
        out.kind = SortValue::Number;
        break;
    case ValueClass::Text:
        out.kind = SortValue::Text;
        out.text = v.userType() == QMetaType::QStringList ? listText(v) : v.toString();
        break;
    }
    return out;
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

int GroupArray::compareGroups(const GroupArrayGroupElement &a, const GroupArrayGroupElement &b) const
{
    if (a.m_isDefault != b.m_isDefault)
        return a.m_isDefault ? 1 : -1;
    const QList<ItemSortDescriptor> &descriptors = m_groupDescriptors;
    for (size_t k = 0; k < a.m_sortValues.size() && k < b.m_sortValues.size(); ++k) {
        const bool ascending = descriptors.isEmpty() || descriptors[qsizetype(k)].ascending;
        const Comparison comparison =
            descriptors.isEmpty() ? Comparison::Plain : descriptors[qsizetype(k)].comparison;
        const int c = compare(a.m_sortValues[k], b.m_sortValues[k], comparison);
        if (c != 0)
            return ascending ? c : -c;
    }
    return a.m_creation < b.m_creation ? -1 : (a.m_creation > b.m_creation ? 1 : 0);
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

QList<QVariant> GroupArray::groupElements(const PSTItem &item, bool *isList) const
{
    const QVariant v = item.value(m_groupBy);
    *isList = v.userType() == QMetaType::QStringList;
    if (!*isList)
        return v.isValid() ? QList<QVariant>{v} : QList<QVariant>{};
    // Each distinct element once.
    QList<QVariant> out;
    for (const QString &s : v.toStringList()) {
        if (!out.contains(QVariant(s)))
            out.append(QVariant(s));
    }
    return out;
}

GroupArrayGroupElement *GroupArray::findGroup(const QVariant &element, bool isDefault) const
{
    if (isDefault)
        return m_defaultGroup;
    return m_groupByValue.value(groupValue(element), nullptr);
}

GroupArrayGroupElement *GroupArray::makeGroup(const PSTItem &item, const QVariant &element, bool isList,
                                              bool isDefault)
{
    auto g = std::make_unique<GroupArrayGroupElement>();
    g->m_owner = this;
    g->m_creation = m_groupsMade++;
    if (isDefault) {
        g->m_isDefault = true;
        g->m_defaultName = m_defaultGroupName.isEmpty() ? platform::localizedString(QStringLiteral("Other"))
                                                        : m_defaultGroupName;
        g->m_naming = g->m_defaultName;
    } else {
        g->m_grouping = element;
        g->m_naming = isList || m_groupName.isEmpty() ? element : item.value(m_groupName);
        // The group order: each descriptor on the group key reads the group's own value.
        QList<ItemSortDescriptor> descriptors = m_groupDescriptors;
        if (descriptors.isEmpty())
            descriptors.append({m_groupSort.isEmpty() ? m_groupBy : m_groupSort, true,
                                ItemSortDescriptor::Comparison::Plain});
        for (const ItemSortDescriptor &d : descriptors) {
            const QVariant v = isList || d.key == m_groupBy ? element : item.value(d.key);
            if (g->m_sortValues.empty())
                g->m_sorting = v;
            g->m_sortValues.push_back(sortValue(v, d.comparison));
        }
    }
    GroupArrayGroupElement *raw = g.get();
    m_groups.push_back(std::move(g));
    if (isDefault)
        m_defaultGroup = raw;
    else
        m_groupByValue.insert(groupValue(element), raw);
    return raw;
}

// Moves the group made last (at the end of m_groups) to its place in the group order.
void GroupArray::placeGroup(GroupArrayGroupElement *g)
{
    std::unique_ptr<GroupArrayGroupElement> owned = std::move(m_groups.back());
    m_groups.pop_back();
    const auto at =
        std::lower_bound(m_groups.begin(), m_groups.end(), g,
                         [this](const std::unique_ptr<GroupArrayGroupElement> &a,
                                const GroupArrayGroupElement *b) { return compareGroups(*a, *b) < 0; });
    m_groups.insert(at, std::move(owned));
}

qsizetype GroupArray::groupPosition(const GroupArrayGroupElement *g) const
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].get() == g)
            return qsizetype(i);
    }
    return NotFound;
}

qsizetype GroupArray::visibleRows(const GroupArrayGroupElement &g) const
{
    const size_t shown = m_filter ? g.m_passing.size() : g.m_items.size();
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
        if (!m_sortDescriptors.isEmpty())
            std::sort(m_order.begin(), m_order.end(),
                      [this](uint32_t a, uint32_t b) { return itemLess(a, b); });
    }
    if (dirty & Filter) {
        m_passes.assign(n, 1);
        if (m_filter) {
            for (uint32_t i = 0; i < n; ++i)
                m_passes[i] = passes(i) ? 1 : 0;
        }
    }
    if (!grouped()) {
        m_groups.clear();
        m_groupByValue.clear();
        m_defaultGroup = nullptr;
        m_shown.clear();
        for (uint32_t i : m_order) {
            if (m_passes[i])
                m_shown.push_back(i);
        }
    } else if (dirty & (Sort | Groups)) {
        rebuildGroups();
    } else {
        // Only the filter changed: the groups stay, their passing lists are made again.
        for (const auto &g : m_groups) {
            g->m_passing.clear();
            if (m_filter) {
                for (uint32_t i : g->m_items) {
                    if (m_passes[i])
                        g->m_passing.push_back(i);
                }
            }
        }
    }
    m_startsValid = false;
    restartLog();
    didRearrange();
}

void GroupArray::rebuildGroups()
{
    m_groups.clear();
    m_groupByValue.clear();
    m_defaultGroup = nullptr;
    m_groupsMade = 0;
    m_shown.clear();
    const auto n = uint32_t(m_items.size());
    // Every item's groups, made in order of arrival (the order of equal groups).
    std::vector<uint32_t> first(size_t(n) + 1, 0);
    std::vector<GroupArrayGroupElement *> groupsOf;
    groupsOf.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        first[i] = uint32_t(groupsOf.size());
        bool isList = false;
        const QList<QVariant> elements = groupElements(*m_items[i], &isList);
        if (elements.isEmpty()) {
            GroupArrayGroupElement *g =
                m_defaultGroup ? m_defaultGroup : makeGroup(*m_items[i], {}, false, true);
            groupsOf.push_back(g);
            continue;
        }
        for (const QVariant &e : elements) {
            GroupArrayGroupElement *g = findGroup(e, false);
            groupsOf.push_back(g ? g : makeGroup(*m_items[i], e, isList, false));
        }
    }
    first[n] = uint32_t(groupsOf.size());
    std::stable_sort(
        m_groups.begin(), m_groups.end(),
        [this](const std::unique_ptr<GroupArrayGroupElement> &a,
               const std::unique_ptr<GroupArrayGroupElement> &b) { return compareGroups(*a, *b) < 0; });
    // Dealt out in sort order, every group is sorted.
    for (uint32_t i : m_order) {
        for (uint32_t k = first[i]; k < first[i + 1]; ++k) {
            GroupArrayGroupElement *g = groupsOf[k];
            g->m_items.push_back(i);
            if (m_filter && m_passes[i])
                g->m_passing.push_back(i);
        }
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

    bool isList = false;
    QList<QVariant> elements = groupElements(*item, &isList);
    const bool toDefault = elements.isEmpty();
    if (toDefault)
        elements.append(QVariant());
    for (const QVariant &e : elements) {
        GroupArrayGroupElement *g = findGroup(e, toDefault);
        const bool made = g == nullptr;
        if (made) {
            g = makeGroup(*item, e, isList, toDefault);
            placeGroup(g);
        }
        // The row of the group's header (or where it will be).
        qsizetype start = 0;
        for (const auto &other : m_groups) {
            if (other.get() == g)
                break;
            start += visibleRows(*other);
        }
        const bool hidden = visibleRows(*g) == 0;
        if (pass && (made || hidden))
            logInsert(start); // the header appears
        g->m_items.insert(std::lower_bound(g->m_items.begin(), g->m_items.end(), i, less), i);
        if (pass) {
            std::vector<uint32_t> &shown = m_filter ? g->m_passing : g->m_items;
            qsizetype local = 0;
            if (m_filter) {
                const auto at = std::lower_bound(shown.begin(), shown.end(), i, less);
                local = qsizetype(at - shown.begin());
                shown.insert(at, i);
            } else {
                local = qsizetype(std::lower_bound(shown.begin(), shown.end(), i, less) - shown.begin());
            }
            logInsert(start + local + 1);
        }
    }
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
    m_groups.clear();
    m_groupByValue.clear();
    m_defaultGroup = nullptr;
    m_groupsMade = 0;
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
            const qsizetype rows = visibleRows(*m_groups[g]);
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
    const GroupArrayGroupElement &group = *m_groups[size_t(g)];
    if (local == NotFound) {
        out.kind = Row::Kind::Header;
        out.header = group.m_isDefault ? QVariant(group.m_defaultName) : group.m_naming;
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
        row += visibleRows(*m_groups[size_t(g)]);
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
    qsizetype n = 0;
    for (const auto &g : m_groups)
        n += qsizetype(useFilter ? g->m_passing.size() : g->m_items.size());
    return n;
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
    return *m_groups.at(size_t(index));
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
    return m_defaultGroup ? groupPosition(m_defaultGroup) : NotFound;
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
