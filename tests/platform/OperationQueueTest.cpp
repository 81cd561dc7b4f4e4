// Tests of platform::OperationQueue: limits, order, cancellation, the first operation,
// asynchronous operations.
#include "OperationQueue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

using platform::Operation;
using platform::OperationQueue;

namespace
{

// Each operation counts itself in and out, and the highest count seen is checked against the
// limit. The peak may stay below the limit, as scheduling decides how many overlap.
TEST(OperationQueueTest, Limit_IsNeverExceeded_AndEveryOperationRuns)
{
    struct Case {
        int limit;
        int operations;
    } cases[] = {{1, 8}, {3, 24}, {30, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        OperationQueue queue("limits", c.limit);
        EXPECT_EQ(queue.maxConcurrentOperationCount(), c.limit);
        std::atomic<int> running{0}, peak{0}, done{0};
        for (int i = 0; i < c.operations; ++i) {
            queue.addOperation([&](Operation &) {
                const int now = ++running;
                int p = peak.load();
                // A failed exchange reloads p with the current peak, so the loop ends once the
                // peak is at least now. With now 3 and p 1, another thread storing 4 makes p 4 and
                // this one stops.
                while (now > p && !peak.compare_exchange_weak(p, now)) {
                }
                QThread::msleep(5);
                --running;
                ++done;
            });
        }
        // The operations hold references to the counters of this loop pass, so they must all be
        // done before the pass ends.
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(done.load(), c.operations);
        EXPECT_LE(peak.load(), c.limit);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST(OperationQueueTest, OneAtATime_RunsInTheOrderAdded)
{
    OperationQueue queue("serial", 1);
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue.addOperation([&, i](Operation &) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        });
    queue.waitUntilAllOperationsAreFinished();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
}

// The first operation blocks on the latch and keeps the only slot, so the second is still waiting
// when it is cancelled.
TEST(OperationQueueTest, CancelledBeforeStart_NeverRunsButCompletes)
{
    OperationQueue queue("cancel", 1);
    std::latch release(1);
    std::atomic<bool> secondRan{false};
    std::promise<void> secondCompleted;
    auto first = queue.addOperation([&](Operation &) { release.wait(); });
    auto second = std::make_shared<Operation>([&](Operation &) { secondRan = true; });
    // A promise can be set only once and throws on a second try, so this also relies on the
    // completion running once although the operation is cancelled twice below.
    second->setCompletion([&] { secondCompleted.set_value(); });
    ASSERT_TRUE(queue.addOperation(second));
    EXPECT_FALSE(queue.addOperation(second)); // one queue, once
    EXPECT_EQ(queue.operationCount(), 2);

    second->cancel();
    queue.cancelAllOperations();
    // The waiting operation leaves the queue at once; the running one stays until it returns.
    EXPECT_EQ(secondCompleted.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(queue.operationCount(), 1);
    EXPECT_EQ(queue.firstOperation(), first);
    EXPECT_TRUE(first->isExecuting());
    // Cancelling does not interrupt a running operation; without this release the wait below would
    // never return.
    release.count_down();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(secondRan.load());
    EXPECT_TRUE(second->isFinished());
    EXPECT_TRUE(first->isFinished());
}

TEST(OperationQueueTest, RunningLoad_SeesItsReplacementThroughTheFirstOperation)
{
    OperationQueue queue("item loading", 1);
    // The first latch makes sure the load is running before it is cancelled, since a waiting one
    // would be dropped without running. The second keeps it running until its replacement is
    // queued.
    std::latch started(1), replaced(1);
    // Both flags start at the value that fails the test, so an operation that never ran is
    // noticed.
    bool firstSawCancelled = false, secondSawCancelled = true;
    OperationQueue *seenQueue = nullptr;
    queue.addOperation([&](Operation &) {
        seenQueue = OperationQueue::current();
        started.count_down();
        replaced.wait();
        firstSawCancelled = OperationQueue::current()->isFirstOperationCancelled();
    });
    started.wait();
    EXPECT_FALSE(queue.isFirstOperationCancelled());
    queue.cancelAllOperations(); // a newer request: cancel what is queued, add the new load
    queue.addOperation([&](Operation &op) {
        secondSawCancelled = OperationQueue::current()->isFirstOperationCancelled() || op.isCancelled();
    });
    // The cancelled load is still running and therefore still first, ahead of the new one.
    EXPECT_TRUE(queue.isFirstOperationCancelled());
    replaced.count_down();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(seenQueue, &queue);
    EXPECT_TRUE(firstSawCancelled);
    EXPECT_FALSE(secondSawCancelled);
    EXPECT_EQ(OperationQueue::current(), nullptr);
    EXPECT_FALSE(queue.isFirstOperationCancelled()); // empty
    EXPECT_EQ(queue.firstOperation(), nullptr);
}

// The work function returns right after starting a thread, and the operation stays unfinished
// until that thread calls finish.
TEST(OperationQueueTest, AsynchronousOperation_HoldsItsSlotUntilFinished)
{
    OperationQueue queue("async", 1);
    std::atomic<bool> secondStarted{false};
    std::thread finisher;
    std::latch mainReturned(1);
    auto async = std::make_shared<Operation>([&](Operation &op) {
        finisher = std::thread([&op, &secondStarted] {
            QThread::msleep(60);
            EXPECT_FALSE(secondStarted.load()); // the slot is still taken
            op.finish();
            op.finish(); // a second finish is ignored
        });
        mainReturned.count_down();
    });
    async->setAsynchronous(true);
    queue.addOperation(async);
    queue.addOperation([&](Operation &) { secondStarted = true; });
    // Once this returns, the work function has already assigned finisher. The thread's sleep
    // leaves time for the unfinished check that follows.
    mainReturned.wait();
    EXPECT_FALSE(async->isFinished());
    queue.waitUntilAllOperationsAreFinished();
    // The thread uses op by reference, so it is joined while async still keeps the operation
    // alive.
    finisher.join();
    EXPECT_TRUE(secondStarted.load());
    EXPECT_TRUE(async->isFinished());
}

} // namespace
