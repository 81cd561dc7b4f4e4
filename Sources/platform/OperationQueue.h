// OperationQueue.h: a queue of cancellable operations run on worker threads.
//
// Operations start in the order they were added, at most maxConcurrentOperationCount() at a
// time. A queue's operations() are those added and not yet finished, in the order they were added:
// the one that runs now (with a limit of one) is the first. "The first operation of the queue is
// cancelled" is how a running load learns that a newer request replaced it:
//
//     queue.cancelAllOperations();
//     queue.addOperation([](platform::Operation &op) {
//         ...
//         if (platform::OperationQueue::current()->isFirstOperationCancelled()) return;
//     });
//
// Cancelling only sets a flag that the operation polls (isCancelled()); nothing is interrupted.
// An operation cancelled before it starts never runs its work: it finishes at its turn, without
// taking a thread slot, and its completion function still runs.
//
// An operation may be asynchronous (setAsynchronous(true)): it has finished only when it calls
// finish(), not when its work function returns; until then it keeps its slot of the limit.
//
// Threads: every member may be called from any thread. Each queue runs its operations on a
// QThreadPool of its own. Destroying a queue waits until all its operations have finished (it
// does not cancel them); an asynchronous operation that never calls finish() would make it wait
// for ever.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class QThreadPool;

namespace platform
{

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation>
{
public:
    using Work = std::function<void(Operation &)>;

    explicit Operation(Work work = Work());
    virtual ~Operation() = default;
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }

    // Runs on the thread that finishes the operation, after it has left its queue's list.
    void setCompletion(std::function<void()> completion);

    // An asynchronous operation ends with finish(); set before adding it to a queue.
    void setAsynchronous(bool asynchronous) { m_asynchronous = asynchronous; }
    bool isAsynchronous() const { return m_asynchronous; }
    void finish(); // ends an asynchronous operation; ignored for others and when already ended

    // The queue the operation was added to (nullptr before).
    OperationQueue *queue() const { return m_queue; }

protected:
    // The work. The default calls the function given to the constructor. Subclasses override it.
    virtual void main();

private:
    friend class OperationQueue;

    Work m_work;
    std::function<void()> m_completion;
    bool m_asynchronous = false;
    OperationQueue *m_queue = nullptr;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
};

class OperationQueue
{
public:
    // `maxConcurrent` below 1 means one per processor.
    explicit OperationQueue(const QString &name = QString(), int maxConcurrent = 0);
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const { return m_name; }
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count); // below 1: one per processor

    // Adds an operation; it starts as soon as the limit allows. An operation belongs to one queue;
    // adding it again, or to a second queue, is ignored and returns false.
    bool addOperation(const std::shared_ptr<Operation> &operation);
    std::shared_ptr<Operation> addOperation(Operation::Work work);

    std::list<std::shared_ptr<Operation>> operations() const; // not yet finished, in order added
    int operationCount() const;
    std::shared_ptr<Operation> firstOperation() const; // nullptr when empty
    bool isFirstOperationCancelled() const;            // false when empty

    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

    // The queue whose operation the calling thread is running, or nullptr.
    static OperationQueue *current();

private:
    friend class Operation;

    void startReadyLocked(std::unique_lock<std::mutex> &lock);
    void runOperation(std::shared_ptr<Operation> op);
    void operationEnded(const std::shared_ptr<Operation> &op);

    const QString m_name;
    QThreadPool *m_pool;        // owned; its threads run the operations
    mutable std::mutex m_mutex; // guards everything below and the queued operations' state
    std::condition_variable m_emptied;
    std::list<std::shared_ptr<Operation>> m_operations; // added and not finished, in order
    int m_maxConcurrent = 1;
    int m_running = 0; // operations started and not finished (cancelled ones never count)
};

} // namespace platform
