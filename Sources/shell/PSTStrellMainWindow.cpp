// PSTStrellMainWindow.cpp: the main window; closing it quits.
#include "PSTStrellMainWindow.h"

#include "Bundle.h"

#include <QCloseEvent>

PSTStrellMainWindow::PSTStrellMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(platform::bundleName());
}

void PSTStrellMainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closeHandler || m_closeHandler())
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}
