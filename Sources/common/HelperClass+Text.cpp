// HelperClass+Text.cpp: text and HTML conversions shared by the item model, the viewers and the
// exports.
#include "HelperClass.h"

QString HelperClass::escapeHTML(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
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
