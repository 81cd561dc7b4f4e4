// Tests of platform::MainThread once the application quits: work is refused, never waited for.
#include "MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using platform::MainThread;

namespace
{

TEST(MainThreadQuitTest, WorkerWaitingWhileTheApplicationQuits_IsReleased)
{
    std::atomic<bool> ran{false};
    std::future<bool> result;
    std::thread worker;
    QTimer::singleShot(0, qApp, [&] {
        std::promise<void> calling;
        auto called = calling.get_future();
        std::packaged_task<bool()> task([&] {
            calling.set_value();
            return MainThread::run([&] { ran = true; });
        });
        result = task.get_future();
        worker = std::thread(std::move(task));
        called.wait();
        QThread::msleep(50); // the worker is now waiting for this thread
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_TRUE(MainThread::isQuitting());

    // Whether the work slipped in before the loop stopped or not, the worker returns, and its
    // answer says which.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const bool answer = result.get();
    worker.join();
    EXPECT_EQ(answer, ran.load());

    // Later calls are refused at once, from any thread.
    bool late = false;
    EXPECT_FALSE(MainThread::run([&] { late = true; }));
    EXPECT_FALSE(MainThread::runAsync([&] { late = true; }));
    std::thread([&] { EXPECT_FALSE(MainThread::run([&] { late = true; })); }).join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

} // namespace
