// PSTStrellMainWindow.cpp: the main window; closing it quits; it opens where it was.
#include "PSTStrellMainWindow.h"

#include "AppDelegate.h"
#include "Bundle.h"
#include "HelperClass.h"
#include "MainContentController.h"
#include "MainToolbar.h"
#include "SystemLook.h"
#include "UserDefaults.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

// saveFrame writes and restoreFrame reads under this one key. With another key, a frame already
// stored would no longer be found and the window would open at its first-start size.
const QString PSTStrellMainWindow::kFrameKey = QStringLiteral("PSTK Main Window Frame");

namespace
{

constexpr QSize kFirstStartSize(1100, 700);

} // namespace

PSTStrellMainWindow::PSTStrellMainWindow(QWidget *parent)
    : QMainWindow(parent), m_toolbar(new MainToolbar(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(platform::bundleName());
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    helpers::nameOverflowButtons(m_toolbar);
    connect(m_toolbar->messageActions(), &ToolbarSegments::segmentClicked, this,
            &PSTStrellMainWindow::messageActionClicked);
    // The toolbar, not the triggered action, is passed on as the sender of the print command.
    connect(m_toolbar->item(QStringLiteral("tb_print")), &QAction::triggered, this,
            [this] { printWindowItem(m_toolbar); });
}

// Cuts the size first, then moves the rectangle. On an available area of 1920 by 1080 at (0, 0), a
// frame of 1100 by 700 at (1800, 900) keeps its size and moves to (820, 380). One that is 2500
// wide is cut to 1920 and starts at x 0.
QRect PSTStrellMainWindow::frameWithinScreen(const QRect &frame, const QRect &available)
{
    if (frame.isEmpty() || available.isEmpty())
        return frame;
    const QSize size = frame.size().boundedTo(available.size());
    // Right and bottom first, so that a frame larger than the screen keeps its top left corner on it.
    const int x =
        qMax(available.left(), qMin(frame.left(), available.left() + available.width() - size.width()));
    // The edge is written as top plus height because QRect::bottom() is one less than that: here 0
    // + 1080 - 700 gives 380, where bottom() would give 379.
    const int y =
        qMax(available.top(), qMin(frame.top(), available.top() + available.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

void PSTStrellMainWindow::restoreFrame(const platform::UserDefaults &defaults)
{
    const QVariantMap stored = defaults.dictionaryForKey(kFrameKey);
    // A missing or unreadable entry counts as 0. With nothing stored, all four numbers are 0, the
    // frame is empty and the first-start size is used.
    const auto number = [&stored](const char *key) { return stored.value(QString::fromLatin1(key)).toInt(); };
    const QRect frame(number("x"), number("y"), number("width"), number("height"));
    if (frame.isEmpty()) {
        // Only the size is set here; the position is left to the window system.
        resize(kFirstStartSize);
        return;
    }
    // The screen the window was on, when it is still there; else the main one. The title bar and
    // borders (as wide as at the last quit) stay on the screen too.
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Limits each stored border to 0 to 100 pixels, so a damaged setting cannot eat up the screen
    // area: -5 becomes 0 and 400 becomes 100.
    const QMargins decoration(qBound(0, number("frameLeft"), 100), qBound(0, number("frameTop"), 100),
                              qBound(0, number("frameRight"), 100), qBound(0, number("frameBottom"), 100));
    // The stored frame is the content rectangle, which is also what setGeometry takes, so room for
    // the borders is taken off the available area first. With a title bar of 30 on a screen
    // starting at y 0, the content starts at 30 or lower. Without any screen the frame is used
    // unchanged.
    setGeometry(screen ? frameWithinScreen(frame, screen->availableGeometry().marginsRemoved(decoration))
                       : frame);
    // Comes after setGeometry, so that the window has its normal rectangle to return to when the
    // user ends the maximized state.
    if (stored.value(QStringLiteral("maximized")).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void PSTStrellMainWindow::saveFrame(platform::UserDefaults &defaults) const
{
    // Full screen is stored as maximized too, so a window left in full screen opens maximized at
    // the next start.
    const bool maximized = isMaximized() || isFullScreen();
    // While maximized, geometry() would be the enlarged rectangle, so the normal one is stored;
    // geometry() is the fallback when no normal one is known.
    const QRect frame = maximized && !normalGeometry().isEmpty() ? normalGeometry() : geometry();
    // What the window system adds around the content (none while maximized, or never shown).
    const QRect outer = frameGeometry();
    const QMargins decoration =
        maximized || !isVisible()
            ? QMargins()
            : QMargins(geometry().left() - outer.left(), geometry().top() - outer.top(),
                       outer.right() - geometry().right(), outer.bottom() - geometry().bottom());
    // restoreFrame looks these entries up by the same literal names, so a name has to change in
    // both places.
    defaults.setObject(kFrameKey, QVariantMap{{QStringLiteral("x"), frame.x()},
                                              {QStringLiteral("y"), frame.y()},
                                              {QStringLiteral("width"), frame.width()},
                                              {QStringLiteral("height"), frame.height()},
                                              {QStringLiteral("frameLeft"), decoration.left()},
                                              {QStringLiteral("frameTop"), decoration.top()},
                                              {QStringLiteral("frameRight"), decoration.right()},
                                              {QStringLiteral("frameBottom"), decoration.bottom()},
                                              {QStringLiteral("maximized"), maximized}});
}

// Does nothing while there is no application delegate or it has no content controller yet.
void PSTStrellMainWindow::printWindowItem(QObject *sender)
{
    AppDelegate *delegate = AppDelegate::shared();
    if (MainContentController *controller = delegate ? delegate->mainContentController() : nullptr)
        controller->printWindowItem(sender);
}

void PSTStrellMainWindow::messageActionClicked(int segment)
{
    AppDelegate *delegate = AppDelegate::shared();
    MainContentController *controller = delegate ? delegate->mainContentController() : nullptr;
    // A new message needs no item on display, so segment 0 works without a controller; the other
    // three act through the controller and are skipped when there is none.
    switch (segment) {
    case 0:
        HelperClass::openNewEmailWindow();
        break;
    case 1:
        if (controller)
            controller->replyMessage();
        break;
    case 2:
        if (controller)
            controller->replyAllMessage();
        break;
    case 3:
        if (controller)
            controller->forwardMailMessage();
        break;
    default:
        break;
    }
}

// Replaces the menu QMainWindow would build itself, a list of check entries that show and hide
// toolbars and dock widgets.
QMenu *PSTStrellMainWindow::createPopupMenu()
{
    // Asked for a right click on the toolbar area (the band above the content).
    return m_toolbar->customizeMenu(this);
}

// The handler is asked afresh at each close. A refusal has to call ignore(), because a close event
// counts as accepted unless told otherwise and the window would then go away.
void PSTStrellMainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closeHandler || m_closeHandler())
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}
