// BorderlessWindowAndKeyable_NSWindow.cpp: a frameless window that accepts the focus.
#include "BorderlessWindowAndKeyable_NSWindow.h"

BorderlessWindowAndKeyable_NSWindow::BorderlessWindowAndKeyable_NSWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}
