// CalendarViewController.h: the calendar viewer. The main content controller shows it when the
// items of a calendar folder are listed, hands it the folder's appointments (setAppointments),
// the appointment selected in the item list (selectAppointment) and its item table
// (setItemsTableView), and asks which view is shown (viewType) for the font-size commands.
//
// Three views of the same appointments: a month view, a week view and a day view; the day view
// (CalendarDayController) is a one-day column beside a list of that day's entries. A type segment
// picks the view (remembered in "PST Calendar Last View Type"), a today segment moves the shown
// view back, to today and forward, a time-zone pop-up picks the zone all dates are shown in (it
// changes the one preference zone, as the preferences' Other pane does), and a click on an entry
// shows it in a popup holding the appointment viewer.
//
// The viewer is the delegate of the month view, the week view's day columns and the day
// controller. GUI thread only.
#pragma once

#include "CalendarMonthView.h"
#include "CalendarMultiDayView.h"
#include "CalendarViewDelegate.h"
#include "PSTPreferencesOther.h"

#include <QAbstractItemView>
#include <QFont>
#include <QPointer>
#include <QWidget>

class AppointmentViewController;

class QButtonGroup;
class QComboBox;
class QFrame;
class QListWidget;
class QStackedWidget;
class QToolButton;

// One row of the day list, as plain values.
struct DayListRow {
    enum Kind { Title, Entry, Note };
    Kind kind = Title;
    QString text;      // title, note or subject
    QString location;  // entry
    QStringList times; // entry: one or two lines (CalendarGeometry's dayListTimeTexts)
    QColor color;      // entry: its colour (the system grey when none); see bulletColor
    PSTCalendarEntry::Ptr entry;
};

// One line of a day-list row as it is drawn.
struct DayListLine {
    QString text;
    QFont font;
};

class CalendarDayController : public QWidget, public CalendarViewDelegate
{
    Q_OBJECT

public:
    explicit CalendarDayController(QWidget *parent = nullptr);

    // The rows for `day`'s entries (sorted by start): the title, then one row per entry, or the
    // note "No appointments for this date".
    static QList<DayListRow> rowsForDay(const QDate &day, const QList<CalendarShownEntry> &entries,
                                        const QTimeZone &zone);
    // The lines a row is drawn with, from `base` (the list's font) and the font increase `f`: a
    // title one line of size 16 + f, the note one of 12 + f, both plain; an entry its subject, its
    // location (when it has one) and its one or two time lines, all of size 12 + f, the subject and
    // the times bold.
    static QList<DayListLine> linesForRow(const DayListRow &row, const QFont &base, double f);
    // The lines row `row` of the list is drawn with now (empty outside the rows).
    QList<DayListLine> linesAt(int row) const;
    // Where an entry row of the list (`row`, in the viewport) draws its lines: right of its bullet.
    static constexpr int kPadding = 4;
    static constexpr int kBulletSide = 10;
    static QRect textRectInRow(const QRect &row);
    // `line` as drawn `width` wide: itself when it fits, else cut at its right end; a cut time line
    // keeps its mark " ↑" or " ↓" at its end.
    static QString fittedLine(const DayListLine &line, int width);
    // The texts entry row `row` draws now, at the list's width (empty for other rows).
    QStringList drawnLinesAt(int row) const;
    // The bullet of an entry: its colour (grey when it has none) at a lightness that reads at 3:1
    // or more on the list's background `palette` (Base), so that it is seen in every appearance.
    static constexpr double kBulletContrast = 3.0;
    static QColor bulletColor(const QColor &entryColor, const QPalette &palette);
    QColor bulletColorAt(int row) const; // invalid for rows that are no entries

    CalendarMultiDayView *multiDayView() const { return m_multiDayView; }
    QListWidget *dayList() const { return m_list; }
    QDate currentDate() const { return m_currentDate; }
    const QList<DayListRow> &rows() const { return m_rows; }
    void pressedTodaySegment(int segment) { m_multiDayView->pressedTodaySegment(segment); }
    void reloadList();

    CalendarViewDelegate *calendarDelegate() const { return m_delegate; }
    void setCalendarDelegate(CalendarViewDelegate *delegate) { m_delegate = delegate; }

    void calendarViewClickedItem(QWidget *view, const PSTCalendarEntry::Ptr &entry, const QRect &rect,
                                 Qt::KeyboardModifiers modifiers) override;
    void calendarViewChangedDate(QWidget *view, const QDate &date) override;
    void calendarViewDeselectEntry(QWidget *view, const PSTCalendarEntry::Ptr &entry) override;

private:
    void selectionChanged();

    CalendarMultiDayView *m_multiDayView;
    QListWidget *m_list;
    QList<DayListRow> m_rows;
    QDate m_currentDate;
    CalendarViewDelegate *m_delegate = nullptr;
    bool m_doNotOpenPopover = false;
};

class CalendarViewController : public QWidget, public CalendarViewDelegate
{
    Q_OBJECT
    // The main window reads the shown view through this property (the font-size commands).
    Q_PROPERTY(int viewType READ viewType)

public:
    static constexpr const char *kLastViewTypeKey = "PST Calendar Last View Type";

    explicit CalendarViewController(QWidget *parent = nullptr);

    void setAppointments(const QList<PSTAppointment::Ptr> &appointments);
    QList<PSTAppointment::Ptr> appointments() const { return m_appointments; }
    void selectAppointment(const PSTAppointment::Ptr &appointment);
    void setItemsTableView(QAbstractItemView *view) { m_itemsTableView = view; }
    // The shown tab: 0 month, 1 week, 2 day.
    int viewType() const;
    QDate calendarDate() const { return m_calendarDate; }

    // Type segment: 0 day, 1 week, 2 month (the tabs run the other way).
    void changedViewType(int segment);
    void todaySegmentPressed(int segment);
    void updateTimezone(int index);
    void clearRecentTimezones();
    void refreshTimeZoneSelection();
    // The zone the views show (the preference's).
    QTimeZone zone() const { return m_zone; }

    CalendarMonthView *calendarMonthView() const { return m_month; }
    CalendarMultiDayView *calendarWeekView() const { return m_week; }
    CalendarDayController *calendarDayViewController() const { return m_day; }
    QComboBox *tzPopUp() const { return m_tzPopUp; }
    const QList<PSTPreferencesOther::ZoneItem> &zoneMenu() const { return m_zoneMenu; }
    AppointmentViewController *popoverViewer() const { return m_popoverViewer; }
    QFrame *popover() const { return m_popover; }

    void calendarViewClickedItem(QWidget *view, const PSTCalendarEntry::Ptr &entry, const QRect &rect,
                                 Qt::KeyboardModifiers modifiers) override;
    void calendarViewChangedDate(QWidget *view, const QDate &date) override;
    void calendarViewDeselectEntry(QWidget *view, const PSTCalendarEntry::Ptr &entry) override;
    void calendarViewShowDetailForDate(QWidget *view, const QDate &date) override;

private:
    void reselectAppointments();
    void selectTab(int tab);

    QList<PSTAppointment::Ptr> m_appointments;
    QDate m_calendarDate;
    QPointer<QAbstractItemView> m_itemsTableView;
    QTimeZone m_zone;
    QList<PSTPreferencesOther::ZoneItem> m_zoneMenu;

    QStackedWidget *m_tabView;
    CalendarMonthView *m_month;
    CalendarMultiDayView *m_week;
    CalendarDayController *m_day;
    QButtonGroup *m_typeSegment;
    QComboBox *m_tzPopUp;
    QFrame *m_popover;
    AppointmentViewController *m_popoverViewer;
};
