// ItemKey.h: the names by which the item lists read an item's values, resolved once.
//
// The grouped and sorted lists (GroupArray, ItemComplexArray, the list filter) name the values
// they sort, group, title and filter by as key paths: "sortBySubjectString", "groupByString",
// "self.noteModification". A key path is resolved to an ItemKey once, when a list is set up
// (ItemKeyPath::named); reading a value is then an index into the item kind's table of getters
// (ItemKeyTable), with no string compared per item:
//
//   const ItemKeyPath key = ItemKeyPath::named(QStringLiteral("sortByDateDate"));
//   QVariant date = item->value(key);           // the item kind's getter, or none
//
// Every key an item list reads of any kind is listed here; a kind answers those it has and none
// (an invalid QVariant) for the others. Values: texts as QString (a null text is none), dates
// as QDateTime in UTC (an invalid date is none), numbers as qint64 or double, flags as bool,
// lists of texts as QStringList (possibly empty).
//
// A key path that is not listed here still works: ItemKeyPath keeps its name, and items answer
// it through PSTItem::valueForKey(QString) (slower: a look-up by name per read).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

class PSTItem;

enum class ItemKey : uint16_t {
    None = 0, // not one of the keys below
    // Every item.
    SortBySubjectString,
    SortByFromString,
    SortByDateDate,
    SortByToString,
    GroupByImportanceNumber,
    GroupByImportanceDescription,
    GroupByCategoriesArray,
    FilterString,
    ParentFolderName,
    ItemNid,
    ItemPnid,
    ItemClass,
    Nid,
    Pnid,
    Categories,
    Subject,
    // Mail.
    From,
    ToString,
    CcString,
    BccString,
    Sent,
    Importance,
    HasAttachments,
    MessageClass,
    LocalizedSent,
    // Contacts and distribution lists.
    ContactType,
    GroupByString,
    SortByString,
    LetterIndex,
    FullNameForView,
    ListName,
    Summary,
    // Tasks.
    StatusDescription,
    PriorityGroupOrder,
    PriorityDescription,
    FrequencyGroupOrder,
    FrequencyDrescription,
    Contacts,
    Companies,
    StartDate,
    DueDate,
    DateCompleted,
    Status,
    Percentage,
    // Journal entries.
    Type,
    Duration,
    EndDate,
    // Appointments.
    WholeStart,
    WholeEnd,
    MonthGroupOrder,
    MonthDescription,
    YearGroupOrder,
    YearDescription,
    WeekGroupOrder,
    WeekDescription,
    DayGroupOrder,
    DayDescription,
    FrequencyDescription,
    ImportanceGroupOrder,
    ImportanceDescription,
    // Notes.
    NoteSubject,
    NoteCreation,
    NoteModification,
    NoteColorString,
    NoteColorNumber,

    Count // number of keys; not a key
};

// A key path resolved once: the key it names (None for a name not listed above) and the name
// itself ("self." removed).
struct ItemKeyPath {
    ItemKey key = ItemKey::None;
    QString name; // empty: no key path

    // "self.noteSubject" and "noteSubject" give ItemKey::NoteSubject. Names are case-sensitive.
    static ItemKeyPath named(QStringView keyPath);
    // The key path of a listed key.
    static ItemKeyPath of(ItemKey key);
    bool isEmpty() const { return name.isEmpty(); }
    bool operator==(const ItemKeyPath &other) const { return key == other.key && name == other.name; }
};

// The name of a listed key ("sortBySubjectString"); empty for None and Count.
QString itemKeyName(ItemKey key);

// What one item kind answers for each key: a getter per key, or none. A kind's table starts from
// its base class's table and adds or replaces entries. Tables are built once per class (a
// function-local static) and then only read, from any thread.
//
// A kind may also give the address of a text it keeps as it is (a member set when the item is
// made and never changed), so that a list reading many items' texts copies none: the text getter
// answers that text, or null where the item has none kept (a null text, or one the value getter
// makes up); the value getter then answers. Where it answers a text, the value getter answers
// the same text.
class ItemKeyTable
{
public:
    using Getter = QVariant (*)(const PSTItem &item);
    using TextGetter = const QString *(*)(const PSTItem &item);

    ItemKeyTable() = default;
    // An entry replaces the base's getter of its key and drops the base's text getter of it.
    ItemKeyTable(const ItemKeyTable *base, std::initializer_list<std::pair<ItemKey, Getter>> entries,
                 std::initializer_list<std::pair<ItemKey, TextGetter>> texts = {});

    // The getter of `key`, or null when the kind does not answer it.
    Getter find(ItemKey key) const
    {
        const auto i = size_t(key);
        return i < m_getters.size() ? m_getters[i] : nullptr;
    }
    // The text getter of `key`, or null.
    TextGetter findText(ItemKey key) const
    {
        const auto i = size_t(key);
        return i < m_texts.size() ? m_texts[i] : nullptr;
    }

private:
    std::array<Getter, size_t(ItemKey::Count)> m_getters{};
    std::array<TextGetter, size_t(ItemKey::Count)> m_texts{};
};

// ---- making getters ----
//
// itemGetter<Class, &Class::member> reads a const member function of an item class and turns its
// result into a QVariant by the rules above:
//
//   {ItemKey::SortByString, &itemGetter<PSTContact, &PSTContact::sortByString>}

template <class T> QVariant itemValue(const T &v)
{
    if constexpr (std::is_same_v<T, QVariant>)
        return v;
    else if constexpr (std::is_same_v<T, QString>)
        return v.isNull() ? QVariant() : QVariant(v);
    else if constexpr (std::is_same_v<T, QDateTime>)
        return v.isValid() ? QVariant(v) : QVariant();
    else if constexpr (std::is_same_v<T, bool>)
        return QVariant(v);
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return QVariant(qint64(v));
    else if constexpr (std::is_floating_point_v<T>)
        return QVariant(double(v));
    else
        return QVariant::fromValue(v);
}

template <class Item, auto Member> QVariant itemGetter(const PSTItem &item)
{
    return itemValue((static_cast<const Item &>(item).*Member)());
}

// itemTextGetter<Class, &Class::member> reads a kept QString member (a data member): its address,
// null for a null text.
template <class Item, auto Member> const QString *itemTextGetter(const PSTItem &item)
{
    const QString &text = static_cast<const Item &>(item).*Member;
    return text.isNull() ? nullptr : &text;
}
