// BorderlessWindowAndKeyable_NSWindow.h: a top-level window without a frame or title bar that
// can still take the keyboard focus (the welcome window shown while the files reopen).
//
// Usage: make it with no parent, give it a layout and content, show() and activateWindow().
// GUI thread only.
#pragma once

#include <QWidget>

class BorderlessWindowAndKeyable_NSWindow : public QWidget
{
    Q_OBJECT

public:
    explicit BorderlessWindowAndKeyable_NSWindow(QWidget *parent = nullptr);
    bool canBecomeKeyWindow() const { return true; }
};
