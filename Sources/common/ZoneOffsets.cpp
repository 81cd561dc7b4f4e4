// ZoneOffsets.cpp: offsets of a time zone at an Outlook wall-clock time.
#include "ZoneOffsets.h"

#include "HelperClass.h"

#include <unicode/timezone.h>

namespace helpers
{

int secondsFromGMTForOutlookDate(const TimeZonePtr &zone, const pst_datetime *date)
{
    if (!zone || !date)
        return 0;
    const QDateTime moment = HelperClass::dateFromOutlookDateStoredWithTimezone(date, zone);
    if (!moment.isValid())
        return 0;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(UDate(moment.toMSecsSinceEpoch()), false, raw, dst, status);
    if (U_FAILURE(status))
        return 0;
    return (raw + dst) / 1000;
}

} // namespace helpers
