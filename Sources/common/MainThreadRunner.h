// MainThreadRunner.h: a second entry to "run on the GUI thread and wait", used by the main-thread
// accessors of controls (ControlAccessors.h). It behaves exactly as
// HelperClass::executeOnMainThread.
#pragma once

#include <functional>

class MainThreadRunner
{
public:
    MainThreadRunner() = delete;
    // Runs `work` on the GUI thread (inline when already there) and waits; false when refused
    // because the application is quitting.
    static bool executeOnMainThread(const std::function<void()> &work);
};
