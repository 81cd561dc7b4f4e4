// WorkerThreads.h: the application's own long-running threads (the loader that reopens the
// registered files, each batch that adds files, the background builders) and stopping them all
// at quit.
//
// A worker is a body run on a std::thread and a stop function. stopAll() (GUI thread, at quit)
// refuses new workers, runs every stop function (each sets its worker's cancel flag or cancels
// its token), then waits until every body has returned while the GUI thread goes on serving its
// events, so a worker's last hand-off to the GUI thread is answered (refused, once quitting has
// begun: platform::MainThread::setQuitting) instead of waiting for ever. Only then may the
// caller release what the workers read.
//
// Rules for a body: poll its cancel flag between steps; never wait for the GUI thread except
// through platform::MainThread / HelperClass::executeOnMainThread (which return false once
// quitting began), and never hold the core lock while doing so.
//
// Threads: start, stopAll and reap on the GUI thread; running() and isStopping() anywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class WorkerThreads
{
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;
    // Stops and waits like stopAll with a short timeout when the owner forgot to.
    ~WorkerThreads();

    // Starts `body` on a new thread; `stop` (may be empty) is called on the GUI thread when
    // stopAll begins. False, and nothing started, once stopping has begun.
    bool start(std::function<void()> body, std::function<void()> stop = {});

    // True once stopAll has begun.
    bool isStopping() const { return m_stopping.load(); }
    // Workers whose body has not returned yet.
    int running() const;

    // Runs every stop function, then waits, processing the GUI thread's events (user input
    // excluded), until every body has returned or `timeout` passed. Joins the workers that ended.
    // True when none is left; a worker still running after the timeout is detached (and logged):
    // it keeps its own references to what it reads.
    bool stopAll(std::chrono::milliseconds timeout);

    // Joins the workers whose body has returned (keeps the list short between quits).
    void reap();

private:
    struct Worker {
        std::thread thread;
        std::function<void()> stop;
        std::shared_ptr<std::atomic<bool>> done;
    };

    mutable std::mutex m_mutex; // guards m_workers
    std::list<Worker> m_workers;
    std::atomic<bool> m_stopping{false};
};
