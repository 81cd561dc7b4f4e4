// ExportWorker.cpp: the thread of one export. See ExportWorker.h.
#include "ExportWorker.h"

namespace
{

const int kMetaTypes = [] {
    qRegisterMetaType<ExportProgressInfo>();
    qRegisterMetaType<ExportSummary>();
    return 0;
}();

} // namespace

ExportWorker::ExportWorker(std::unique_ptr<ExportJob> job, QObject *parent)
    : QObject(parent), m_job(std::move(job)), m_control([this](const ExportProgressInfo *info) {
          // Emitted on the job's thread; receivers on the GUI thread get them queued.
          if (info)
              Q_EMIT progressChanged(*info);
          else
              Q_EMIT progressReset();
      })
{
    (void)kMetaTypes;
}

ExportWorker::~ExportWorker()
{
    cancel();
    wait();
}

void ExportWorker::start()
{
    if (m_thread.joinable() || !m_job)
        return;
    m_running.store(true);
    m_thread = std::thread([this] {
        const ExportSummary summary = m_job->run(m_control);
        Q_EMIT finished(summary);
        m_running.store(false);
    });
}

void ExportWorker::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
