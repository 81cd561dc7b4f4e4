// ExportRunning.h: the process-wide "an export is running" flag.
//
// Every export sets it for its whole run (an ExportRunning::Scope on its thread); the background
// builders of address maps and search indexes read it and pause while it is set, so that an
// export has the file and the processors to itself. It counts runs rather than holding a bool, so
// two runs that overlap (the wizard and a test, say) never clear it for each other.
//
// Threads: any thread; a plain atomic without ordering beyond itself.
#pragma once

#include <atomic>

class ExportRunning
{
public:
    ExportRunning() = delete;

    // True while at least one export runs.
    static bool isRunning() { return counter().load() > 0; }

    // Sets the flag for its lifetime.
    class Scope
    {
    public:
        Scope() { counter().fetch_add(1); }
        ~Scope() { counter().fetch_sub(1); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };

private:
    static std::atomic<int> &counter()
    {
        static std::atomic<int> running{0};
        return running;
    }
};
