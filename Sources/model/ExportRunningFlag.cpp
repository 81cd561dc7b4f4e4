// ExportRunningFlag.cpp: a count of running exports with a condition variable, so a waiting
// builder wakes as soon as the last export ends instead of at its next two-second look.
#include "ExportRunningFlag.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{

std::mutex gMutex;
std::condition_variable gCleared;
int gRunning = 0; // exports running; guarded by gMutex

constexpr std::chrono::seconds kLookInterval{2};

} // namespace

ExportRunningFlag::Scope::Scope()
{
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRunning;
}

ExportRunningFlag::Scope::~Scope()
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        --gRunning;
    }
    gCleared.notify_all();
}

bool ExportRunningFlag::isSet()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gRunning > 0;
}

bool ExportRunningFlag::waitWhileSet(const std::function<bool()> &cancelled,
                                     const std::function<void(bool)> &reportPaused)
{
    while (isSet()) {
        if (reportPaused)
            reportPaused(true);
        {
            std::unique_lock<std::mutex> lock(gMutex);
            gCleared.wait_for(lock, kLookInterval, [] { return gRunning == 0; });
        }
        if (cancelled && cancelled())
            return false;
    }
    return true;
}
