// DefaultTimeZone.cpp: the default-zone holder and the shared zone objects (see the header).
#include "DefaultTimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <mutex>

namespace
{

std::mutex gMutex;
TimeZonePtr gDefault; // guarded by gMutex; null until the first set()
TimeZonePtr gSystem;  // guarded by gMutex; null until first detected
TimeZonePtr gUtc;     // guarded by gMutex; made on first use

QString toQString(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

icu::UnicodeString toUnicode(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(s.utf16()), int32_t(s.size()));
}

bool isUnknown(const icu::TimeZone &tz)
{
    icu::UnicodeString id;
    tz.getID(id);
    icu::UnicodeString unknown;
    icu::TimeZone::getUnknown().getID(unknown);
    return id == unknown;
}

// Caller holds gMutex.
TimeZonePtr systemZoneLocked()
{
    if (!gSystem) {
        icu::TimeZone *tz = icu::TimeZone::detectHostTimeZone();
        if (!tz || isUnknown(*tz)) {
            delete tz;
            tz = icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC"));
        }
        gSystem = TimeZonePtr(tz);
    }
    return gSystem;
}

} // namespace

TimeZonePtr DefaultTimeZone::get()
{
    std::lock_guard lock(gMutex);
    return gDefault ? gDefault : systemZoneLocked();
}

void DefaultTimeZone::set(TimeZonePtr zone)
{
    std::lock_guard lock(gMutex);
    gDefault = zone ? std::move(zone) : systemZoneLocked();
    // ICU keeps its own copy; its default is swapped under ICU's own lock.
    icu::TimeZone::adoptDefault(gDefault->clone());
}

TimeZonePtr DefaultTimeZone::systemZone()
{
    std::lock_guard lock(gMutex);
    return systemZoneLocked();
}

void DefaultTimeZone::resetSystemZone()
{
    std::lock_guard lock(gMutex);
    gSystem.reset();
}

TimeZonePtr DefaultTimeZone::utc()
{
    std::lock_guard lock(gMutex);
    if (!gUtc)
        gUtc = TimeZonePtr(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    return gUtc;
}

TimeZonePtr DefaultTimeZone::named(const QString &id)
{
    if (id.isEmpty())
        return nullptr;
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(toUnicode(id)));
    if (!tz || isUnknown(*tz))
        return nullptr;
    return TimeZonePtr(tz.release());
}

QString DefaultTimeZone::idOf(const TimeZonePtr &zone)
{
    if (!zone)
        return {};
    icu::UnicodeString id;
    zone->getID(id);
    return toQString(id);
}

bool DefaultTimeZone::sameZone(const TimeZonePtr &a, const TimeZonePtr &b)
{
    if (!a || !b)
        return !a && !b;
    if (a == b)
        return true;
    icu::UnicodeString ida, idb;
    a->getID(ida);
    b->getID(idb);
    return ida == idb;
}
