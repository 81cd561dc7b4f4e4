// StringLists.h: joining the strings of a list. Safe on any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace helpers
{

// The string elements of `array` joined: an element is appended as it is while the result is still
// empty, later ones after `separator`. Elements that are not strings are skipped, so an empty first
// string puts no separator before the second.
QString joinStringsWithSeparator(const QVariantList &array, const QString &separator);
QString joinStringsWithSeparator(const QStringList &array, const QString &separator);

} // namespace helpers
