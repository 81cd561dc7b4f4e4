// StringHelpers.cpp: small text operations on strings. See the header.
#include "StringHelpers.h"

#include "HelperClass.h"
#include "VCard.h"

#include <algorithm>

namespace helpers
{

namespace
{

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // Tab, vertical tab and form feed are not counted here; stringOnOneLine() adds them for its
    // own use.
    return u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

Qt::CaseSensitivity sensitivity(bool caseSensitive)
{
    return caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

} // namespace

QString stringTruncatedAt(const QString &text, qsizetype length)
{
    // The length counts UTF-16 code units, not visible characters.
    return text.size() < length ? text : text.left(length);
}

QString stringWithHtmlEntitiesAdded(const QString &text)
{
    return HelperClass::escapeHTML(text);
}

bool hasPrefix(const QString &text, const QString &prefix, bool caseSensitive)
{
    return text.startsWith(prefix, sensitivity(caseSensitive));
}

bool hasSuffix(const QString &text, const QString &suffix, bool caseSensitive)
{
    return text.endsWith(suffix, sensitivity(caseSensitive));
}

QString stringWithNoLeadingSpaces(const QString &text)
{
    qsizetype i = 0;
    // Text made only of white space runs the index to the end, and mid() then gives an empty
    // string.
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

QString stringWithNoTrailingSpaces(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    return text.left(n);
}

QString stringWithNoLeadingAndTrailingSpaces(const QString &text)
{
    return stringWithNoTrailingSpaces(stringWithNoLeadingSpaces(text));
}

QString stringByRemovingPrefix(const QString &text, const QString &prefix, bool caseSensitive)
{
    // At most one occurrence is removed: taking "a" from "aab" leaves "ab".
    return hasPrefix(text, prefix, caseSensitive) ? text.mid(prefix.size()) : text;
}

QString stringByRemovingSuffix(const QString &text, const QString &suffix, bool caseSensitive)
{
    return hasSuffix(text, suffix, caseSensitive) ? text.left(text.size() - suffix.size()) : text;
}

QString stringWithUTF8StringEvenIfNull(const char *text)
{
    // A null pointer gives an empty string for which isNull() is false.
    return text ? QString::fromUtf8(text) : QStringLiteral("");
}

bool stringContainsString(const QString &text, const QString &other)
{
    // Case is always ignored, and an empty `other` is found in any text.
    return text.contains(other, Qt::CaseInsensitive);
}

QString capitalizedStringFirstChar(const QString &text)
{
    if (text.isEmpty())
        return text;
    // A character outside the basic plane takes two code units, which must be upper-cased
    // together. The result can be longer than the text, since "ß" becomes "SS".
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

QString stringCompressed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Breaks are dropped with nothing in their place, so "a\r\nb" becomes "ab", where
    // stringOnOneLine() gives "a b".
    for (const QChar c : text)
        if (!isLineBreak(c))
            out += c;
    return out;
}

QString stringOnOneLine(const QString &text)
{
    const auto breaks = [](QChar c) {
        const char16_t u = c.unicode();
        return isLineBreak(c) || u == '\t' || u == '\v' || u == '\f';
    };
    if (std::none_of(text.begin(), text.end(), breaks))
        return text; // the usual case: shared, not copied
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // Only a CR directly before an LF is skipped, so CR LF yields one space. A lone CR becomes
        // a space, and two LFs become two.
        if (u == '\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // the LF that follows gives the space
        out += breaks(c) ? QChar(u' ') : c;
    }
    return out;
}

QString stringEscapedForVCard(const QString &text)
{
    return platform::VCard::escapeText(text);
}

QString stringAsMenuTitle(const QString &text)
{
    QString out = text;
    // Qt menus read a single ampersand as a shortcut marker and show a doubled one as a plain "&",
    // so "R&D" is passed as "R&&D".
    return out.replace(u'&', QStringLiteral("&&"));
}

} // namespace helpers
