// Tests of platform::DispatchQueue: serial order, sync, lifetime of a dropped handle.
#include "DispatchQueue.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using platform::DispatchQueue;

namespace
{

// Order is checked only for the 500 numbers queued from this thread; the work of the four
// producers just adds pressure and never touches the list, so the expected result is exactly 0 to
// 499.
TEST(DispatchQueueTest, SerialQueue_KeepsOrderAndRunsOneAtATime)
{
    DispatchQueue queue("com.veltrane.searchAggregator");
    std::vector<int> order; // touched only by the queue's work
    // Counts the work items between their first and last statement. A value above 1 after the
    // increment means that another item was still running.
    std::atomic<int> inside{0};
    bool overlapped = false;
    std::vector<std::thread> producers;
    // One producer's order is kept; several producers interleave but never overlap.
    for (int i = 0; i < 500; ++i) {
        queue.async([&, i] {
            if (++inside > 1)
                overlapped = true;
            order.push_back(i);
            --inside;
        });
    }
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                queue.async([&] {
                    if (++inside > 1)
                        overlapped = true;
                    --inside;
                });
        });
    // Joining first ensures that all work is queued before the sync() below. On a serial queue
    // that sync() then runs last, so it sees the complete order and no item is left using these
    // locals.
    for (auto &t : producers)
        t.join();
    std::vector<int> seen;
    queue.sync([&] { seen = order; });
    std::vector<int> expected(500);
    for (int i = 0; i < 500; ++i)
        expected[i] = i;
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(overlapped);
}

// Work that waited for its own serial queue would wait forever, so the nested sync() has to run at
// once. "inner" landing between the label and "after" shows that it did.
TEST(DispatchQueueTest, SyncFromItsOwnWork_RunsInline)
{
    DispatchQueue queue("com.veltrane.TokenSearchOperation");
    QStringList steps;
    queue.sync([&] {
        steps << DispatchQueue::currentLabel();
        queue.sync([&] { steps << QStringLiteral("inner"); });
        steps << QStringLiteral("after");
    });
    EXPECT_EQ(steps, (QStringList{"com.veltrane.TokenSearchOperation", "inner", "after"}));
    EXPECT_EQ(DispatchQueue::currentLabel(), QString());
}

TEST(DispatchQueueTest, DroppedHandle_WorkStillRunsInOrder)
{
    std::promise<std::vector<int>> result;
    auto future = result.get_future();
    {
        DispatchQueue job("print job");
        auto shared = std::make_shared<std::vector<int>>();
        job.async([shared] {
            // Keeps the first item busy so that the handle is dropped while the second is still
            // waiting its turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            shared->push_back(1);
        });
        job.async([shared, &result] {
            shared->push_back(2);
            result.set_value(*shared);
        });
    } // the handle is gone before the work has run
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTest, GlobalQueue_RunsWorkConcurrently)
{
    std::atomic<int> arrived{0};
    std::promise<void> bothInside;
    // Shared, because both items and the final check wait on the same result, which a plain future
    // does not support.
    auto both = bothInside.get_future().share();
    std::promise<void> finished[2];
    for (int i = 0; i < 2; ++i) {
        DispatchQueue::global().async([&, i] {
            // The increment is atomic, so exactly one item sees 2 and sets the promise; setting it
            // twice would throw.
            if (++arrived == 2)
                bothInside.set_value();
            both.wait_for(std::chrono::seconds(5)); // only returns early if the other one runs too
            finished[i].set_value();
        });
    }
    for (auto &f : finished)
        ASSERT_EQ(f.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(arrived.load(), 2);
    EXPECT_EQ(both.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

} // namespace
