// ExportSummary.cpp: the summary's texts. See ExportSummary.h.
#include "ExportSummary.h"

#include "LocalizedStrings.h"

QString ExportSummary::timeText(uint32_t seconds)
{
    if (seconds <= 59)
        return platform::format(platform::localizedString(QStringLiteral("%li secs")), {qlonglong(seconds)});
    return platform::format(platform::localizedString(QStringLiteral("%li min, %li secs")),
                            {qlonglong(seconds / 60), qlonglong(seconds % 60)});
}

QString ExportSummary::averageText(int items, uint32_t seconds)
{
    if (seconds < 11)
        return QStringLiteral("-");
    // Whole items per second first, then per minute: 25 items in 20 seconds give 60.
    return QString::number(qlonglong(items / qlonglong(seconds)) * 60);
}
