// FontChangeSegment.h: the two-segment "smaller | bigger" control that changes the font size of
// whatever item is shown, in the main window or in an item window.
//
// The kind of item decides the setting it changes (PSTPreferencesController, whose setters clamp):
//
//   kind                  setting                         step  range
//   0 message             fontIncreaseForMessage           2    -6 ... 24
//   1 note                fontIncreaseForNote              1    -2 ... 18
//   2 journal entry       fontIncreaseForJournal           1    -2 ... 18
//   3 task                fontIncreaseForTask              1    -2 ... 18
//   4 contact             fontIncreaseForContact           1    -2 ... 18
//   5 distribution list   fontIncreaseForDistList          1    -2 ... 18
//   6 appointment         fontIncreaseForAppointment       1    -2 ... 18
//   7 a calendar view     by the active calendar view: 1 day, 2 week, 3 month
//                         (fontIncreaseForCalDay/Week/Month); 0 (an appointment) only enables
//
// The main window's control (object name "mainWindowFontSegment") asks the main content
// controller which item it shows; a control in an item window asks its window's controller. Each
// click steps the setting and re-enables the segments: smaller while above the minimum, bigger
// while below the maximum. A calendar view's size changes only from the main window's control.
//
// Usage: the main content controller implements FontChangeMainContent (ApplicationShell.h; the
// shell registers it, HelperClass::mainContentController), each item window (or an ancestor
// QObject of the control) implements FontChangeItemWindow; call updateAsApropriate() when the
// shown item changes. GUI thread only.
#pragma once

#include "ApplicationShell.h"

#include <QWidget>

#include <optional>

class PSTPreferencesController;
class QToolButton;

class FontChangeSegment : public QWidget
{
    Q_OBJECT

public:
    enum Kind { Message = 0, Note, Journal, Task, Contact, DistList, Appointment, Other };

    // `preferences`: the settings it changes (the shared controller when null).
    explicit FontChangeSegment(QWidget *parent = nullptr, PSTPreferencesController *preferences = nullptr);

    QToolButton *segment(int index) const; // 0 smaller, 1 bigger
    bool isSegmentEnabled(int index) const;

    // True for the main window's control (object name "mainWindowFontSegment").
    bool attachedToMainWindow() const;
    FontChangeMainContent *mainContentController() const;
    // The kind of the item shown (see the table).
    int currentType() const;

    // A click on segment 0 (smaller) or 1 (bigger).
    void clickedSegment(int segment);
    void updateAsApropriate();
    void updateAsApropriateForCalendarViews();

    // ---- Computing half ----
    struct Target {
        double (PSTPreferencesController::*get)() const;
        void (PSTPreferencesController::*set)(double);
        double step, minimum, maximum;
    };
    // The setting of `kind`; for kind 7 that of `activeCalendarView` (1, 2, 3; 0 the appointment's
    // when `forEnabling`), none otherwise.
    static std::optional<Target> targetFor(int kind, int activeCalendarView, bool forEnabling);

private:
    FontChangeItemWindow *itemWindow() const;
    void enableSegments(const Target &target);

    PSTPreferencesController *m_preferences;
    QToolButton *m_smaller;
    QToolButton *m_bigger;
};
