// SeriesTimeZone.cpp: wall-clock times of a series' zone to instants and back.
#include "SeriesTimeZone.h"

#include <unicode/timezone.h>

namespace
{

constexpr qint64 kSecondsPerDay = 86400;

QDateTime utcMidnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

pst_datetime coreDate(const QDateTime &utc)
{
    pst_datetime d = pst_datetime_zero();
    const QDate day = utc.date();
    const QTime time = utc.time();
    if (day.year() < 1601 || day.year() > 0xFFFF)
        return d;
    d.year = uint16_t(day.year());
    d.month = uint8_t(day.month());
    d.day = uint8_t(day.day());
    d.hour = uint8_t(time.hour());
    d.minute = uint8_t(time.minute());
    d.second = uint8_t(time.second());
    return d;
}

QDateTime fromCoreDate(const pst_datetime &d)
{
    if (d.month == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(pst_datetime_to_unix_seconds(d), Qt::UTC);
}

} // namespace

SeriesTimeZone::SeriesTimeZone() : m_zone(QTimeZone::utc()) {}

SeriesTimeZone::SeriesTimeZone(const QTimeZone &zone) : m_zone(zone.isValid() ? zone : QTimeZone::utc()) {}

SeriesTimeZone::SeriesTimeZone(const pst_timezone_struct &rule) : m_rule(rule) {}

SeriesTimeZone SeriesTimeZone::fromZone(const TimeZonePtr &zone)
{
    if (!zone)
        return {};
    const QTimeZone named(DefaultTimeZone::idOf(zone).toUtf8());
    if (named.isValid())
        return named;
    return QTimeZone(zone->getRawOffset() / 1000);
}

QString SeriesTimeZone::id() const
{
    return m_rule ? QString() : QString::fromUtf8(m_zone.id());
}

QDateTime SeriesTimeZone::toUtc(const QDate &day, qint64 minutes) const
{
    if (!day.isValid())
        return {};
    const QDateTime wall = utcMidnight(day).addSecs(minutes * 60); // the wall clock read as if UTC
    if (m_rule) {
        pst_datetime d = coreDate(wall);
        pst_tz_rule_apply(&d, &*m_rule, true);
        return fromCoreDate(d);
    }
    const qint64 local = wall.toSecsSinceEpoch();
    const auto offsetAt = [this](qint64 utc) {
        return qint64(m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC)));
    };
    // The offsets in force a day before and a day after: no zone changes its clocks twice within
    // two days, so the instant is local minus one of them.
    const qint64 before = offsetAt(local - kSecondsPerDay);
    const qint64 after = offsetAt(local + kSecondsPerDay);
    qint64 best = 0;
    bool found = false;
    for (qint64 offset : {before, after}) {
        const qint64 candidate = local - offset;
        if (offsetAt(candidate) == offset && (!found || candidate < best)) {
            best = candidate; // a repeated time keeps its first instant
            found = true;
        }
    }
    if (!found)
        best = local - before; // a skipped time: the offset before the change
    return QDateTime::fromSecsSinceEpoch(best, Qt::UTC);
}

QDateTime SeriesTimeZone::toLocal(const QDateTime &instant) const
{
    if (!instant.isValid())
        return {};
    if (m_rule) {
        const QDateTime utc = instant.toUTC();
        pst_datetime d = coreDate(utc);
        if (d.month == 0)
            return utc;
        pst_tz_rule_apply(&d, &*m_rule, false);
        const QDateTime wall = fromCoreDate(d);
        return utc.toOffsetFromUtc(int(utc.secsTo(wall)));
    }
    return instant.toTimeZone(m_zone);
}
