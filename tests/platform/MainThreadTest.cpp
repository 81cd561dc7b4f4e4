// Tests of platform::MainThread and DispatchQueue::main: inline on the GUI thread, blocking and
// ordered from workers.
#include "DispatchQueue.h"
#include "MainThread.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using platform::MainThread;

namespace
{

TEST(MainThreadTest, OnGuiThread_RunsInlineWithoutProcessingEvents)
{
    ASSERT_TRUE(MainThread::isMainThread());
    bool timerFired = false;
    QTimer::singleShot(0, qApp, [&] { timerFired = true; });
    std::vector<int> steps;
    const bool ran = MainThread::run([&] {
        steps.push_back(1);
        // Nested use runs inline as well.
        MainThread::run([&] { steps.push_back(2); });
    });
    steps.push_back(3);
    EXPECT_TRUE(ran);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(timerFired); // nothing was queued or processed on the way
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired; }, 2000));
}

TEST(MainThreadTest, FromWorker_BlocksUntilRunOnGuiThread)
{
    QThread *const gui = qApp->thread();
    std::atomic<bool> workerDone{false};
    QThread *ranOn = nullptr;
    bool ranBeforeReturn = false;
    bool result = false;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isMainThread());
        bool ranFlag = false;
        result = MainThread::run([&] {
            QThread::msleep(20); // the worker must still be waiting after this
            ranOn = QThread::currentThread();
            ranFlag = true;
        });
        ranBeforeReturn = ranFlag;
        workerDone = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return workerDone.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(ranBeforeReturn);
    EXPECT_EQ(ranOn, gui);
}

TEST(MainThreadTest, ManyWorkers_EachKeepsItsOrder)
{
    constexpr int kWorkers = 6, kCalls = 40;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kWorkers);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kCalls; ++i) {
                auto record = [&, w, i] {
                    EXPECT_TRUE(MainThread::isMainThread());
                    std::lock_guard<std::mutex> lock(mutex);
                    seen[w].push_back(i);
                };
                if (i % 2)
                    MainThread::runAsync(record);
                else
                    MainThread::run(record);
            }
            platform::DispatchQueue::main().sync([] {}); // everything queued before has run
            ++finished;
        });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load() == kWorkers; }, 10000));
    for (auto &t : workers)
        t.join();
    std::vector<int> expected;
    for (int i = 0; i < kCalls; ++i)
        expected.push_back(i);
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(seen[w], expected) << "worker " << w;
}

TEST(MainThreadTest, RunAsync_ReturnsAtOnceAndRunsLater)
{
    bool ran = false;
    EXPECT_TRUE(MainThread::runAsync([&] { ran = true; }));
    EXPECT_FALSE(ran); // queued, even on the GUI thread
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));
    EXPECT_FALSE(MainThread::isQuitting());
}

// The shell's shut-down marks quitting while the event loop still runs: a worker already waiting
// is released with false (its work never runs), later hand-offs are refused at once, and taking the
// mark back lets work through again.
TEST(MainThreadTest, SetQuitting_ReleasesWaitersAndRefusesUntilTakenBack)
{
    std::atomic<bool> ran{false};
    std::atomic<int> answer{-1};
    std::atomic<bool> calling{false};
    std::thread worker([&] {
        calling = true;
        answer = MainThread::run([&] { ran = true; }) ? 1 : 0;
    });
    // The GUI thread does not process events here, so the work stays queued while the mark is set.
    while (!calling)
        std::this_thread::yield();
    QThread::msleep(30);
    MainThread::setQuitting(true);
    EXPECT_TRUE(MainThread::isQuitting());
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());

    bool late = false;
    EXPECT_FALSE(MainThread::run([&] { late = true; }));
    EXPECT_FALSE(MainThread::runAsync([&] { late = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);

    MainThread::setQuitting(false);
    EXPECT_FALSE(MainThread::isQuitting());
    std::atomic<bool> accepted{false};
    std::thread again([&] { accepted = MainThread::run([&] { late = true; }); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return late; }, 5000));
    again.join();
    EXPECT_TRUE(accepted.load());
}

} // namespace
