// CalendarMonthView.cpp: paints and drives the month grid (CalendarMonthView.h).
#include "CalendarMonthView.h"

#include "LocalizedStrings.h"
#include "OutlinePaths.h"
#include "ColorMath.h"
#include "PSTPreferencesController.h"
#include "SystemLook.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

// Used both by headerHeight() and by the drawing in paintEvent(). The two must add up to the same
// position for the weekday names, or the names and the grid below them drift apart.
constexpr double kMarginT = 20;
// The least contrast a bar has with the cells it lies on, by its fill or else by its outline (what
// a graphical object needs to be seen).
constexpr double kBarContrast = 3.0;

// `r` moved to the nearest whole pixels of the device the painter draws on (`toDevice`: its
// scale, the device pixel ratio included, and its translation), so that a bar's edge covers whole
// pixels rather than spreading over two half-covered lines of the cell's colour blended in.
QRectF alignedToPixels(const QRectF &r, const QTransform &toDevice)
{
    // The edges are rounded, not the position and the size, so two rectangles that share an edge
    // still share it afterwards. At scale 1.5, a left edge of 10 maps to 15 and stays, while a
    // right edge of 20.5 maps to 30.75 and goes to 31.
    const QRectF d = toDevice.mapRect(r);
    const QRectF whole(QPointF(std::round(d.left()), std::round(d.top())),
                       QPointF(std::round(d.right()), std::round(d.bottom())));
    // Mapped back because the caller draws through the same transform: the 31 of the example
    // returns as 20.67 painter units and lands on pixel 31 again.
    return toDevice.inverted().mapRect(whole);
}

// The width, in the painter's units, of the whole number of device pixels nearest to `logical`
// (one at least).
double wholePixels(double logical, const QTransform &toDevice)
{
    // The lower bound keeps the division below from dividing by zero. At scale 1.5, a width of 1
    // rounds to 2 device pixels and gives 1.33 units; at 1.25 it rounds to 1 pixel and gives 0.8;
    // at 0.4 it would round to none, so one pixel is kept and gives 2.5.
    const double scale = std::max(1e-6, std::abs(toDevice.m11()));
    return std::max(1.0, std::round(logical * scale)) / scale;
}

} // namespace

// The view starts without a month: m_grid.rows stays 0 until setDateForCalendar() is called, and
// until then nothing is loaded and only the background is painted.
CalendarMonthView::CalendarMonthView(QWidget *parent)
    : QWidget(parent), m_zone(CalendarOccurrenceLoader::displayZone()),
      m_loader(new CalendarOccurrenceLoader(this))
{
    setObjectName(QStringLiteral("calendarMonthView"));
    setMinimumSize(300, 240);
    // Written straight into the empty grid, since there is no month to lay out yet;
    // setDateForCalendar() carries it over into the first real grid.
    m_grid.weekStartsOn = PSTPreferencesController::sharedController()->calendarWeekStartsOn() % 7;
    updateFonts();
    connect(m_loader, &CalendarOccurrenceLoader::loaded, this,
            [this](const QList<CalendarShownEntry> &entries, const QDate &, const QDate &) {
                takeEntries(entries);
            });
    // Passing the view as context object ends the connection with the view, so the lambda never
    // runs on a destroyed one. A repaint is enough after the fonts change, because metrics()
    // measures them anew on each call.
    connect(PSTPreferencesController::sharedController(),
            &PSTPreferencesController::fontIncreaseForCalMonthChanged, this, [this] {
                updateFonts();
                update();
            });
}

// These fonts set the geometry as well as the look: the header height, the bar height and so the
// number of bars per cell are measured from them. A caller that changes them on a visible view has
// to repaint.
void CalendarMonthView::updateFonts()
{
    // The sizes are design points, scaled to the desktop's text like every view's.
    const double f = PSTPreferencesController::sharedController()->fontIncreaseForCalMonth();
    // The floor of 4 points keeps a strongly negative setting usable: with an increase of -10 the
    // event text would come to 2 points and is given 4, while the title still gets its 10.
    auto sized = [](double size, bool bold) { return helpers::systemFontOfSize(std::max(4.0, size), bold); };
    m_monthFontBold = sized(20 + f, true);
    m_monthFontNormal = sized(20 + f, false);
    m_monthFontNormal.setWeight(QFont::Light);
    m_weekDayFont = sized(14 + f, false);
    m_dayNumberFont = sized(14 + f, false);
    m_eventTextFont = sized(12 + f, false);
    m_moreFont = sized(12 + f, false);
}

// Without a month the list is only kept, and the first setDateForCalendar() asks for its entries.
// No repaint is needed here, since takeEntries() does that when the new entries arrive; the old
// ones stay visible until then.
void CalendarMonthView::setAppointments(const QList<PSTAppointment::Ptr> &appointments)
{
    m_appointments = appointments;
    reload();
}

void CalendarMonthView::setDateForCalendar(const QDate &day)
{
    if (!day.isValid())
        return;
    // The delegate is told before the grid changes, so during this call the view still reports the
    // previous month. It is also told when the new day lies in the month already shown.
    if (m_delegate)
        m_delegate->calendarViewChangedDate(this, day);
    // The grid is replaced as a whole, and the week start is the one setting in it that has to
    // outlive a change of month.
    const int weekStartsOn = m_grid.weekStartsOn;
    m_grid = calgeom::monthGrid(day.year(), day.month(), weekStartsOn);
    reload();
    update();
}

// The zone decides which days an entry covers and also which cell is today, hence both a new load
// and a repaint.
void CalendarMonthView::setZone(const QTimeZone &zone)
{
    m_zone = zone.isValid() ? zone : QTimeZone::utc();
    reload();
    update();
}

void CalendarMonthView::setWeekStartsOn(int weekday)
{
    // With no month set there is no year or month to build a grid from, so only the week start is
    // kept. The double modulo brings negative values into 0 to 6 as well: -1 gives 6, Saturday.
    if (m_grid.rows == 0) {
        m_grid.weekStartsOn = ((weekday % 7) + 7) % 7;
    } else {
        m_grid = calgeom::monthGrid(m_grid.year, m_grid.month, weekday);
        // Another week start moves the first and last day shown, so the range loaded before may no
        // longer cover the grid.
        reload();
    }
    update();
}

void CalendarMonthView::prevMonth()
{
    // Stepping from the 1st, a day every month has, avoids the clamping addMonths() does: from 31
    // March it would land on the last day of February, and the day would drift.
    if (m_grid.rows)
        setDateForCalendar(m_grid.firstOfMonth.addMonths(-1));
}

void CalendarMonthView::nextMonth()
{
    if (m_grid.rows)
        setDateForCalendar(m_grid.firstOfMonth.addMonths(1));
}

void CalendarMonthView::todayMonth()
{
    // Works before a month is set, unlike the two steps above, and takes the date in the view's
    // zone, which can differ from the machine's around midnight.
    setDateForCalendar(calgeom::today(m_zone));
}

void CalendarMonthView::pressedTodaySegment(int segment)
{
    switch (segment) {
    case 0:
        prevMonth();
        break;
    case 1:
        todayMonth();
        break;
    case 2:
        nextMonth();
        break;
    default:
        break;
    }
}

void CalendarMonthView::reload()
{
    // The grid's first and last day are invalid dates until a month is set. The setters can
    // therefore call this at any time.
    if (m_grid.rows == 0)
        return;
    // The grid's days only: every change of month asks again anyway.
    m_loader->request(m_appointments, m_grid.firstShown, m_grid.lastShown, m_zone);
}

void CalendarMonthView::takeEntries(const QList<CalendarShownEntry> &entries)
{
    // The order matters twice: layoutMonth() gives the lower lines to the entries that come first,
    // and each bar refers to its entry by its index in this list.
    m_entries = entries; // all-day ones first, each part by start
    // The appointment chosen while these were loading (or before) is found among them now.
    if (m_highlighted)
        selectEntriesOf(m_highlighted);
    update();
}

// When nothing matches, m_selected stays empty; a stale choice is never kept.
void CalendarMonthView::selectEntriesOf(const PSTAppointment::Ptr &appointment)
{
    // The last entry found stays the selected one; with the series highlighted all are drawn so.
    m_selected.reset();
    for (const CalendarShownEntry &e : m_entries)
        if (PSTAppointment::sameAppointment(e.entry->appointmentReference().get(), appointment.get()))
            m_selected = e.entry;
}

// May be called before the entries are loaded: m_highlighted is kept, and takeEntries() searches
// again with each new list. A null appointment clears both the highlight and the selection.
void CalendarMonthView::highlightAppointmentSeries(const PSTAppointment::Ptr &appointment)
{
    m_highlighted = appointment;
    m_highlightSeries = appointment != nullptr;
    // The entries shown may still be those of another month (or of appointments replaced since):
    // whatever they hold, the previous choice is no longer drawn.
    m_selected.reset();
    if (appointment)
        selectEntriesOf(appointment);
    update();
}

// Turning it off narrows a highlighted series to the single entry in m_selected. Turning it on
// with an entry selected marks every entry of the same appointment.
void CalendarMonthView::setHighlightSeries(bool on)
{
    m_highlightSeries = on;
    if (!on)
        m_highlighted.reset(); // the selected entry alone
    update();
}

// Three rules in order of precedence: a highlighted appointment decides alone; otherwise the
// selected entry stands for its whole series when m_highlightSeries is on; otherwise only that
// very entry object counts.
bool CalendarMonthView::isSelected(const CalendarShownEntry &e) const
{
    // An appointment's entries are matched by the appointment they come from, not by object: the
    // one chosen may be another object of it (a search hit).
    const PSTAppointment *of = e.entry->appointmentReference().get();
    if (m_highlighted)
        return PSTAppointment::sameAppointment(of, m_highlighted.get());
    if (!m_selected)
        return false;
    if (m_highlightSeries)
        return PSTAppointment::sameAppointment(of, m_selected->appointmentReference().get());
    return e.entry == m_selected;
}

QString CalendarMonthView::monthTitle() const
{
    return m_grid.rows ? calgeom::monthTitle(m_grid.firstOfMonth) : QString();
}

double CalendarMonthView::headerHeight() const
{
    // With a title 28 high and weekday names 20 high, the names start at 28 + 20 + 10 = 58 and the
    // grid at 58 + 20 + 5 = 83. paintEvent() repeats the first sum for the names.
    const double labelHeight = QFontMetricsF(m_monthFontBold).height();
    const double weekDayNameY = labelHeight + kMarginT + 10;
    return weekDayNameY + QFontMetricsF(m_weekDayFont).height() + 5;
}

// Computed afresh from the widget's size and fonts on each call, so there is no cached state to
// invalidate on a resize, and painting and hit testing work from the same numbers. The 2 added to
// each font height is room around the text.
calgeom::MonthMetrics CalendarMonthView::metrics() const
{
    return calgeom::monthMetrics(width(), height(), headerHeight(), m_grid.rows,
                                 QFontMetricsF(m_dayNumberFont).height() + 2,
                                 QFontMetricsF(m_eventTextFont).height() + 2);
}

calgeom::MonthLayout CalendarMonthView::currentLayout() const
{
    // One span per entry, in the same order and with none skipped: MonthBar::entry is an index
    // into this list and is used directly on m_entries.
    QList<std::pair<QDate, QDate>> spans;
    spans.reserve(m_entries.size());
    for (const CalendarShownEntry &e : m_entries)
        spans.append({e.firstDay, e.lastDay});
    return calgeom::layoutMonth(m_grid, spans, metrics().maxLines);
}

// One rectangle per segment, so an entry that runs over two weeks appears twice with the same
// entry pointer, and a click on either part finds it. The rectangles follow the same formula as
// the bars in paintEvent(), before those are moved to whole pixels; a change to one belongs in the
// other.
QList<CalendarMonthView::OccRect> CalendarMonthView::occurrenceRects() const
{
    QList<OccRect> out;
    const calgeom::MonthMetrics m = metrics();
    for (const calgeom::MonthBar &bar : currentLayout().bars) {
        for (const calgeom::BarSegment &s : bar.segments) {
            // With columns 100 wide and a left margin of 20, a bar over columns 1 and 2 runs from
            // 122 to 318: it is 196 wide, inset by 2 at either end.
            const QRectF rect(m.left(s.firstColumn), m.lineTop(bar.line, s.row),
                              m.right(s.lastColumn) - m.left(s.firstColumn), m.lineHeight);
            const CalendarShownEntry &e = m_entries[bar.entry];
            // The 12 is the 6 units paintEvent() leaves free on each side of the text, so the text
            // reported here is cut for the same room.
            out.append({rect, e.entry, barText(e, rect.width() - 12)});
        }
    }
    return out;
}

QString CalendarMonthView::barText(const CalendarShownEntry &e, double width) const
{
    const QFontMetricsF metrics(m_eventTextFont);
    // In a very narrow view the bar can be smaller than its text insets, which would make the
    // width negative.
    width = std::max(0.0, width);
    const QString text =
        calgeom::monthBarText(e.subject, e.startHour, e.allDay, width,
                              [&](const QString &t) { return metrics.horizontalAdvance(t); });
    // monthBarText() only chooses between the full and the compact form and may return a text that
    // is too wide; the cutting happens here.
    return metrics.horizontalAdvance(text) <= width ? text : metrics.elidedText(text, Qt::ElideRight, width);
}

QString CalendarMonthView::moreEventsText(const calgeom::Cell &cell, const calgeom::MonthLayout &layout) const
{
    const uint32_t hidden = layout.hiddenAt(cell);
    if (!hidden)
        return QString();
    const QString number = QString::number(m_grid.dateForCell(cell).day());
    // The day number stands at the right end of the same line, so its width is taken off to keep
    // the two texts from overlapping.
    const double width = std::max(0.0, rectForMoreButton(cell).width() -
                                           QFontMetricsF(m_dayNumberFont).horizontalAdvance(number));
    const QFontMetricsF metrics(m_moreFont);
    return metrics.elidedText(
        calgeom::monthMoreText(hidden, width,
                               [&](const QString &text) { return metrics.horizontalAdvance(text); }),
        Qt::ElideRight, width);
}

QRectF CalendarMonthView::rectForMoreButton(const calgeom::Cell &cell) const
{
    const calgeom::MonthMetrics m = metrics();
    const double x = m.left(cell.column) + 2;
    // The offset puts both texts on one baseline: with ascents of 15 for the number and 13 for
    // this text, the text starts 2 lower and both baselines lie 17 below the cell's top.
    const double y =
        m.top(cell.row) + 2 + (QFontMetricsF(m_dayNumberFont).ascent() - QFontMetricsF(m_moreFont).ascent());
    // This covers the whole line, the day number included. Those who draw the text subtract the
    // number's width themselves, while mousePressEvent() takes a click anywhere in it.
    return QRectF(x, y, m.right(cell.column) - 5 - x, QFontMetricsF(m_moreFont).height());
}

QColor CalendarMonthView::backgroundColorForCell(const calgeom::Cell &cell) const
{
    const QPalette pal = palette();
    const QColor window = helpers::windowBackgroundColor(pal);
    const QDate d = m_grid.dateForCell(cell);
    const int weekday = calgeom::weekdayOf(d);
    // Today wins over the weekend colour when it falls on a Saturday or Sunday.
    if (d == calgeom::today(m_zone))
        return helpers::namedColor(QStringLiteral("cal-today-bkg"), pal);
    if (weekday == 0 || weekday == 6)
        return helpers::compositeOver(helpers::namedColor(QStringLiteral("cal-weekend-bkg"), pal), window);
    return window;
}

QColor CalendarMonthView::textColorForCell(const calgeom::Cell &cell) const
{
    const QColor label = helpers::labelColor(palette());
    // Comparing the month number without the year is enough: a grid shows at most 42 days, so the
    // same month of another year cannot appear in it.
    if (m_grid.dateForCell(cell).month() == m_grid.month)
        return label;
    return helpers::secondaryTextColor(label, backgroundColorForCell(cell));
}

QColor CalendarMonthView::barColor(const CalendarShownEntry &e) const
{
    QColor c = e.color.isValid() ? e.color : helpers::systemGrayColor();
    if (isSelected(e))
        return c;
    // Mixed with the window colour rather than with the cell below, so a bar that crosses plain,
    // weekend and today cells keeps one colour. A channel of 0 on a white window comes to about 77
    // (0.3 x 255).
    c.setAlphaF(0.7);
    return helpers::compositeOver(c, helpers::windowBackgroundColor(palette()));
}

// Has to list every colour backgroundColorForCell() can return. One added only there would be left
// out of the contrast check for the bars.
QList<QColor> CalendarMonthView::cellBackgrounds() const
{
    const QPalette pal = palette();
    const QColor window = helpers::windowBackgroundColor(pal);
    return {window, helpers::namedColor(QStringLiteral("cal-today-bkg"), pal),
            helpers::compositeOver(helpers::namedColor(QStringLiteral("cal-weekend-bkg"), pal), window)};
}

QColor CalendarMonthView::barEdgeColor(const CalendarShownEntry &e) const
{
    const QColor fill = barColor(e);
    const QList<QColor> backgrounds = cellBackgrounds();
    const bool selected = isSelected(e);
    // A bar may lie on any of the cells, or on several at once, so its fill has to stand out from
    // all the backgrounds and not just from one.
    const bool apart = std::all_of(backgrounds.begin(), backgrounds.end(), [&](const QColor &b) {
        return helpers::contrastWithColor(fill, b) >= kBarContrast;
    });
    // An invalid colour means "no outline" to paintEvent(). A selected bar always gets an edge,
    // however well its fill stands out.
    if (apart && !selected)
        return QColor();
    // The fill darkened (lightened on a dark palette where that is what reads) until it stands
    // apart from every cell: the backgrounds all lie on one side, so moving away from one moves
    // away from all.
    QColor edge = helpers::changeBrightness(fill, selected ? 0.5 : 0.6);
    for (const QColor &b : backgrounds)
        edge = helpers::readableColor(edge, b, kBarContrast);
    return edge;
}

// Paints from back to front: cell backgrounds, row lines, bars, then day numbers and the texts for
// hidden entries, so that nothing covers the numbers.
void CalendarMonthView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    if (m_grid.rows == 0)
        return;
    const calgeom::MonthMetrics m = metrics();

    // The month's name and year, at the top right.
    const QString monthName = HelperClass::formatDate(QDateTime(m_grid.firstOfMonth, QTime(12, 0), Qt::UTC),
                                                      QStringLiteral("MMMM "), true);
    const QString year = QString::number(m_grid.year);
    // Name and year are drawn in different weights, so each is measured in its own font and the
    // year starts where the name ends. The space at the end of the name's pattern is the gap
    // between them.
    const double nameWidth = QFontMetricsF(m_monthFontBold).horizontalAdvance(monthName);
    const double yearWidth = QFontMetricsF(m_monthFontNormal).horizontalAdvance(year);
    double x = width() - (nameWidth + yearWidth + m.marginR);
    const double baseline = kMarginT + QFontMetricsF(m_monthFontBold).ascent();
    p.setPen(pal.color(QPalette::WindowText));
    p.setFont(m_monthFontBold);
    p.drawText(QPointF(x, baseline), monthName);
    p.setFont(m_monthFontNormal);
    p.drawText(QPointF(x + nameWidth, baseline), year);

    // Weekday names, right-aligned in their columns.
    p.setFont(m_weekDayFont);
    const double weekDayY = QFontMetricsF(m_monthFontBold).height() + kMarginT + 10;
    for (int c = 0; c < 7; ++c) {
        // The days of the first row already follow the week start, so their names come out in
        // column order.
        const QDate d = m_grid.firstShown.addDays(c);
        const QString name =
            HelperClass::formatDate(QDateTime(d, QTime(12, 0), Qt::UTC), QStringLiteral("EEE"), true);
        p.drawText(QRectF(m.left(c), weekDayY, m.right(c) - m.left(c), QFontMetricsF(m_weekDayFont).height()),
                   Qt::AlignRight | Qt::AlignTop, name);
    }

    // Cell backgrounds, then the lines above each row and below the last.
    for (int r = 0; r < m_grid.rows; ++r) {
        for (int c = 0; c < 7; ++c) {
            // All cells have the size of the first one. Neighbouring columns stay 4 units apart, 2
            // from each side, and the window colour shows between them.
            const QRectF cell(m.left(c), m.top(r), m.right(0) - m.left(0), m.bottom(0) - m.top(0));
            p.fillRect(cell, backgroundColorForCell({r, c}));
        }
    }
    p.setPen(QPen(helpers::systemGrayColor(), 1));
    // One line more than there are rows: the top of row `rows` is the bottom of the last one.
    for (int r = 0; r <= m_grid.rows; ++r)
        for (int c = 0; c < 7; ++c)
            p.drawLine(QPointF(m.left(c), m.top(r)), QPointF(m.right(c), m.top(r)));

    // Bars, on whole device pixels: the outline of a pale bar is one pixel inside its edge, the
    // border of a selected one two pixels across its edge (one on either side at every scale).
    const calgeom::MonthLayout layout = currentLayout();
    const QTransform toDevice = p.deviceTransform();
    const double pixel = wholePixels(1, toDevice);
    p.setFont(m_eventTextFont);
    for (const calgeom::MonthBar &bar : layout.bars) {
        const CalendarShownEntry &e = m_entries[bar.entry];
        const bool selected = isSelected(e);
        const QColor fill = barColor(e);
        const QColor edge = barEdgeColor(e);
        for (const calgeom::BarSegment &s : bar.segments) {
            const QRectF r =
                alignedToPixels(QRectF(m.left(s.firstColumn), m.lineTop(bar.line, s.row),
                                       m.right(s.lastColumn) - m.left(s.firstColumn), m.lineHeight),
                                toDevice);
            // Rounded at the closed ends only: an open end has square corners.
            const QPainterPath path = helpers::bezierForRect(r, std::min(5.0, r.height() / 2), !s.openBegin,
                                                             !s.openEnd, !s.openBegin, !s.openEnd)
                                          .path;
            p.fillPath(path, fill);
            // The selected border is centred on the path, so half of it lies outside the bar. The
            // plain outline is drawn on a path moved in by half its width, which keeps it inside
            // the fill, and its corner radius shrinks by the same amount so the curves stay
            // parallel.
            if (selected)
                p.strokePath(path, QPen(edge, 2 * pixel));
            else if (edge.isValid())
                p.strokePath(helpers::bezierForRect(r.adjusted(pixel / 2, pixel / 2, -pixel / 2, -pixel / 2),
                                                    std::min(5.0 - pixel / 2, r.height() / 2), !s.openBegin,
                                                    !s.openEnd, !s.openBegin, !s.openEnd)
                                 .path,
                             QPen(edge, pixel));
            p.setPen(helpers::contrastTextColor(fill));
            // With a bar 2 units higher than the font, as metrics() asks for, the offsets below
            // cancel out (-2 + 1 + 1), and the text box starts at the bar's top.
            const double th = QFontMetricsF(m_eventTextFont).height();
            p.drawText(QRectF(r.left() + 6, r.top() - 2 + (m.lineHeight - th) * 0.5 + 1,
                              std::max(0.0, r.width() - 12), th),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, barText(e, r.width() - 12));
        }
    }

    // Day numbers and "more events" texts.
    for (int r = 0; r < m_grid.rows; ++r) {
        for (int c = 0; c < 7; ++c) {
            const QDate d = m_grid.dateForCell({r, c});
            p.setFont(m_dayNumberFont);
            p.setPen(textColorForCell({r, c}));
            const QString number = QString::number(d.day());
            const double w = QFontMetricsF(m_dayNumberFont).horizontalAdvance(number);
            // Placed by its measured width, so the number starts its own width plus 5 before the
            // cell's right edge; the extra unit of box width is slack against clipping.
            p.drawText(
                QRectF(m.right(c) - w - 5, m.top(r) + 2, w + 1, QFontMetricsF(m_dayNumberFont).height()),
                Qt::AlignLeft | Qt::AlignTop, number);
            const uint32_t hidden = layout.hiddenAt({r, c});
            if (hidden) {
                QRectF more = rectForMoreButton({r, c});
                // The same reduction moreEventsText() makes when it picks and cuts the text, so
                // the text fits the box.
                more.setWidth(std::max(0.0, more.width() - w));
                p.setFont(m_moreFont);
                p.setPen(pal.color(QPalette::WindowText));
                p.drawText(more, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           moreEventsText({r, c}, layout));
            }
        }
    }
}

// Only tells the delegate and leaves m_selected as it is. It has to be called before the selection
// changes, or the delegate would get the wrong entry; the entry passed is null when none was
// selected.
void CalendarMonthView::deselect()
{
    if (m_delegate)
        m_delegate->calendarViewDeselectEntry(this, m_selected);
}

void CalendarMonthView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF pos = event->position();
    for (const OccRect &o : occurrenceRects()) {
        if (!o.rect.contains(pos))
            continue;
        deselect();
        // A click on the selected entry clears the selection, and the delegate then gets no click
        // call.
        m_selected = o.entry == m_selected ? nullptr : o.entry;
        m_highlighted.reset();
        // Shift has to be the only modifier to select the series; Ctrl+Shift does not. The keypad
        // flag is masked out because it says nothing about the keys held for this click.
        m_highlightSeries = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        update();
        // A copy of the pointer keeps the entry alive during the call, even if the delegate
        // changes the selection meanwhile.
        if (const PSTCalendarEntry::Ptr clicked = m_selected; clicked && m_delegate) {
            // The rectangle is one unit wide at the click and as high as the bar, so whatever the
            // delegate places by it points at the spot clicked, even on a bar several days long.
            m_delegate->calendarViewClickedItem(this, clicked,
                                                QRect(int(pos.x()), int(o.rect.y()), 1, int(o.rect.height())),
                                                event->modifiers());
        }
        return;
    }
    // No bar was hit, so the selection and the highlight are both cleared, also when the click
    // goes on to open a day's details below.
    deselect();
    m_selected.reset();
    m_highlighted.reset();
    update();
    const std::optional<calgeom::Cell> cell = metrics().cellAt(pos.x(), pos.y());
    // Without hidden entries no text is drawn in that area, so a click there only deselects.
    if (cell && currentLayout().hiddenAt(*cell) && rectForMoreButton(*cell).contains(pos) && m_delegate)
        m_delegate->calendarViewShowDetailForDate(this, m_grid.dateForCell(*cell));
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(). As the base
// class is not called, that press does not toggle the entry the first one selected; on a bar it
// does nothing.
void CalendarMonthView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    for (const OccRect &o : occurrenceRects())
        if (o.rect.contains(pos))
            return;
    const std::optional<calgeom::Cell> cell = metrics().cellAt(pos.x(), pos.y());
    if (cell && m_delegate)
        m_delegate->calendarViewShowDetailForDate(this, m_grid.dateForCell(*cell));
}
