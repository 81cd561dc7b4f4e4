// ExportWorker.h: runs one ExportJob on a thread of its own for the wizard.
//
// The worker lives on the GUI thread and owns its thread and its job. start() runs the job;
// reports come back as queued signals (progressReset, progressChanged, then finished once, as the
// last thing the thread does). cancel() asks the job to stop at its next item. Destroying the
// worker, also while the job runs, cancels the job and joins its thread before anything the job
// uses is freed, so the wizard may close at any moment.
//
//   auto *worker = new ExportWorker(std::make_unique<MessageExport>(options), this);
//   connect(worker, &ExportWorker::finished, this, &Wizard::showSummary);
//   worker->start();
#pragma once

#include "ExportJob.h"

#include <QObject>

#include <memory>
#include <thread>

class ExportWorker : public QObject
{
    Q_OBJECT

public:
    explicit ExportWorker(std::unique_ptr<ExportJob> job, QObject *parent = nullptr);
    // Cancels the job and waits for its thread.
    ~ExportWorker() override;

    // Starts the thread (once; later calls do nothing). GUI thread.
    void start();
    // Asks the job to stop. Any thread.
    void cancel() { m_control.cancel(); }
    bool isCancelled() const { return m_control.isCancelled(); }
    // True from start() until the thread has ended.
    bool isRunning() const { return m_running.load(); }
    // Waits until the thread has ended (returns at once when it never started). GUI thread.
    void wait();

Q_SIGNALS:
    void progressReset();
    void progressChanged(const ExportProgressInfo &info);
    // The job's result; emitted once, after which the thread ends.
    void finished(const ExportSummary &summary);

private:
    std::unique_ptr<ExportJob> m_job;
    ExportControl m_control;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};
