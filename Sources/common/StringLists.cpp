// StringLists.cpp: joining the strings of a list. See the header.
#include "StringLists.h"

namespace helpers
{

QString joinStringsWithSeparator(const QStringList &array, const QString &separator)
{
    QString out;
    for (const QString &s : array) {
        if (!out.isEmpty())
            out += separator;
        out += s;
    }
    return out;
}

QString joinStringsWithSeparator(const QVariantList &array, const QString &separator)
{
    QStringList strings;
    for (const QVariant &v : array)
        if (v.typeId() == QMetaType::QString)
            strings.append(v.toString());
    return joinStringsWithSeparator(strings, separator);
}

} // namespace helpers
