// ItemKey.cpp: key names and key tables. See ItemKey.h.
#include "ItemKey.h"

#include <QHash>

namespace
{

// The names of the keys, in the order of the enumeration.
constexpr const char *kNames[] = {
    "",
    "sortBySubjectString",
    "sortByFromString",
    "sortByDateDate",
    "sortByToString",
    "groupByImportanceNumber",
    "groupByImportanceDescription",
    "groupByCategoriesArray",
    "filterString",
    "parentFolderName",
    "itemNid",
    "itemPnid",
    "itemClass",
    "nid",
    "pnid",
    "categories",
    "subject",
    "from",
    "to_string",
    "cc_string",
    "bcc_string",
    "sent",
    "importance",
    "hasAttachments",
    "message_class",
    "localizedSent",
    "contactType",
    "groupByString",
    "sortByString",
    "letterIndex",
    "fullNameForView",
    "listName",
    "summary",
    "statusDescription",
    "priorityGroupOrder",
    "priorityDescription",
    "frequencyGroupOrder",
    "frequencyDrescription",
    "contacts",
    "companies",
    "startDate",
    "dueDate",
    "dateCompleted",
    "status",
    "percentage",
    "type",
    "duration",
    "endDate",
    "wholeStart",
    "wholeEnd",
    "monthGroupOrder",
    "monthDescription",
    "yearGroupOrder",
    "yearDescription",
    "weekGroupOrder",
    "weekDescription",
    "dayGroupOrder",
    "dayDescription",
    "frequencyDescription",
    "importanceGroupOrder",
    "importanceDescription",
    "noteSubject",
    "noteCreation",
    "noteModification",
    "noteColorString",
    "noteColorNumber",
};
// Compares the counts alone: a key added without its name stops the build, but two names in
// swapped places would pass and each would resolve to the other's key.
static_assert(std::size(kNames) == size_t(ItemKey::Count), "one name per key");

const QHash<QString, ItemKey> &keysByName()
{
    // Built by the first call and only read afterwards; the language makes the first call of a
    // local static safe when several threads arrive together.
    static const QHash<QString, ItemKey> map = [] {
        QHash<QString, ItemKey> m;
        // Starts at 1 to leave out the entry of None, so an empty key path finds nothing and falls
        // back to None by the look-up's default.
        for (size_t i = 1; i < std::size(kNames); ++i)
            m.insert(QString::fromLatin1(kNames[i]), ItemKey(i));
        return m;
    }();
    return map;
}

} // namespace

QString itemKeyName(ItemKey key)
{
    const auto i = size_t(key);
    // None and Count both fail this range test, as does a number cast from beyond the enumeration.
    return i > 0 && i < std::size(kNames) ? QString::fromLatin1(kNames[i]) : QString();
}

ItemKeyPath ItemKeyPath::named(QStringView keyPath)
{
    ItemKeyPath out;
    // One prefix of five characters is removed, once: "self.self.nid" becomes "self.nid", which is
    // not a listed name.
    if (keyPath.startsWith(u"self."))
        keyPath = keyPath.mid(5);
    out.name = keyPath.toString();
    // An unlisted name gives None but stays in out.name, by which items can still answer it.
    out.key = keysByName().value(out.name, ItemKey::None);
    return out;
}

ItemKeyPath ItemKeyPath::of(ItemKey key)
{
    // For None and Count both members come out empty, so isEmpty() is true of the result.
    return {itemKeyName(key).isEmpty() ? ItemKey::None : key, itemKeyName(key)};
}

ItemKeyTable::ItemKeyTable(const ItemKeyTable *base,
                           std::initializer_list<std::pair<ItemKey, Getter>> entries,
                           std::initializer_list<std::pair<ItemKey, TextGetter>> texts)
{
    // The base's entries are copied, so the base need not outlive this table. They go in first for
    // the entries below to replace.
    if (base) {
        m_getters = base->m_getters;
        m_texts = base->m_texts;
    }
    for (const auto &[key, getter] : entries) {
        // Count is one past the last element of both arrays, so it must not be used as an index.
        if (key != ItemKey::None && key != ItemKey::Count) {
            // A null getter given here takes away the base's answer for the key.
            m_getters[size_t(key)] = getter;
            // The base's text getter would go on giving the base's text beside the new value
            // getter, and the two must agree.
            m_texts[size_t(key)] = nullptr;
        }
    }
    // Runs after the getters, which clear the text getter of their key; in the other order, a key
    // given in both lists would lose its text getter.
    for (const auto &[key, text] : texts) {
        if (key != ItemKey::None && key != ItemKey::Count)
            m_texts[size_t(key)] = text;
    }
}
