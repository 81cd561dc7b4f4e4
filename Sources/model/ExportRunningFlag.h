// ExportRunningFlag.h: the process-wide flag that tells the background builders (the address map
// and the search index) that an export is running, so that they step aside and leave the file to
// the export.
//
// Every export thread holds an ExportRunningFlag::Scope for its whole run; the builders only read
// the flag. While it is set a builder reports itself paused and waits, looking again every two
// seconds and at once when the last export ends:
//
//   ExportRunningFlag::Scope running;            // in an export thread, first thing
//
//   if (!ExportRunningFlag::waitWhileSet(cancelled, [&](bool p) { delegate->paused(p); }))
//       return false;                            // in a builder, before each message
//
// Threads: every member may be called from any thread.
#pragma once

#include <functional>

class ExportRunningFlag
{
public:
    ExportRunningFlag() = delete;

    // Sets the flag for its lifetime. Scopes may overlap: the flag is set while any one lives.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };

    static bool isSet();

    // Returns at once (true) while no export runs. Otherwise calls reportPaused(true) and waits
    // two seconds or until the flag clears, as often as the flag is still set; `cancelled` (may
    // be empty) is asked after every wait, and its true answer ends the wait with false.
    // reportPaused (may be empty) is called on the calling thread.
    static bool waitWhileSet(const std::function<bool()> &cancelled,
                             const std::function<void(bool)> &reportPaused);
};
