// CalendarViewDelegate.h: how the calendar views (the month view, the week and day views' day
// columns) report to their owner (the calendar viewer, the day list): a click on an entry, the
// day now shown, the entry selected until now, and a day to show in the day view.
#pragma once

#include "PSTCalendarEntry.h"

#include <QDate>
#include <QRect>

class QWidget;

class CalendarViewDelegate
{
public:
    virtual ~CalendarViewDelegate() = default;
    // `rect` (in `view`'s coordinates) anchors the appointment's popup.
    virtual void calendarViewClickedItem(QWidget *view, const PSTCalendarEntry::Ptr &entry, const QRect &rect,
                                         Qt::KeyboardModifiers modifiers) = 0;
    // The month view's month (its 1st) or a day view's first shown day.
    virtual void calendarViewChangedDate(QWidget *view, const QDate &date) = 0;
    // Sent before every new selection or clearing, with the entry selected until now (may be null).
    virtual void calendarViewDeselectEntry(QWidget *view, const PSTCalendarEntry::Ptr &entry) = 0;
    virtual void calendarViewShowDetailForDate(QWidget * /*view*/, const QDate & /*date*/) {}
};
