// CalendarGeometry.cpp: the computing half of the calendar views (CalendarGeometry.h).
#include "CalendarGeometry.h"

#include "HelperClass.h"
#include "LocalizedStrings.h"

#include <QRegularExpression>

#include <algorithm>
#include <bit>
#include <cmath>

namespace calgeom
{

// ---- days of a zone ----

QDateTime dayStart(const QDate &day, const QTimeZone &zone)
{
    // If the clocks jump from 00:00 to 01:00 and Qt calls midnight invalid, 00:15, 00:30 and 00:45
    // fail too and 01:00 is taken. An invalid date fails at every try and gives an invalid result.
    QDateTime t(day, QTime(0, 0), zone);
    if (!t.isValid()) {
        // Midnight falls into a gap (a change of clocks at 00:00): the day starts after it.
        for (int minutes = 15; minutes <= 180 && !t.isValid(); minutes += 15)
            t = QDateTime(day, QTime(0, 0).addSecs(minutes * 60), zone);
    }
    return t.toUTC();
}

QDate dayOf(const QDateTime &instant, const QTimeZone &zone)
{
    return instant.toTimeZone(zone).date();
}

QDate today(const QTimeZone &zone, const QDateTime &instant)
{
    // An invalid instant stands for the current time, taken from now(), so a time set for testing
    // applies here as well.
    return dayOf(instant.isValid() ? instant : now(), zone);
}

qint64 secondsInDay(const QDate &day, const QTimeZone &zone)
{
    // Measured between two real day starts, so it follows changes of clocks: 82800 seconds when an
    // hour is skipped, 90000 when one is repeated, otherwise normally 86400.
    return dayStart(day, zone).secsTo(dayStart(day.addDays(1), zone));
}

int weekdayOf(const QDate &day)
{
    return day.dayOfWeek() % 7; // Qt: 1 Monday .. 7 Sunday
}

QDate firstDayOfWeek(const QDate &day, int weekStartsOn)
{
    // The second "+ 7) % 7" is there because % keeps the sign in C++. For a Wednesday (3) in a
    // week starting on Saturday (6), -3 becomes 4, and four days back is Saturday.
    const int back = ((weekdayOf(day) - weekStartsOn) % 7 + 7) % 7;
    return day.addDays(-back);
}

// Converts to local clock readings and then labels them as UTC, so later arithmetic on them meets
// no change of clocks. These values must not be used as real instants.
WallSpan wallSpan(const QDateTime &start, const QDateTime &end, const QTimeZone &zone)
{
    const QDateTime s = start.toTimeZone(zone);
    QDateTime e = end.isValid() && end >= start ? end.toTimeZone(zone) : s; // never before the start
    WallSpan span{QDateTime(s.date(), s.time(), Qt::UTC), QDateTime(e.date(), e.time(), Qt::UTC)};
    // An entry from 22:00 to 00:00 ends at 23:59:59 and so stays on its first day. An entry that
    // starts and ends at the same midnight is left alone.
    if (span.end != span.start && span.end.time() == QTime(0, 0))
        span.end = span.end.addSecs(-1);
    return span;
}

// ---- the month grid ----

std::optional<Cell> MonthGrid::cellForDate(const QDate &d) const
{
    if (rows == 0 || !d.isValid())
        return std::nullopt;
    // Day 16 after the first shown date, for example, lies in row 2, column 2. Dates before the
    // grid give a negative count and are refused before the division.
    const qint64 n = firstShown.daysTo(d);
    if (n < 0 || n >= qint64(rows) * 7)
        return std::nullopt;
    return Cell{int(n / 7), int(n % 7)};
}

MonthGrid monthGrid(int year, int month, int weekStartsOn)
{
    MonthGrid g;
    g.year = year;
    g.month = month;
    // Brings any integer into 0 to 6: -1 becomes 6 and 8 becomes 1.
    g.weekStartsOn = ((weekStartsOn % 7) + 7) % 7;
    g.firstOfMonth = QDate(year, month, 1);
    if (!g.firstOfMonth.isValid())
        return g;
    g.daysInMonth = g.firstOfMonth.daysInMonth();
    // This column decides the row count below. Five rows hold 35 cells; 31 days from column 5 need
    // 5 + 31 = 36, hence six rows. A month starting in column 6 gets six whatever its length.
    g.columnOf1st = g.columnForWeekday(weekdayOf(g.firstOfMonth));
    // Never 4 rows: a February starting in column 0 shows the next month in its 5th.
    g.rows = g.columnOf1st == 6 || (g.columnOf1st == 5 && g.daysInMonth == 31) ? 6 : 5;
    g.firstShown = g.firstOfMonth.addDays(-g.columnOf1st);
    g.lastShown = g.firstShown.addDays(g.rows * 7 - 1);
    return g;
}

int maxLinesFor(double cellHeight, double firstLineHeight, double lineHeight, double separation)
{
    const double step = lineHeight + separation;
    // Written as a negation so that NaN is rejected along with zero and negative steps.
    if (!(step > 0))
        return 0;
    // With a cell of 100, a first line of 18, lines of 14 and a separation of 2, (100 - 2 - 18) /
    // 16 gives 5 lines. The cap of 32 matches the bit masks in layoutMonth.
    const double lines = std::floor((cellHeight - 2 - firstLineHeight) / step);
    return lines > 0 ? int(std::min(lines, 32.0)) : 0;
}

// Places the entries greedily in the order given, so earlier spans get the upper lines. Each cell
// keeps a mask of its free lines, and a bar needs one line that is free in every cell it covers,
// across week rows too.
MonthLayout layoutMonth(const MonthGrid &grid, const QList<std::pair<QDate, QDate>> &spans, int maxLines)
{
    MonthLayout out;
    if (grid.rows == 0)
        return out;
    const int lines = std::clamp(maxLines, 0, 32);
    // 32 lines are handled apart because shifting a 32-bit value by 32 is undefined. With 0 lines
    // the mask is 0 and each entry counts as hidden.
    const uint32_t allFree = lines == 32 ? 0xFFFFFFFFu : ((1u << lines) - 1u);
    std::array<std::array<uint32_t, 6>, 7> free{};
    for (auto &column : free)
        column.fill(allFree);

    for (int i = 0; i < spans.size(); ++i) {
        QDate first = spans[i].first, last = spans[i].second;
        if (!first.isValid() || !last.isValid())
            continue;
        if (last < first)
            last = first;
        // This test must precede the two dereferences below: once the span is known to touch the
        // grid, its clipped ends lie inside and cellForDate has a value.
        if (last < grid.firstShown || first > grid.lastShown)
            continue;
        const bool clippedStart = first < grid.firstShown;
        const bool clippedEnd = last > grid.lastShown;
        const Cell a = *grid.cellForDate(std::max(first, grid.firstShown));
        const Cell b = *grid.cellForDate(std::min(last, grid.lastShown));

        // The covered cells, row by row.
        uint32_t mask = allFree;
        for (int r = a.row; r <= b.row; ++r) {
            const int c0 = r == a.row ? a.column : 0, c1 = r == b.row ? b.column : 6;
            for (int c = c0; c <= c1; ++c)
                mask &= free[size_t(c)][size_t(r)];
        }
        // No common line is left, so the entry is drawn nowhere, and each cell it covers counts it
        // for its "more" text.
        if (mask == 0) {
            for (int r = a.row; r <= b.row; ++r) {
                const int c0 = r == a.row ? a.column : 0, c1 = r == b.row ? b.column : 6;
                for (int c = c0; c <= c1; ++c)
                    ++out.hidden[size_t(c)][size_t(r)];
            }
            continue;
        }
        const int line = std::countr_zero(mask);
        MonthBar bar;
        bar.entry = i;
        bar.line = line;
        for (int r = a.row; r <= b.row; ++r) {
            const int c0 = r == a.row ? a.column : 0, c1 = r == b.row ? b.column : 6;
            for (int c = c0; c <= c1; ++c)
                free[size_t(c)][size_t(r)] &= ~(1u << line);
            // One segment per week row. The two flags say that the bar goes on before or after
            // this segment, either in a neighbouring row or beyond the grid.
            bar.segments.append(BarSegment{r, c0, c1, r != a.row || clippedStart, r != b.row || clippedEnd});
        }
        out.bars.append(bar);
    }
    return out;
}

std::optional<Cell> MonthMetrics::cellAt(double x, double y) const
{
    // The margins are tested before the conversion to int, which rounds towards zero and would
    // turn a point slightly left of the grid into column 0.
    if (gridWidth <= 0 || gridHeight <= 0 || x < marginL || y < gridY)
        return std::nullopt;
    const int c = int((x - marginL) / gridWidth), r = int((y - gridY) / gridHeight);
    if (c > 6 || r >= rows)
        return std::nullopt;
    return Cell{r, c};
}

MonthMetrics monthMetrics(double width, double height, double gridY, int rows, double firstLineHeight,
                          double lineHeight)
{
    MonthMetrics m;
    m.rows = rows;
    m.gridY = gridY;
    m.gridWidth = std::max(0.0, (width - (m.marginL + m.marginR)) / 7);
    m.gridHeight = rows > 0 ? std::max(0.0, (height - (gridY + m.marginB)) / rows) : 0;
    m.firstLineHeight = firstLineHeight;
    m.lineHeight = lineHeight;
    m.maxLines = rows > 0 ? maxLinesFor(m.gridHeight, firstLineHeight, lineHeight, m.separation) : 0;
    return m;
}

// ---- one day's entries ----

int slotFor(const QTime &t)
{
    // Half-hour slots: 13:45 is minute 825 and falls into slot 27.
    return std::clamp((t.hour() * 60 + t.minute()) / 30, 0, kSlotsPerDay - 1);
}

DayEntry dayEntry(const QDateTime &start, const QDateTime &end, bool allDay, const QTimeZone &zone)
{
    WallSpan s = wallSpan(start, end, zone);
    // Goes further than wallSpan and takes a second off any end, not just midnight. An entry from
    // 10:00 to 10:30 ends at 10:29:59 in slot 20, so it does not collide with one starting at
    // 10:30 in slot 21.
    if (end.isValid() && end > start) {
        const QDateTime e = end.toTimeZone(zone);
        s.end = QDateTime(e.date(), e.time(), Qt::UTC).addSecs(-1);
    }
    return DayEntry{s.firstDay(), s.lastDay(), s.start.time(), s.end.time(), allDay};
}

namespace
{

bool slotsOverlap(const DayBlock &a, const DayBlock &b)
{
    // Both slots are inclusive, so two blocks that share a single slot do overlap.
    return a.endSlot >= b.beginSlot && b.endSlot >= a.beginSlot;
}

// Columns taken by the other timed blocks that overlap `block`, as a mask.
uint32_t takenColumns(const DayBlock &block, const QList<DayBlock> &blocks, qsizetype self)
{
    uint32_t taken = 0;
    for (qsizetype j = 0; j < blocks.size(); ++j) {
        // `self` is the block's own position in the list, or -1 for a block that has not been
        // added yet.
        if (j != self && slotsOverlap(block, blocks[j]))
            taken |= 1u << blocks[j].column;
    }
    return taken;
}

} // namespace

// Works in two passes: each timed block first takes the lowest column free among those already
// placed, and widths are set only when all columns are known. All-day blocks stand first in the
// result.
QList<DayBlock> layoutDay(const QDate &day, const QList<DayEntry> &entries)
{
    QList<DayBlock> allDay, timed;
    for (int i = 0; i < entries.size(); ++i) {
        const DayEntry &e = entries[i];
        if (!entryBelongsToDay(e, day))
            continue;
        DayBlock b;
        b.entry = i;
        b.allDay = e.allDay;
        b.extendsToPreviousDay = e.firstDay < day;
        b.extendsToNextDay = e.lastDay > day;
        if (e.allDay) {
            allDay.append(b);
            continue;
        }
        // A block that continues from the day before starts at the first slot, and one that goes
        // on to the next day runs to the last, whatever its clock times say.
        b.beginSlot = b.extendsToPreviousDay ? 0 : slotFor(e.startTime);
        b.endSlot = b.extendsToNextDay ? kSlotsPerDay - 1 : slotFor(e.endTime);
        b.endSlot = std::max(b.endSlot, b.beginSlot); // an end before the start was clamped already
        const uint32_t taken = takenColumns(b, timed, -1);
        // When 32 overlapping columns are all in use, the block shares column 0.
        b.column = taken == 0xFFFFFFFFu ? 0 : std::countr_one(taken);
        timed.append(b);
    }
    for (qsizetype i = 0; i < allDay.size(); ++i) {
        allDay[i].column = int(i);
        allDay[i].x = double(i) / double(allDay.size());
        allDay[i].width = 1.0 / double(allDay.size());
    }
    // One column count serves the whole day, so blocks in different hours line up.
    int totColumns = 1;
    for (const DayBlock &b : timed)
        totColumns = std::max(totColumns, b.column + 1);
    for (qsizetype i = 0; i < timed.size(); ++i) {
        const uint32_t taken = takenColumns(timed[i], timed, i) >> (timed[i].column + 1);
        // A block widens up to the next column used by an overlapping one. With three columns, a
        // block in column 0 that overlaps only column 2 gets next = 2 and a width of 2/3.
        const int next = taken == 0 ? totColumns : timed[i].column + 1 + std::countr_zero(taken);
        timed[i].x = double(timed[i].column) / totColumns;
        timed[i].width = double(next - timed[i].column) / totColumns;
    }
    return allDay + timed;
}

DayMetrics dayMetrics(double height, double headerHeight)
{
    DayMetrics m;
    m.headerHeight = headerHeight;
    // The height under the header is split into 25 hour units, one more than the day has.
    m.hourHeight = std::max(0.0, (height - headerHeight) / 25.0);
    return m;
}

// ---- scrolling ----

namespace
{
QDateTime gNowForTesting; // GUI thread (tests)
}

QDateTime now()
{
    return gNowForTesting.isValid() ? gNowForTesting : QDateTime::currentDateTimeUtc();
}

void setNowForTesting(const QDateTime &instant)
{
    // Passing an invalid QDateTime returns now() to the real clock.
    gNowForTesting = instant.toUTC();
}

double snapClosest(double x0, double w)
{
    // With w = 100, 250 goes to 300 and -250 to -300. w must not be zero.
    return std::round(x0 / w) * w; // std::round: halves away from zero
}

double snapLeft(double x0, double w)
{
    const double k = snapClosest(x0, w);
    // The nearest multiple may lie to the right: 270 with w = 100 rounds to 300, so one step back
    // gives 200. Exact multiples stay.
    return x0 < k ? k - w : k;
}

double snapRight(double x0, double w)
{
    const double k = snapClosest(x0, w);
    // The mirror case: 230 rounds to 200 and moves on to 300.
    return x0 > k ? k + w : k;
}

// ---- texts ----

namespace
{

QString wallText(const QDateTime &wall, HelperClass::DateStyle dateStyle)
{
    // The wall-clock time is held as a UTC value: format it as such.
    return HelperClass::formatDate(wall, dateStyle, HelperClass::DateStyle::Short, true);
}

} // namespace

QStringList dayListTimeTexts(const QDateTime &start, const QDateTime &end, const QDate &day,
                             const QTimeZone &zone)
{
    if (!start.isValid())
        return {};
    // The span decides which days the entry reaches (an end at midnight does not reach the day it
    // begins); the text shows the end as the user set it (00:00, not the second before).
    const WallSpan s = wallSpan(start, end, zone);
    const QDateTime e = end.isValid() && end >= start ? end.toTimeZone(zone) : start.toTimeZone(zone);
    const QDateTime endWall(e.date(), e.time(), Qt::UTC);
    const bool before = s.firstDay()<day, after = s.lastDay()> day;
    // Entries reaching beyond the day get two texts with dates; others get one with times only. An
    // entry from Monday 22:00 to Tuesday 00:00 gets the single form on Monday, ending in 00:00.
    if (before || after) {
        const QString three = QStringLiteral("   ");
        return {wallText(s.start, HelperClass::DateStyle::Short) + (before ? QStringLiteral(" ↑") : three),
                platform::localizedString(QStringLiteral("to ")) +
                    wallText(endWall, HelperClass::DateStyle::Short) +
                    (after ? QStringLiteral(" ↓") : three)};
    }
    return {platform::format(
        platform::localizedString(QStringLiteral("%@ to %@")),
        {wallText(s.start, HelperClass::DateStyle::None), wallText(endWall, HelperClass::DateStyle::None)})};
}

QString monthTitle(const QDate &date)
{
    return HelperClass::formatDate(QDateTime(date, QTime(12, 0), Qt::UTC), QStringLiteral("MMMM yyyy"), true);
}

QString firstThatFits(const QStringList &texts, double width, const WidthOf &widthOf)
{
    // Expects the texts from longest to shortest. If none fits, the last is returned anyway, so
    // the result may be wider than asked.
    for (const QString &text : texts)
        if (widthOf(text) <= width)
            return text;
    return texts.isEmpty() ? QString() : texts.last();
}

QString compactHour(const QString &startHour)
{
    // "h:00 AM", "h.00 p.m.": the hour, its separator and zero minutes, then a marker with letters.
    static const QRegularExpression onTheHour(QStringLiteral("^(\\d{1,2})[:.]00(\\s*\\D*\\p{L}\\D*)$"));
    // "10:00 AM" becomes "10 AM". "10:30 AM" stays because its minutes count, and "14:00" because
    // a bare "14" would not read as a time.
    const QRegularExpressionMatch m = onTheHour.match(startHour);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : startHour;
}

QString monthBarText(const QString &subject, const QString &startHour, bool allDay, double width,
                     const WidthOf &widthOf)
{
    if (allDay || startHour.isEmpty())
        return subject;
    const QString whole = startHour + u' ' + subject;
    if (subject.isEmpty() || widthOf(whole) <= width)
        return whole;
    // The beginning of the subject must show after the time (cut: its first character and "…").
    const QString compact = compactHour(startHour);
    // The test measures only the hour with the subject's first character and "…", but the full
    // subject is returned. The caller therefore has to expect a text wider than `width` and cut
    // it.
    for (const QString &hour : {startHour, compact}) {
        if (widthOf(hour + u' ' + subject.left(1) + QStringLiteral("…")) <= width)
            return hour + u' ' + subject;
    }
    return compact + u' ' + subject;
}

QString monthMoreText(uint32_t hidden, double width, const WidthOf &widthOf)
{
    QStringList texts;
    // Ordered from longest to shortest for firstThatFits, so with 3 hidden entries even the
    // narrowest cell gets "+3".
    for (const char *key : {"%u more events...", "%u more...", "+%u"})
        texts << platform::format(platform::localizedString(QString::fromLatin1(key)), {hidden});
    return firstThatFits(texts, width, widthOf);
}

} // namespace calgeom
