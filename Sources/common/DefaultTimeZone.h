// DefaultTimeZone.h: the program's default time zone and the zone objects shared by threads.
//
// The time-zone preference becomes the program's default zone here, in one process-wide holder,
// and every date formatter and calendar that names no zone of its own reads it from here. The
// process environment (TZ) is never changed at run time; setting the holder also makes the zone
// ICU's own default, so ICU objects made without a zone agree with it.
//
// Zones are ICU time zones, handed out as shared pointers to immutable objects: a caller keeps
// the zone it got alive for as long as it holds the pointer, even when the default changes
// meanwhile. Two zones are the same zone when their identifiers are equal (sameZone).
//
// All functions are thread-safe.
#pragma once

#include <QString>

#include <unicode/uversion.h>

#include <memory>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

using TimeZonePtr = std::shared_ptr<const icu::TimeZone>;

class DefaultTimeZone
{
public:
    // The program's default zone: the zone last given to set(), or the system's zone before the
    // first set(). Never null.
    static TimeZonePtr get();
    // Makes `zone` the default zone; null makes the system's zone the default.
    static void set(TimeZonePtr zone);

    // The system's zone, detected from the host (TZ, /etc/localtime) on first use and kept until
    // resetSystemZone(). Never null: an undetectable zone gives UTC.
    static TimeZonePtr systemZone();
    // Forgets the detected system zone, so the next systemZone() detects it again.
    static void resetSystemZone();
    // The zone whose identifier and abbreviation are "UTC", made once. Never null.
    static TimeZonePtr utc();
    // The zone of that identifier (e.g. "Europe/Berlin", "UTC", "GMT+02:00"), or null when ICU
    // knows no zone of that name.
    static TimeZonePtr named(const QString &id);

    // The zone's identifier, e.g. "Europe/Berlin"; empty for null.
    static QString idOf(const TimeZonePtr &zone);
    // True when both are null or both name the same zone.
    static bool sameZone(const TimeZonePtr &a, const TimeZonePtr &b);
};
