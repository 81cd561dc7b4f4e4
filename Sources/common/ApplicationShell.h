// ApplicationShell.h: what the folders below the shell (common, model, viewers, export) may ask of
// the application's shell, as typed interfaces. The shell registers its objects at start-up
// (HelperClass::setAppDelegate, HelperClass::setMainContentControllerProvider); nothing below it
// names a shell class, looks a widget up by its object name, or casts what it was handed.
//
//   interface              implemented by                    reached through
//   ApplicationShell       AppDelegate                       HelperClass::appDelegate(),
//                                                            HelperClass::isMainWindow()
//   the key window         QApplication (installWidgetHooks) HelperClass::keyWindow()
//   FontChangeMainContent  MainContentController             HelperClass::mainContentController()
//   FontChangeItemWindow   each item window's controller     the window, or one of its ancestors
//
// Only declarations: no Qt Widgets code is needed to include this file.
#pragma once

class QObject;
class QWidget;

// What the main content controller of the main window answers (the font-size control and
// PSTItem::activeItemType ask it). GUI thread.
class FontChangeMainContent
{
public:
    virtual ~FontChangeMainContent() = default;
    virtual bool loadedItemIsMessage() const = 0;
    virtual bool loadedItemIsNote() const = 0;
    virtual bool loadedItemIsJournal() const = 0;
    virtual bool loadedItemIsTask() const = 0;
    virtual bool loadedItemIsContact() const = 0;
    virtual bool loadedItemIsList() const = 0;
    virtual bool loadedItemIsAppointment() const = 0;
    // 0 an appointment, 1 day, 2 week, 3 month.
    virtual int activeCalendarView() const = 0;
    virtual bool canChangeFontSize() const = 0;
    // True while the three panes of the main window are hidden.
    virtual bool tripleSplitViewHidden() const = 0;
};

// What an item window (or an ancestor QObject of it, its controller) answers: the kind (0 to 6)
// of the item it shows. GUI thread.
class FontChangeItemWindow
{
public:
    virtual ~FontChangeItemWindow() = default;
    virtual int fontChangeItemKind() const = 0;
};

// The application delegate as the folders below the shell see it. GUI thread.
class ApplicationShell
{
public:
    virtual ~ApplicationShell() = default;
    // The main window; null before it is made.
    virtual QWidget *mainWindow() const = 0;
    // True when `window` is the main window. Code without Qt Widgets holds windows as QObjects
    // (HelperClass::keyWindow) and cannot compare them with mainWindow() itself.
    virtual bool isMainWindow(const QObject *window) const = 0;
    // Gives the keyboard focus to the main window's item list.
    virtual void focusItemList() = 0;
};
