// DispatchQueue.cpp: serial queues drained by one pool task at a time.
//
// A serial queue holds a list of work and a flag "a drainer is active". async() appends and, when
// no drainer is active, starts one on the shared pool; the drainer runs the work in order until
// the list is empty, then clears the flag. The drainer holds a reference to the queue's state, so
// the state outlives every handle until its work has run.
#include "DispatchQueue.h"

#include "MainThread.h"

#include <QThread>
#include <QThreadPool>

#include <deque>
#include <future>
#include <mutex>

namespace platform
{

struct DispatchQueue::State {
    QString label;
    std::mutex mutex; // guards pending and draining
    std::deque<Work> pending;
    bool draining = false;
};

namespace
{

thread_local DispatchQueue::State *tCurrentState = nullptr; // the serial queue this thread runs

// The pool of the dispatch queues. It is never destroyed: work still queued when the process ends
// must not make exit wait for it. Serial queues wait on each other (a collector waits for a merge
// queue), so the pool is allowed many threads; each is made only when needed.
QThreadPool *dispatchPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(64, 4 * QThread::idealThreadCount()));
        return p;
    }();
    return pool;
}

void drain(const std::shared_ptr<DispatchQueue::State> &state)
{
    DispatchQueue::State *const previous = tCurrentState;
    tCurrentState = state.get();
    for (;;) {
        DispatchQueue::Work work;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->pending.empty()) {
                state->draining = false;
                break;
            }
            work = std::move(state->pending.front());
            state->pending.pop_front();
        }
        work();
    }
    tCurrentState = previous;
}

} // namespace

DispatchQueue::DispatchQueue(const QString &label) : DispatchQueue(Kind::Serial, label) {}

DispatchQueue::DispatchQueue(Kind kind, const QString &label)
    : m_kind(kind), m_state(std::make_shared<State>())
{
    m_state->label = label;
}

DispatchQueue DispatchQueue::global()
{
    return DispatchQueue(Kind::Global, QStringLiteral("com.apple.root.default-qos"));
}

DispatchQueue DispatchQueue::main()
{
    return DispatchQueue(Kind::Main, QStringLiteral("com.apple.main-thread"));
}

QString DispatchQueue::label() const
{
    return m_state->label;
}

QString DispatchQueue::currentLabel()
{
    return tCurrentState ? tCurrentState->label : QString();
}

void DispatchQueue::async(Work work) const
{
    switch (m_kind) {
    case Kind::Main:
        MainThread::runAsync(std::move(work));
        return;
    case Kind::Global:
        dispatchPool()->start(std::move(work));
        return;
    case Kind::Serial:
        break;
    }
    bool startDrainer = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->pending.push_back(std::move(work));
        if (!m_state->draining) {
            m_state->draining = true;
            startDrainer = true;
        }
    }
    if (startDrainer) {
        std::shared_ptr<State> state = m_state;
        dispatchPool()->start([state] { drain(state); });
    }
}

void DispatchQueue::sync(const Work &work) const
{
    switch (m_kind) {
    case Kind::Main:
        MainThread::run(work);
        return;
    case Kind::Global:
        work(); // a concurrent queue may run it on the caller's thread
        return;
    case Kind::Serial:
        break;
    }
    if (tCurrentState == m_state.get()) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    async([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

} // namespace platform
