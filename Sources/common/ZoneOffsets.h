// ZoneOffsets.h: offsets of a time zone at an Outlook wall-clock time.
#pragma once

#include "DefaultTimeZone.h"

#include "pst_date.h"

namespace helpers
{

// The offset of `zone` from UTC, in seconds (east positive), at the moment when the zone's wall
// clock shows `date`; 0 for a null zone or date. Safe to call from any thread.
int secondsFromGMTForOutlookDate(const TimeZonePtr &zone, const pst_datetime *date);

} // namespace helpers
