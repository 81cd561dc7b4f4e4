// WidgetHooks.cpp: installing the message-box alerts, the palette and the key window.
#include "WidgetHooks.h"

#include "HelperClass.h"
#include "MessageBoxAlerts.h"
#include "PSTPreferencesController.h"

#include <QApplication>
#include <QWidget>

void installWidgetHooks()
{
    platform::installMessageBoxAlerts();
    PSTPreferencesController::installAppearance();
    HelperClass::setKeyWindowProvider([]() -> QObject * { return QApplication::activeWindow(); });
}
