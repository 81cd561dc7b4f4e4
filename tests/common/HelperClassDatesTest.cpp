// HelperClassDatesTest.cpp: Outlook dates to and from moments in UTC and in the display zone,
// the per-thread formatter caches, day and week arithmetic, comparisons and the text forms.
#include "HelperClass.h"
#include "DayArithmetic.h"
#include "ZoneOffsets.h"
#include "PSTPreferencesController.h"
#include "UsEnglishDefaults.h"

#include "pst_appointment.h"

#include <QTemporaryDir>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace
{

// Does no range checks, so tests can build dates such as month 13 or hour 100. The casts keep
// values up to 255, or 65535 for the year and the milliseconds. Starting from {} leaves no field
// unset.
pst_datetime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    pst_datetime v{};
    v.year = uint16_t(y);
    v.month = uint8_t(mo);
    v.day = uint8_t(d);
    v.hour = uint8_t(h);
    v.minute = uint8_t(mi);
    v.second = uint8_t(s);
    v.milliseconds = uint16_t(ms);
    return v;
}

// A text that does not parse is recorded as a failure but does not stop the test. Giving the
// offset in the text, such as the final Z, keeps the moment independent of the machine's zone.
QDateTime utc(const char *iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(t.isValid()) << iso;
    return t.toUTC();
}

// Brings moments to UTC text, so comparisons do not depend on how a QDateTime is stored and
// failures are readable. Two invalid dates compare as equal.
std::string str(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string("<invalid>");
}

// Lets tests compare core dates as text. Milliseconds are part of that text, so a difference in
// them counts.
std::string str(const pst_datetime &d)
{
    return HelperClass::stringFromOutlookDate(d).toStdString();
}

// Writes the preference on the shared controller, from which HelperClass takes its display zone.
// The change therefore stays in force for the whole process until the next call.
void setDisplayZone(const char *name)
{
    PSTPreferencesController::sharedController()->setTimezone_conversion(QString::fromLatin1(name));
}

class HelperClassDates : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so no test hands its zone on to the next one.
    void TearDown() override { setDisplayZone("Default"); }
};

TEST_F(HelperClassDates, DateFromOutlookDate_UtcAndDisplayZone)
{
    // With storedAsUTC the fields are the UTC time and the zone is ignored. Otherwise the offset
    // valid at that wall-clock time is taken off: in Berlin 01:30 is still at +01:00 and gives
    // 00:30Z, while 03:30 is already at +02:00 and gives 01:30Z. Milliseconds are dropped.
    struct Case {
        const char *zone;
        pst_datetime value;
        bool storedAsUTC;
        const char *expected;
    } cases[] = {
        // Europe/Berlin changes from +01:00 to +02:00 at 2024-03-31 02:00 local time.
        {"Europe/Berlin", dt(2024, 3, 31, 1, 30), true, "2024-03-31T01:30:00.000Z"},
        {"Europe/Berlin", dt(2024, 3, 31, 1, 30), false, "2024-03-31T00:30:00.000Z"},
        {"Europe/Berlin", dt(2024, 3, 31, 3, 30), false, "2024-03-31T01:30:00.000Z"},
        {"Europe/Berlin", dt(2024, 10, 27, 12, 0), false, "2024-10-27T11:00:00.000Z"},
        {"Europe/Berlin", dt(2024, 3, 31, 1, 30, 15, 999), false, "2024-03-31T00:30:15.000Z"},
        // Fields out of range are normalised: month 13 is January of the next year.
        {"Europe/Berlin", dt(2023, 13, 1, 0, 0), false, "2023-12-31T23:00:00.000Z"},
        // East and west of UTC.
        {"Asia/Tokyo", dt(2024, 1, 1, 9, 0), false, "2024-01-01T00:00:00.000Z"},
        {"America/New_York", dt(2024, 7, 1, 12, 0), false, "2024-07-01T16:00:00.000Z"},
        {"America/New_York", dt(2024, 7, 1, 12, 0), true, "2024-07-01T12:00:00.000Z"},
        // With the preference "UTC" both paths agree.
        {"UTC", dt(2024, 3, 31, 1, 30), false, "2024-03-31T01:30:00.000Z"},
        {"UTC", dt(2024, 3, 31, 1, 30), true, "2024-03-31T01:30:00.000Z"},
        // Before 1970 on the UTC path.
        {"UTC", dt(1960, 6, 15, 0, 0), true, "1960-06-15T00:00:00.000Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + str(c.value) + (c.storedAsUTC ? " UTC" : " local"));
        // Must come before the conversion, which takes the zone from the preference and not from
        // an argument.
        setDisplayZone(c.zone);
        EXPECT_EQ(str(HelperClass::dateFromOutlookDate(&c.value, c.storedAsUTC)), c.expected);
    }
    EXPECT_FALSE(HelperClass::dateFromOutlookDate(nullptr, true).isValid());
    EXPECT_FALSE(
        HelperClass::dateFromOutlookDateStoredWithTimezone(nullptr, DefaultTimeZone::utc()).isValid());
    const pst_datetime d = dt(2024, 1, 1);
    // A null zone gives an invalid date; it does not fall back to UTC or the system zone.
    EXPECT_FALSE(HelperClass::dateFromOutlookDateStoredWithTimezone(&d, nullptr).isValid());
}

TEST_F(HelperClassDates, OutlookDateFromDate_AndRoundTrips)
{
    // The way back adds the offset and may cross a day or a year: 20:00Z on 31 December is 05:00
    // on 1 January in Tokyo, and 03:00Z on 1 January is 19:00 the day before in Los Angeles.
    struct Case {
        const char *zone;
        const char *moment;
        bool useUTC;
        pst_datetime expected;
    } cases[] = {
        {"Europe/Berlin", "2024-03-31T00:30:00Z", false, dt(2024, 3, 31, 1, 30)},
        {"Europe/Berlin", "2024-03-31T01:30:00Z", false, dt(2024, 3, 31, 3, 30)},
        {"Europe/Berlin", "2024-03-31T01:30:00Z", true, dt(2024, 3, 31, 1, 30)},
        {"Asia/Tokyo", "2024-12-31T20:00:00Z", false, dt(2025, 1, 1, 5, 0)},
        {"America/Los_Angeles", "2024-01-01T03:00:00Z", false, dt(2023, 12, 31, 19, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.moment);
        setDisplayZone(c.zone);
        const pst_datetime got = HelperClass::outlookDateFromDate(utc(c.moment), c.useUTC);
        EXPECT_EQ(str(got), str(c.expected));
    }

    // Moment -> pst_datetime -> moment gives the moment rounded down to the whole second.
    const char *zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC"};
    // The first two lie just before and just after Berlin's change to summer time at 01:00Z.
    // 01:30Z on 27 October is 02:30 there for the second time, the reading that the way back
    // chooses; 00:30Z would come back one hour later. The last one is before 1970 and so has a
    // negative millisecond count.
    const char *moments[] = {"2024-03-31T00:59:59.750Z", "2024-03-31T01:00:00.001Z",
                             "2024-10-27T01:30:00.500Z", "2024-10-27T03:00:00Z",
                             "2000-02-29T23:59:59.999Z", "1969-12-31T23:59:59Z"};
    for (const char *z : zones) {
        setDisplayZone(z);
        for (const char *m : moments) {
            for (bool useUTC : {false, true}) {
                SCOPED_TRACE(std::string(z) + " " + m + (useUTC ? " UTC" : " local"));
                const QDateTime start = utc(m);
                const pst_datetime p = HelperClass::outlookDateFromDate(start, useUTC);
                EXPECT_EQ(p.milliseconds, 0);
                const QDateTime back = HelperClass::dateFromOutlookDate(&p, useUTC);
                const qint64 ms = start.toMSecsSinceEpoch();
                // The remainder in C++ takes the sign of the dividend, so it is shifted to 0..999
                // to round down before 1970 as well: -1 becomes -1 - 999 = -1000, where plain
                // truncation would give 0.
                EXPECT_EQ(back.toMSecsSinceEpoch(), ms - ((ms % 1000) + 1000) % 1000);
            }
        }
    }
    // An invalid moment becomes the all-zero core date, which app_dateFrom_pst_datetime() in turn
    // reads as invalid.
    EXPECT_EQ(str(HelperClass::outlookDateFromDate(QDateTime(), true)), str(pst_datetime_zero()));

    // Wall-clock times a change skips or repeats take the calendar's choice: the skipped 02:30 is
    // read with the offset before the change, the repeated 02:30 as the later (standard-time) one.
    setDisplayZone("Europe/Berlin");
    const pst_datetime skipped = dt(2024, 3, 31, 2, 30), repeated = dt(2024, 10, 27, 2, 30);
    // Both use +01:00: the skipped 02:30 becomes 01:30Z, which Berlin clocks show as 03:30, and
    // the repeated 02:30 becomes 01:30Z, the second time it occurs.
    EXPECT_EQ(str(HelperClass::dateFromOutlookDate(&skipped, false)), "2024-03-31T01:30:00.000Z");
    EXPECT_EQ(str(HelperClass::dateFromOutlookDate(&repeated, false)), "2024-10-27T01:30:00.000Z");
}

TEST_F(HelperClassDates, DisplayZone_FollowsPreference)
{
    setDisplayZone("Default");
    EXPECT_TRUE(
        DefaultTimeZone::sameZone(HelperClass::displayTimeZone(false), DefaultTimeZone::systemZone()));
    // An unknown name falls back to the system zone, so a damaged preference still leaves a zone
    // to display in.
    setDisplayZone("Mars/Olympus");
    EXPECT_TRUE(
        DefaultTimeZone::sameZone(HelperClass::displayTimeZone(false), DefaultTimeZone::systemZone()));
    setDisplayZone("Asia/Tokyo");
    EXPECT_EQ(DefaultTimeZone::idOf(HelperClass::displayTimeZone(false)), QStringLiteral("Asia/Tokyo"));
    // Passing true asks for UTC whatever the preference says.
    EXPECT_EQ(DefaultTimeZone::idOf(HelperClass::displayTimeZone(true)), QStringLiteral("UTC"));
}

TEST_F(HelperClassDates, ConvertInPlace_AndOffsets)
{
    setDisplayZone("Europe/Berlin");
    pst_datetime d = dt(2024, 7, 1, 14, 0, 0, 250);
    // Changes the date in place, from 14:00 at +02:00 to 12:00. The 250 ms are lost on the way and
    // do not return with the second conversion. The null call further down has to be harmless.
    HelperClass::convertOutlookDateToUTC(&d);
    EXPECT_EQ(str(d), str(dt(2024, 7, 1, 12, 0)));
    HelperClass::convertOutlookDateToLocalTZ(&d);
    EXPECT_EQ(str(d), str(dt(2024, 7, 1, 14, 0)));
    HelperClass::convertOutlookDateToUTC(nullptr);

    // The time is read as wall-clock time in the zone: 01:59:59 is Berlin's last second at +01:00
    // and 03:00:00 its first at +02:00. Read as UTC, the former would already be in summer time.
    struct Case {
        const char *zone;
        pst_datetime at;
        int seconds;
    } cases[] = {
        {"Europe/Berlin", dt(2024, 1, 15, 12, 0), 3600},
        {"Europe/Berlin", dt(2024, 7, 15, 12, 0), 7200},
        {"Europe/Berlin", dt(2024, 3, 31, 1, 59, 59), 3600},
        {"Europe/Berlin", dt(2024, 3, 31, 3, 0, 0), 7200},
        {"America/New_York", dt(2024, 7, 15, 12, 0), -4 * 3600},
        {"Asia/Kolkata", dt(2024, 7, 15, 12, 0), 5 * 3600 + 1800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + str(c.at));
        EXPECT_EQ(
            helpers::secondsFromGMTForOutlookDate(DefaultTimeZone::named(QString::fromLatin1(c.zone)), &c.at),
            c.seconds);
    }
}

TEST_F(HelperClassDates, AppDateFromPstDatetime_AndDateWithString)
{
    const pst_datetime d = dt(2024, 3, 31, 1, 30, 5);
    EXPECT_EQ(str(HelperClass::app_dateFrom_pst_datetime(&d, false)), "2024-03-31T01:30:05.000Z");
    // The flag makes no difference for this date: both calls read the fields as UTC.
    EXPECT_EQ(str(HelperClass::app_dateFrom_pst_datetime(&d, true)), "2024-03-31T01:30:05.000Z");
    EXPECT_FALSE(HelperClass::app_dateFrom_pst_datetime(nullptr, false).isValid());
    const pst_datetime none = pst_datetime_zero();
    // All fields zero means no date, so the result is invalid instead of being normalised into
    // some early year.
    EXPECT_FALSE(HelperClass::app_dateFrom_pst_datetime(&none, false).isValid());

    // The offset is taken off to reach UTC: 01:30 +0200 is 23:30 the day before, and 01:30 -0530
    // is 07:00. The format is strict: days and hours out of range, a T as separator and a missing
    // offset are all refused, not repaired.
    struct Case {
        const char *text;
        const char *expected; // nullptr: does not parse
    } cases[] = {
        {"2024-03-31 01:30:00 +0000", "2024-03-31T01:30:00.000Z"},
        {"2024-03-31 01:30:00 +0200", "2024-03-30T23:30:00.000Z"},
        {"2024-03-31 01:30:00 -0530", "2024-03-31T07:00:00.000Z"},
        {"2024-02-30 01:30:00 +0000", nullptr},
        {"2024-03-31 24:00:00 +0000", nullptr},
        {"2024-03-31T01:30:00 +0000", nullptr},
        {"2024-03-31 01:30:00", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime t = HelperClass::dateWithString(QString::fromLatin1(c.text));
        EXPECT_EQ(str(t), c.expected ? c.expected : "<invalid>");
    }
}

// A core date converts to what its text read back gives, out-of-range fields included.
TEST_F(HelperClassDates, AppDateFromPstDatetime_AsItsTextReadBack)
{
    // Valid dates at the edges of the range come first, then one field at a time just past its
    // limit, including 29 February in a year that is not a leap year.
    const pst_datetime cases[] = {
        dt(2024, 2, 29, 23, 59, 59),
        dt(1601, 1, 1),
        dt(9999, 12, 31, 23, 59, 59),
        dt(1970, 1, 1),
        dt(2023, 2, 29),
        dt(2024, 13, 1),
        dt(2024, 1, 32),
        dt(2024, 1, 1, 24),
        dt(2024, 1, 1, 0, 60),
        dt(2024, 1, 1, 0, 0, 60),
        dt(10000, 1, 1),
        dt(2024, 0, 1),
        dt(0, 1, 1),
        dt(2024, 1, 1, 100),
    };
    for (const pst_datetime &d : cases) {
        // The widths are minimums, so year 10000 keeps five digits and hour 100 three, and the
        // parser sees the bad value unshortened.
        const QString text = QString::asprintf("%04i-%02i-%02i %02i:%02i:%02i +0000", d.year, d.month, d.day,
                                               d.hour, d.minute, d.second);
        SCOPED_TRACE(text.toStdString());
        // The text route is the reference. Where it refuses the value both sides read "<invalid>",
        // so the direct route must refuse it too.
        EXPECT_EQ(str(HelperClass::app_dateFrom_pst_datetime(&d, false)),
                  str(HelperClass::dateWithString(text)));
    }
}

TEST_F(HelperClassDates, Formatters_CachedPerZoneAndThread)
{
    setDisplayZone("Europe/Berlin");
    // The comparisons that follow are on addresses: the same pattern and flag must return the very
    // same object, and a change in either another one. The formatter belongs to the cache, so the
    // test does not delete it.
    icu::DateFormat *a = HelperClass::dateFormatterWithString(QStringLiteral("yyyy-MM-dd HH:mm"), false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, HelperClass::dateFormatterWithString(QStringLiteral("yyyy-MM-dd HH:mm"), false));
    EXPECT_NE(a, HelperClass::dateFormatterWithString(QStringLiteral("yyyy-MM-dd HH:mm"), true));
    EXPECT_NE(a, HelperClass::dateFormatterWithString(QStringLiteral("yyyy"), false));
    icu::DateFormat *s = HelperClass::dateFormatterWithDateStyle(HelperClass::DateStyle::Short,
                                                                 HelperClass::DateStyle::Short, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, HelperClass::dateFormatterWithDateStyle(HelperClass::DateStyle::Short,
                                                         HelperClass::DateStyle::Short, false));
    // Date and time style both count in the lookup, so leaving out the time may not return the
    // formatter that has one.
    EXPECT_NE(s, HelperClass::dateFormatterWithDateStyle(HelperClass::DateStyle::Short,
                                                         HelperClass::DateStyle::None, false));
    // Calendars are shared by zone in the same way: two requests for Tokyo give one object.
    EXPECT_EQ(HelperClass::gregorianForTZ(DefaultTimeZone::named(QStringLiteral("Asia/Tokyo"))),
              HelperClass::gregorianForTZ(DefaultTimeZone::named(QStringLiteral("Asia/Tokyo"))));

    // Another thread gets objects of its own.
    icu::DateFormat *other = nullptr;
    // The join comes before other is read. The pointer is only compared, never used, because it
    // comes from the cache of a thread that has ended; a is still alive, so its address cannot
    // have been handed out again.
    std::thread([&] {
        other = HelperClass::dateFormatterWithString(QStringLiteral("yyyy-MM-dd HH:mm"), false);
    }).join();
    EXPECT_NE(other, a);

    // A changed display zone leads to a new formatter; the old one keeps its zone.
    setDisplayZone("Asia/Tokyo");
    icu::DateFormat *tokyo = HelperClass::dateFormatterWithString(QStringLiteral("yyyy-MM-dd HH:mm"), false);
    EXPECT_NE(tokyo, a);
    const QDateTime t = utc("2024-03-31T01:30:00Z");
    // formatDate() follows the current preference: 01:30Z is 10:30 in Tokyo, and 03:30 once Berlin
    // is set again. A lookup that ignored the zone would return the Tokyo text both times.
    EXPECT_EQ(HelperClass::formatDate(t, QStringLiteral("yyyy-MM-dd HH:mm"), false),
              QStringLiteral("2024-03-31 10:30"));
    setDisplayZone("Europe/Berlin");
    EXPECT_EQ(HelperClass::formatDate(t, QStringLiteral("yyyy-MM-dd HH:mm"), false),
              QStringLiteral("2024-03-31 03:30"));
}

// Worker threads format and convert at once, each through caches of its own.
TEST_F(HelperClassDates, ConcurrentFormatting_OnWorkerThreads)
{
    // Set before any worker starts, so the threads only read the preference.
    setDisplayZone("Europe/Berlin");
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; bad is shared
        // by reference and therefore atomic.
        workers.emplace_back([&bad, t] {
            for (int i = 0; i < 300; ++i) {
                // Noon UTC on 300 days in a row, from 1 January to 26 October 2024, so each thread
                // crosses the change to summer time but stops a day before the change back.
                const QDateTime moment = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addDays(i);
                // Both changes in Berlin take place at 01:00 UTC, so the limits are given in UTC.
                const bool summer = moment >= QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC) &&
                                    moment < QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC);
                // Odd threads ask for UTC and even ones for the display zone. Both kinds of
                // formatter are thus in use at once, and a mix-up would show as 12:00 in place of
                // 13:00 or 14:00, or the reverse.
                const QString text = HelperClass::formatDate(moment, QStringLiteral("HH:mm"), (t % 2) != 0);
                const QString expected = (t % 2) != 0
                                             ? QStringLiteral("12:00")
                                             : (summer ? QStringLiteral("14:00") : QStringLiteral("13:00"));
                if (text != expected)
                    ++bad;
                const pst_datetime p = HelperClass::outlookDateFromDate(moment, false);
                // Noon UTC is never a skipped or repeated hour in Berlin and has no milliseconds,
                // so the round trip must be exact.
                if (HelperClass::dateFromOutlookDate(&p, false) != moment)
                    ++bad;
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(HelperClassDates, FormatDate_PatternsAndStylesEastAndWest)
{
    const QDateTime t = utc("2024-03-31T01:30:05Z");
    // The date must move together with the time: 01:30Z on Sunday is 18:30 on Saturday in Los
    // Angeles, which is already at -07:00 by then.
    struct Case {
        const char *zone;
        const char *pattern;
        bool useUTC;
        const char *expected;
    } cases[] = {
        {"Europe/Berlin", "dd-MMM-yyyy HH:mm:ss", false, "31-Mar-2024 03:30:05"},
        {"Europe/Berlin", "dd-MMM-yyyy HH:mm:ss", true, "31-Mar-2024 01:30:05"},
        {"Asia/Tokyo", "EEE d MMM yyyy HH:mm", false, "Sun 31 Mar 2024 10:30"},
        {"America/Los_Angeles", "EEE d MMM yyyy HH:mm", false, "Sat 30 Mar 2024 18:30"},
        {"America/Los_Angeles", "yyyy.MM.dd", false, "2024.03.30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.pattern);
        setDisplayZone(c.zone);
        EXPECT_EQ(HelperClass::formatDate(t, QString::fromLatin1(c.pattern), c.useUTC).toStdString(),
                  c.expected);
    }
    setDisplayZone("America/Los_Angeles");
    // Only parts of the styled text are checked, because the separator between date and time and
    // the kind of space before AM or PM vary with ICU's locale data.
    const QString styled =
        HelperClass::formatDate(t, HelperClass::DateStyle::Short, HelperClass::DateStyle::Short, false);
    EXPECT_TRUE(styled.startsWith(QStringLiteral("3/30/24"))) << styled.toStdString();
    EXPECT_TRUE(styled.contains(QStringLiteral("6:30"))) << styled.toStdString();
    // With neither a date nor a time style there is nothing to show, so the text is empty, as it
    // is for an invalid date.
    EXPECT_EQ(HelperClass::formatDate(t, HelperClass::DateStyle::None, HelperClass::DateStyle::None, false),
              QString());
    EXPECT_EQ(HelperClass::formatDate(QDateTime(), QStringLiteral("yyyy"), false), QString());
}

TEST_F(HelperClassDates, StandardDateString_UsesProcessDefaultZone)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    setDisplayZone("Europe/Berlin");
    // standardDateString() uses the process default, not the display preference, so the preference
    // has to be carried over by this call after each change.
    prefs->setDefaultTimezone();
    const QString text = HelperClass::standardDateString(utc("2024-03-31T01:30:05Z"));
    // The trailing space shows that more text follows the time; what it says is left open.
    EXPECT_TRUE(text.startsWith(QStringLiteral("31-Mar-2024 03:30:05 "))) << text.toStdString();
    setDisplayZone("UTC");
    prefs->setDefaultTimezone();
    EXPECT_TRUE(HelperClass::standardDateString(utc("2024-03-31T01:30:05Z"))
                    .startsWith(QStringLiteral("31-Mar-2024 01:30:05 ")));
    // TearDown resets only the preference, so the process default has to be put back here.
    setDisplayZone("Default");
    prefs->setDefaultTimezone();
}

TEST_F(HelperClassDates, StringFromDuration)
{
    // Zero parts at the end are dropped, but zero hours stay when minutes follow: 1441 = 1440 + 1
    // gives "1 d 0 h 1 m". The sign appears once, in front. The smallest int64_t has no positive
    // counterpart, so negating it would overflow; its size is 6405119470038038 days of 1440
    // minutes plus 1088 minutes, which is 18 h 8 m.
    struct Case {
        int64_t minutes;
        const char *expected;
    } cases[] = {
        {0, "0 m"},        {59, "59 m"},
        {60, "1 h"},       {90, "1 h 30 m"},
        {1440, "1 d"},     {1441, "1 d 0 h 1 m"},
        {1500, "1 d 1 h"}, {2880, "2 d"},
        {-5, "-5 m"},      {-90, "-1 h 30 m"},
        {-2880, "-2 d"},   {std::numeric_limits<int64_t>::min(), "-6405119470038038 d 18 h 8 m"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(HelperClass::stringFromDuration(c.minutes).toStdString(), c.expected);
    }
}

TEST_F(HelperClassDates, OutlookDateArithmeticAndComparison)
{
    // The third case drops its 750 ms instead of carrying them. The last one would end 50 seconds
    // before 1601, where the core's dates begin, and stops at the very start of that year.
    struct AddCase {
        pst_datetime start;
        int32_t seconds;
        pst_datetime expected;
    } adds[] = {
        {dt(2024, 2, 28, 23, 59, 30), 60, dt(2024, 2, 29, 0, 0, 30)},
        {dt(2023, 2, 28, 23, 59, 30), 60, dt(2023, 3, 1, 0, 0, 30)},
        {dt(2024, 12, 31, 23, 59, 59, 750), 1, dt(2025, 1, 1, 0, 0, 0)},
        {dt(2024, 3, 1, 0, 0, 30), -60, dt(2024, 2, 29, 23, 59, 30)},
        {dt(1601, 1, 1, 0, 0, 10), -60, dt(1601, 1, 1, 0, 0, 0)},
    };
    for (const AddCase &c : adds) {
        SCOPED_TRACE(str(c.start) + " + " + std::to_string(c.seconds));
        EXPECT_EQ(str(HelperClass::outlookDate(&c.start, c.seconds)), str(c.expected));
    }
    // The result is the first date minus the second. 2024 is a leap year, so 28 February to 1
    // March is two days, and swapping the dates changes the sign.
    EXPECT_EQ(HelperClass::outlookSecondDifferenceBetween(dt(2024, 3, 1), dt(2024, 2, 28)), 2 * 86400);
    EXPECT_EQ(HelperClass::outlookSecondDifferenceBetween(dt(2024, 2, 28), dt(2024, 3, 1)), -2 * 86400);

    const pst_datetime morning = dt(2024, 5, 1, 8, 0), evening = dt(2024, 5, 1, 22, 0),
                       next = dt(2024, 5, 2, 7, 0);
    // The three comparisons look at different parts: the day alone, the whole date, or the time
    // alone. So 07:00 on the next day is later by day but earlier than 08:00 by time.
    EXPECT_EQ(HelperClass::comparePstDay(&morning, &evening), 0);
    EXPECT_EQ(HelperClass::comparePstDate(&morning, &evening), -1);
    EXPECT_EQ(HelperClass::comparePstDate(&evening, &morning), 1);
    EXPECT_EQ(HelperClass::comparePstDay(&next, &evening), 1);
    EXPECT_EQ(HelperClass::comparePstTime(&next, &morning), -1);
    EXPECT_EQ(HelperClass::comparePstDate(&morning, &morning), 0);
}

TEST_F(HelperClassDates, WeekStartsAndDayArithmetic)
{
    // weekStartsOn counts from Sunday as 0 to Saturday as 6. The date goes back by (weekday -
    // start + 7) % 7 days and keeps its time: Sunday 9 June with a start of 1 goes back (0 - 1 +
    // 7) % 7 = 6 days to 3 June, and a date already on the first day stays.
    struct Case {
        const char *zone;
        const char *date;
        int weekStartsOn;
        bool useUTC;
        const char *expected;
    } cases[] = {
        {"UTC", "2024-06-09T12:00:00Z", 1, true, "2024-06-03T12:00:00.000Z"}, // Sunday, week from Monday
        {"UTC", "2024-06-10T12:00:00Z", 1, true, "2024-06-10T12:00:00.000Z"}, // Monday itself
        {"UTC", "2024-06-10T12:00:00Z", 0, true, "2024-06-09T12:00:00.000Z"},
        {"UTC", "2024-06-15T12:00:00Z", 6, true, "2024-06-15T12:00:00.000Z"},
        {"UTC", "2024-06-14T12:00:00Z", 6, true, "2024-06-08T12:00:00.000Z"},
        // Tuesday 2024-04-02 00:00 in Berlin; the Saturday before lies across the change to
        // summer time and still begins at its midnight.
        {"Europe/Berlin", "2024-04-01T22:00:00Z", 6, false, "2024-03-29T23:00:00.000Z"},
        // Sunday 2024-06-09 00:30 in Tokyo is still Saturday in UTC.
        {"Asia/Tokyo", "2024-06-08T15:30:00Z", 1, false, "2024-06-02T15:30:00.000Z"},
        {"Asia/Tokyo", "2024-06-08T15:30:00Z", 1, true, "2024-06-03T15:30:00.000Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.date + " from " + std::to_string(c.weekStartsOn));
        setDisplayZone(c.zone);
        // The Berlin case shows why days are not counted as 24 hours: three calendar days back
        // from midnight is 23:00Z on 29 March, while 72 hours back would be 22:00Z.
        EXPECT_EQ(str(HelperClass::dateForFirstDayOfWeekForDate(utc(c.date), c.weekStartsOn, c.useUTC)),
                  c.expected);
        // The same question goes to two functions in different places, and they must agree on
        // every case.
        EXPECT_EQ(str(helpers::dateForFirstDayOfWeekIfWeekStartsOn(utc(c.date), c.weekStartsOn, c.useUTC)),
                  c.expected);
    }

    setDisplayZone("Europe/Berlin");
    // Days are added on the display zone's calendar, which keeps the local time: midnight on 31
    // March plus one day is midnight on 1 April, only 23 hours later.
    struct DayCase {
        const char *date;
        int64_t days;
        const char *expected;
    } days[] = {
        {"2024-03-30T23:00:00Z", 1, "2024-03-31T22:00:00.000Z"}, // 31 Mar has 23 hours
        {"2024-03-31T22:00:00Z", -1, "2024-03-30T23:00:00.000Z"},
        {"2024-10-26T22:00:00Z", 1, "2024-10-27T23:00:00.000Z"}, // 27 Oct has 25 hours
        {"2024-02-28T11:00:00Z", 1, "2024-02-29T11:00:00.000Z"},
        {"2023-02-28T11:00:00Z", 1, "2023-03-01T11:00:00.000Z"},
        {"2024-01-31T11:00:00Z", 366, "2025-01-31T11:00:00.000Z"},
        {"2024-01-31T11:00:00Z", 0, "2024-01-31T11:00:00.000Z"},
    };
    for (const DayCase &c : days) {
        SCOPED_TRACE(std::string(c.date) + " + " + std::to_string(c.days));
        EXPECT_EQ(str(helpers::dateByAddingDays(utc(c.date), c.days)), c.expected);
    }
    EXPECT_FALSE(helpers::dateByAddingDays(QDateTime(), 1).isValid());

    // Without UTC the time is cut off in Berlin, where midnight on 31 March is still at +01:00,
    // hence 23:00Z the day before. Using the noon offset of +02:00 would give 22:00Z.
    EXPECT_EQ(str(helpers::dateWithTruncatedTimeAsUTC(utc("2024-03-31T12:00:00Z"), false)),
              "2024-03-30T23:00:00.000Z");
    EXPECT_EQ(str(helpers::dateWithTruncatedTimeAsUTC(utc("2024-03-31T12:00:00Z"), true)),
              "2024-03-31T00:00:00.000Z");
    EXPECT_EQ(str(helpers::dateWithTruncatedTime(utc("2024-03-31T12:34:56Z"))), "2024-03-31T00:00:00.000Z");
    // Truncation must round down before 1970 too: rounding -12 hours towards zero would give 1
    // January 1970.
    EXPECT_EQ(str(helpers::dateWithTruncatedTime(utc("1969-12-31T12:00:00Z"))), "1969-12-31T00:00:00.000Z");
    EXPECT_EQ(helpers::weekDayUseUTC(utc("2024-06-08T23:30:00Z"), true), 7);  // Saturday in UTC
    EXPECT_EQ(helpers::weekDayUseUTC(utc("2024-06-08T23:30:00Z"), false), 1); // Sunday in Berlin
    // In Berlin these are 00:30 and 23:00 on 31 March, the same day; in UTC the first is still on
    // 30 March.
    EXPECT_TRUE(helpers::onSameDay(utc("2024-03-30T23:30:00Z"), utc("2024-03-31T21:00:00Z"), false));
    EXPECT_FALSE(helpers::onSameDay(utc("2024-03-30T23:30:00Z"), utc("2024-03-31T21:00:00Z"), true));
    // Two invalid dates do not count as the same day, although they are equal.
    EXPECT_FALSE(helpers::onSameDay(QDateTime(), QDateTime(), true));
    // Moves the moment itself by the display offset of two hours: true adds it, false takes it
    // off.
    EXPECT_EQ(str(helpers::dateByChangingTimezoneComponentToUTC(utc("2024-07-01T12:00:00Z"), true)),
              "2024-07-01T14:00:00.000Z");
    EXPECT_EQ(str(helpers::dateByChangingTimezoneComponentToUTC(utc("2024-07-01T12:00:00Z"), false)),
              "2024-07-01T10:00:00.000Z");
    const HelperClass::DateComponents c =
        HelperClass::dateComponentsFromDate(utc("2024-07-01T23:00:00Z"), false);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 7);
    EXPECT_EQ(c.day, 2);
    EXPECT_EQ(c.hour, 1);
    // This weekday counts from Sunday as 1, unlike weekStartsOn above, where Sunday is 0.
    EXPECT_EQ(c.weekday, 3); // Tuesday
}

TEST_F(HelperClassDates, TextForms)
{
    // Milliseconds are written without leading zeros, so 5 ms appear as ".5".
    EXPECT_EQ(HelperClass::stringFromOutlookDate(dt(2024, 3, 5, 9, 7, 2, 5)),
              QStringLiteral("05.03.2024 09:07:02.5"));
    EXPECT_EQ(HelperClass::stringFromMinutesSince1601(0), QStringLiteral("01.01.1601 00:00:00.0"));
    // The weekday stands between month and day in this structure, so the third value is the
    // weekday and the fourth, 10, the day.
    const pst_systemtime st{2024, 3, 0, 10, 2, 0, 0, 0};
    EXPECT_EQ(HelperClass::stringFromMS_SYSTEMTIME(&st), QStringLiteral("10.03.2024 02:00:00.0 (Weekday=0)"));
    pst_timezone_struct tz{};
    tz.lBias = -60;
    tz.lDaylightBias = -60;
    // In the Windows time zone layout a year of 0 marks a yearly rule, and day 5 then means the
    // last such weekday of the month, here a Sunday. The text shows the raw fields, so the rule
    // reads like the fifth of October in year 0.
    tz.stStandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    tz.stDaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    EXPECT_EQ(HelperClass::stringFromMS_timezoneStruct(&tz),
              QStringLiteral("lBias = -60, lStandardBias = 0, lDaylightBias = -60, "
                             "stStandardDate = 05.10.0000 03:00:00.0 (Weekday=0), "
                             "stDaylightDate = 05.03.0000 02:00:00.0 (Weekday=0), "));
    EXPECT_EQ(HelperClass::stringFromMS_timezoneStruct(nullptr), QStringLiteral("timezone not specified"));

    // Deleted instances that were also modified are left out; minutes since 1601, read as UTC.
    const pst_datetime may1 = dt(2024, 5, 1);
    const uint32_t base = uint32_t(pst_datetime_to_minutes_1601(&may1));
    // Three days in a row, 1440 minutes apart. The middle one is also in the modified list, so
    // only 1 May and 3 May may remain.
    uint32_t deleted[] = {base, base + 1440, base + 2880};
    uint32_t modified[] = {base + 1440};
    // The structure only points at the local arrays, which must outlive the call, and the counts
    // must match their lengths. Starting from {} leaves the other fields zero.
    pst_recurrence_handler r{};
    r.deleted_count = 3;
    r.deleted_dates = deleted;
    r.modified_count = 1;
    r.modified_dates = modified;
    const QList<QDateTime> gone = HelperClass::app_deletedInstancesFromRecurrence(&r);
    ASSERT_EQ(gone.size(), 2);
    EXPECT_EQ(str(gone.at(0)), "2024-05-01T00:00:00.000Z");
    EXPECT_EQ(str(gone.at(1)), "2024-05-03T00:00:00.000Z");
    EXPECT_TRUE(HelperClass::app_deletedInstancesFromRecurrence(nullptr).isEmpty());
}

} // namespace

namespace
{

TEST(HelperClassRecurrenceWording, WordsAndLists)
{
    // Bit 0 is Sunday and becomes weekday 1, up to bit 6 for Saturday, so 0x41 gives 1 and 7.
    EXPECT_EQ(HelperClass::app_weekDaysFromPattern(0x41), QList<int>({1, 7}));
    EXPECT_EQ(HelperClass::app_weekDaysFromPattern(0), QList<int>());
    // With several bits set the lowest one wins: 0x0c has bits 2 and 3, which gives 3. 0x80 has
    // none of the seven day bits and gives 1.
    EXPECT_EQ(HelperClass::app_weekDayFromPattern(0x0c), 3);
    EXPECT_EQ(HelperClass::app_weekDayFromPattern(0x80), 1);
    // Week 5 stands for the last one in the month and is turned into -1, the form that
    // app_nthWeekDayFrom() accepts.
    EXPECT_EQ(HelperClass::app_monthWeekFromPattern(5), -1);
    EXPECT_EQ(HelperClass::app_monthWeekFromPattern(2), 2);
    EXPECT_EQ(HelperClass::app_recurrenceType(2), QStringLiteral("monthly"));
    EXPECT_EQ(HelperClass::app_recurrenceType(4), QString());

    // 11, 12 and 13 take "th" although 1, 2 and 3 do not, while 21 to 23 follow their last digit
    // again. Days outside 1 to 31 give a null string.
    struct Day {
        int n;
        const char *text; // nullptr: null
    } days[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"}, {12, "12th"},
                {13, "13th"}, {20, "20th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {24, "24th"},
                {30, "30th"}, {31, "31st"}, {0, nullptr}, {32, nullptr}};
    for (const Day &d : days) {
        SCOPED_TRACE(d.n);
        const QString got = HelperClass::app_dayFromNumber(d.n);
        if (d.text)
            EXPECT_EQ(got.toStdString(), d.text);
        else
            EXPECT_TRUE(got.isNull());
    }
    EXPECT_EQ(HelperClass::app_monthFromNumber(12), QStringLiteral("December"));
    EXPECT_TRUE(HelperClass::app_monthFromNumber(13).isNull());
    EXPECT_EQ(HelperClass::app_weekdayFromNumber(1), QStringLiteral("Sunday"));
    EXPECT_EQ(HelperClass::app_makeDayPlural(2), QStringLiteral("Mondays"));
    EXPECT_EQ(HelperClass::app_makeDayPlural(9), QString());

    // Saturday with Sunday, and Monday to Friday, have wordings of their own. Other lists join the
    // names with commas and put "and" before the last one without a comma.
    struct List {
        QList<int> weekdays;
        const char *text;
    } lists[] = {
        {{2}, "Mondays"},
        {{7, 1}, "the weekend"},
        {{2, 3, 4, 5, 6}, "weekdays"},
        {{2, 6}, "Mondays and Fridays"},
        {{2, 3, 6}, "Mondays, Tuesdays and Fridays"},
    };
    for (const List &l : lists) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(HelperClass::app_weekDaysFromArray(l.weekdays).toStdString(), l.text);
    }
    EXPECT_TRUE(HelperClass::app_weekDaysFromArray({}).isNull());
    // Months and month days are joined by the same pattern as the weekdays.
    EXPECT_EQ(HelperClass::app_monthsFromArray({1, 3, 5}), QStringLiteral("January, March and May"));
    EXPECT_EQ(HelperClass::app_daysFromArray({1, 15}), QStringLiteral("1st and 15th"));
    // The pair is the weekday, then the week. A raw 5 as the week gives null further down, so a
    // pattern's week has to go through app_monthWeekFromPattern() first.
    EXPECT_EQ(HelperClass::app_nthWeekDayFrom({2, -1}), QStringLiteral("last Monday"));
    EXPECT_EQ(HelperClass::app_nthWeekDayFrom({6, 3}), QStringLiteral("third Friday"));
    EXPECT_TRUE(HelperClass::app_nthWeekDayFrom({6, 5}).isNull());
    EXPECT_EQ(HelperClass::app_nthWeekDayFromArray({{2, 1}, {4, 2}}),
              QStringLiteral("first Monday and second Wednesday"));

    // The result takes the date from the first value and the time from the second, so 23:00 and
    // the year 1999 both disappear.
    const QDateTime day = QDateTime(QDate(2024, 5, 1), QTime(23, 0), Qt::UTC);
    const QDateTime time = QDateTime(QDate(1999, 1, 1), QTime(7, 45, 30), Qt::UTC);
    EXPECT_EQ(HelperClass::app_makeDateFromDay(day, time),
              QDateTime(QDate(2024, 5, 1), QTime(7, 45, 30), Qt::UTC));
    EXPECT_FALSE(HelperClass::app_makeDateFromDay(QDateTime(), time).isValid());
}

} // namespace
