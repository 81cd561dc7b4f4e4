// ExportJob.h: the work of one export kind, and the control it runs under.
//
// An export kind (messages to mbox, and the later kinds) is an ExportJob: a class with no widget
// and no Qt object in it, made on the GUI thread from a plain value of its options (copied from
// the wizard's controls before it starts), and run once on a thread of its own. It reads the PST
// files only through PSTClass, polls control.isCancelled() between items, reports where it is
// with control.reportProgress(), and returns its summary. It never waits for the GUI thread, so
// whoever owns its thread may stop and join it from there at any time.
//
// The same job runs behind the wizard (ExportWorker: a thread, queued signals) and headless in
// tools/pstexport and the tests (ExportControl with a progress callback, run on the caller's
// thread).
//
// Adding an export kind:
//   1. a job class `FooExport : public ExportJob` with a `FooExportOptions` value (see
//      MessageExport.h), in a file of its own;
//   2. in the wizard, its step chain and option pages, and a case in
//      ExportWizardController::makeJob / fillSummary (ExportWizardController+Foo.cpp);
//   3. a command in tools/pstexport.
#pragma once

#include "ExportProgressInfo.h"
#include "ExportSummary.h"

#include <atomic>
#include <chrono>
#include <functional>

// What a running job is given: the cancel flag and where its progress goes. Reports are passed
// on at most every `interval` (a forced report always), so a job may report every item.
class ExportControl
{
public:
    // Receives each passed-on report on the job's thread; a null info resets the display.
    using ProgressSink = std::function<void(const ExportProgressInfo *info)>;

    explicit ExportControl(ProgressSink sink = nullptr,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : m_sink(std::move(sink)), m_interval(interval)
    {
    }

    // Asks the job to stop at the next item. Any thread.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // Job's thread only.
    void resetProgress()
    {
        if (m_sink)
            m_sink(nullptr);
    }
    void reportProgress(const ExportProgressInfo &info, bool force = false)
    {
        if (!m_sink)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_lastReport < m_interval)
            return;
        m_lastReport = now;
        m_sink(&info);
    }

private:
    ProgressSink m_sink;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_lastReport{};
    std::atomic<bool> m_cancelled{false};
};

class ExportJob
{
public:
    virtual ~ExportJob() = default;
    // Runs the export on the calling thread and returns what it did. Called once.
    virtual ExportSummary run(ExportControl &control) = 0;
};
