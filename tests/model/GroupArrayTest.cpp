// GroupArrayTest.cpp: the grouped sorted array. A property test over random inserts (the rows
// each add logs, replayed on the rows before it, give the rows after it; the log across calls
// likewise; the rows equal those of a plain reference arrangement and of the same items arranged
// at once), the Part's edge cases of groups, filters and the log, regrouping a built array, and
// the per-kind counters over items of every kind read from a writer file.
#include "GroupArray.h"

#include "ItemKinds.h"
#include "ItemsGroupArray.h"
#include "LocalizedStrings.h"
#include "ModelTestSupport.h"
#include "PSTClass.h"
#include "PSTMessageFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace pf = pstfixture;

namespace
{

// An item whose hooks answer what the test gives it.
class FakeItem : public PSTItem
{
public:
    FakeItem(int id, QString subject, int64_t importance, QStringList categories)
        : m_id(id), m_subject(std::move(subject)), m_importance(importance),
          m_categories(std::move(categories))
    {
    }
    QString sortBySubjectString() const override { return m_subject; }
    int64_t groupByImportanceNumber() const override { return m_importance; }
    QString groupByImportanceDescription() const override
    {
        return QStringLiteral("Importance %1").arg(m_importance);
    }
    QStringList groupByCategoriesArray() const override { return m_categories; }
    QString filterString() const override { return m_subject; }
    QString description() const override { return QStringLiteral("#%1").arg(m_id); }

    int m_id;
    QString m_subject; // may be null (no value)
    int64_t m_importance;
    QStringList m_categories;
};

using Fake = std::shared_ptr<FakeItem>;

// The rows as texts: "H:<title>" for a header, "I:#<id>" for an item.
QStringList rows(const GroupArray &a)
{
    QStringList out;
    for (qsizetype r = 0; r < a.count(); ++r) {
        const GroupArray::Row row = a[r];
        out.append(row.isHeader() ? QStringLiteral("H:") + row.title()
                                  : QStringLiteral("I:") + row.item->description());
    }
    EXPECT_TRUE(a[a.count()].isNull());
    return out;
}

// `before` with the rows of `after` at the logged positions inserted in ascending order.
QStringList replay(QStringList before, const GroupArray::RowSet &logged, const QStringList &after)
{
    for (qsizetype r : logged) {
        if (r < 0 || r > before.size() || r >= after.size())
            return {QStringLiteral("bad row %1").arg(r)};
        before.insert(r, after[r]);
    }
    return before;
}

// One arrangement the property test tries.
struct Arrangement {
    QString groupBy;                   // "" ungrouped
    bool groupOrderDescending = false; // the group key's own order reversed
    QList<ItemSortDescriptor> sort;
    QString filter; // "" no filter
};

void configure(GroupArray &a, const Arrangement &s)
{
    a.setGroupByKey(s.groupBy);
    if (s.groupBy == QLatin1String("groupByImportanceNumber"))
        a.setGroupNameKey(QStringLiteral("groupByImportanceDescription"));
    a.setGroupSortDescriptors(s.groupOrderDescending ? QList{ItemSortDescriptor::named(s.groupBy, false)}
                                                     : QList<ItemSortDescriptor>{});
    a.setSortDescriptors(s.sort);
    a.setFilterPredicate(s.filter.isEmpty() ? std::nullopt
                                            : std::optional(ItemPredicate::containsText(
                                                  ItemKeyPath::named(u"filterString"), s.filter)));
}

// The rows computed the plain way: sort everything, make the groups in order of arrival, order
// them, deal the items out, drop what the filter hides.
QStringList reference(const std::vector<Fake> &items, const Arrangement &s)
{
    const auto folded = [](const QString &t) { return ItemPredicate::foldedText(t); };
    const auto passes = [&](const FakeItem &i) {
        return s.filter.isEmpty() ||
               (!i.m_subject.isNull() && folded(i.m_subject).contains(folded(s.filter)));
    };
    // -1, 0, 1 by the sort descriptors; none before any text, numbers by value.
    const auto cmp = [&](const FakeItem &a, const FakeItem &b) {
        for (const ItemSortDescriptor &d : s.sort) {
            int c = 0;
            if (d.key.name == QLatin1String("sortBySubjectString")) {
                if (a.m_subject.isNull() != b.m_subject.isNull())
                    c = a.m_subject.isNull() ? -1 : 1;
                else if (d.comparison == ItemSortDescriptor::Comparison::CaseInsensitive)
                    c = QString::compare(a.m_subject.toCaseFolded(), b.m_subject.toCaseFolded());
                else
                    c = QString::compare(a.m_subject, b.m_subject);
            } else {
                c = a.m_importance < b.m_importance ? -1 : (a.m_importance > b.m_importance ? 1 : 0);
            }
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
            if (c)
                return d.ascending ? c : -c;
        }
        return 0;
    };
    std::vector<Fake> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Fake &a, const Fake &b) { return cmp(*a, *b) < 0; });
    QStringList out;
    if (s.groupBy.isEmpty()) {
        for (const Fake &i : sorted) {
            if (passes(*i))
                out.append(QStringLiteral("I:#%1").arg(i->m_id));
        }
        return out;
    }
    const bool byCategory = s.groupBy == QLatin1String("groupByCategoriesArray");
    const auto groupsOf = [&](const FakeItem &i) {
        QStringList g;
        if (byCategory) {
            for (const QString &c : i.m_categories) {
                if (!g.contains(c))
                    g.append(c);
            }
        } else {
            g.append(QString::number(i.m_importance));
        }
        return g;
    };
    struct Group {
        QString value, title;
        bool isDefault = false;
        QStringList rows;
    };
    std::vector<Group> groups;
    const auto find = [&](const QString &value, bool isDefault) -> Group * {
        for (Group &g : groups) {
            if (g.isDefault == isDefault && (isDefault || g.value == value))
                return &g;
        }
        return nullptr;
    };
    for (const Fake &i : items) {
        const QStringList g = groupsOf(*i);
        if (g.isEmpty() && !find({}, true))
            groups.push_back({{}, platform::localizedString(QStringLiteral("Other")), true, {}});
        for (const QString &v : g) {
            if (!find(v, false))
                groups.push_back({v, byCategory ? v : QStringLiteral("Importance %1").arg(v), false, {}});
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const Group &a, const Group &b) {
        if (a.isDefault != b.isDefault)
            return b.isDefault;
        const int c = byCategory ? QString::compare(a.value, b.value) : (a.value.toInt() - b.value.toInt());
        return s.groupOrderDescending ? c > 0 : c < 0;
    });
    for (const Fake &i : sorted) {
        const QStringList g = groupsOf(*i);
        if (!passes(*i))
            continue;
        if (g.isEmpty())
            find({}, true)->rows.append(QStringLiteral("I:#%1").arg(i->m_id));
        for (const QString &v : g)
            find(v, false)->rows.append(QStringLiteral("I:#%1").arg(i->m_id));
    }
    for (const Group &g : groups) {
        if (!g.rows.isEmpty())
            out << QStringLiteral("H:") + g.title << g.rows;
    }
    return out;
}

Fake randomItem(std::mt19937 &rng, int id)
{
    static const QString subjects[] = {QStringLiteral("ab"),  QStringLiteral("Ab"),  QStringLiteral("aB x"),
                                       QStringLiteral("b"),   QStringLiteral(""),    QString(),
                                       QStringLiteral("Äbc"), QStringLiteral("zeta")};
    static const QString categories[] = {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("C"),
                                         QStringLiteral("a")};
    QStringList cats;
    const int n = int(rng() % 4);
    for (int k = 0; k < n; ++k)
        cats.append(categories[rng() % 4]); // duplicates included
    return std::make_shared<FakeItem>(id, subjects[rng() % 8], int64_t(rng() % 3), cats);
}

// The items of a writer file's folder, one per row as a folder list makes them; empty when the
// file cannot be opened.
QList<PSTItem::Ptr> folderItems(pf::Store &store, const pf::Folder &folder, const QString &name)
{
    const PSTFile::Ptr file = modeltest::openFile(modeltest::writeStore(store, name));
    if (!file)
        return {};
    const PstFolderPtr record = PSTClass::openFolderFromPst(file->_file()->pst(), folder.nid, true, false);
    const PSTMessageFolder::Ptr list =
        PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, folder.nid, file);
    QList<PSTItem::Ptr> items;
    for (uint32_t i = 0; record && i < record->message_count; ++i)
        items.append(PSTItem::itemWithPSTFolder(list, record.get(), i));
    return items;
}

// An empty log, compared by size: two empty lists may differ in whether they hold storage at all.
bool isEmptyLog(const std::optional<GroupArray::RowSet> &log)
{
    return log && log->isEmpty();
}

} // namespace

TEST(GroupArray, RandomInsertsReplayToTheRowsAfterThem)
{
    using C = ItemSortDescriptor::Comparison;
    const QList<QList<ItemSortDescriptor>> sorts = {
        {},
        {ItemSortDescriptor::named(u"sortBySubjectString", true, C::CaseInsensitive)},
        {ItemSortDescriptor::named(u"groupByImportanceNumber", false),
         ItemSortDescriptor::named(u"sortBySubjectString", true, C::Plain)},
    };
    const QString groupings[] = {QString(), QStringLiteral("groupByImportanceNumber"),
                                 QStringLiteral("groupByCategoriesArray")};
    std::mt19937 rng(20240615);
    for (int trial = 0; trial < 120; ++trial) {
        Arrangement s;
        s.groupBy = groupings[rng() % 3];
        s.groupOrderDescending = !s.groupBy.isEmpty() && rng() % 3 == 0;
        s.sort = sorts[rng() % sorts.size()];
        s.filter = rng() % 2 ? QStringLiteral("AB") : QString();
        SCOPED_TRACE(QStringLiteral("trial %1: group by '%2', %3 sort keys, filter '%4'")
                         .arg(trial)
                         .arg(s.groupBy)
                         .arg(s.sort.size())
                         .arg(s.filter)
                         .toStdString());
        GroupArray a;
        configure(a, s);
        a.setUseInsertLog(true);
        std::vector<Fake> items;
        QStringList atLastHandOver = rows(a);
        for (int id = 0; id < 40; ++id) {
            const QStringList before = rows(a);
            items.push_back(randomItem(rng, id));
            const std::optional<GroupArray::RowSet> logged = a.addObject(items.back());
            const QStringList after = rows(a);
            ASSERT_EQ(after, reference(items, s)) << "after adding #" << id;
            // An ungrouped list answers none for a hidden item; every other add answers its rows.
            ASSERT_TRUE(logged || (s.groupBy.isEmpty() && after == before));
            if (logged) {
                ASSERT_EQ(replay(before, *logged, after), after) << "add #" << id;
            }
            if (rng() % 5 == 0) {
                const std::optional<GroupArray::RowSet> across = a.loggedInserts();
                ASSERT_TRUE(across);
                ASSERT_EQ(replay(atLastHandOver, *across, after), after) << "log across calls, at #" << id;
                atLastHandOver = after;
            }
        }
        // The same items arranged at once give the same rows and log every row.
        GroupArray b;
        configure(b, s);
        b.setUseInsertLog(true);
        b.setArray(a.unsortedArray());
        EXPECT_EQ(rows(b), rows(a));
        const std::optional<GroupArray::RowSet> all = b.loggedInserts();
        ASSERT_TRUE(all);
        EXPECT_EQ(replay({}, *all, rows(b)), rows(b));

        // Another arrangement of the built array equals a new array built that way, and starts a
        // new log.
        Arrangement other = s;
        other.groupBy = groupings[(trial + 1) % 3];
        other.groupOrderDescending = false;
        other.filter = s.filter.isEmpty() ? QStringLiteral("b") : QString();
        configure(a, other);
        EXPECT_EQ(rows(a), reference(items, other));
        EXPECT_TRUE(isEmptyLog(a.loggedInserts()));
    }
}

TEST(GroupArray, EdgeCasesOfGroupsFiltersAndTheLog)
{
    const auto item = [](int id, const char *subject, int64_t importance, QStringList cats = {}) {
        return std::make_shared<FakeItem>(id, QString::fromUtf8(subject), importance, cats);
    };
    const ItemPredicate onlyAb =
        ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), QStringLiteral("ab"));

    // Empty: no rows, no groups, nothing beyond the end.
    GroupArray empty;
    empty.setGroupByKey(QStringLiteral("groupByCategoriesArray"));
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.groupsCount(), 0);
    EXPECT_TRUE(empty[0].isNull());
    EXPECT_EQ(empty.complexIndexFromIndex(0), std::make_pair(GroupArray::NotFound, GroupArray::NotFound));

    // No item has a group value: one group, the default one, titled "Other" or as configured,
    // and it stays last when a group is made after it.
    for (const QString &name : {QString(), QStringLiteral("No Category Assigned")}) {
        SCOPED_TRACE(name.toStdString());
        GroupArray a;
        a.setGroupByKey(QStringLiteral("groupByCategoriesArray"));
        a.setDefaultGroupName(name);
        a.addObject(item(1, "x", 1));
        a.addObject(item(2, "y", 1));
        const QString title = name.isEmpty() ? platform::localizedString(QStringLiteral("Other")) : name;
        EXPECT_EQ(rows(a), (QStringList{QStringLiteral("H:") + title, QStringLiteral("I:#1"),
                                        QStringLiteral("I:#2")}));
        EXPECT_EQ(a.groupsCount(), 1);
        EXPECT_EQ(a.defaultGroup(), 0);
        EXPECT_EQ(a.groupForValue(QVariant()), 0);
        EXPECT_EQ(a.groupForValue(QStringList()), 0);
        EXPECT_EQ(*a.addObject(item(3, "z", 1, {QStringLiteral("Zeta")})), (GroupArray::RowSet{0, 1}));
        EXPECT_EQ(a.defaultGroup(), 1);
        EXPECT_EQ(a.groupForValue(QStringLiteral("Zeta")), 0);
        EXPECT_EQ(a.groupForValue(QStringLiteral("zeta")), GroupArray::NotFound);
    }

    // Three categories: three groups, the item in each.
    GroupArray cats;
    cats.setGroupByKey(QStringLiteral("groupByCategoriesArray"));
    const std::optional<GroupArray::RowSet> three =
        cats.addObject(item(1, "x", 1, {QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(*three, (GroupArray::RowSet{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rows(cats), (QStringList{"H:A", "I:#1", "H:B", "I:#1", "H:C", "I:#1"}));
    EXPECT_EQ(cats.nonGroupItemsCountForFilteredData(false), 3);

    // A filter that hides every item of a group hides its header; a new passing item shows both.
    GroupArray g;
    g.setGroupByKey(QStringLiteral("groupByImportanceNumber"));
    g.setGroupNameKey(QStringLiteral("groupByImportanceDescription"));
    g.setUseInsertLog(true);
    g.addObject(item(1, "ab", 0));
    g.addObject(item(2, "cd", 2));
    g.addObject(item(3, "abc", 2));
    EXPECT_EQ(g.groupsCount(), 2);
    g.setFilterPredicate(
        ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), QStringLiteral("cd")));
    EXPECT_EQ(rows(g), (QStringList{"H:Importance 2", "I:#2"}));
    EXPECT_EQ(g.groupsCount(), 1);
    EXPECT_TRUE(isEmptyLog(g.loggedInserts())) << "a new filter starts a new log";
    EXPECT_EQ(g.indexStartForGroup(0), 0) << "where the hidden group's header would be";
    EXPECT_EQ(g.indexStartForGroup(1), 0);
    EXPECT_EQ(*g.addObject(item(4, "xcd", 0)), (GroupArray::RowSet{0, 1})) << "the header and the item";
    EXPECT_EQ(rows(g), (QStringList{"H:Importance 0", "I:#4", "H:Importance 2", "I:#2"}));
    EXPECT_TRUE(isEmptyLog(g.addObject(item(5, "no", 0)))) << "hidden: no rows";
    EXPECT_EQ(g.nonGroupItemsCountForFilteredData(true), 2);
    EXPECT_EQ(g.nonGroupItemsCountForFilteredData(false), 5);
    g.setFilterPredicate(std::nullopt);
    EXPECT_EQ(rows(g),
              (QStringList{"H:Importance 0", "I:#1", "I:#4", "I:#5", "H:Importance 2", "I:#2", "I:#3"}));
    EXPECT_EQ(g.complexIndexFromIndex(4), std::make_pair(qsizetype(1), GroupArray::NotFound));
    EXPECT_EQ(g.complexIndexFromIndex(6), std::make_pair(qsizetype(1), qsizetype(1)));
    EXPECT_EQ(g.globalIndexForGroup(1, 1), 6);

    // Ungrouped with a filter: a hidden item answers none and logs nothing, but is kept.
    GroupArray flat;
    flat.setUseInsertLog(true);
    flat.setFilterPredicate(onlyAb);
    EXPECT_EQ(flat.addObject(item(1, "xy", 1)), std::nullopt);
    EXPECT_EQ(flat.count(), 0);
    EXPECT_TRUE(isEmptyLog(flat.loggedInserts()));
    EXPECT_EQ(*flat.addObject(item(2, "ABBA", 1)), GroupArray::RowSet{0}) << "contains ignores case";
    EXPECT_EQ(*flat.addObject(item(3, "Àbsolut", 1)), GroupArray::RowSet{1}) << "and diacritics";
    flat.setFilterPredicate(std::nullopt);
    EXPECT_EQ(rows(flat), (QStringList{"I:#1", "I:#2", "I:#3"}));
    EXPECT_EQ(flat.addObject(nullptr), std::nullopt);

    // Without the log: none.
    EXPECT_EQ(GroupArray().loggedInserts(), std::nullopt);

    // removeAllObjects keeps the setup and empties the rows and the log.
    g.removeAllObjects();
    EXPECT_EQ(g.count(), 0);
    EXPECT_TRUE(isEmptyLog(g.loggedInserts()));
    g.addObject(item(6, "q", 1));
    EXPECT_EQ(rows(g), (QStringList{"H:Importance 1", "I:#6"}));
}

TEST(GroupArray, GroupsOrderedByDescriptorsOnOtherKeys)
{
    // Groups titled by their key and ordered first by another key of the item that made them,
    // as the contact list orders its letters after (or before) its lists.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    GroupArray a;
    a.setGroupByKey(QStringLiteral("groupByImportanceDescription"));
    a.setGroupSortDescriptors({ItemSortDescriptor::named(u"groupByImportanceNumber", false),
                               ItemSortDescriptor::named(u"groupByImportanceDescription")});
    a.setSortDescriptors({ItemSortDescriptor::named(
        u"sortBySubjectString", true, ItemSortDescriptor::Comparison::LocalizedCaseInsensitive)});
    a.addObject(std::make_shared<FakeItem>(1, QStringLiteral("émile"), 0, QStringList()));
    a.addObject(std::make_shared<FakeItem>(2, QStringLiteral("Zed"), 2, QStringList()));
    a.addObject(std::make_shared<FakeItem>(3, QStringLiteral("Eve"), 0, QStringList()));
    a.addObject(std::make_shared<FakeItem>(4, QStringLiteral("ed"), 0, QStringList()));
    EXPECT_EQ(rows(a), (QStringList{"H:Importance 2", "I:#2", "H:Importance 0", "I:#4", "I:#1", "I:#3"}));
}

TEST(ItemsGroupArray, CountsShownRowsOfEveryKind)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Mail", "Body");
    m.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                    pf::mvText(0, {"Red", "Blue", "Green"})));
    pf::mail::plain(inbox, "Other mail", "Body");
    pf::contact(inbox, pf::ContactSpec{});
    pf::distList(inbox, "Team", {}, {pf::oneOffEntryId("Eve", "SMTP", "eve@example.com")});
    pf::task(inbox, pf::TaskSpec{});
    pf::note(inbox, "A note");
    pf::journal(inbox, pf::JournalSpec{});
    pf::appointment(inbox, pf::AppointmentSpec{});
    const QList<PSTItem::Ptr> items = folderItems(store, inbox, QStringLiteral("kinds"));
    ASSERT_EQ(items.size(), 8);

    const auto totals = [](const ItemsGroupArray &a) {
        return std::vector<int64_t>{a.totMessages(), a.totContacts(), a.totLists(),       a.totJournals(),
                                    a.totTasks(),    a.totNotes(),    a.totAppointments()};
    };
    // One by one and all at once, grouped by categories: the mail with three categories counts
    // three times.
    const int64_t appointments = items[7]->appointmentItem() ? 1 : 0; // counted once its class exists
    ItemsGroupArray oneByOne, atOnce;
    for (ItemsGroupArray *a : {&oneByOne, &atOnce}) {
        a->setGroupByKey(QStringLiteral("groupByCategoriesArray"));
        a->setSortDescriptor(ItemSortDescriptor::named(u"sortBySubjectString"));
    }
    for (const PSTItem::Ptr &item : items)
        oneByOne.addObject(item);
    atOnce.setArray(items);
    for (const ItemsGroupArray *a : {&oneByOne, &atOnce})
        EXPECT_EQ(totals(*a), (std::vector<int64_t>{4, 1, 1, 1, 1, 1, appointments}));

    // A filter recounts the rows it leaves.
    atOnce.setFilterPredicate(
        ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), QStringLiteral("mail")));
    EXPECT_EQ(totals(atOnce), (std::vector<int64_t>{4, 0, 0, 0, 0, 0, 0}));
    atOnce.setGroupByKey(QString());
    EXPECT_EQ(totals(atOnce), (std::vector<int64_t>{2, 0, 0, 0, 0, 0, 0})) << "ungrouped: once each";
    atOnce.removeAllObjects();
    EXPECT_EQ(totals(atOnce), (std::vector<int64_t>{0, 0, 0, 0, 0, 0, 0}));
}

TEST(GroupArray, ManyGroupsOrderAlikeBuiltAtOnceAndOneByOne)
{
    // Texts that agree on long beginnings, differ only in length, or order apart by code unit
    // (a surrogate pair sorts above U+FFFD), numbers of either sign, and items without a value.
    const QString texts[] = {QStringLiteral("Re: quarterly report A"),
                             QStringLiteral("Re: quarterly report B"),
                             QStringLiteral("Re: quarterly report"),
                             QStringLiteral("Re: quarterly"),
                             QStringLiteral("Re: quarterly report A "),
                             QStringLiteral(""),
                             QString(QChar(0xFFFD)),
                             QString::fromUcs4(U"\U0001F600"),
                             QStringLiteral("re: quarterly report A"),
                             QString(),
                             QStringLiteral("Re: annual"),
                             QStringLiteral("Re: budget"),
                             QStringLiteral("Re: quartz")};
    const int64_t numbers[] = {-7, 0, 3, -1, 1000000000000, 2};
    std::vector<std::shared_ptr<FakeItem>> items;
    for (int id = 0; id < 60; ++id)
        items.push_back(std::make_shared<FakeItem>(id, texts[(id * 7) % 13], numbers[id % 6], QStringList()));
    const QList<PSTItem::Ptr> all(items.begin(), items.end());

    struct Case {
        const char *groupBy;
        bool descending;
    };
    for (const Case c : {Case{"sortBySubjectString", false}, Case{"sortBySubjectString", true},
                         Case{"groupByImportanceNumber", false}, Case{"groupByImportanceNumber", true}}) {
        SCOPED_TRACE(std::string(c.groupBy) + (c.descending ? " descending" : ""));
        const auto configureCase = [&](GroupArray &a) {
            a.setGroupByKey(QString::fromLatin1(c.groupBy));
            if (c.descending)
                a.setGroupSortDescriptors({ItemSortDescriptor::named(QString::fromLatin1(c.groupBy), false)});
            a.setSortDescriptor(ItemSortDescriptor::named(u"sortBySubjectString"));
        };
        GroupArray atOnce, oneByOne;
        configureCase(atOnce);
        configureCase(oneByOne);
        atOnce.setArray(all);
        for (const PSTItem::Ptr &item : all)
            oneByOne.addObject(item);
        EXPECT_EQ(rows(atOnce), rows(oneByOne));

        // The groups in the order of their values, the default group last.
        QList<QVariant> expected;
        for (const auto &item : items) {
            const QVariant v = item->value(ItemKeyPath::named(QString::fromLatin1(c.groupBy)));
            if (v.isValid() && !expected.contains(v))
                expected.append(v);
        }
        std::sort(expected.begin(), expected.end(), [&](const QVariant &a, const QVariant &b) {
            const bool less = a.userType() == QMetaType::QString
                                  ? QString::compare(a.toString(), b.toString(), Qt::CaseSensitive) < 0
                                  : a.toLongLong() < b.toLongLong();
            const bool greater = a.userType() == QMetaType::QString
                                     ? QString::compare(a.toString(), b.toString(), Qt::CaseSensitive) > 0
                                     : a.toLongLong() > b.toLongLong();
            return c.descending ? greater : less;
        });
        QList<QVariant> got;
        for (qsizetype g = 0; g < atOnce.groupCount(); ++g) {
            const GroupArrayGroupElement &group = atOnce.group(g);
            if (group.isDefaultGroup()) {
                EXPECT_EQ(g, atOnce.groupCount() - 1) << "the default group is last";
                EXPECT_EQ(group.valueUsedForNaming().toString(), group.defaultGroupName());
                EXPECT_FALSE(group.valueUsedForGrouping().isValid());
                continue;
            }
            EXPECT_TRUE(group.defaultGroupName().isEmpty());
            EXPECT_EQ(group.valueUsedForNaming(), group.valueUsedForGrouping());
            EXPECT_EQ(group.valueUsedForGroupSorting(), group.valueUsedForGrouping());
            EXPECT_EQ(group.filteredSize(), group.size()) << "without a filter every item passes";
            got.append(group.valueUsedForGrouping());
        }
        EXPECT_EQ(got, expected);
    }
}

namespace
{

// A FakeItem that also hands out its subject as a kept text, as mail does.
class KeptItem : public FakeItem
{
public:
    using FakeItem::FakeItem;
    const ItemKeyTable &keyTable() const override
    {
        static const ItemKeyTable table(
            &PSTItem::keyTable(), {},
            {{ItemKey::SortBySubjectString, &itemTextGetter<FakeItem, &FakeItem::m_subject>}});
        return table;
    }
};

} // namespace

TEST(GroupArray, KeptTextsOfALargeArrayArrangeAsTheirValues)
{
    // Large enough for the texts to be read in stretches by several threads; the kept ones in
    // every stretch, then only in the last. What the threads read must match the items' values.
    std::mt19937 rng(21);
    constexpr int count = 70000;
    std::vector<Fake> plain;
    for (int id = 0; id < count; ++id) {
        const Fake p = randomItem(rng, id); // thousands of subjects, a null one among them
        const QString subject = p->m_subject.isNull() ? QString() : p->m_subject + QString::number(id % 4099);
        plain.push_back(std::make_shared<FakeItem>(id, subject, p->m_importance, p->m_categories));
    }
    for (const int firstKept : {0, count - 100}) {
        SCOPED_TRACE(firstKept);
        QList<PSTItem::Ptr> mixed;
        for (int id = 0; id < count; ++id) {
            const Fake &p = plain[size_t(id)];
            mixed.append(
                id >= firstKept && id % 3
                    ? Fake(std::make_shared<KeptItem>(id, p->m_subject, p->m_importance, p->m_categories))
                    : Fake(std::make_shared<FakeItem>(id, p->m_subject, p->m_importance, p->m_categories)));
        }
        GroupArray a, b;
        for (GroupArray *g : {&a, &b}) {
            g->setGroupByKey(QStringLiteral("groupByImportanceNumber"));
            g->setSortDescriptor(ItemSortDescriptor::named(u"groupByImportanceNumber"));
        }
        a.setArray(QList<PSTItem::Ptr>(plain.begin(), plain.end()));
        b.setArray(mixed);
        for (GroupArray *g : {&a, &b})
            g->setGroupByKey(QStringLiteral("sortBySubjectString"));
        ASSERT_EQ(a.groupCount(), b.groupCount());
        EXPECT_EQ(rows(a), rows(b));
        for (qsizetype g = 0; g < a.groupCount(); g += 97)
            EXPECT_EQ(b.groupForValue(a.group(g).valueUsedForGrouping()), g);
    }
}

TEST(GroupArray, ManyGroupsOfALargeArrayInTheOrderOfTheirValues)
{
    // Enough groups for them to be sorted on several threads: texts of a few words (long equal
    // beginnings), a third beyond a beginning longer than what is packed, some repeated, a few
    // with code units above the Basic Multilingual Plane, items without a value, and numbers far
    // apart. Half the items keep their subjects.
    std::mt19937 rng(22);
    const QString words[] = {
        QStringLiteral("report "), QStringLiteral("review "),         QStringLiteral("re "),
        QStringLiteral("budget "), QString::fromUcs4(U"\U0001F600 "), QStringLiteral("\uFFFD ")};
    std::vector<Fake> items;
    for (int id = 0; id < 60000; ++id) {
        QString subject;
        if (id % 50 != 7) {
            subject = id % 3 ? QStringLiteral("Re: ") : QStringLiteral("Re: quarterly figures of the year ");
            for (int w = 0; w < 7; ++w)
                subject += words[rng() % 6];
            subject += QString::number(rng() % 40000);
        }
        const int64_t number = int64_t(rng() % 200000) * (id % 2 ? 1 : -1) * 1000003;
        items.push_back(id % 2 ? std::make_shared<KeptItem>(id, subject, number, QStringList())
                               : std::make_shared<FakeItem>(id, subject, number, QStringList()));
    }
    const QList<PSTItem::Ptr> all(items.begin(), items.end());
    for (const char *key : {"sortBySubjectString", "groupByImportanceNumber"}) {
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(std::string(key) + (descending ? " descending" : ""));
            const QString groupBy = QString::fromLatin1(key);
            QList<QVariant> expected;
            std::set<QString> seenTexts;
            std::set<int64_t> seenNumbers;
            for (const Fake &item : items) {
                const QVariant v = item->value(ItemKeyPath::named(groupBy));
                if (!v.isValid())
                    continue;
                if (v.userType() == QMetaType::QString ? seenTexts.insert(v.toString()).second
                                                       : seenNumbers.insert(v.toLongLong()).second)
                    expected.append(v);
            }
            std::sort(expected.begin(), expected.end(), [&](const QVariant &a, const QVariant &b) {
                const int c = a.userType() == QMetaType::QString
                                  ? QString::compare(a.toString(), b.toString(), Qt::CaseSensitive)
                                  : (a.toLongLong() < b.toLongLong() ? -1 : a.toLongLong() > b.toLongLong());
                return descending ? c > 0 : c < 0;
            });
            ASSERT_GT(expected.size(), 40000);

            GroupArray array;
            array.setGroupByKey(QStringLiteral("groupByImportanceNumber")); // then regrouped
            array.setSortDescriptor(ItemSortDescriptor::named(u"sortBySubjectString"));
            array.setArray(all);
            array.setGroupByKey(groupBy);
            if (descending)
                array.setGroupSortDescriptors({ItemSortDescriptor::named(groupBy, false)});
            QList<QVariant> got;
            for (qsizetype g = 0; g < array.groupCount(); ++g) {
                if (!array.group(g).isDefaultGroup())
                    got.append(array.group(g).valueUsedForGrouping());
                else
                    EXPECT_EQ(g, array.groupCount() - 1) << "the default group is last";
            }
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        }
    }
}

TEST(GroupArray, MostlyDistinctKeptTextsOfALargeArrayArrangeAsTheirValues)
{
    // Most items of a large array keep a text of their own (the groups are then found by sorting
    // the items): texts that agree beyond what is packed, differ only in length or in a 0 unit,
    // order apart by code unit (a surrogate pair above U+FFFD), an empty one, and some repeated.
    // They must arrange as the same texts that are not kept, then take more items one by one.
    // Once more with one item keeping none, which the sample of the array does not see.
    std::mt19937 rng(23);
    const QString beginning = QStringLiteral("Re: the quarterly figures of the whole year, ");
    const QString odd[] = {QStringLiteral(""),
                           QStringLiteral("a"),
                           QString(QStringLiteral("a")) + QChar(0),
                           QString(QChar(0xFFFD)),
                           QString::fromUcs4(U"\U0001F600"),
                           beginning};
    const auto subject = [&](int id) {
        if (id % 97 == 5)
            return odd[size_t(id / 97) % std::size(odd)];
        const int n = id % 10 == 3 ? int(rng() % 50) : id; // a tenth repeat a few texts
        return (id % 3 ? beginning : QString()) + QString::number(n * 7919 % 100003);
    };
    constexpr int count = 40000, later = 200;
    std::vector<Fake> plain, kept;
    for (int id = 0; id < count + later; ++id) {
        const QString text = subject(id);
        plain.push_back(std::make_shared<FakeItem>(id, text, id % 4, QStringList()));
        kept.push_back(std::make_shared<KeptItem>(id, text, id % 4, QStringList()));
    }
    for (const bool oneKeepsNone : {false, true}) {
        SCOPED_TRACE(oneKeepsNone ? "one item keeps none" : "every item keeps its text");
        if (oneKeepsNone)
            kept[1] = plain[1];
        GroupArray a, b;
        for (GroupArray *g : {&a, &b}) {
            g->setGroupByKey(QStringLiteral("groupByImportanceNumber"));
            g->setSortDescriptor(ItemSortDescriptor::named(u"groupByImportanceNumber", false));
        }
        a.setArray(QList<PSTItem::Ptr>(plain.begin(), plain.begin() + count));
        b.setArray(QList<PSTItem::Ptr>(kept.begin(), kept.begin() + count));
        for (GroupArray *g : {&a, &b})
            g->setGroupByKey(QStringLiteral("sortBySubjectString"));
        ASSERT_EQ(a.groupCount(), b.groupCount());
        ASSERT_GT(a.groupCount(), count * 3 / 4);
        ASSERT_EQ(rows(a), rows(b));
        for (qsizetype g = 0; g < a.groupCount(); ++g) {
            ASSERT_EQ(a.group(g).valueUsedForGrouping(), b.group(g).valueUsedForGrouping()) << g;
            if (g % 101 == 0) {
                EXPECT_EQ(b.groupForValue(a.group(g).valueUsedForGrouping()), g);
            }
        }
        EXPECT_EQ(b.groupForValue(QStringLiteral("no such subject")), GroupArray::NotFound);
        for (int id = count; id < count + later; ++id) // texts seen before, and new ones
            ASSERT_EQ(a.addObject(plain[size_t(id)]), b.addObject(kept[size_t(id)])) << id;
        EXPECT_EQ(rows(a), rows(b));
        for (GroupArray *g : {&a, &b}) {
            g->setFilterPredicate(
                ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), QStringLiteral("9")));
        }
        EXPECT_EQ(rows(a), rows(b));
    }
}

TEST(GroupArray, KeptTextsArrangeAsTheirValues)
{
    // The same items twice: once all plain, once with every other one keeping its subject (a
    // group may then be made from either kind of item, and later items of the other kind must
    // find it). Both must give the same rows and groups however they are arranged.
    std::mt19937 rng(20);
    std::vector<Fake> plain, mixed;
    for (int id = 0; id < 120; ++id) {
        const Fake p = randomItem(rng, id);
        plain.push_back(p);
        mixed.push_back(id % 2
                            ? std::make_shared<KeptItem>(id, p->m_subject, p->m_importance, p->m_categories)
                            : std::make_shared<FakeItem>(id, p->m_subject, p->m_importance, p->m_categories));
    }
    ASSERT_TRUE(mixed[1]->keptText(ItemKey::SortBySubjectString) || mixed[1]->m_subject.isNull());
    EXPECT_EQ(mixed[0]->keptText(ItemKey::SortBySubjectString), nullptr);

    const QString subject = QStringLiteral("sortBySubjectString");
    for (const bool descending : {false, true}) {
        for (const bool titled : {false, true}) {
            SCOPED_TRACE(std::string(descending ? "descending" : "ascending") + (titled ? ", titled" : ""));
            GroupArray a, b;
            for (GroupArray *g : {&a, &b}) {
                g->setGroupByKey(QStringLiteral("groupByImportanceNumber"));
                g->setSortDescriptor(ItemSortDescriptor::named(u"groupByImportanceNumber"));
            }
            a.setArray(QList<PSTItem::Ptr>(plain.begin(), plain.begin() + 80));
            b.setArray(QList<PSTItem::Ptr>(mixed.begin(), mixed.begin() + 80));
            for (GroupArray *g : {&a, &b}) {
                g->setGroupByKey(subject); // regrouped: the groups made anew from the items
                g->setGroupNameKey(titled ? QStringLiteral("filterString") : QString());
                g->setGroupSortDescriptors(descending ? QList{ItemSortDescriptor::named(subject, false)}
                                                      : QList<ItemSortDescriptor>{});
            }
            ASSERT_EQ(rows(a), rows(b));
            for (int id = 80; id < 120; ++id) { // then one by one
                EXPECT_EQ(a.addObject(plain[size_t(id)]), b.addObject(mixed[size_t(id)])) << id;
            }
            EXPECT_EQ(rows(a), rows(b));
            ASSERT_EQ(a.groupCount(), b.groupCount());
            for (qsizetype g = 0; g < a.groupCount(); ++g) {
                EXPECT_EQ(a.group(g).valueUsedForGrouping(), b.group(g).valueUsedForGrouping()) << g;
                EXPECT_EQ(a.group(g).valueUsedForNaming(), b.group(g).valueUsedForNaming()) << g;
                EXPECT_EQ(b.groupForValue(b.group(g).valueUsedForGrouping()), g);
            }
            // A filter on top, and the whole list arranged again.
            for (GroupArray *g : {&a, &b}) {
                g->setFilterPredicate(
                    ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), QStringLiteral("b")));
                g->setSortDescriptor(ItemSortDescriptor::named(subject));
            }
            EXPECT_EQ(rows(a), rows(b));
        }
    }

    // Mail keeps its texts: what it hands out is what its getters answer.
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "Quarterly report", "Body");
    pf::mail::plain(inbox, "", "Body");
    const QList<PSTItem::Ptr> mails = folderItems(store, inbox, QStringLiteral("kept"));
    ASSERT_EQ(mails.size(), 2);
    int kept = 0;
    for (const PSTItem::Ptr &mail : mails) {
        ASSERT_TRUE(mail && mail->messageItem());
        for (ItemKey key :
             {ItemKey::SortBySubjectString, ItemKey::Subject, ItemKey::SortByFromString, ItemKey::From,
              ItemKey::SortByToString, ItemKey::ToString, ItemKey::CcString, ItemKey::BccString}) {
            if (const QString *text = mail->keptText(key)) {
                ++kept;
                EXPECT_EQ(mail->value(key), QVariant(*text)) << itemKeyName(key).toStdString();
            }
        }
    }
    EXPECT_GT(kept, 0);
}
