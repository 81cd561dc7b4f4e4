// ByteCounts.cpp: a byte count as text. See the header.
#include "ByteCounts.h"

namespace helpers
{

QString numberAsByteSize(double bytes)
{
    const float x = float(bytes);
    if (x < 1024)
        return QString::asprintf("%.0f bytes", double(x));
    if (x < 1048576)
        return QString::asprintf("%.1f KB", double(x / 1024));
    return QString::asprintf("%.1f MB", double(x / 1048576));
}

} // namespace helpers
