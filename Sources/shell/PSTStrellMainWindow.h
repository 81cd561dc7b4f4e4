// PSTStrellMainWindow.h: the main window: the menu bar, the main content controller's view as its
// central widget, and (with the toolbar step) the toolbar. Item viewers and the active-item
// queries recognise the main window by this class.
//
// Closing the main window quits the program (there is no dock to bring it back): the close
// handler (the application delegate) decides; it refuses the close and begins the shut-down, and
// lets the window close once the shut-down is under way. GUI thread only.
#pragma once

#include <QMainWindow>

#include <functional>

class PSTStrellMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PSTStrellMainWindow(QWidget *parent = nullptr);

    // Asked at every close: true lets the window close. None: the window closes as any other.
    void setCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<bool()> m_closeHandler;
};
