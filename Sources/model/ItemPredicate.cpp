// ItemPredicate.cpp: list filters. See ItemPredicate.h.
#include "ItemPredicate.h"

#include "PSTItem.h"

ItemPredicate ItemPredicate::containsText(const ItemKeyPath &key, const QString &text)
{
    ItemPredicate p;
    p.m_key = key;
    // Folded once here, so that each evaluation folds only the item's value.
    p.m_needle = foldedText(text);
    return p;
}

ItemPredicate ItemPredicate::matching(std::function<bool(const PSTItem &)> test)
{
    ItemPredicate p;
    // An empty m_test marks a containsText predicate, so an empty function is replaced by one that
    // passes every item.
    p.m_test = test ? std::move(test) : [](const PSTItem &) { return true; };
    return p;
}

QString ItemPredicate::foldedText(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    // Plain ASCII needs no decomposition.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toCaseFolded();
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // Decomposition has split "é" into "e" and a combining acute accent; dropping the accent
        // leaves the "e".
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

bool ItemPredicate::evaluate(const PSTItem &item) const
{
    if (m_test)
        return m_test(item);
    // Tested before the value is read, so items without a value pass too. A text of combining
    // marks alone also folds to nothing and ends here.
    if (m_needle.isEmpty())
        return true;
    const QVariant v = item.value(m_key);
    if (v.userType() == QMetaType::QStringList) {
        // One matching element is enough; the text is not searched for across two elements.
        for (const QString &s : v.toStringList()) {
            if (folded(foldedText(s)))
                return true;
        }
        return false;
    }
    return v.isValid() && folded(foldedText(v.toString()));
}
