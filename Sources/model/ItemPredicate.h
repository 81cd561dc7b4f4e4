// ItemPredicate.h: a test that decides whether a list shows an item.
//
// The item lists filter by what the user types: the item's "filterString" must contain the text,
// ignoring case and diacritics ("self.filterString contains[cd] %@"):
//
//   ItemPredicate p = ItemPredicate::containsText(ItemKeyPath::named(u"filterString"), text);
//
// Any other test can be given as a function. Predicates are values; evaluating one only reads
// the item.
#pragma once

#include "ItemKey.h"

#include <QString>

#include <functional>
#include <memory>

class PSTItem;

class ItemPredicate
{
public:
    // True when the item's value of `key`, a text (or any element of a list of texts), contains
    // `text` once both have been folded (foldedText). An empty `text` lets every item pass; an
    // item without the value never passes a non-empty text.
    static ItemPredicate containsText(const ItemKeyPath &key, const QString &text);
    // True when `test` says so.
    static ItemPredicate matching(std::function<bool(const PSTItem &)> test);

    bool evaluate(const PSTItem &item) const;

    // The form texts are compared in: decomposed, without combining marks, case-folded
    // ("Ärger" and "arger" fold alike). Null gives an empty text.
    static QString foldedText(const QString &text);

    // For lists that keep the folded values of their items: whether this is a containsText
    // predicate, its key and its folded text, and the test on a value already folded.
    bool isContainsText() const { return !m_test; }
    const ItemKeyPath &key() const { return m_key; }
    const QString &foldedNeedle() const { return m_needle; }
    bool folded(const QString &foldedValue) const
    {
        return m_needle.isEmpty() || foldedValue.contains(m_needle);
    }

private:
    ItemPredicate() = default;

    ItemKeyPath m_key;                           // containsText
    QString m_needle;                            // containsText: the folded text
    std::function<bool(const PSTItem &)> m_test; // matching
};
