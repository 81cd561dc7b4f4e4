// HelperClass+Text.cpp: text and HTML conversions shared by the item model, the viewers and the
// exports.
#include "HelperClass.h"

#include "LocalizedStrings.h"
#include "pst_data.h"

#include <QUrl>
#include <QVariantMap>

namespace
{

// Indexed by month minus one, so htmlForDate checks the range 1 to 12 before it reads here. The
// names stay English whatever the user's language.
const char *const kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The text an element of a list shows as (see stringFromArray).
QString elementText(const QVariant &element)
{
    // A URL shows as the last non-empty section of its path. SectionSkipEmpty makes a trailing
    // slash harmless: "/a/b/" gives "b", not an empty text.
    if (element.typeId() == QMetaType::QUrl) {
        const QString path = element.toUrl().path();
        return path.section(u'/', -1, -1, QString::SectionSkipEmpty);
    }
    // A map shows the whole path of its "url" entry, not just the last section. Without that entry
    // the result is an empty text.
    if (element.typeId() == QMetaType::QVariantMap)
        return element.toMap().value(QStringLiteral("url")).toUrl().path();
    return element.toString();
}

} // namespace

// Works in one pass over the input, so the ampersands of the entities it writes are not escaped
// again: "a<b" becomes "a&lt;b".
QString HelperClass::escapeHTML(const QString &text)
{
    QString out;
    // Room for an eighth more than the input is only an estimate; the string still grows when many
    // characters need escaping.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString HelperClass::escapeHTMLFromUTF8String(const char *text)
{
    if (!text)
        return QString();
    return escapeHTML(QString::fromUtf8(text));
}

// A null string gives an empty result without markup, while an empty but non-null one still gets
// the surrounding span.
QString HelperClass::plainToHTMLFromString(const QString &text)
{
    if (text.isNull())
        return QStringLiteral("");
    QString html = escapeHTML(text);
    // The pair goes first, so that "\r\n" becomes one break; replacing the single characters first
    // would make two. Escaping came earlier, or the inserted tags would be escaped as well.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(u'\r', QStringLiteral("<br>"));
    html.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<span style=\"font-family: courier; font-size: 12px;\">") + html +
           QStringLiteral("</span>");
}

QString HelperClass::plainToHTMLFrom_pst_data(const pst_data *data)
{
    if (!data || !data->bytes || data->length == 0)
        return QStringLiteral("");
    // The length is passed on, so the bytes need no terminating zero.
    return plainToHTMLFromString(
        QString::fromUtf8(reinterpret_cast<const char *>(data->bytes), qsizetype(data->length)));
}

// Only the month is checked; the day is printed as stored and without padding, so day 5 of month 3
// gives "5-Mar". The year is not shown.
QString HelperClass::htmlForDate(const pst_datetime *date)
{
    if (!date || date->month < 1 || date->month > 12)
        return QStringLiteral("");
    return QStringLiteral("%1-%2").arg(date->day).arg(QLatin1String(kMonthAbbreviations[date->month - 1]));
}

// Operator 0 joins with commas alone, 1 puts "or" before the last element, and other values put
// "and" there. With a, b, c and operator 1 the result is "a, b or c"; a single element stands by
// itself.
QString HelperClass::stringFromArray(const QVariantList &array, int64_t withOperator)
{
    if (array.isEmpty())
        return QStringLiteral("");
    QString text = elementText(array.first());
    const QString word = withOperator == 1 ? platform::localizedString(QStringLiteral("or"))
                                           : platform::localizedString(QStringLiteral("and"));
    for (qsizetype i = 1; i < array.size(); ++i) {
        // Both values go into one arg call, so a "%2" inside the first is not taken for a
        // placeholder.
        if (withOperator != 0 && i == array.size() - 1)
            text += QStringLiteral(" %1 %2").arg(word, elementText(array.at(i)));
        else
            text += QStringLiteral(", %1").arg(elementText(array.at(i)));
    }
    return text;
}

// Looks for a whole element equal to the string, not for a part of one. An empty non-null string
// is a valid thing to look for.
bool HelperClass::array(const QStringList *array, const QString &containsString, bool caseSensistive)
{
    if (!array || containsString.isNull())
        return false;
    return array->contains(containsString, caseSensistive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Compacts the buffer in place and returns the new length, without writing a terminator. Removing
// 'b' from the four characters "abcb" leaves "accc" and returns 2.
uint32_t HelperClass::removeCharFromCString(char *buffer, uint32_t length, char c)
{
    if (!buffer)
        return length;
    // This index never passes the reading index, so no character is overwritten before it has been
    // read.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (buffer[i] != c)
            buffer[kept++] = buffer[i];
    // Every place freed at the end holds c + 1, as each removal leaves it.
    for (uint32_t i = kept; i < length; ++i)
        buffer[i] = char(c + 1);
    return kept;
}
