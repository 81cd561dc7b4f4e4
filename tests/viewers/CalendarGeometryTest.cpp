// CalendarGeometryTest.cpp: the computing half of the calendar views: days of a zone on days of
// a change of clocks, the month grid for months starting on every weekday, the packing of bars
// into lines (entries across weeks, before the grid, cells too small for any bar), the layout of
// a day's entries (overlaps, across midnight, ending at midnight, ending before they start,
// all-day ones side by side), snapping and the day list's time texts.
#include "CalendarGeometry.h"

#include "UsEnglishDefaults.h"

#include <gtest/gtest.h>

using namespace calgeom;

namespace
{

QDateTime at(const char *zone, int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(zone)).toUTC();
}

struct Timed {
    QDateTime start, end;
    bool allDay;
};

// The entries as the day columns take them, in `zone`.
QList<DayEntry> inZone(const QList<Timed> &entries, const QTimeZone &zone)
{
    QList<DayEntry> out;
    for (const Timed &t : entries)
        out.append(dayEntry(t.start, t.end, t.allDay, zone));
    return out;
}

// ICU puts a narrow no-break space before AM and PM: compare it as a space.
std::vector<std::string> texts(const QStringList &l)
{
    std::vector<std::string> out;
    for (QString s : l)
        out.push_back(s.replace(QChar(0x202F), u' ').toStdString());
    return out;
}

} // namespace

// Days of a zone are stepped by the calendar: 23 and 25 hours on days of a change of clocks,
// east and west of UTC; the first day of a week for either first weekday.
TEST(CalendarGeometry, DaysOfAZone)
{
    struct Case {
        const char *zone;
        QDate day;
        qint64 seconds;
    } cases[] = {
        {"Europe/Berlin", {2024, 3, 31}, 82800},    {"Europe/Berlin", {2024, 10, 27}, 90000},
        {"America/New_York", {2024, 3, 10}, 82800}, {"America/New_York", {2024, 11, 3}, 90000},
        {"Asia/Tokyo", {2024, 3, 31}, 86400},       {"America/Sao_Paulo", {2018, 11, 4}, 82800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString());
        const QTimeZone zone(c.zone);
        EXPECT_EQ(secondsInDay(c.day, zone), c.seconds);
        EXPECT_EQ(dayOf(dayStart(c.day, zone), zone), c.day);
        EXPECT_EQ(dayOf(dayStart(c.day.addDays(1), zone).addSecs(-1), zone), c.day);
    }
    // Sao Paulo skipped midnight itself: the day starts at 01:00.
    EXPECT_EQ(dayStart(QDate(2018, 11, 4), QTimeZone("America/Sao_Paulo"))
                  .toTimeZone(QTimeZone("America/Sao_Paulo"))
                  .time(),
              QTime(1, 0));
    // An instant late on the 31st in UTC is already the 1st in Tokyo and still the 31st in Los Angeles.
    const QDateTime instant(QDate(2024, 3, 31), QTime(20, 0), Qt::UTC);
    EXPECT_EQ(today(QTimeZone("Asia/Tokyo"), instant), QDate(2024, 4, 1));
    EXPECT_EQ(today(QTimeZone("America/Los_Angeles"), instant), QDate(2024, 3, 31));
    EXPECT_EQ(firstDayOfWeek(QDate(2024, 10, 2), 0), QDate(2024, 9, 29));
    EXPECT_EQ(firstDayOfWeek(QDate(2024, 10, 2), 1), QDate(2024, 9, 30));
    EXPECT_EQ(firstDayOfWeek(QDate(2024, 9, 29), 1), QDate(2024, 9, 23));
}

// Months starting on each weekday, with weeks starting on Sunday and on Monday.
TEST(CalendarGeometry, MonthGrids)
{
    struct Case {
        int year, month, weekStartsOn;
        int column, rows;
        QDate firstShown, lastShown;
    } cases[] = {
        {2024, 9, 0, 0, 5, {2024, 9, 1}, {2024, 10, 5}},     // Sunday, 30 days
        {2024, 4, 0, 1, 5, {2024, 3, 31}, {2024, 5, 4}},     // Monday
        {2024, 10, 0, 2, 5, {2024, 9, 29}, {2024, 11, 2}},   // Tuesday
        {2024, 5, 0, 3, 5, {2024, 4, 28}, {2024, 6, 1}},     // Wednesday
        {2024, 2, 0, 4, 5, {2024, 1, 28}, {2024, 3, 2}},     // Thursday, leap February
        {2024, 3, 0, 5, 6, {2024, 2, 25}, {2024, 4, 6}},     // Friday, 31 days: 6 rows
        {2024, 11, 0, 5, 5, {2024, 10, 27}, {2024, 11, 30}}, // Friday, 30 days: 5 rows
        {2024, 6, 0, 6, 6, {2024, 5, 26}, {2024, 7, 6}},     // Saturday
        {2015, 2, 0, 0, 5, {2015, 2, 1}, {2015, 3, 7}},      // 28 days from column 0: the 5th row is March
        {2024, 9, 1, 6, 6, {2024, 8, 26}, {2024, 10, 6}},    // Sunday 1st, weeks from Monday
        {2024, 3, 1, 4, 5, {2024, 2, 26}, {2024, 3, 31}},    // Friday 1st, weeks from Monday
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::asprintf("%d-%02d from %d", c.year, c.month, c.weekStartsOn).toStdString());
        const MonthGrid g = monthGrid(c.year, c.month, c.weekStartsOn);
        EXPECT_EQ(g.columnOf1st, c.column);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.firstShown, c.firstShown);
        EXPECT_EQ(g.lastShown, c.lastShown);
        EXPECT_EQ(g.dateForCell(*g.cellForDate(g.firstOfMonth)), g.firstOfMonth);
        EXPECT_FALSE(g.cellForDate(g.firstShown.addDays(-1)));
        EXPECT_FALSE(g.cellForDate(g.lastShown.addDays(1)));
    }
}

// Bars take the lowest line free in every cell they cover; an entry over two weeks is two
// segments, open where it continues; one that begins before the grid is open at its beginning;
// entries that find no line are counted in each cell they cover.
TEST(CalendarGeometry, MonthBars)
{
    const MonthGrid g = monthGrid(2024, 10, 0); // 29 September .. 2 November
    const QList<std::pair<QDate, QDate>> spans = {
        {{2024, 10, 4}, {2024, 10, 7}},  // Friday to Monday: rows 0 and 1
        {{2024, 10, 7}, {2024, 10, 7}},  // Monday: line 1 (line 0 is taken there)
        {{2024, 9, 20}, {2024, 9, 30}},  // from before the grid
        {{2024, 10, 10}, {2024, 10, 8}}, // ends before it starts: its start day
        {{2024, 12, 1}, {2024, 12, 2}},  // after the grid
        {{2024, 10, 5}, {2024, 10, 5}},  // Saturday: line 1
        {{2024, 10, 4}, {2024, 10, 5}},  // Friday and Saturday: lines 0 and 1 taken there
    };
    const MonthLayout l = layoutMonth(g, spans, 2);
    ASSERT_EQ(l.bars.size(), 5);
    EXPECT_EQ(l.bars[0].line, 0);
    EXPECT_EQ(l.bars[0].segments, (QList<BarSegment>{{0, 5, 6, false, true}, {1, 0, 1, true, false}}));
    EXPECT_EQ(l.bars[1].line, 1);
    EXPECT_EQ(l.bars[1].segments, (QList<BarSegment>{{1, 1, 1, false, false}}));
    EXPECT_EQ(l.bars[2].entry, 2);
    EXPECT_EQ(l.bars[2].line, 0);
    EXPECT_EQ(l.bars[2].segments, (QList<BarSegment>{{0, 0, 1, true, false}}));
    EXPECT_EQ(l.bars[3].entry, 3);
    EXPECT_EQ(l.bars[3].segments, (QList<BarSegment>{{1, 4, 4, false, false}}));
    EXPECT_EQ(l.bars[4].entry, 5);
    EXPECT_EQ(l.bars[4].line, 1);
    EXPECT_EQ(l.hiddenAt({0, 5}), 1u);
    EXPECT_EQ(l.hiddenAt({0, 6}), 1u);
    EXPECT_EQ(l.hiddenAt({0, 4}), 0u);

    // Too small for any bar (and a nonsense negative count): every covered cell counts them.
    for (int lines : {0, -3}) {
        const MonthLayout none = layoutMonth(g, spans, lines);
        EXPECT_TRUE(none.bars.isEmpty());
        EXPECT_EQ(none.hiddenAt({0, 6}), 3u); // the 5th: entries 0, 5 and 6
        EXPECT_EQ(none.hiddenAt({1, 1}), 2u); // the 7th: entries 0 and 1
        EXPECT_EQ(none.hiddenAt({0, 0}), 1u); // the 29th of September
    }
    struct Lines {
        double cell, first, line, separation;
        int expected;
    } lines[] = {
        {100, 20, 18, 2, 3}, {30, 20, 18, 2, 0}, {5, 20, 18, 2, 0}, {-40, 20, 18, 2, 0}, {2000, 0, 1, 0, 32}};
    for (const Lines &c : lines)
        EXPECT_EQ(maxLinesFor(c.cell, c.first, c.line, c.separation), c.expected) << c.cell;
    const MonthMetrics m = monthMetrics(700, 40, 80, 6, 20, 18); // cells of a negative height
    EXPECT_EQ(m.maxLines, 0);
}

// An entry's wall-clock span: an end before the start is the start; an end at midnight belongs
// to the day before.
TEST(CalendarGeometry, WallSpans)
{
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        QDateTime start, end;
        QDate first, last;
    } cases[] = {
        {at("Europe/Berlin", 2024, 3, 4, 10), at("Europe/Berlin", 2024, 3, 5, 0), {2024, 3, 4}, {2024, 3, 4}},
        {at("Europe/Berlin", 2024, 3, 4, 0), at("Europe/Berlin", 2024, 3, 4, 0), {2024, 3, 4}, {2024, 3, 4}},
        {at("Europe/Berlin", 2024, 3, 4, 23), at("Europe/Berlin", 2024, 3, 5, 1), {2024, 3, 4}, {2024, 3, 5}},
        {at("Europe/Berlin", 2024, 3, 4, 10), at("Europe/Berlin", 2024, 3, 2, 9), {2024, 3, 4}, {2024, 3, 4}},
        {at("Europe/Berlin", 2024, 3, 4, 10), QDateTime(), {2024, 3, 4}, {2024, 3, 4}},
        {at("UTC", 2024, 3, 4, 23, 30), at("UTC", 2024, 3, 4, 23, 45), {2024, 3, 5}, {2024, 3, 5}},
    };
    for (const Case &c : cases) {
        const WallSpan s = wallSpan(c.start, c.end, berlin);
        EXPECT_EQ(s.firstDay(), c.first) << c.start.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(s.lastDay(), c.last) << c.start.toString(Qt::ISODate).toStdString();
    }
}

// A day's blocks: overlapping entries in columns, widened where they can; across midnight on
// both days with open edges; an entry ending at midnight not on the next day; an entry ending
// before it starts one slot long; all-day entries side by side; the slots of the day after a
// change of clocks.
TEST(CalendarGeometry, DayBlocks)
{
    const char *z = "Europe/Berlin";
    const QTimeZone zone(z);
    const QList<DayEntry> entries = inZone(
        {
            {at(z, 2024, 3, 4, 10), at(z, 2024, 3, 4, 11), false},         // 0: slots 20-21
            {at(z, 2024, 3, 4, 10, 30), at(z, 2024, 3, 4, 12), false},     // 1: slots 21-23
            {at(z, 2024, 3, 4, 11, 30), at(z, 2024, 3, 4, 12, 30), false}, // 2: slots 23-24
            {at(z, 2024, 3, 4, 23), at(z, 2024, 3, 5, 1), false},          // 3: across midnight
            {at(z, 2024, 3, 4, 15), at(z, 2024, 3, 5, 0), false},          // 4: ends at midnight
            {at(z, 2024, 3, 4, 18), at(z, 2024, 3, 4, 17), false},         // 5: ends before it starts
            {at(z, 2024, 3, 4, 0), at(z, 2024, 3, 5, 0), true},            // 6..8: all-day
            {at(z, 2024, 3, 3, 0), at(z, 2024, 3, 6, 0), true},
            {at(z, 2024, 3, 4, 0), at(z, 2024, 3, 5, 0), true},
        },
        zone);
    const QList<DayBlock> day = layoutDay(QDate(2024, 3, 4), entries);
    ASSERT_EQ(day.size(), 9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(day[i].allDay);
        EXPECT_EQ(day[i].entry, 6 + i);
        EXPECT_DOUBLE_EQ(day[i].x, i / 3.0);
        EXPECT_DOUBLE_EQ(day[i].width, 1 / 3.0);
    }
    EXPECT_TRUE(day[1].extendsToPreviousDay);
    EXPECT_TRUE(day[1].extendsToNextDay);
    struct Expect {
        int entry, begin, end, column;
        double x, width;
        bool previous, next;
    } timed[] = {
        {0, 20, 21, 0, 0, 0.5, false, false},   {1, 21, 23, 1, 0.5, 0.5, false, false},
        {2, 23, 24, 0, 0, 0.5, false, false},   {3, 46, 47, 0, 0, 0.5, false, true},
        {4, 30, 47, 1, 0.5, 0.5, false, false}, {5, 36, 36, 0, 0, 0.5, false, false},
    };
    for (int i = 0; i < 6; ++i) {
        const DayBlock &b = day[3 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.entry, timed[i].entry);
        EXPECT_EQ(b.beginSlot, timed[i].begin);
        EXPECT_EQ(b.endSlot, timed[i].end);
        EXPECT_EQ(b.column, timed[i].column);
        EXPECT_DOUBLE_EQ(b.x, timed[i].x);
        EXPECT_DOUBLE_EQ(b.width, timed[i].width);
        EXPECT_EQ(b.extendsToPreviousDay, timed[i].previous);
        EXPECT_EQ(b.extendsToNextDay, timed[i].next);
    }
    // The next day: the entry from 23:00 covers slots 0-1 with an open top; the one that ended
    // at midnight is not there; the two all-day entries are halves.
    const QList<DayBlock> next = layoutDay(QDate(2024, 3, 5), entries);
    ASSERT_EQ(next.size(), 2);
    EXPECT_EQ(next[0].entry, 7);
    EXPECT_DOUBLE_EQ(next[0].width, 1.0);
    EXPECT_EQ(next[1].entry, 3);
    EXPECT_EQ(next[1].beginSlot, 0);
    EXPECT_EQ(next[1].endSlot, 1);
    EXPECT_TRUE(next[1].extendsToPreviousDay);
    EXPECT_FALSE(next[1].extendsToNextDay);

    // On the 23-hour and 25-hour days the slots follow the wall clock.
    const QList<DayEntry> clock = inZone({{at(z, 2024, 3, 31, 3), at(z, 2024, 3, 31, 4), false},
                                          {at(z, 2024, 10, 27, 23), at(z, 2024, 10, 27, 23, 30), false}},
                                         zone);
    const QList<DayBlock> spring = layoutDay(QDate(2024, 3, 31), clock);
    ASSERT_EQ(spring.size(), 1);
    EXPECT_EQ(spring[0].beginSlot, 6);
    const QList<DayBlock> autumn = layoutDay(QDate(2024, 10, 27), clock);
    ASSERT_EQ(autumn.size(), 1);
    EXPECT_EQ(autumn[0].beginSlot, 46);
    EXPECT_FALSE(entryBelongsToDay(clock[1], QDate(2024, 10, 28)));

    // More than 32 overlapping entries share column 0 beyond the 32nd.
    QList<Timed> many;
    for (int i = 0; i < 34; ++i)
        many.append({at(z, 2024, 3, 4, 9), at(z, 2024, 3, 4, 10), false});
    const QList<DayBlock> crowded = layoutDay(QDate(2024, 3, 4), inZone(many, zone));
    EXPECT_EQ(crowded[31].column, 31);
    EXPECT_EQ(crowded[32].column, 0);
    const DayMetrics m = dayMetrics(540, 40);
    EXPECT_DOUBLE_EQ(m.hourHeight, 20);
    EXPECT_DOUBLE_EQ(m.yForHour(1), 80);
    EXPECT_DOUBLE_EQ(m.yForSlot(3), 90);
}

TEST(CalendarGeometry, Snapping)
{
    struct Case {
        double x0, w, closest, left, right;
    } cases[] = {
        {0, 100, 0, 0, 0},         {149, 100, 100, 100, 200}, {150, 100, 200, 100, 200},
        {151, 100, 200, 100, 200}, {-50, 100, -100, -100, 0}, {-49, 100, 0, -100, 0},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(snapClosest(c.x0, c.w), c.closest) << c.x0;
        EXPECT_DOUBLE_EQ(snapLeft(c.x0, c.w), c.left) << c.x0;
        EXPECT_DOUBLE_EQ(snapRight(c.x0, c.w), c.right) << c.x0;
    }
}

// One line for an entry inside the day; two with dates and arrows for one that crosses its
// edges; an entry ending exactly at midnight after the day keeps one line.
TEST(CalendarGeometry, DayListTimeTexts)
{
    const char *z = "America/Los_Angeles";
    const QTimeZone zone(z);
    const QDate day(2024, 3, 4);
    EXPECT_EQ(texts(dayListTimeTexts(at(z, 2024, 3, 4, 9), at(z, 2024, 3, 4, 10, 30), day, zone)),
              (std::vector<std::string>{"9:00 AM to 10:30 AM"}));
    EXPECT_EQ(texts(dayListTimeTexts(at(z, 2024, 3, 4, 22), at(z, 2024, 3, 5, 2), day, zone)),
              (std::vector<std::string>{"3/4/24, 10:00 PM   ", "to 3/5/24, 2:00 AM ↓"}));
    EXPECT_EQ(texts(dayListTimeTexts(at(z, 2024, 3, 3, 22), at(z, 2024, 3, 4, 2), day, zone)),
              (std::vector<std::string>{"3/3/24, 10:00 PM ↑", "to 3/4/24, 2:00 AM   "}));
    EXPECT_EQ(texts(dayListTimeTexts(at(z, 2024, 3, 4, 22), at(z, 2024, 3, 5, 0), day, zone)),
              (std::vector<std::string>{"10:00 PM to 12:00 AM"}));
    EXPECT_EQ(texts(dayListTimeTexts(at(z, 2024, 3, 3, 22), at(z, 2024, 3, 5, 0), day, zone)),
              (std::vector<std::string>{"3/3/24, 10:00 PM ↑", "to 3/5/24, 12:00 AM   "}));
    EXPECT_EQ(texts(dayListTimeTexts(at(z, 2024, 3, 4, 22), at(z, 2024, 3, 6, 0), day, zone)),
              (std::vector<std::string>{"3/4/24, 10:00 PM   ", "to 3/6/24, 12:00 AM ↓"}));
    EXPECT_EQ(monthTitle(QDate(2024, 12, 30)), QStringLiteral("December 2024"));
}

// A month bar shows its start time and subject, the painter cutting what does not fit; where not
// even the subject's first character would show, the time goes compact. An all-day bar or one
// without a start time shows its subject. A cell's hidden count takes the longest of its three
// texts that fits. Here every character is one unit wide.
TEST(CalendarGeometry, MonthTextsByWidth)
{
    const WidthOf chars = [](const QString &text) { return double(text.size()); };
    const struct {
        const char *hour;
        bool allDay;
        double width;
        const char *text;
    } bars[] = {{"9:00 AM", false, 40, "9:00 AM Standup"},
                {"9:00 AM", false, 15, "9:00 AM Standup"},
                {"9:00 AM", false, 10, "9:00 AM Standup"},
                {"9:00 AM", false, 9, "9 AM Standup"},
                {"9:00 AM", false, 3, "9 AM Standup"},
                {"9:30 AM", false, 9, "9:30 AM Standup"},
                {"09:00", false, 3, "09:00 Standup"},
                {"9:00 AM", true, 40, "Standup"},
                {"", false, 3, "Standup"}};
    for (const auto &b : bars) {
        SCOPED_TRACE(b.hour);
        SCOPED_TRACE(b.width);
        EXPECT_EQ(
            monthBarText(QStringLiteral("Standup"), QString::fromUtf8(b.hour), b.allDay, b.width, chars),
            QString::fromUtf8(b.text));
    }
    const struct {
        const char *hour, *compact;
    } hours[] = {{"9:00 AM", "9 AM"},    {"10:00 p.m.", "10 p.m."}, {"12:00\u202fPM", "12\u202fPM"},
                 {"9:30 AM", "9:30 AM"}, {"09:00", "09:00"},        {"", ""}};
    for (const auto &h : hours)
        EXPECT_EQ(compactHour(QString::fromUtf8(h.hour)), QString::fromUtf8(h.compact)) << h.hour;
    const struct {
        double width;
        const char *text;
    } more[] = {{16, "7 more events..."}, {15, "7 more..."}, {9, "7 more..."}, {8, "+7"}, {1, "+7"}};
    for (const auto &m : more) {
        SCOPED_TRACE(m.width);
        EXPECT_EQ(monthMoreText(7, m.width, chars), QString::fromUtf8(m.text));
    }
    EXPECT_EQ(firstThatFits({}, 10, chars), QString());
}
