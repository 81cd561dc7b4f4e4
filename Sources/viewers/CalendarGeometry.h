// CalendarGeometry.h: what the calendar views compute, apart from how they paint: days of the
// display zone, the month grid and the packing of event bars into its cells, the layout of one
// day's entries into all-day columns and half-hour slots, the hour axis, snapping while
// scrolling, and the time texts of the day list.
//
// Days are days of a zone (QTimeZone), stepped with calendar arithmetic: a day starts at the first
// instant of its date in that zone and ends where the next date starts, so days of a change of
// clocks last 23 or 25 hours. An entry's wall-clock span is its start and end seen in the zone;
// an end before the start is taken as the start, and an end exactly at 00:00 that differs from
// the start counts as the last second of the day before (an entry ending at midnight does not
// reach into the next day).
//
// Plain functions and values: any thread.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace calgeom
{

// ---- days of a zone ----

// The first instant of `day` in `zone` (UTC); midnight, or the first instant after a gap.
QDateTime dayStart(const QDate &day, const QTimeZone &zone);
// The date of `instant` in `zone`.
QDate dayOf(const QDateTime &instant, const QTimeZone &zone);
// Today in `zone` at `instant` (invalid: now()).
QDate today(const QTimeZone &zone, const QDateTime &instant = QDateTime());
// Length of `day` in `zone`, in seconds (82,800 or 90,000 on days of a change of clocks).
qint64 secondsInDay(const QDate &day, const QTimeZone &zone);
// The first day of the week holding `day`, weeks starting on `weekStartsOn` (0 Sunday).
QDate firstDayOfWeek(const QDate &day, int weekStartsOn);
// 0 Sunday to 6 Saturday.
int weekdayOf(const QDate &day);

// The wall-clock span of an entry in a zone (both as local date-times without zone, in
// Qt::UTC spec for plain arithmetic), with the rules of the header above.
struct WallSpan {
    QDateTime start;
    QDateTime end;
    QDate firstDay() const { return start.date(); }
    QDate lastDay() const { return end.date(); }
};
WallSpan wallSpan(const QDateTime &start, const QDateTime &end, const QTimeZone &zone);

// ---- the month grid ----

struct Cell {
    int row = 0;
    int column = 0;
    bool operator==(const Cell &) const = default;
};

struct MonthGrid {
    int year = 0;
    int month = 0;
    int weekStartsOn = 0; // 0 Sunday
    int columnOf1st = 0;
    int rows = 0; // 5 or 6; 0 before a month is set
    int daysInMonth = 0;
    QDate firstOfMonth;
    QDate firstShown; // cell (0, 0)
    QDate lastShown;  // cell (rows - 1, 6)

    int columnForWeekday(int weekday) const { return ((weekday - weekStartsOn) % 7 + 7) % 7; }
    QDate dateForCell(const Cell &c) const { return firstShown.addDays(c.row * 7 + c.column); }
    std::optional<Cell> cellForDate(const QDate &d) const;
};
// The grid of `month` of `year`: 6 rows when the 1st falls in column 6, or in column 5 of a
// 31-day month; 5 otherwise.
MonthGrid monthGrid(int year, int month, int weekStartsOn);

// One bar of an entry, one segment per grid row it crosses.
struct BarSegment {
    int row = 0;
    int firstColumn = 0;
    int lastColumn = 0;
    bool openBegin = false; // continues from the row above (or from before the grid)
    bool openEnd = false;   // continues on the next row (or after the grid)
    bool operator==(const BarSegment &) const = default;
};
struct MonthBar {
    int entry = 0; // index into the spans given
    int line = 0;  // bar line inside the cells
    QList<BarSegment> segments;
};
struct MonthLayout {
    QList<MonthBar> bars;
    // Entries that found no free line, per cell, indexed [column][row].
    std::array<std::array<uint32_t, 6>, 7> hidden{};
    uint32_t hiddenAt(const Cell &c) const { return hidden[size_t(c.column)][size_t(c.row)]; }
};
// Packs the entries (their first and last days, in drawing order: all-day ones first) into at
// most `maxLines` bar lines (clamped to 0..32) of the grid's cells: each takes the lowest line
// free in every cell it covers; one that finds none is counted hidden in each of them. Entries
// wholly outside the grid are left out.
MonthLayout layoutMonth(const MonthGrid &grid, const QList<std::pair<QDate, QDate>> &spans, int maxLines);
// The bar lines that fit below a cell's day number: whole part of (cellHeight - 2 -
// firstLineHeight) / (lineHeight + separation), never below 0.
int maxLinesFor(double cellHeight, double firstLineHeight, double lineHeight, double separation);

// Where the grid's parts lie in a month view of a given size (x right, y down).
struct MonthMetrics {
    double marginL = 20, marginR = 20, marginB = 20;
    double gridY = 0;           // top of row 0
    double gridWidth = 0;       // a column's width
    double gridHeight = 0;      // a row's height
    double firstLineHeight = 0; // the day-number line
    double lineHeight = 0;      // a bar
    double separation = 2;      // between bars
    int rows = 0;
    int maxLines = 0;
    double left(int c) const { return marginL + gridWidth * c + 2; }
    double right(int c) const { return marginL + gridWidth * (c + 1) - 2; }
    double top(int r) const { return gridY + gridHeight * r; }
    double bottom(int r) const { return gridY + gridHeight * (r + 1); }
    double lineTop(int line, int r) const
    {
        return top(r) + 2 + firstLineHeight + (lineHeight + separation) * line;
    }
    // The cell under a point, if any.
    std::optional<Cell> cellAt(double x, double y) const;
};
MonthMetrics monthMetrics(double width, double height, double gridY, int rows, double firstLineHeight,
                          double lineHeight);

// ---- one day's entries (week and day views) ----

constexpr int kSlotsPerDay = 48; // half hours

// The half-hour slot of a wall-clock time: (hour x 60 + minute) / 30.
int slotFor(const QTime &t);

// An entry as the day columns take it: its wall-clock span in the zone (WallSpan's rules) and
// its wall-clock end taken one second back (the slot rule: 10:00 to 11:00 covers the slots of
// 10:00 and 10:30 only). Made once per entry by dayEntry(), so laying out a day converts nothing.
struct DayEntry {
    QDate firstDay;
    QDate lastDay;
    QTime startTime; // wall clock of the first day
    QTime endTime;   // wall clock of the last day
    bool allDay = false;
};
DayEntry dayEntry(const QDateTime &start, const QDateTime &end, bool allDay, const QTimeZone &zone);
struct DayBlock {
    int entry = 0; // index into the entries given
    bool allDay = false;
    bool extendsToPreviousDay = false;
    bool extendsToNextDay = false;
    int beginSlot = 0;
    int endSlot = 0;
    int column = 0;
    double x = 0;     // fraction of the day's width
    double width = 1; // fraction of the day's width
};
// True when the entry's wall-clock span overlaps `day` (both ends included).
inline bool entryBelongsToDay(const DayEntry &e, const QDate &day)
{
    return e.firstDay <= day && e.lastDay >= day;
}
// The blocks of `day`: all-day entries side by side in the all-day strip, in the order given;
// then the timed entries by half-hour slot, each in the lowest column not taken by an
// overlapping block (32 columns at most; beyond, column 0), widened to the next taken column.
QList<DayBlock> layoutDay(const QDate &day, const QList<DayEntry> &entries);

// Vertical layout of a day column: a header, an all-day strip and 24 hours of equal height.
struct DayMetrics {
    double headerHeight = 0;
    double hourHeight = 0;
    double allDayTop() const { return headerHeight; }
    double hoursTop() const { return headerHeight + hourHeight; }
    double yForHour(int hour) const { return hoursTop() + hourHeight * hour; }
    double yForSlot(int slot) const { return hoursTop() + hourHeight * slot / 2.0; }
};
DayMetrics dayMetrics(double height, double headerHeight);

// ---- scrolling through days ----

// The instant the views take as now: the clock, or the one a test set (an invalid value gives
// the clock back).
QDateTime now();
void setNowForTesting(const QDateTime &instant);

// x0 the left edge, w a day's width (> 0): the nearest day boundary (halves away from zero); the
// boundary at or left of x0; the boundary at or right of x0.
double snapClosest(double x0, double w);
double snapLeft(double x0, double w);
double snapRight(double x0, double w);

// ---- texts ----

// The day list's time text of an entry on `day`: one line "09:00 to 10:00"; or, when it starts
// before the day or ends after it, two lines with dates, marked " ↑" and " ↓". An end at midnight
// does not reach the day it begins, and shows as it is: "12:00 AM" of that day.
QStringList dayListTimeTexts(const QDateTime &start, const QDateTime &end, const QDate &day,
                             const QTimeZone &zone);
// "MMMM yyyy" of a date, e.g. "October 2024" (the calendar year).
QString monthTitle(const QDate &date);
// The width a text takes in the font it is drawn with.
using WidthOf = std::function<double(const QString &)>;
// The first of `texts` (in order of preference) whose width is at most `width`; the last one when
// none fits (the painter cuts it at its right end). Empty for no texts.
QString firstThatFits(const QStringList &texts, double width, const WidthOf &widthOf);
// A start time of a 12-hour clock on the hour without its minutes ("9:00 AM" gives "9 AM"); any
// other time as it is.
QString compactHour(const QString &startHour);
// The text of a month bar whose text area is `width` wide: the start time and the subject
// ("9:00 AM Standup"). Where that does not fit, the painter cuts the subject at its right end; a
// bar always tells when it starts and what it is, so where not even the subject's first character
// would show after the time, the time goes in its compact form ("9 AM Sta…"). An all-day bar (or
// one without a start time) shows its subject.
QString monthBarText(const QString &subject, const QString &startHour, bool allDay, double width,
                     const WidthOf &widthOf);
// The text of a month cell with `hidden` entries that found no line, in `width`: the first of
// "%u more events...", "%u more..." and "+%u" (localized) that fits.
QString monthMoreText(uint32_t hidden, double width, const WidthOf &widthOf);

} // namespace calgeom
