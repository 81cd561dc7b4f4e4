// NSFont+veltrane.cpp: the line height of a font. See the header.
#include "NSFont+veltrane.h"

#include <QFont>
#include <QFontMetricsF>

namespace veltrane
{

double heightInAttributedString(const QFont &font)
{
    return QFontMetricsF(font).height();
}

} // namespace veltrane
