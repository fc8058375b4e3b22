#include "WindowContext.h"

#include "EngineJobs.h"
#include "Messages.h"
#include "WorkQueueUnit.h"

#include <QAction>
#include <QMainWindow>

TWindowContext::TWindowContext(QMainWindow &window, TMainFormServices services)
    : m_window(window), m_services(std::move(services)), m_engines(DefaultWebSearchEngines())
{
}

TWindowContext::~TWindowContext()
{
    StopPools();
}

TWorkDoneEvent TWindowContext::Reply() const
{
    return EngineReply(&m_window);
}

void TWindowContext::Post(int msg, std::uintptr_t wParam, std::uintptr_t lParam) const
{
    PostWindowMessage(&m_window, msg, wParam, lParam);
}

void TWindowContext::StartPools(int processors)
{
    const int cpus = m_services.processorCount > 0 ? m_services.processorCount : processors;
    m_engineWorkPool = std::make_unique<TWorkThreadPool>(EngineWorkPoolSize(cpus), true);
    m_searchWorkPool = std::make_unique<TWorkThreadPool>(SearchWorkPoolSize(cpus), true);
}

void TWindowContext::StopPools()
{
    // Each pool's destructor waits for its last worker.
    m_engineWorkPool.reset();
    m_rssWorkPool.reset();
    m_searchWorkPool.reset();
}

void TWindowContext::QueueEngineJob(TCustomWorkObject *job)
{
    if (!job) return;
    if (m_services.engineJobObserver) m_services.engineJobObserver(*job);
    if (m_engineWorkPool)
        m_engineWorkPool->AddWork(job);
    else
        delete job;
}

void TWindowContext::QueueEngineJobs(const std::vector<TCustomWorkObject *> &jobs)
{
    if (m_services.engineJobObserver)
        for (const TCustomWorkObject *job : jobs)
            if (job) m_services.engineJobObserver(*job);
    if (m_engineWorkPool) {
        m_engineWorkPool->AddWorks(jobs);
        return;
    }
    for (TCustomWorkObject *job : jobs)
        delete job;
}

void TWindowContext::AddAction(QAction *action)
{
    m_actions.insert(action->objectName(), action);
}

bool TWindowContext::IsChecked(const QString &name) const
{
    const QAction *a = Action(name);
    return a && a->isChecked();
}

TTorrent *TWindowContext::FindTorrent(const QString &hash) const
{
    return m_lookup ? m_lookup->FindTorrent(hash) : nullptr;
}

QStringList TWindowContext::SelectedTorrentHashes() const
{
    return m_lookup ? m_lookup->SelectedTorrentHashes() : QStringList();
}
