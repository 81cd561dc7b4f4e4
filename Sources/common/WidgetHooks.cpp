// WidgetHooks.cpp: installing the message-box alerts, the palette and the key window.
#include "WidgetHooks.h"

#include "ApplicationShell.h"
#include "HelperClass.h"
#include "MessageBoxAlerts.h"
#include "PSTPreferencesController.h"

#include <QApplication>
#include <QWidget>

void installWidgetHooks()
{
    platform::installMessageBoxAlerts();
    // An alert shown while the program is not the active one still belongs to its main window.
    platform::setMessageBoxOwner([]() -> QWidget * {
        ApplicationShell *shell = HelperClass::appDelegate();
        return shell ? shell->mainWindow() : nullptr;
    });
    PSTPreferencesController::installAppearance();
    HelperClass::setKeyWindowProvider([]() -> QObject * { return QApplication::activeWindow(); });
}
