// ItemComplexArrayTest.cpp: filtering, sorting, grouping and counting of the item list.
#include "ItemComplexArray.h"
#include "ItemListModel.h"
#include "PSTPreferencesController.h"

#include <QDateTime>
#include <QTextDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace
{

// An item whose values are given by key.
class FakeItem : public PSTItem
{
public:
    explicit FakeItem(QVariantMap values) : m_values(std::move(values)) {}
    // No getters of its own: every key is answered by name, from the values given.
    const ItemKeyTable &keyTable() const override
    {
        // The method returns a reference, so the empty table must outlive the call; one static
        // table serves every FakeItem.
        static const ItemKeyTable none;
        return none;
    }
    QVariant valueForKey(const QString &key) const override
    {
        // The test is whether the key was given, not whether its value is valid: a key given with
        // QVariant() answers that invalid value, and a key left out goes on to the base class.
        return m_values.contains(key) ? m_values.value(key) : PSTItem::valueForKey(key);
    }
    QString filterString() const override
    {
        return m_values.value(QStringLiteral("filterString")).toString();
    }

private:
    QVariantMap m_values;
};

PSTItem::Ptr item(const QString &name, QVariantMap values = {})
{
    // The name goes in last, so it replaces any "name" already in the values; rowsOf reads it back
    // to identify the row.
    values.insert(QStringLiteral("name"), name);
    return std::make_shared<FakeItem>(values);
}

// The rows as text: titles in brackets, items by name.
QStringList rowsOf(const ItemComplexArray::ArrangementPtr &a)
{
    // The arrangement is dereferenced unchecked, so the null result of a cancelled run must not be
    // passed here.
    QStringList out;
    for (const ItemComplexArray::Row &row : a->rows)
        out << (row.isTitle() ? QStringLiteral("[%1]").arg(row.title)
                              : row.item->valueForKey(QStringLiteral("name")).toString());
    return out;
}

using Spec = ItemComplexArray::ArrangeSpec;
using Key = ItemSortDescriptor;
using Compare = ItemSortDescriptor::Comparison;
using Group = ItemComplexArray::GroupSpec;

Key key(const char *name, Compare compare, bool descending)
{
    // The descriptor takes an ascending flag, hence the negation: key("subject", compare, false)
    // sorts ascending.
    return ItemSortDescriptor::named(QString::fromLatin1(name), !descending, compare);
}

Group group(Group::Kind kind, const char *groupKey, const char *titleKey, const char *other = "")
{
    // The order matters: the group key and the title key have the same type, so swapping them
    // would still compile but would group by the title.
    return {kind, ItemKeyPath::named(QString::fromLatin1(groupKey)),
            ItemKeyPath::named(QString::fromLatin1(titleKey)), QString::fromLatin1(other)};
}

// With no sort the items keep the order given, and with the default group no title rows appear. A
// groupSort is applied ahead of sort, which then orders the items that groupSort leaves equal.
Spec spec(int type, std::optional<Key> sort, std::optional<Key> groupSort = std::nullopt, Group group = {})
{
    Spec s;
    s.type = type;
    s.sort = std::move(sort);
    s.groupSort = std::move(groupSort);
    s.group = std::move(group);
    return s;
}

QDateTime at(int day)
{
    // Noon in UTC keeps the values independent of the machine's time zone. The day must be 1 to
    // 31, as QDate makes an invalid date of anything else.
    return QDateTime(QDate(2024, 1, day), QTime(12, 0), QTimeZone::utc());
}

} // namespace

TEST(ItemComplexArray, MessageDefaultsSortBySubjectAndGroupByImportance)
{
    // Missing keys read as 0: subject ascending, grouped by importance.
    const Spec s = Spec::forType(1, *PSTPreferencesController::sharedController());
    // Both are optionals, and sort is dereferenced just below, so the test stops here if either is
    // unset.
    ASSERT_TRUE(s.sort && s.groupSort);
    EXPECT_EQ(s.sort->key.name, QStringLiteral("sortBySubjectString"));
    EXPECT_TRUE(s.sort->ascending);
    // The number orders the groups and the description only titles them. By description the order
    // would be High, Low, Normal; by number it is Low (0), Normal (1), High (2).
    const auto imp = [](const char *subject, int importance, const char *description) {
        return item(QString::fromLatin1(subject),
                    {{"sortBySubjectString", QString::fromLatin1(subject)},
                     {"groupByImportanceNumber", qint64(importance)},
                     {"groupByImportanceDescription", QString::fromLatin1(description)}});
    };
    const auto a = ItemComplexArray::arrange(
        {imp("zeta", 1, "Normal"), imp("Alpha", 2, "High"), imp("beta", 1, "Normal"), imp("gamma", 0, "Low")},
        QString(), s);
    // Within Normal, beta precedes zeta although zeta was given first. Alpha comes last because
    // its importance is compared before its subject.
    EXPECT_EQ(rowsOf(a), (QStringList{"[Low]", "gamma", "[Normal]", "beta", "zeta", "[High]", "Alpha"}));
    EXPECT_EQ(a->counters.mails, 4);
    // The arrangement has seven rows, but the three titles are not counted.
    EXPECT_EQ(a->itemRowCount, 4);
    EXPECT_EQ(ItemComplexArray::quantitiesString(a->counters), QStringLiteral("4 messages"));
    // The count words, singular below 2; "contacts" and "notes" are also keys of field labels.
    ItemComplexArray::Counters mixed;
    // Counters left at zero add no words to the text, so only these two kinds appear in it.
    mixed.contacts = 5;
    mixed.distLists = 2;
    EXPECT_EQ(ItemComplexArray::quantitiesString(mixed), QStringLiteral("5 contacts, 2 lists"));
    mixed = {};
    mixed.notes = 6;
    EXPECT_EQ(ItemComplexArray::quantitiesString(mixed), QStringLiteral("6 notes"));
    // All seven counters are 1, so this checks the singular words and the fixed order in which the
    // kinds are named.
    mixed = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ItemComplexArray::quantitiesString(mixed),
              QStringLiteral("1 contact, 1 list, 1 note, 1 journal entry, 1 task, 1 appointment, 1 message"));
}

TEST(ItemComplexArray, SortOrders)
{
    const auto subj = [](const char *s) {
        return item(QString::fromLatin1(s), {{"subject", QString::fromLatin1(s)}});
    };
    const auto dated = [](const char *name, QVariant date) {
        return item(QString::fromLatin1(name), {{"startDate", date}});
    };
    struct Case {
        const char *what;
        QList<PSTItem::Ptr> items;
        Spec spec;
        QStringList expected;
    };
    // In the descending subject case, comparing by character code would give b, a2, C, A, so C
    // coming first shows that case is ignored. In the date cases "none" holds an invalid variant
    // and "null" a null QDateTime. The two compare equal and keep their given order in both
    // directions, so a descending sort is not simply the ascending result reversed.
    const Case cases[] = {
        {"subjects ignore case ascending",
         {subj("b"), subj("A"), subj("c"), subj("a2")},
         spec(5, key("subject", Compare::CaseInsensitive, false)),
         {"A", "a2", "b", "c"}},
        {"subjects ignore case descending too",
         {subj("b"), subj("A"), subj("C"), subj("a2")},
         spec(5, key("subject", Compare::CaseInsensitive, true)),
         {"C", "b", "a2", "A"}},
        {"missing dates are the earliest, ascending",
         {dated("d3", at(3)), dated("none", QVariant()), dated("d1", at(1)), dated("null", QDateTime())},
         spec(5, key("startDate", Compare::Plain, false)),
         {"none", "null", "d1", "d3"}},
        {"missing dates are the earliest, descending",
         {dated("d3", at(3)), dated("none", QVariant()), dated("d1", at(1)), dated("null", QDateTime())},
         spec(5, key("startDate", Compare::Plain, true)),
         {"d3", "d1", "none", "null"}},
        {"no sort key keeps the folder's order",
         {subj("b"), subj("a"), subj("c")},
         spec(5, std::nullopt),
         {"b", "a", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rowsOf(ItemComplexArray::arrange(c.items, QString(), c.spec)), c.expected);
    }
}

TEST(ItemComplexArray, ManyItemsWithMissingDatesSortConsistently)
{
    // Sorting with missing values must stay a strict weak order (no crash, sorted result).
    QList<PSTItem::Ptr> items;
    // Every third item has no date. The other 2000 share 18 days, from 2 to 27 (i = 1 gives day 2,
    // i = 26 gives day 27), so the sort meets many ties as well as missing values.
    for (int i = 0; i < 3000; ++i)
        items << item(QString::number(i),
                      {{"startDate", i % 3 == 0 ? QVariant() : QVariant(at(1 + i % 27))}});
    for (const bool descending : {false, true}) {
        const auto a = ItemComplexArray::arrange(items, QString(),
                                                 spec(5, key("startDate", Compare::Plain, descending)));
        // Without grouping there are no title rows, so each row's item can be read in the loop
        // below.
        ASSERT_EQ(a->rows.size(), 3000);
        for (qsizetype i = 1; i < a->rows.size(); ++i) {
            const int r =
                ItemComplexArray::compareValues(a->rows[i - 1].item->valueForKey("startDate"),
                                                a->rows[i].item->valueForKey("startDate"), Compare::Plain);
            // Equal neighbours give 0 and are accepted in either direction; only a pair in the
            // wrong order fails.
            ASSERT_TRUE(descending ? r >= 0 : r <= 0) << i;
        }
    }
}

TEST(ItemComplexArray, SingleValueGroupsFollowTheSortOrder)
{
    // Equal adjacent group values share a title; the same value after another group gets another.
    const auto g = [](const char *name, const char *group) {
        return item(QString::fromLatin1(name), {{"type", QString::fromLatin1(group)}});
    };
    // No sort is given, so the items stay in folder order and a title is added wherever the value
    // differs from the row before. Item 4 therefore gets a second Call title instead of joining 1
    // and 2.
    const auto a =
        ItemComplexArray::arrange({g("1", "Call"), g("2", "Call"), g("3", "Note"), g("4", "Call")}, QString(),
                                  spec(5, std::nullopt, std::nullopt, group(Group::Single, "type", "type")));
    EXPECT_EQ(rowsOf(a), (QStringList{"[Call]", "1", "2", "[Note]", "3", "[Call]", "4"}));
    EXPECT_EQ(a->counters.journals, 4);
}

TEST(ItemComplexArray, MultiValueGroupsListAnItemUnderEachValue)
{
    const auto c = [](const char *name, QStringList categories) {
        return item(QString::fromLatin1(name),
                    {{"categories", categories}, {"subject", QString::fromLatin1(name)}});
    };
    // m1 has two categories and appears under both, while m4 names the same one twice and appears
    // once. m2 has none and falls under the substitute title, after the real categories. m0 is
    // given last but leads its group, because the subject sort holds inside each group.
    const auto a = ItemComplexArray::arrange(
        {c("m1", {"b", "A"}), c("m2", {}), c("m3", {"A"}), c("m4", {"c", "c"}), c("m0", {"b"})}, QString(),
        spec(1, key("subject", Compare::CaseInsensitive, false), std::nullopt,
             group(Group::Multi, "categories", "", "No Category Assigned")));
    EXPECT_EQ(rowsOf(a), (QStringList{"[A]", "m1", "m3", "[b]", "m0", "m1", "[c]", "m4",
                                      "[No Category Assigned]", "m2"}));
    // Ten rows less four titles leave six, one more than the five items, because m1 is listed
    // twice.
    EXPECT_EQ(a->counters.mails, 6); // every appearance counts
}

TEST(ItemComplexArray, ContactsWithListsFirst)
{
    const auto person = [](const char *name, int kind) {
        const QString n = QString::fromLatin1(name);
        return item(
            n, {{"sortByString", n}, {"groupByString", n.left(1).toUpper()}, {"contactType", qint64(kind)}});
    };
    const QList<PSTItem::Ptr> items{person("bob", 0), person("Anna", 0), person("all staff", 1),
                                    person("Board", 1)};
    // The descending contactType is compared first, which puts the lists (1) before the people
    // (0); names order each part. Titles follow changes between neighbouring rows, so A and B each
    // appear twice, once among the lists and once among the people.
    const auto a =
        ItemComplexArray::arrange(items, QString(),
                                  spec(2, key("sortByString", Compare::LocalizedCaseInsensitive, false),
                                       key("contactType", Compare::Plain, true),
                                       group(Group::Single, "groupByString", "groupByString")));
    EXPECT_EQ(rowsOf(a), (QStringList{"[A]", "all staff", "[B]", "Board", "[A]", "Anna", "[B]", "bob"}));
}

TEST(ItemComplexArray, CalendarDatesOrderByEndAscendingAndStartDescending)
{
    const auto appt = [](const char *name, int start, int end) {
        return item(QString::fromLatin1(name), {{"wholeStart", at(start)}, {"wholeEnd", at(end)}});
    };
    const QList<PSTItem::Ptr> items{appt("long", 1, 9), appt("short", 2, 3), appt("late", 5, 6)};
    // The controller is a single object shared with the other tests, so values set on it last
    // beyond this test unless they are set back.
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setCalendarSortByField(1);
    prefs->setCalendarGroupByField(5);
    prefs->setCalendarSortByDateDescending(false);
    // Ascending compares the ends: 3, 6, 9. By start, "long" would come first instead of last.
    EXPECT_EQ(rowsOf(ItemComplexArray::arrange(items, QString(), Spec::forType(6, *prefs))),
              (QStringList{"short", "late", "long"}));
    prefs->setCalendarSortByDateDescending(true);
    const auto a = ItemComplexArray::arrange(items, QString(), Spec::forType(6, *prefs));
    // Descending compares the starts: 5, 2, 1. By end, "long" (9) would lead, so changing the
    // direction also changes the date that is compared.
    EXPECT_EQ(rowsOf(a), (QStringList{"late", "short", "long"}));
    EXPECT_EQ(a->filteredCalendarItems.size(), 3);
    EXPECT_EQ(a->counters.calendars, 3);
    prefs->setCalendarSortByField(0);
    prefs->setCalendarGroupByField(0);
}

TEST(ItemComplexArray, FilterIgnoresCaseAndDiacritics)
{
    const auto f = [](const char *name, const QString &text) {
        return item(QString::fromLatin1(name), {{"filterString", text}});
    };
    const QList<PSTItem::Ptr> items{f("hit", QStringLiteral("Réunion à l'hôtel")),
                                    f("miss", QStringLiteral("Meeting"))};
    // HOTEL has to match the word written with a small h and a circumflex. The text searched is
    // filterString, not the item's name.
    EXPECT_EQ(rowsOf(ItemComplexArray::arrange(items, QStringLiteral("HOTEL"), spec(5, std::nullopt))),
              (QStringList{"hit"}));
    EXPECT_EQ(rowsOf(ItemComplexArray::arrange(items, QString(), spec(5, std::nullopt))).size(), 2);
}

TEST(ItemComplexArray, EmptyTypesAndCancellation)
{
    const QList<PSTItem::Ptr> items{item("a"), item("b")};
    // These types give an arrangement without rows, not a null pointer; null is kept for a
    // cancelled run, so callers can tell the two apart.
    for (const int type : {0, 3, 8})
        EXPECT_TRUE(ItemComplexArray::arrange(items, QString(), spec(type, std::nullopt))->rows.isEmpty())
            << type;
    // A cancelled run gives nothing at all (it never empties what another run made).
    EXPECT_EQ(ItemComplexArray::arrange(items, QString(), spec(5, std::nullopt), [] { return true; }),
              nullptr);

    // A model that was never given an arrangement must answer as an empty list, and asking it for
    // a row gives null.
    ItemListModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.itemAt(0), nullptr);
}

TEST(ItemComplexArray, NavigationSkipsTitles)
{
    ItemListModel model;
    const auto g = [](const char *name, const char *group) {
        return item(QString::fromLatin1(name), {{"type", QString::fromLatin1(group)}});
    };
    model.setArrangement(
        ItemComplexArray::arrange({g("1", "A"), g("2", "B"), g("3", "B")}, QString(),
                                  spec(5, std::nullopt, std::nullopt, group(Group::Single, "type", "type"))));
    // [A] 1 [B] 2 3
    EXPECT_EQ(model.firstRowWithData(), 1);
    EXPECT_EQ(model.lastRowWithData(), 4);
    // Row 2 is the title [B], so the step from 1 goes to 3 and the step back from 3 goes to 1.
    // When no item lies further on, the answer is -1.
    EXPECT_EQ(model.nextRowWithDataAfterRow(1), 3);
    EXPECT_EQ(model.prevRowWithDataBeforeRow(3), 1);
    EXPECT_EQ(model.prevRowWithDataBeforeRow(1), -1);
    EXPECT_EQ(model.nextRowWithDataAfterRow(4), -1);
    EXPECT_TRUE(model.isTitleRow(2));
    EXPECT_FALSE(model.flags(model.index(2)) & Qt::ItemIsSelectable);
    EXPECT_EQ(model.rowHeight(0), 25);
    // A row past the end still gets a height, 40, and not the 25 of a title row.
    EXPECT_EQ(model.rowHeight(99), 40);
}

// Group titles are PST text: their tooltips show it as text, never as markup.
TEST(ItemComplexArray, TitleTooltipsShowTheirTextAsText)
{
    const QString hostile = QStringLiteral("<img src=\"file:///etc/x.png\"><b>Bold</b> & \"co\"");
    ItemListModel model;
    model.setArrangement(
        ItemComplexArray::arrange({item(QStringLiteral("1"), {{"type", hostile}})}, QString(),
                                  spec(5, std::nullopt, std::nullopt, group(Group::Single, "type", "type"))));
    ASSERT_TRUE(model.isTitleRow(0));
    QTextDocument shown;
    // Reading the tooltip as HTML and taking its plain text must give back the exact title. If the
    // title were not escaped, its tags would be parsed and vanish from the text.
    shown.setHtml(model.data(model.index(0), Qt::ToolTipRole).toString());
    EXPECT_EQ(shown.toPlainText(), hostile);
    // Row 1 is the item under the title, and item rows offer no tooltip.
    EXPECT_FALSE(model.data(model.index(1), Qt::ToolTipRole).isValid());
}

TEST(ItemComplexArray, FolderKindsListed)
{
    // kind: 1 contact, 2 list, 3 mail, 4 appointment, 5 task, 6 note, 7 journal
    struct Case {
        int64_t type;
        QList<uint32_t> listed;
    };
    const Case cases[] = {{1, {1, 2, 3, 4, 5, 6, 7}}, {2, {1, 2}}, {6, {4}}, {7, {5}}, {4, {6}}, {5, {7}}};
    for (const Case &c : cases)
        for (uint32_t kind = 0; kind <= 8; ++kind)
            EXPECT_EQ(ItemComplexArray::folderSuitableForKind(c.type, kind), c.listed.contains(kind))
                << "type " << c.type << " kind " << kind;
}
