// CalendarMonthView.h: one month of the calendar viewer: the month's name and year, the weekday
// names, a grid of 7 columns and 5 or 6 rows of days, and every entry of the shown appointments
// as a bar across the days it covers, stacked in lines inside each day cell; an entry that finds
// no free line is counted and the cell shows "%u more events...". Today's cell and the weekend
// columns have backgrounds of their own.
//
// A click selects an entry (and reports it to the delegate, which opens the appointment's
// popup); Shift-click selects the whole series; a double click on a day, or a click on a cell's
// "more events" text, asks the delegate to show that day in the day view.
//
// Days are days of the display zone (zone()); the entries of the grid's days are expanded on a
// worker whenever the appointments, the month or the zone change, and swapped
// in when ready. The geometry is CalendarGeometry's; this class paints it. GUI thread only.
#pragma once

#include "CalendarGeometry.h"
#include "CalendarOccurrenceLoader.h"
#include "CalendarViewDelegate.h"

#include <QWidget>

class CalendarMonthView : public QWidget
{
    Q_OBJECT

public:
    explicit CalendarMonthView(QWidget *parent = nullptr);

    void setAppointments(const QList<PSTAppointment::Ptr> &appointments);
    QList<PSTAppointment::Ptr> appointments() const { return m_appointments; }
    // Shows the month holding `day` (a day of the display zone) and reports it to the delegate.
    void setDateForCalendar(const QDate &day);
    // The 1st of the shown month.
    QDate dateForCalendar() const { return m_grid.firstOfMonth; }
    QDate dateOnFirstGrid() const { return m_grid.firstShown; }
    QDate dateOnLastGrid() const { return m_grid.lastShown; }
    const calgeom::MonthGrid &grid() const { return m_grid; }

    void setZone(const QTimeZone &zone); // reloads the entries
    QTimeZone zone() const { return m_zone; }
    void setWeekStartsOn(int weekday);
    int weekStartsOn() const { return m_grid.weekStartsOn; }

    void prevMonth();
    void nextMonth();
    void todayMonth();
    // 0 previous, 1 today, 2 next; other values nothing.
    void pressedTodaySegment(int segment);

    // Draws every entry of `appointment` selected (null clears the selection). The choice holds
    // whatever order it and the month's entries come in: entries delivered later are drawn
    // selected as soon as they arrive. A click on an entry replaces it.
    void highlightAppointmentSeries(const PSTAppointment::Ptr &appointment);
    bool highlightSeries() const { return m_highlightSeries; }
    void setHighlightSeries(bool on);
    // The selected entry: the one clicked, or the last shown entry of the highlighted appointment
    // (null while its entries have not arrived).
    PSTCalendarEntry::Ptr selectedEntry() const { return m_selected; }

    CalendarViewDelegate *calendarDelegate() const { return m_delegate; }
    void setCalendarDelegate(CalendarViewDelegate *delegate) { m_delegate = delegate; }

    // ---- what is drawn (tests) ----
    CalendarOccurrenceLoader *loader() const { return m_loader; }
    const QList<CalendarShownEntry> &entries() const { return m_entries; } // all-day first
    calgeom::MonthMetrics metrics() const;
    calgeom::MonthLayout currentLayout() const;
    // Each drawn bar segment with its entry and the text drawn in it, as the last paint placed them.
    struct OccRect {
        QRectF rect;
        PSTCalendarEntry::Ptr entry;
        QString text;
    };
    QList<OccRect> occurrenceRects() const;
    // The text drawn in a bar segment of `e` `width` wide (calgeom::monthBarText, cut at its right
    // end when it does not fit).
    QString barText(const CalendarShownEntry &e, double width) const;
    // The "more events" text of a cell as drawn beside its day number (calgeom::monthMoreText);
    // empty when the cell hides nothing.
    QString moreEventsText(const calgeom::Cell &cell, const calgeom::MonthLayout &layout) const;
    // Whether `e` is drawn selected (opaque, outlined).
    bool isSelected(const CalendarShownEntry &e) const;
    // Where a cell's "more events" text may go (the day number is drawn at its right end).
    QRectF rectForMoreButton(const calgeom::Cell &cell) const;
    // The colours painted, from the view's palette (light or dark) and named colours. A cell's
    // background, opaque: today's, the weekend's shading over the window colour, or the window
    // colour. Its day number: the label colour in the shown month, a quieter colour (still
    // readable on the cell) in the months around it. A bar's fill, opaque: the entry's colour,
    // at 70 % over the window colour unless it is selected; its text is black or white, whichever
    // reads better on it.
    QColor backgroundColorForCell(const calgeom::Cell &cell) const;
    QColor textColorForCell(const calgeom::Cell &cell) const;
    QColor barColor(const CalendarShownEntry &e) const;
    // The backgrounds a cell may have: the window's, today's and the weekend's.
    QList<QColor> cellBackgrounds() const;
    // The outline of a bar: a selected bar's border (the fill at half its brightness), and the edge
    // of a bar whose fill reads at less than 3:1 on one of those (a light category colour, or
    // none), each moved away from the cells' colours until it reads at 3:1 or more on every one of
    // them. Invalid for a bar that is not selected and stands apart by its fill.
    QColor barEdgeColor(const CalendarShownEntry &e) const;
    QString monthTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void updateFonts();
    void reload();
    void takeEntries(const QList<CalendarShownEntry> &entries);
    double headerHeight() const;
    void deselect();
    void selectEntriesOf(const PSTAppointment::Ptr &appointment);

    QList<PSTAppointment::Ptr> m_appointments;
    QList<CalendarShownEntry> m_entries; // all-day ones, then timed ones, each by start
    calgeom::MonthGrid m_grid;
    QTimeZone m_zone;
    CalendarOccurrenceLoader *m_loader;
    CalendarViewDelegate *m_delegate = nullptr;
    PSTCalendarEntry::Ptr m_selected;
    // The appointment chosen in the item list; its entries are drawn selected, those shown now and
    // those of later loads. Null once a click chose an entry.
    PSTAppointment::Ptr m_highlighted;
    bool m_highlightSeries = false;
    QFont m_monthFontBold, m_monthFontNormal, m_weekDayFont, m_dayNumberFont, m_eventTextFont, m_moreFont;
};
