// MainThread.h: handing work to the GUI thread (the thread of the QCoreApplication object).
//
// run() is "perform on the main thread and wait": on the GUI thread the work runs at once, nested
// in the caller; on any other thread it is queued to the GUI thread's event loop and the caller
// blocks until it has run, so work from one thread runs in the order of its calls. Once the
// application is quitting (aboutToQuit was emitted, or the application object is gone or being
// destroyed) work that has not started is refused: run() returns false without running it, and a
// caller already waiting is released with false, so a worker never hangs on a GUI thread that
// will process no more events.
//
// Never call run() from a worker while holding a lock that the GUI thread may wait for (the core
// lock in particular), nor from a worker that the GUI thread is waiting for (joining its thread,
// waiting until its operation queue is empty): the two threads would wait for each other.
#pragma once

#include <functional>

namespace platform
{

class MainThread
{
public:
    // True on the GUI thread. False when there is no application object.
    static bool isMainThread();

    // Runs `work` on the GUI thread and waits for it. Returns true when it ran, false when it was
    // refused (no application object, or the application is quitting). An exception thrown by
    // `work` on the GUI thread is not carried back: it ends the program as any uncaught one does.
    static bool run(const std::function<void()> &work);

    // Queues `work` to the GUI thread and returns at once. Returns false when refused as above;
    // work queued before the application quits but not yet started is dropped.
    static bool runAsync(std::function<void()> work);

    // True once the application has begun to quit, until a new application object is made.
    static bool isQuitting();

    // Marks the start of quitting before the event loop ends: from now on work is refused as
    // above, and callers already waiting are released. The application's shut-down calls it
    // first, so that no worker waits for the GUI thread while that thread waits for the workers.
    // setQuitting(false) takes the mark back (a test that starts the application again in the
    // same process); it does not undo a quit the application object itself has begun.
    static void setQuitting(bool quitting);
};

} // namespace platform
