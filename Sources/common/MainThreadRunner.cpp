// MainThreadRunner.cpp: forwards to the platform's GUI-thread hand-off.
#include "MainThreadRunner.h"

#include "MainThread.h"

bool MainThreadRunner::executeOnMainThread(const std::function<void()> &work)
{
    return platform::MainThread::run(work);
}
