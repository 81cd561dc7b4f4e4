// FakeMainContent.h: a main content controller that shows a chosen kind of item, for tests of
// what asks the main window's controller (the font-size control, the active item kind). Install
// it with HelperClass::setMainContentControllerProvider([&] { return &fake; }) and remove the
// provider again at the end of the test. FakeApplicationShell stands for the application
// delegate the same way (HelperClass::setAppDelegate(&fake), then nullptr).
#pragma once

#include "FontChangeSegment.h"

#include <QObject>

namespace qtsupport
{

class FakeMainContent : public QObject, public FontChangeMainContent
{
public:
    int kind = 7;         // 0 message ... 6 appointment; 7 none of them
    int calendarView = 3; // activeCalendarView: 0 an appointment, 1 day, 2 week, 3 month, 4 none
    bool canChange = true;
    bool panesHidden = false;
    bool loadedItemIsMessage() const override { return kind == 0; }
    bool loadedItemIsNote() const override { return kind == 1; }
    bool loadedItemIsJournal() const override { return kind == 2; }
    bool loadedItemIsTask() const override { return kind == 3; }
    bool loadedItemIsContact() const override { return kind == 4; }
    bool loadedItemIsList() const override { return kind == 5; }
    bool loadedItemIsAppointment() const override { return kind == 6; }
    int activeCalendarView() const override { return calendarView; }
    bool canChangeFontSize() const override { return canChange; }
    bool tripleSplitViewHidden() const override { return panesHidden; }
};

class FakeApplicationShell : public ApplicationShell
{
public:
    QWidget *window = nullptr; // what mainWindow() answers
    int focusRequests = 0;     // calls of focusItemList()
    QWidget *mainWindow() const override { return window; }
    bool isMainWindow(const QObject *w) const override { return w && w == window; }
    void focusItemList() override { ++focusRequests; }
};

} // namespace qtsupport
