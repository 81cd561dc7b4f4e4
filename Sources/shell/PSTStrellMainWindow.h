// PSTStrellMainWindow.h: the main window: the menu bar, the toolbar (MainToolbar), the main
// content controller's view as its central widget. Item viewers and the active-item queries
// recognise the main window by this class.
//
// A right click on the toolbar pops up its "Customize Toolbar" menu (display mode, hide); the
// View menu's "Show Toolbar" brings a hidden toolbar back (there is no band left to click then).
//
// Closing the main window quits the program (there is no dock to bring it back): the close
// handler (the application delegate) decides; it refuses the close and begins the shut-down, and
// lets the window close once the shut-down is under way.
//
// The window opens where it was at the last quit, with its size, stored as "PSTK Main Window
// Frame" ({"x", "y", "width", "height": the window's content rectangle in screen pixels, the one
// it had before being maximized; "frameLeft", "frameTop", "frameRight", "frameBottom": the width
// of the window system's title bar and borders on each side then; "maximized"). A screen that has
// shrunk since, or gone, gets the window, with its title bar and borders, moved and cut where it
// must be into the screen's available area. Without a stored frame the window opens at 1100 by
// 700. GUI thread only.
#pragma once

#include <QMainWindow>
#include <QRect>

#include <functional>

class MainToolbar;

namespace platform
{
class UserDefaults;
}

class PSTStrellMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PSTStrellMainWindow(QWidget *parent = nullptr);

    MainToolbar *toolbar() const { return m_toolbar; }

    // Asked at every close: true lets the window close. None: the window closes as any other.
    void setCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }

    // The toolbar's commands: print the item shown; the message actions by segment (0 a new
    // message in the mail program, 1 reply, 2 reply to all, 3 forward; others nothing).
    void printWindowItem(QObject *sender);
    void messageActionClicked(int segment);

    // Places the window as it was at the last quit (before it is first shown), or at its size
    // of a first start; saves where it is now (at quit).
    void restoreFrame(const platform::UserDefaults &defaults);
    void saveFrame(platform::UserDefaults &defaults) const;
    // `frame` kept within `available` (a screen's area): no larger than it, moved in as little as
    // needed. An empty frame stays as it is.
    static QRect frameWithinScreen(const QRect &frame, const QRect &available);
    static const QString kFrameKey;

    // The toolbar's context menu (null when the click is not on the toolbar).
    QMenu *createPopupMenu() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    MainToolbar *m_toolbar;
    std::function<bool()> m_closeHandler;
};
