// MainThread.cpp: GUI-thread hand-off with refusal once the application quits.
//
// A queued piece of work has a small shared state that moves once, under its mutex, from Pending
// to Running (the GUI thread took it) or to Refused (the waiter gave up because the application
// is quitting). Whoever moves it first wins, so work never runs after its caller was told it was
// refused, and a caller never returns before work that has started has finished.
#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform
{

namespace
{

std::atomic<bool> gQuitting{false}; // set on the GUI thread by aboutToQuit; read anywhere
std::atomic<bool> gShutDown{false}; // set by setQuitting (the shell's shut-down); read anywhere

// Runs as each application object is constructed: a new application is not quitting, and its
// aboutToQuit marks the moment after which no more work is taken.
void watchQuit()
{
    gQuitting.store(false);
    gShutDown.store(false);
    QCoreApplication *app = QCoreApplication::instance();
    QObject::connect(
        app, &QCoreApplication::aboutToQuit, app, [] { gQuitting.store(true); }, Qt::DirectConnection);
}

enum class State { Pending, Running, Done, Refused };

struct Ticket {
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Pending;
};

bool quittingNow()
{
    return gQuitting.load() || gShutDown.load() || QCoreApplication::closingDown() ||
           !QCoreApplication::instance();
}

} // namespace

} // namespace platform

static void platformWatchQuit()
{
    platform::watchQuit();
}
Q_COREAPP_STARTUP_FUNCTION(platformWatchQuit)

namespace platform
{

bool MainThread::isQuitting()
{
    return quittingNow();
}

void MainThread::setQuitting(bool quitting)
{
    gShutDown.store(quitting);
}

bool MainThread::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool MainThread::run(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || quittingNow())
        return false;
    if (QThread::currentThread() == app->thread()) {
        work();
        return true;
    }

    auto ticket = std::make_shared<Ticket>();
    const bool queued = QMetaObject::invokeMethod(
        app,
        [ticket, &work] {
            {
                std::lock_guard<std::mutex> lock(ticket->mutex);
                if (ticket->state != State::Pending)
                    return; // refused meanwhile; `work` may no longer exist
                ticket->state = State::Running;
            }
            work();
            {
                std::lock_guard<std::mutex> lock(ticket->mutex);
                ticket->state = State::Done;
            }
            ticket->changed.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued)
        return false;

    std::unique_lock<std::mutex> lock(ticket->mutex);
    for (;;) {
        if (ticket->state == State::Done)
            return true;
        if (ticket->state == State::Pending && quittingNow()) {
            ticket->state = State::Refused;
            return false;
        }
        // Quitting is not signalled to waiters, so look again now and then.
        ticket->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

bool MainThread::runAsync(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || quittingNow())
        return false;
    return QMetaObject::invokeMethod(
        app,
        [work = std::move(work)] {
            if (!gQuitting.load() && !gShutDown.load())
                work();
        },
        Qt::QueuedConnection);
}

} // namespace platform
