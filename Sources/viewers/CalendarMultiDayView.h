// CalendarMultiDayView.h: the week view (7 days) and the day view (1 day) of the calendar viewer.
//
// CalendarMultiDayContentView paints equal day columns, each with a header (weekday and day of
// the month), an all-day strip and 24 hour rows with dashed half-hour lines; today's column and
// the weekend columns have backgrounds of their own. Each day's entries become blocks
// (CalendarGeometry's layoutDay), computed the first time a day is drawn and kept until the
// entries change. It scrolls through days smoothly: a drag of the touchpad or a horizontal wheel
// follows the fingers and snaps to a whole day when they lift; a wheel notch and the back and
// forward buttons move by whole days with a short animation. After every scroll it reports the
// first shown day to its delegate.
//
// CalendarMultiDayView holds the content view with the month label (the month of the last shown
// day) at its top right and the hour axis down its left side. It expands the appointments on a
// worker for the shown days plus 60 days on each side, again only when the shown days come within
// 15 days of either end, and swaps the result in when ready.
//
// Days are days of the display zone, stepped with calendar arithmetic. GUI thread only.
#pragma once

#include "CalendarGeometry.h"
#include "CalendarOccurrenceLoader.h"
#include "CalendarViewDelegate.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;
class QVariantAnimation;

class CalendarMultiDayContentView : public QWidget
{
    Q_OBJECT

public:
    explicit CalendarMultiDayContentView(QWidget *parent = nullptr);

    int daysShown() const { return m_daysShown; }
    void setDaysShown(int days);
    double dayWidth() const;
    calgeom::DayMetrics metrics() const;

    void setZone(const QTimeZone &zone);
    QTimeZone zone() const { return m_zone; }
    // The entries as the loader hands them (all-day ones first, each part by start); empties the
    // block cache.
    void setEntries(const QList<CalendarShownEntry> &entries);
    QList<calgeom::DayBlock> blocksForDate(const QDate &day) const;
    // The entries of that day's blocks, in block order (all-day first).
    QList<CalendarShownEntry> entriesForDate(const QDate &day) const;
    // Where a block is drawn (its day must be shown).
    QRectF rectForBlock(const QDate &day, const calgeom::DayBlock &block) const;
    // The colours painted, from the view's palette (light or dark) and named colours. A day's
    // column below its title, opaque: today's, the weekend's shading over the text background,
    // or the text background. The title ("Mon 14", on the text background): today's own colour,
    // a quieter one on Saturdays and Sundays, else the text colour. A block's fill, opaque: the
    // entry's colour, at 70 % over its column unless it is selected; its text is black or white,
    // whichever reads better on it.
    QColor backgroundColorForDay(const QDate &day) const;
    QColor titleColorForDay(const QDate &day) const;
    QColor blockColor(const CalendarShownEntry &e, const QDate &day) const;

    // The selection: an entry after a click, an appointment after selectAppointment().
    void selectAppointment(const PSTAppointment::Ptr &appointment, bool scroll);
    PSTCalendarEntry::Ptr selectedEntry() const { return m_selectedEntry; }
    PSTAppointment::Ptr selectedAppointment() const { return m_selectedAppointment; }
    bool highlightSeries() const { return m_highlightSeries; }
    void setHighlightSeries(bool on);
    // Whether `e` is drawn selected.
    bool isSelected(const CalendarShownEntry &e) const;

    // ---- scrolling ----
    QDate firstDateShown() const;
    QDate lastDateShown() const { return firstDateShown().addDays(m_daysShown - 1); }
    void scrollToDate(const QDate &day, bool animate);
    void scrollToWeekOfDate(const QDate &day, bool animate);
    // Whole days, without animation.
    void scrollDays(int days);
    // Scrolls by `pixels` (positive: to later days), without snapping.
    void scrollByPixels(double pixels);
    // Snaps to the nearest day boundary (animated).
    void scrollToClosest();
    bool isAnimating() const;

    CalendarViewDelegate *calendarDelegate() const { return m_delegate; }
    void setCalendarDelegate(CalendarViewDelegate *delegate) { m_delegate = delegate; }

signals:
    // After every scroll has come to rest.
    void finishedScrolling();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setOrigin(double origin); // in days from m_epoch
    void animateTo(double origin);
    void finishScrolling();
    QDate dayForColumn(int column) const; // column relative to the epoch

    QDate m_epoch = QDate(2000, 1, 2); // day 0 of the content
    double m_origin = 0;               // the left edge, in days since m_epoch
    int m_daysShown = 7;
    QTimeZone m_zone;
    QList<CalendarShownEntry> m_entries;
    QList<calgeom::DayEntry> m_dayEntries; // the same, as the layout takes them
    mutable QHash<QDate, QList<calgeom::DayBlock>> m_blocks;
    PSTCalendarEntry::Ptr m_selectedEntry;
    PSTAppointment::Ptr m_selectedAppointment;
    bool m_highlightSeries = false;
    CalendarViewDelegate *m_delegate = nullptr;
    QVariantAnimation *m_animation;
    QTimer *m_snapTimer; // snaps after a touchpad drag ends without a phase
    QFont m_fontForDate, m_fontForEvents;
};

class CalendarMultiDayView : public QWidget
{
    Q_OBJECT

public:
    explicit CalendarMultiDayView(int daysShown = 7, QWidget *parent = nullptr);

    CalendarMultiDayContentView *calendarContentView() const { return m_content; }
    int daysShown() const { return m_content->daysShown(); }

    void setAppointments(const QList<PSTAppointment::Ptr> &appointments);
    QList<PSTAppointment::Ptr> appointments() const { return m_appointments; }
    void setZone(const QTimeZone &zone); // reloads
    CalendarOccurrenceLoader *loader() const { return m_loader; }
    // The computed range (invalid dates before the first computation).
    QDate computedFrom() const { return m_computedFrom; }
    QDate computedTo() const { return m_computedTo; }
    // Expands again when the shown days come within 15 days of the computed range's ends.
    void computeOccurrencesForCurrentPosition();

    // 0 back, 1 today, 2 forward.
    void pressedTodaySegment(int segment);
    void scrollToToday();
    QString monthLabelText() const;

    // The hour labels' texts ("all-day", then hours 1 to 23), and their colour (a quieter form
    // of the label colour, readable on the window background).
    QStringList hourLabels() const;
    QColor hourLabelColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateMonthLabel();
    void updateFonts();

    CalendarMultiDayContentView *m_content;
    QLabel *m_monthLabel;
    CalendarOccurrenceLoader *m_loader;
    QList<PSTAppointment::Ptr> m_appointments;
    QDate m_computedFrom, m_computedTo;
    QFont m_hourFont, m_allDayFont;
    int m_axisWidth = 50;
};
