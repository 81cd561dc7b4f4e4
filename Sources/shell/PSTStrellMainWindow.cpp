// PSTStrellMainWindow.cpp: the main window; closing it quits.
#include "PSTStrellMainWindow.h"

#include "AppDelegate.h"
#include "Bundle.h"
#include "HelperClass.h"
#include "MainContentController.h"
#include "MainToolbar.h"

#include <QCloseEvent>
#include <QMenu>

PSTStrellMainWindow::PSTStrellMainWindow(QWidget *parent)
    : QMainWindow(parent), m_toolbar(new MainToolbar(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(platform::bundleName());
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    connect(m_toolbar->messageActions(), &ToolbarSegments::segmentClicked, this,
            &PSTStrellMainWindow::messageActionClicked);
    connect(m_toolbar->item(QStringLiteral("tb_print")), &QAction::triggered, this,
            [this] { printWindowItem(m_toolbar); });
}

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

QMenu *PSTStrellMainWindow::createPopupMenu()
{
    // Asked for a right click on the toolbar area (the band above the content).
    return m_toolbar->customizeMenu(this);
}

void PSTStrellMainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closeHandler || m_closeHandler())
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}
