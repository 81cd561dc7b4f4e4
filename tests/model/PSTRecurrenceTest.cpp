// PSTRecurrenceTest.cpp: the recurrence pattern object: its occurrences for every kind of pattern
// (the table of recurrence_support.h), days that months lack, clocks that change, stored zone
// rules, hostile values, patterns it cannot expand, and its wording and range texts.
#include "recurrence_support.h"

#include "HelperClass.h"
#include "Log.h"
#include "PSTPreferencesController.h"
#include "UsEnglishDefaults.h"

#include <gtest/gtest.h>

#include <random>

using namespace recurrence_test;

namespace
{

// Start times as wall-clock text in the given zone, in list order, ready to compare with a row's
// expected strings.
std::vector<std::string> localStarts(const QList<PSTRecurrence::Occurrence> &list, const QTimeZone &zone)
{
    std::vector<std::string> out;
    for (const PSTRecurrence::Occurrence &o : list)
        out.push_back(localText(o.start, zone));
    return out;
}

// Start times as UTC text. Unlike wall-clock text, this tells apart the two instants of a time
// that a clock change repeats.
std::vector<std::string> utcStarts(const QList<PSTRecurrence::Occurrence> &list)
{
    std::vector<std::string> out;
    for (const PSTRecurrence::Occurrence &o : list)
        out.push_back(utcText(o.start));
    return out;
}

// Collects the log lines written while it lives.
class LogCapture
{
public:
    // The sink holds a pointer to this object, so the object must stay where it is until the
    // destructor takes the sink out. Just the message text is kept, without the sink's other two
    // arguments.
    LogCapture()
    {
        platform::Log::setSinkForTesting(
            [this](platform::Log::Level, const QString &, const QString &message) { lines.append(message); });
    }
    // An empty sink replaces the lambda, which would otherwise write into a destroyed object at
    // the next log line.
    ~LogCapture() { platform::Log::setSinkForTesting({}); }
    QStringList lines;
};

} // namespace

// Every row of the table: the occurrences that overlap the row's days, in the row's zone.
TEST(PSTRecurrence, OccurrencesOfEveryKindOfPattern)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        const QTimeZone zone(row.zone);
        ASSERT_TRUE(zone.isValid());
        const std::shared_ptr<PSTRecurrence> p = pattern(row.spec);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->canExpand());
        // The end of the range is exclusive, while the row's last day belongs to it, hence the
        // midnight after that day.
        const auto list = p->occurrences(midnight(row.from, zone), midnight(row.to.addDays(1), zone), zone);
        EXPECT_EQ(localStarts(list, zone), row.expected);
        // The days alone, and each occurrence's key and length.
        std::vector<std::string> days;
        for (const QDate &day : p->occurrenceDays(row.from, row.to))
            days.push_back(day.toString(Qt::ISODate).toStdString());
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(days.size(), list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            EXPECT_EQ(days[size_t(i)], list[i].day.toString(Qt::ISODate).toStdString());
            // An occurrence's key is its day in the stored form, as minutes, and not its start
            // time.
            EXPECT_EQ(list[i].key, minutesOf(list[i].day));
            // Measured in elapsed seconds between the two instants, so an end taken from the wrong
            // side of a clock change would show here.
            EXPECT_EQ(list[i].start.secsTo(list[i].end), p->durationMinutes() * 60);
        }
    }
}

// The instants of series whose zone changes its clocks inside the range: east and west of UTC,
// a skipped time (read with the offset before the change) and a repeated one (its first instant).
TEST(PSTRecurrence, ClockChangesMoveTheInstantsNotTheWallClock)
{
    // Expected instants for rows of the shared table, found by name. East of UTC the start moves
    // from 08:00Z to 07:00Z when summer time begins; west of it, from 13:30Z to 14:30Z when it
    // ends. The skipped time keeps the old offset on its day (01:30Z on 31 March) and takes the
    // new one the day after (00:30Z). The repeated time gives 00:30Z on 27 October, an hour before
    // its second showing.
    struct Case {
        const char *row;
        std::vector<std::string> utc;
    } cases[] = {
        {"east of UTC, summer time begins", {"2024-03-17T08:00Z", "2024-03-24T08:00Z", "2024-03-31T07:00Z"}},
        {"west of UTC, summer time ends",
         {"2024-11-01T13:30Z", "2024-11-02T13:30Z", "2024-11-03T14:30Z", "2024-11-04T14:30Z"}},
        {"a time the change skips", {"2024-03-30T01:30Z", "2024-03-31T01:30Z", "2024-04-01T00:30Z"}},
        {"a time shown twice", {"2024-10-26T00:30Z", "2024-10-27T00:30Z", "2024-10-28T01:30Z"}},
    };
    const std::vector<Row> all = rows();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        const auto row = std::find_if(all.begin(), all.end(), [&](const Row &r) { return r.name == c.row; });
        // A row renamed in the table ends the test here, before the iterator is used.
        ASSERT_NE(row, all.end());
        const QTimeZone zone(row->zone);
        const auto list = pattern(row->spec)->occurrences(midnight(row->from, zone),
                                                          midnight(row->to.addDays(1), zone), zone);
        EXPECT_EQ(utcStarts(list), c.utc);
    }
}

// A zone given as the rule an appointment stores (US Eastern: bias 300, daylight time from the
// second Sunday of March to the first Sunday of November at 02:00) gives the instants of the
// named zone.
TEST(PSTRecurrence, StoredZoneRule)
{
    pst_timezone_struct rule{};
    // The bias is what is added to local time to get UTC, in minutes: 300 in winter, 300 - 60 =
    // 240 in summer. So 09:30 is 14:30Z in winter and 13:30Z in summer.
    rule.lBias = 300;
    rule.lDaylightBias = -60;
    // Year 0 makes the rule repeat each year. The next fields are month, weekday (0 is Sunday),
    // which such weekday of the month, and hour: 11, 0, 1, 2 is the first Sunday of November at
    // 02:00.
    rule.stStandardDate = {0, 11, 0, 1, 2, 0, 0, 0};
    rule.stDaylightDate = {0, 3, 0, 2, 2, 0, 0, 0};
    const SeriesTimeZone stored(rule);
    // Mondays (mask 0x02) from 570 to 630 minutes after midnight, that is 09:30 to 10:30. The 40th
    // falls on 25 November 2024, so the series crosses both clock changes and ends inside the
    // range asked for.
    const std::shared_ptr<PSTRecurrence> p =
        pattern(endsAfter(weekly(QDate(2024, 2, 26), 0x02, 1, 0, 570, 630), 40));
    const QTimeZone newYork("America/New_York");
    const QDateTime from = midnight(QDate(2024, 2, 1), newYork), to = midnight(QDate(2024, 12, 1), newYork);
    const auto fromRule = p->occurrences(from, to, stored);
    const auto fromZone = p->occurrences(from, to, newYork);
    ASSERT_EQ(fromRule.size(), 40);
    EXPECT_EQ(utcStarts(fromRule), utcStarts(fromZone));
    // The change of 10 March lies between these two Mondays: 4 March is still at UTC-5, 11 March
    // at UTC-4.
    EXPECT_EQ(utcText(fromRule[1].start), "2024-03-04T14:30Z");
    EXPECT_EQ(utcText(fromRule[2].start), "2024-03-11T13:30Z");
    // The way back: the stored rule turns 13:30Z into 09:30 again.
    EXPECT_EQ(stored.toLocal(fromRule[2].start).time(), QTime(9, 30));
}

// Occurrences overlap the asked instants: one that began before the range and still runs is in,
// one that ends exactly where the range begins is not; a range backwards is empty.
TEST(PSTRecurrence, RangeEdges)
{
    const QTimeZone utc = QTimeZone::utc();
    // 22:00 to 02:00 the next day, every day.
    const std::shared_ptr<PSTRecurrence> p = pattern(daily(QDate(2024, 5, 1), 1, 22 * 60, 26 * 60));
    const auto at = [](int day, int hour) { return QDateTime(QDate(2024, 5, day), QTime(hour, 0), Qt::UTC); };
    // The occurrence of 9 May runs until 02:00 on the 10th, so it overlaps a range that begins at
    // midnight.
    EXPECT_EQ(utcStarts(p->occurrences(at(10, 0), at(10, 12), utc)),
              std::vector<std::string>{"2024-05-09T22:00Z"});
    // The range touches the end of one occurrence (02:00) and the start of the next (22:00) and
    // takes neither: both ends are compared strictly.
    EXPECT_EQ(utcStarts(p->occurrences(at(10, 2), at(10, 22), utc)), std::vector<std::string>{});
    // One hour more on each side brings both neighbours in.
    EXPECT_EQ(utcStarts(p->occurrences(at(10, 1), at(10, 23), utc)),
              (std::vector<std::string>{"2024-05-09T22:00Z", "2024-05-10T22:00Z"}));
    EXPECT_TRUE(p->occurrences(at(10, 23), at(10, 1), utc).isEmpty());
    // Before the first occurrence nothing is listed.
    EXPECT_TRUE(p->occurrences(at(1, 0).addDays(-5), at(1, 0), utc).isEmpty());
}

// A long series over a wide range stops at the limit; a daily series of no end reaches the last
// representable year without overflowing, and counts beyond it never end.
TEST(PSTRecurrence, LimitsAndFarDates)
{
    const QTimeZone utc = QTimeZone::utc();
    const std::shared_ptr<PSTRecurrence> p = pattern(daily(QDate(2000, 1, 1), 1));
    // These hundred years hold 36,525 days, one occurrence each, so a list of exactly
    // kMaxOccurrences shows where the expansion stops.
    const auto list = p->occurrences(midnight(QDate(2000, 1, 1), utc), midnight(QDate(2100, 1, 1), utc), utc);
    EXPECT_EQ(list.size(), PSTRecurrence::kMaxOccurrences);
    // The third argument caps the number of days: 3 of the 10 in the range.
    EXPECT_EQ(p->occurrenceDays(QDate(2000, 1, 1), QDate(2000, 1, 10), 3).size(), 3);

    // hasLastDay is false for a series without end and also for one whose last occurrence would
    // fall after the year 9999. Five occurrences 32,767 months apart span 131,068 months, over
    // 10,900 years; 9000 yearly ones from 2024 would end in 11023.
    struct Case {
        const char *name;
        pf::RecurrenceSpec spec;
        bool hasLastDay;
    } cases[] = {
        {"daily, no end", daily(QDate(2024, 1, 1), 1), false},
        {"daily, 4 billion occurrences", endsAfter(daily(QDate(2024, 1, 1), 1), 0xFFFFFFFFu), false},
        {"weekly, the most weeks apart, 4 billion times",
         endsAfter(weekly(QDate(2024, 1, 1), 0x7F, 32767), 0xFFFFFFFFu), false},
        {"monthly, the most months apart, past the year 9999",
         endsAfter(monthly(QDate(2024, 1, 1), 2, 1, 0, 32767), 5), false},
        {"yearly, count beyond the year 9999", endsAfter(monthly(QDate(2024, 1, 1), 2, 1, 0, 12, true), 9000),
         false},
        {"ends in the year 9700", endsOn(daily(QDate(9700, 12, 1), 7), QDate(9700, 12, 31)), true},
        {"starts at the last stored minute",
         [] {
             pf::RecurrenceSpec r = daily(QDate(2024, 1, 1), 1);
             // The largest value that fits in 32 bits: adding even one day of 1440 minutes in that
             // width would wrap round to an early date.
             r.startDate = 0xFFFFFFFFu;
             return r;
         }(),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<PSTRecurrence> q = pattern(c.spec);
        ASSERT_TRUE(q->canExpand());
        EXPECT_EQ(q->lastDay().has_value(), c.hasLastDay);
        // The widest range asked for in these tests; the cap of 5 keeps a series of billions of
        // occurrences quick to check.
        const auto days = q->occurrenceDays(QDate(1601, 1, 1), QDate(9999, 12, 31), 5);
        for (const QDate &day : days)
            EXPECT_TRUE(day.isValid() && day.year() <= 9999);
    }
    const std::shared_ptr<PSTRecurrence> last =
        pattern(endsOn(daily(QDate(9700, 12, 1), 7), QDate(9700, 12, 31)));
    // Every 7 days from 1 December: 8, 15, 22, 29. The end date, the 31st, is not an occurrence,
    // so the last day comes before it.
    EXPECT_EQ(last->lastDay(), QDate(9700, 12, 29));
}

// End days: the last occurrence on or before the end date, or the count-th occurrence, which for
// weekly patterns counts from the first day of the first week.
TEST(PSTRecurrence, FirstAndLastDays)
{
    // Weekday masks have Sunday as 0x01 up to Saturday as 0x40. Mask 0x2A (Monday, Wednesday,
    // Friday) from Wednesday 6 March gives 6, 8, 11, 13, 15, 18, 20 March. Mask 0x22 (Monday,
    // Friday) every 3 weeks gives 4, 8, 25, 29 March and 15 April. Mask 0x40 from 5 to 8 March
    // finds no Saturday, as the first is the 9th. Day 31 falls on the 30th in April.
    struct Case {
        const char *name;
        pf::RecurrenceSpec spec;
        // A null date means that the series has no such day.
        QDate first, last;
    } cases[] = {
        {"weekly, 3 days a week, 7 occurrences, starting mid-week",
         endsAfter(weekly(QDate(2024, 3, 6), 0x2A, 1), 7), QDate(2024, 3, 6), QDate(2024, 3, 20)},
        {"weekly every 3 weeks, 5 occurrences", endsAfter(weekly(QDate(2024, 3, 4), 0x22, 3), 5),
         QDate(2024, 3, 4), QDate(2024, 4, 15)},
        {"end date before the first weekday of the mask",
         endsOn(weekly(QDate(2024, 3, 5), 0x40, 1), QDate(2024, 3, 8)), QDate(), QDate()},
        {"start date that is no occurrence",
         endsOn(monthly(QDate(2024, 1, 20), 2, 15, 0, 1), QDate(2024, 4, 30)), QDate(2024, 2, 15),
         QDate(2024, 4, 15)},
        {"monthly on day 31 ending in a short month",
         endsOn(monthly(QDate(2024, 1, 31), 2, 31, 0, 1), QDate(2024, 4, 30)), QDate(2024, 1, 31),
         QDate(2024, 4, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<PSTRecurrence> p = pattern(c.spec);
        EXPECT_EQ(p->firstDay().value_or(QDate()), c.first);
        EXPECT_EQ(p->lastDay().value_or(QDate()), c.last);
        // 0x2022 is the end type of a series that ends after a count. The counted series of this
        // table lie wholly within 2024, so the year has to hold exactly the stored count, with a
        // shortened first week making no difference.
        if (c.spec.endType == 0x2022) {
            EXPECT_EQ(p->occurrenceDays(QDate(2024, 1, 1), QDate(2024, 12, 31)).size(),
                      qsizetype(c.spec.occurrenceCount));
        }
    }
}

// Patterns that cannot be expanded give nothing and say why in the log, once; a daily pattern
// in another calendar is still days, and calendars with Gregorian months expand.
TEST(PSTRecurrence, PatternsThatCannotBeExpanded)
{
    // A Monday, and a 4th of the month, so the expandable patterns below (mask 0x02 or day 4) have
    // an occurrence on the start day itself.
    const QDate start(2024, 3, 4);
    struct Case {
        const char *name;
        pf::RecurrenceSpec spec;
        PSTRecurrence::Support support;
        const char *logged; // part of the log line; nullptr: nothing logged
    } cases[] = {
        {"period 0",
         [&] {
             // The helper makes a valid daily pattern, and then the one field under test is
             // spoiled.
             pf::RecurrenceSpec r = daily(start, 1);
             r.period = 0;
             return r;
         }(),
         PSTRecurrence::Support::NoPeriod, "period 0"},
        {"Hijri month", monthly(start, 0xA, 4, 0, 1), PSTRecurrence::Support::UnsupportedCalendar, "Hijri"},
        {"Hijri month-nth", monthly(start, 0xB, 0x02, 1, 1), PSTRecurrence::Support::UnsupportedCalendar,
         "Hijri"},
        {"monthly in the Hijri calendar (type 6)",
         [&] {
             // The pattern type is the ordinary monthly one here; the calendar field alone rules
             // it out. In the two cases before, the pattern type (0xA, 0xB) does so.
             pf::RecurrenceSpec r = monthly(start, 2, 4, 0, 1);
             r.calendarType = 6;
             return r;
         }(),
         PSTRecurrence::Support::UnsupportedCalendar, "calendar type 6"},
        {"yearly in the Hebrew calendar (type 8)",
         [&] {
             pf::RecurrenceSpec r = monthly(start, 3, 0x02, 1, 12, true);
             r.calendarType = 8;
             return r;
         }(),
         PSTRecurrence::Support::UnsupportedCalendar, "calendar type 8"},
        {"weekly in the Hijri calendar",
         [&] {
             // Weeks are counted in days and need no month lengths, so the same calendar value
             // does not matter here.
             pf::RecurrenceSpec r = weekly(start, 0x02, 1);
             r.calendarType = 6;
             return r;
         }(),
         PSTRecurrence::Support::Expandable, nullptr},
        {"monthly in the Japanese era calendar (type 3)",
         [&] {
             pf::RecurrenceSpec r = monthly(start, 2, 4, 0, 1);
             r.calendarType = 3;
             return r;
         }(),
         PSTRecurrence::Support::Expandable, nullptr},
        {"weekly without a weekday", weekly(start, 0x80, 1), PSTRecurrence::Support::Malformed,
         "make no sense"},
        {"day 0 of the month", monthly(start, 2, 0, 0, 1), PSTRecurrence::Support::Malformed,
         "make no sense"},
        {"day 32 of the month", monthly(start, 2, 32, 0, 1), PSTRecurrence::Support::Malformed,
         "make no sense"},
        {"the 0th Monday", monthly(start, 3, 0x02, 0, 1), PSTRecurrence::Support::Malformed, "make no sense"},
        {"the 6th Monday", monthly(start, 3, 0x02, 6, 1), PSTRecurrence::Support::Malformed, "make no sense"},
        {"a daily period of half a day",
         [&] {
             // A daily period is stored in minutes, 1440 to a day, although the helper takes days.
             // 720 is therefore not a whole number of days.
             pf::RecurrenceSpec r = daily(start, 1);
             r.period = 720;
             return r;
         }(),
         PSTRecurrence::Support::Malformed, "make no sense"},
        {"ends after 0 occurrences", endsAfter(daily(start, 1), 0), PSTRecurrence::Support::Malformed,
         "make no sense"},
        {"32,768 days between occurrences", daily(start, 32768), PSTRecurrence::Support::Malformed,
         "make no sense"},
        {"4 billion weeks between occurrences", weekly(start, 0x02, 0xFFFFFFFFu),
         PSTRecurrence::Support::Malformed, "make no sense"},
        {"32,767 months between occurrences", monthly(start, 2, 4, 0, 32767),
         PSTRecurrence::Support::Expandable, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In place before the pattern is built, so that lines logged by the constructor count as
        // well as those logged while expanding.
        LogCapture log;
        const std::shared_ptr<PSTRecurrence> p = pattern(c.spec);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->support(), c.support);
        // A whole year from the start day: enough for each expandable case to list something, even
        // the one whose second occurrence comes 32,767 months later.
        const auto list = p->occurrences(midnight(start, QTimeZone::utc()),
                                         midnight(start.addYears(1), QTimeZone::utc()), QTimeZone::utc());
        if (c.logged) {
            // Checked after the constructor, support() and occurrences() have run, so a reason
            // logged again by a later call would make the count 2.
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_TRUE(log.lines[0].contains(QLatin1String(c.logged))) << log.lines[0].toStdString();
            EXPECT_TRUE(list.isEmpty());
            EXPECT_FALSE(p->firstDay().has_value());
        } else {
            // An expandable pattern must be silent and also produce occurrences; an empty list
            // without a log line would be a silent failure.
            EXPECT_TRUE(log.lines.isEmpty());
            EXPECT_FALSE(list.isEmpty());
        }
    }
    // No structure gives no object, in contrast to a malformed one, which gives an object that
    // lists nothing.
    EXPECT_EQ(PSTRecurrence::initWithStructure(nullptr), nullptr);
}

// Random values never crash the arithmetic or hand out days outside the series' days.
TEST(PSTRecurrence, RandomPatterns)
{
    // The fixed seed gives the same 3000 patterns at each run, so a failure can be repeated.
    std::mt19937 rng(19);
    // Many of these patterns cannot be expanded and would each log a line; this sink drops them.
    platform::Log::setSinkForTesting([](platform::Log::Level, const QString &, const QString &) {});
    for (int i = 0; i < 3000; ++i) {
        pst_recurrence_handler r{};
        // Frequency and pattern type are drawn independently, so pairs that contradict each other
        // occur too.
        r.frequency = uint16_t(0x200A + rng() % 4);
        r.pattern_type = uint16_t(rng() % 5);
        // One period in three is any 32-bit value. The others are 0 to 29 units, turned into
        // minutes for the daily type, which is what lets a fair share of the patterns be expanded.
        r.period = rng() % 3 == 0 ? rng() : rng() % 30 * (r.pattern_type == 0 ? 1440 : 1);
        // Half the time a value from 0 to 31, which can serve as a weekday mask or a day of the
        // month; otherwise any number.
        r.pattern_specific1 = rng() % 2 ? rng() : rng() % 32;
        r.pattern_specific2 = rng() % 7;
        r.end_type = 0x2021 + rng() % 3;
        r.occurrence_count = rng() % 2 ? rng() : rng() % 50;
        r.first_dow = rng() % 9;
        r.start_date = rng();
        // Either any date, often before the start, or one less than 1,000,000 minutes (about 694
        // days) after it. The sum may wrap round in 32 bits, which is one more hostile value.
        r.end_date = rng() % 2 ? rng() : r.start_date + rng() % 1000000;
        // Offsets reach 2999 minutes, past the second midnight, and the end may come before the
        // start.
        r.start_time_offset = rng() % 3000;
        r.end_time_offset = rng() % 3000;
        const PSTRecurrence p(r);
        const auto first = p.firstDay();
        // A pattern that cannot be expanded, or has no occurrence before its end, leaves nothing
        // to compare.
        if (!first)
            continue;
        // The range begins on the first day, so the list must hold at least that day and open with
        // it, however far apart the occurrences are.
        const QList<QDate> days = p.occurrenceDays(*first, first->addYears(3), 40);
        ASSERT_FALSE(days.isEmpty());
        EXPECT_EQ(days.first(), *first);
        for (qsizetype k = 0; k < days.size(); ++k) {
            // occursOn() answers for a single day and occurrenceDays() lists them; the two must
            // agree.
            ASSERT_TRUE(p.occursOn(days[k]));
            if (k > 0) {
                // Strictly rising, so no day is listed twice.
                ASSERT_LT(days[k - 1], days[k]);
            }
            if (const auto last = p.lastDay()) {
                ASSERT_LE(days[k], *last);
            }
        }
        if (const auto last = p.lastDay()) {
            // The last day has to be a real occurrence, not merely the stored end date.
            ASSERT_TRUE(p.occursOn(*last));
        }
    }
    platform::Log::setSinkForTesting({});
}

// Which occurrences a series loses: deleted instance dates that are neither modified ones nor
// overridden by an exception the caller shows; each day once.
TEST(PSTRecurrence, DeletedDays)
{
    pf::RecurrenceSpec spec = daily(QDate(2024, 3, 4), 1);
    const uint32_t d5 = minutesOf(QDate(2024, 3, 5)), d7 = minutesOf(QDate(2024, 3, 7)),
                   d8 = minutesOf(QDate(2024, 3, 8)), d11 = minutesOf(QDate(2024, 3, 11));
    // 5 March appears twice, and 7 March is also among the modified dates, as a moved occurrence
    // is listed in both places.
    spec.deletedDates = {d5, d7, d8, d5};
    spec.modifiedDates = {d7, d11};
    const std::shared_ptr<PSTRecurrence> p = pattern(spec);
    // 7 March drops out as modified and the second 5 March as a repeat. 11 March, modified but not
    // deleted, adds nothing.
    EXPECT_EQ(p->deletedDays(), (QList<uint32_t>{d5, d8}));
    // With an exception shown for 8 March, that day no longer counts as lost.
    EXPECT_EQ(p->deletedDays({d8}), (QList<uint32_t>{d5}));
    EXPECT_EQ(p->modifiedInstances(), (QList<uint32_t>{d7, d11}));
    // dayOfKey() and keyOfDay() undo each other, checked in both directions with the same day.
    EXPECT_EQ(PSTRecurrence::dayOfKey(d11), QDate(2024, 3, 11));
    EXPECT_EQ(PSTRecurrence::keyOfDay(QDate(2024, 3, 11)), d11);
}

// The wording of each pattern type, with the English texts of the string table.
TEST(PSTRecurrence, Wording)
{
    const QDate start(2024, 3, 4);
    // Both helpers take the pattern by value and hand back the changed copy, so they can wrap a
    // builder call inside the table.
    const auto sliding = [](pf::RecurrenceSpec r) {
        r.slidingFlag = 1;
        return r;
    };
    // Gives a pattern a frequency that does not fit its type. The wording then names an error:
    // 1001 for a daily type, 3001 for a monthly one.
    const auto withFrequency = [](pf::RecurrenceSpec r, uint16_t frequency) {
        r.frequency = frequency;
        return r;
    };
    // Some weekday masks have a name of their own: 0x41 is the weekend, 0x3E Monday to Friday,
    // 0x7F any day. The ordinal 5 reads as "last", and so does day 31 of pattern type 4. Yearly
    // patterns store their period in months, so 24 is every 2 years, and take the month's name
    // from the start date, here March.
    struct Case {
        pf::RecurrenceSpec spec;
        const char *text;
    } cases[] = {
        {daily(start, 1), "Every day"},
        {daily(start, 3), "Every 3 days"},
        {sliding(daily(start, 1)), "Creates new task, one day after each task is completed"},
        {sliding(daily(start, 2)), "Creates new task, 2 days after each task is completed"},
        {withFrequency(daily(start, 1), 0x200C), "Invalid recurrence pattern (err = 1001)"},
        {weekly(start, 0x22, 2), "Every 2 weeks, on Monday and Friday"},
        {weekly(start, 0x2A, 1), "Every week, on Monday, Wednesday and Friday"},
        {weekly(start, 0x41, 1), "Every week, on weekend day"},
        {weekly(start, 0x3E, 1), "Every week, on weekday"},
        {weekly(start, 0x7F, 3), "Every 3 weeks, on day"},
        {weekly(start, 0x01, 1), "Every week, on Sunday"},
        {sliding(weekly(start, 0x02, 1)), "Creates new task, one week after each task is completed"},
        {monthly(start, 2, 4, 0, 1), "Day 4 of every month"},
        {monthly(start, 2, 4, 0, 3), "Day 4 of every 3 months"},
        {sliding(monthly(start, 2, 4, 0, 2)), "Creates new task, 2 months after each task is completed"},
        {monthly(start, 2, 4, 0, 12, true), "March 4 of every year"},
        {monthly(start, 2, 4, 0, 24, true), "March 4 of every 2 years"},
        {monthly(start, 2, 4, 0, 11, true), "March 4 of every 0 years"},
        {sliding(monthly(start, 2, 4, 0, 12, true)),
         "Creates new task, one year after each task is completed"},
        {withFrequency(monthly(start, 2, 4, 0, 1), 0x200A), "Invalid recurrence pattern (err = 3001)"},
        {monthly(start, 3, 0x10, 3, 1), "The third Thursday of every month"},
        {monthly(start, 3, 0x20, 5, 2), "The last Friday of every 2 months"},
        {monthly(start, 3, 0x22, 5, 1), "The last Monday or Friday of every month"},
        {monthly(start, 3, 0x3E, 1, 12, true), "The first weekday of March"},
        {monthly(start, 3, 0x3E, 1, 24, true), "The first weekday of March every 2 years"},
        {sliding(monthly(start, 3, 0x3E, 1, 1)), "Creates new task, one month after each task is completed"},
        {monthly(start, 4, 31, 0, 1), "The last day of every month"},
        {monthly(start, 4, 31, 0, 12, true), "The last day of March"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pattern(c.spec)->recurrencePattern().toStdString(), c.text);
    }
    // Ordinals past the fifth are numbers; the short weekday names join with "or".
    pst_recurrence_handler r{};
    // Filled in by hand as a monthly "nth weekday" pattern: mask 0x22 is Monday and Friday, and 7
    // is the ordinal.
    r.frequency = 0x200C;
    r.pattern_type = 3;
    r.period = 1;
    r.pattern_specific1 = 0x22;
    r.pattern_specific2 = 7;
    // An ordinal above 5 makes the pattern malformed, which is logged; the sink is muted while the
    // object is built. The wording works all the same, as it does not need a pattern that can be
    // expanded.
    platform::Log::setSinkForTesting([](platform::Log::Level, const QString &, const QString &) {});
    const PSTRecurrence seventh(r);
    platform::Log::setSinkForTesting({});
    EXPECT_EQ(seventh.monthNthPattern().toStdString(), "The 7th Monday or Friday of every month");
    // The same mask is joined with "and" here, but with "or" in the monthly sentence above.
    EXPECT_EQ(seventh.weekDaysInPatterUseFullNames(false, true).toStdString(), "Mon and Fri");
    EXPECT_EQ(seventh.weekDaysInPattern(), (QList<int>{1, 5}));
    // An unknown pattern type under the monthly frequency ends in the same error text as a
    // mismatched one.
    r.pattern_type = 9;
    EXPECT_EQ(PSTRecurrence(r).recurrencePattern().toStdString(), "Invalid recurrence pattern (err = 3001)");
    r.frequency = 0x2000;
    EXPECT_EQ(PSTRecurrence(r).frequencyDrescription().toStdString(), "Unknown frequency");
    // Months count from 1 to 12; numbers on either side give an empty text.
    EXPECT_EQ(PSTRecurrence::dateStringForMonth(0), "");
    EXPECT_EQ(PSTRecurrence::dateStringForMonth(13), "");
    EXPECT_EQ(PSTRecurrence::dateStringForMonth(12), "December");
    const QList<int> allDays = pattern(weekly(start, 0x7F, 1))->weekDaysInPattern();
    // Weekdays are numbered from Sunday as 0, but the list begins with Monday, so the 0 comes
    // last.
    EXPECT_EQ(allDays, (QList<int>{1, 2, 3, 4, 5, 6, 0}));
}

// The range: start and end as core dates, read in the preferences' zone for UTC; the texts.
TEST(PSTRecurrence, Range)
{
    // The controller is shared by the whole process, so the zone set here stays in force until the
    // last line of the test sets UTC.
    PSTPreferencesController::sharedController()->setTimezone_conversion(QStringLiteral("Europe/Berlin"));
    const auto style = HelperClass::DateStyle::Long;
    const QDate start(2024, 3, 4), end(2024, 4, 5);
    // Formats a day through the same helper and zone that the range texts depend on.
    const auto dateText = [&](const QDate &d) {
        return HelperClass::formatDate(QDateTime(d, QTime(0, 0), QTimeZone("Europe/Berlin")), style,
                                       HelperClass::DateStyle::None, false)
            .toStdString();
    };
    // Pins the date format itself first: if the locale or the format differs, the test stops here
    // and not in one of the longer sentences below.
    ASSERT_EQ(dateText(start), "March 4, 2024");

    const std::shared_ptr<PSTRecurrence> byDate = pattern(endsOn(weekly(start, 0x22, 2), end));
    // start() and end() keep the stored wall-clock midnight, with no zone applied.
    EXPECT_EQ(HelperClass::stringFromOutlookDate(byDate->start()), "04.03.2024 00:00:00.0");
    EXPECT_EQ(HelperClass::stringFromOutlookDate(byDate->end()), "05.04.2024 00:00:00.0");
    // Midnight in Berlin is 23:00 UTC of the day before on 4 March (UTC+1), but 22:00 on 5 April
    // (UTC+2), since summer time began in between. Each end is converted with the offset of its
    // own day.
    EXPECT_EQ(HelperClass::stringFromOutlookDate(byDate->startUTC()), "03.03.2024 23:00:00.0");
    EXPECT_EQ(HelperClass::stringFromOutlookDate(byDate->endUTC()), "04.04.2024 22:00:00.0");
    EXPECT_FALSE(byDate->noEnd());
    EXPECT_EQ(byDate->recurrenceRangeWithFormatter(style).toStdString(),
              "Starts on March 4, 2024. Ends on April 5, 2024");
    EXPECT_EQ(byDate->recurrenceRangeEndWithFormat(style).toStdString(), "April 5, 2024");
    // The description starts with a line break and joins the range text and the pattern text.
    EXPECT_EQ(
        byDate->description().toStdString(),
        "\nRANGE: Starts on March 4, 2024. Ends on April 5, 2024\nFREQ:Every 2 weeks, on Monday and Friday");

    pf::RecurrenceSpec counted = endsAfter(weekly(start, 0x22, 2), 10);
    // A counted series may also store an end date. The full range sentence uses the count alone,
    // while the text for the end gives the date with the count in brackets.
    counted.endDate = minutesOf(end);
    const std::shared_ptr<PSTRecurrence> byCount = pattern(counted);
    EXPECT_EQ(byCount->recurrenceRangeWithFormatter(style).toStdString(),
              "Starts on March 4, 2024. Ends after 10 occurrences");
    EXPECT_EQ(byCount->recurrenceRangeEndWithFormat(style).toStdString(),
              "April 5, 2024 (after 10 occurrences)");
    EXPECT_FALSE(byCount->noEnd());

    pf::RecurrenceSpec endless = weekly(start, 0x22, 2);
    // 0x2023 is the end type of a series that never ends.
    endless.endType = 0x2023;
    const std::shared_ptr<PSTRecurrence> never = pattern(endless);
    EXPECT_TRUE(never->noEnd());
    // Without an end, the UTC end is a date with all fields zero, which callers must not take for
    // a real day.
    EXPECT_EQ(HelperClass::stringFromOutlookDate(never->endUTC()), "00.00.0000 00:00:00.0");
    EXPECT_EQ(never->recurrenceRangeWithFormatter(style).toStdString(),
              "Starts on March 4, 2024. Never ends");
    EXPECT_EQ(never->recurrenceRangeEndWithFormat(style).toStdString(), "never");
    EXPECT_EQ(never->recurrenceRangeStartWithFormat(style).toStdString(), "March 4, 2024");
    PSTPreferencesController::sharedController()->setTimezone_conversion(QStringLiteral("UTC"));
}
