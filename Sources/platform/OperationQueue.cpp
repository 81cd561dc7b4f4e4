// OperationQueue.cpp: scheduling of operations onto a queue's own thread pool.
//
// The queue keeps the list of unfinished operations and a count of those running. Whenever the
// list or the count changes, startReadyLocked() walks the list from the front: a waiting operation
// that has been cancelled is finished on the spot (its completion runs on the pool), and waiting
// operations are started while the count is below the limit. The pool is allowed as many threads
// as the limit plus the cancelled operations' completions need, so it never holds work back itself.
#include "OperationQueue.h"

#include <QThread>
#include <QThreadPool>

namespace platform
{

namespace
{

thread_local OperationQueue *tCurrentQueue = nullptr; // set while a thread runs an operation

int effectiveLimit(int count)
{
    return count >= 1 ? count : std::max(1, QThread::idealThreadCount());
}

} // namespace

Operation::Operation(Work work) : m_work(std::move(work)) {}

void Operation::main()
{
    if (m_work)
        m_work(*this);
}

void Operation::setCompletion(std::function<void()> completion)
{
    m_completion = std::move(completion);
}

void Operation::finish()
{
    if (!m_asynchronous || !m_queue)
        return;
    if (!m_executing.load() || m_finished.load())
        return;
    m_queue->operationEnded(shared_from_this());
}

OperationQueue::OperationQueue(const QString &name, int maxConcurrent)
    : m_name(name), m_pool(new QThreadPool), m_maxConcurrent(effectiveLimit(maxConcurrent))
{
    // Threads are made only as operations start; the ceiling is never what limits them.
    m_pool->setMaxThreadCount(1 << 16);
}

OperationQueue::~OperationQueue()
{
    waitUntilAllOperationsAreFinished();
    m_pool->waitForDone();
    delete m_pool;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_maxConcurrent = effectiveLimit(count);
    startReadyLocked(lock);
}

bool OperationQueue::addOperation(const std::shared_ptr<Operation> &operation)
{
    if (!operation)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (operation->m_queue)
        return false;
    operation->m_queue = this;
    m_operations.push_back(operation);
    startReadyLocked(lock);
    return true;
}

std::shared_ptr<Operation> OperationQueue::addOperation(Operation::Work work)
{
    auto op = std::make_shared<Operation>(std::move(work));
    addOperation(op);
    return op;
}

std::list<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_operations;
}

int OperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_operations.size());
}

std::shared_ptr<Operation> OperationQueue::firstOperation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_operations.empty() ? nullptr : m_operations.front();
}

bool OperationQueue::isFirstOperationCancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_operations.empty() && m_operations.front()->isCancelled();
}

void OperationQueue::cancelAllOperations()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const auto &op : m_operations)
        op->cancel();
    startReadyLocked(lock);
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_emptied.wait(lock, [this] { return m_operations.empty(); });
}

OperationQueue *OperationQueue::current()
{
    return tCurrentQueue;
}

void OperationQueue::startReadyLocked(std::unique_lock<std::mutex> &)
{
    std::list<std::shared_ptr<Operation>> toStart;
    std::list<std::shared_ptr<Operation>> cancelled;
    for (auto it = m_operations.begin(); it != m_operations.end();) {
        const std::shared_ptr<Operation> &op = *it;
        if (op->m_executing.load()) {
            ++it;
            continue;
        }
        if (op->isCancelled()) {
            op->m_finished.store(true);
            cancelled.push_back(op);
            it = m_operations.erase(it);
            continue;
        }
        if (m_running < m_maxConcurrent) {
            op->m_executing.store(true);
            ++m_running;
            toStart.push_back(op);
        }
        ++it;
    }
    // The pool only queues here, it never calls back, so the lock can be held: a waiter woken by
    // the notification cannot destroy the queue before this function has returned.
    if (m_operations.empty())
        m_emptied.notify_all();
    for (auto &op : cancelled) {
        if (op->m_completion)
            m_pool->start([op] { op->m_completion(); });
    }
    for (auto &op : toStart)
        m_pool->start([this, op] { runOperation(op); });
}

void OperationQueue::runOperation(std::shared_ptr<Operation> op)
{
    OperationQueue *const previous = tCurrentQueue;
    tCurrentQueue = this;
    op->main();
    tCurrentQueue = previous;
    if (!op->m_asynchronous)
        operationEnded(op);
}

void OperationQueue::operationEnded(const std::shared_ptr<Operation> &op)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (op->m_finished.load())
            return;
        op->m_executing.store(false);
        op->m_finished.store(true);
        m_operations.remove(op);
        --m_running;
        startReadyLocked(lock);
    }
    if (op->m_completion)
        op->m_completion();
}

} // namespace platform
