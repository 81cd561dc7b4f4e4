// SeriesTimeZoneTest.cpp: the zone of a series made from the program's zone holder, and
// wall-clock times to instants and back around changes of clocks, east and west of UTC.
#include "SeriesTimeZone.h"

#include <gtest/gtest.h>

namespace
{

std::string utc(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODate).toStdString() : std::string("<invalid>");
}

} // namespace

// The holder's ICU zones become Qt zones by name, or a fixed offset when Qt has no such name.
TEST(SeriesTimeZone, FromTheZoneHolder)
{
    EXPECT_EQ(SeriesTimeZone::fromZone(DefaultTimeZone::named(QStringLiteral("Europe/Berlin"))).id(),
              QStringLiteral("Europe/Berlin"));
    const SeriesTimeZone custom =
        SeriesTimeZone::fromZone(DefaultTimeZone::named(QStringLiteral("GMT+05:30")));
    EXPECT_EQ(custom.timeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 5 * 3600 + 1800);
    EXPECT_EQ(SeriesTimeZone::fromZone(nullptr).id(), QStringLiteral("UTC"));
    EXPECT_EQ(SeriesTimeZone(QTimeZone()).id(), QStringLiteral("UTC"));
}

// Wall clock to instant: ordinary times, a time a change skips (the offset before it), a time
// shown twice (its first instant), minutes running into the next day; and back.
TEST(SeriesTimeZone, WallClockAndInstants)
{
    struct Case {
        const char *zone;
        QDate day;
        int minutes;
        const char *instant;
        const char *wallClockBack; // the wall clock of the instant, "HH:mm"
    } cases[] = {
        {"Europe/Berlin", QDate(2024, 1, 15), 9 * 60, "2024-01-15T08:00:00Z", "09:00"},
        {"Europe/Berlin", QDate(2024, 7, 15), 9 * 60, "2024-07-15T07:00:00Z", "09:00"},
        {"Europe/Berlin", QDate(2024, 3, 31), 2 * 60 + 30, "2024-03-31T01:30:00Z", "03:30"},
        {"Europe/Berlin", QDate(2024, 10, 27), 2 * 60 + 30, "2024-10-27T00:30:00Z", "02:30"},
        {"America/New_York", QDate(2024, 3, 10), 2 * 60 + 30, "2024-03-10T07:30:00Z", "03:30"},
        {"America/New_York", QDate(2024, 11, 3), 60 + 30, "2024-11-03T05:30:00Z", "01:30"},
        {"America/New_York", QDate(2024, 11, 2), 24 * 60 + 90, "2024-11-03T05:30:00Z", "01:30"},
        {"Asia/Kolkata", QDate(2024, 3, 31), 0, "2024-03-30T18:30:00Z", "00:00"},
        {"Australia/Lord_Howe", QDate(2024, 4, 7), 60 + 45, "2024-04-06T14:45:00Z", "01:45"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString());
        const SeriesTimeZone zone{QTimeZone(c.zone)};
        const QDateTime instant = zone.toUtc(c.day, c.minutes);
        EXPECT_EQ(utc(instant), c.instant);
        EXPECT_EQ(zone.toLocal(instant).time().toString(QStringLiteral("HH:mm")).toStdString(),
                  c.wallClockBack);
    }
    EXPECT_FALSE(SeriesTimeZone().toUtc(QDate(), 0).isValid());
    EXPECT_FALSE(SeriesTimeZone().toLocal(QDateTime()).isValid());
}
