// WorkerThreads.cpp: starting the application's worker threads and waiting for them at quit.
#include "WorkerThreads.h"

#include "Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <vector>

// Runs bodies on threads and follows each one's end through a shared done flag, which running,
// reap and stopAll read to count, join or give up a worker. One mutex guards the list. Because
// stopAll sets m_stopping under it, a start either has its worker listed before the stop functions
// are collected or is refused. After an earlier stopAll the list is empty, so the destructor's own
// call has nothing to wait for.
WorkerThreads::~WorkerThreads()
{
    stopAll(std::chrono::seconds(5));
}

bool WorkerThreads::start(std::function<void()> body, std::function<void()> stop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping.load())
        return false;
    // Shared ownership, because a detached thread may outlive its Worker entry and still store
    // into the flag.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Worker w;
    w.stop = std::move(stop);
    w.done = done;
    w.thread = std::thread([body = std::move(body), done] {
        body();
        done->store(true);
    });
    m_workers.push_back(std::move(w));
    return true;
}

int WorkerThreads::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Worker &w : m_workers)
        n += w.done->load() ? 0 : 1;
    return n;
}

void WorkerThreads::reap()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

bool WorkerThreads::stopAll(std::chrono::milliseconds timeout)
{
    // Copied under the lock but called after its release: a stop function that asked running()
    // would otherwise block on the mutex.
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping.store(true);
        for (const Worker &w : m_workers) {
            if (w.stop)
                stops.push_back(w.stop);
        }
    }
    for (const auto &stop : stops)
        stop();

    QElapsedTimer clock;
    clock.start();
    while (running() > 0 && clock.elapsed() < timeout.count()) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    bool allEnded = true;
    for (Worker &w : m_workers) {
        if (w.done->load()) {
            // The body has returned, so the join waits only for the thread's last steps.
            w.thread.join();
        } else {
            allEnded = false;
            platform::Log().error(
                QStringLiteral("A worker thread did not end in time at quit; left running."));
            w.thread.detach();
        }
    }
    m_workers.clear();
    return allEnded;
}
