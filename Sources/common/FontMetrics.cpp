// FontMetrics.cpp: the line height of a font. See the header.
#include "FontMetrics.h"

#include <QFont>
#include <QFontMetricsF>

namespace helpers
{

double heightInAttributedString(const QFont &font)
{
    return QFontMetricsF(font).height();
}

} // namespace helpers
