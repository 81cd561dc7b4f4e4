// MessageBoxAlerts.h: alerts shown as message boxes, the standard alert sink of a program with
// widgets (Alerts.h). This file and its .cpp are the library platformwidgets.
//
// Once installed, each alert is a modal QMessageBox on the GUI thread. It belongs to (is a child
// window of) the active modal window, else the active window, else the owner set below (the main
// window), so the window manager keeps it above that window even when another raises it; asked
// from another thread, the alert is handed to the GUI thread and the caller waits
// (platform::MainThread), and once the application is quitting nothing is shown and the answer is
// "no button". Without a QApplication (no window system) the alert is logged and answered with no
// button.
#pragma once

#include <functional>

class QWidget;

namespace platform
{

// Makes the message boxes the standard sink of Alerts for the life of the process. Call once at
// start-up (installWidgetHooks does); calling again changes nothing. Any thread.
void installMessageBoxAlerts();

// The window an alert belongs to while no window of the program is active (the application
// delegate's main window; null or hidden: none). Set once at start-up. Any thread; asked on the
// GUI thread.
void setMessageBoxOwner(std::function<QWidget *()> owner);

} // namespace platform
