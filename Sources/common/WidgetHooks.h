// WidgetHooks.h: what the widgets lend the libraries without Qt Widgets (platform, common and the
// item model), which only ask for it: alerts shown as message boxes, over the main window while no
// other window is active (platform::Alerts), the application's palette for the interface mode
// (PSTPreferencesController::loadInterfaceMode) and the key window (HelperClass::keyWindow). A
// program without widgets installs nothing: its alerts are logged, the mode changes no palette and
// there is no key window.
#pragma once

// Installs the three. Call once at start-up, after the core's hooks and before the preferences
// are first read (the shared PSTPreferencesController gives the palette as it is made). Any
// thread; the key window is asked on the GUI thread.
void installWidgetHooks();
