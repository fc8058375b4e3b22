#pragma once
// What the main window's areas share: the worker pools, the reply dispatcher,
// the named actions, the prompts, the torrent lookup, the window options, the
// refresh timer and the outside services. The window owns one; each area gets
// it at construction and reaches the others' parts only through it or through
// the areas it is handed.
#include "ReplyDispatch.h"
#include "SearchEngines.h"
#include "WindowOptions.h"
#include "WindowServices.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class IPrompts;
class QAction;
class QMainWindow;
class TTorrent;
class TWorkThreadPool;

// The torrents as the list holds them; the list area answers.
class ITorrentLookup
{
public:
    virtual ~ITorrentLookup() = default;
    // The torrent's record while it is listed; nullptr once it is gone.
    virtual TTorrent *FindTorrent(const QString &hash) const = 0;
    // The selected rows' info-hashes, in list order.
    virtual QStringList SelectedTorrentHashes() const = 0;
};

class TWindowContext
{
public:
    TWindowContext(QMainWindow &window, TMainFormServices services);
    ~TWindowContext();
    TWindowContext(const TWindowContext &) = delete;
    TWindowContext &operator=(const TWindowContext &) = delete;

    QMainWindow &Window() const { return m_window; }
    TMainFormServices &Services() { return m_services; }
    const TMainFormServices &Services() const { return m_services; }
    IPrompts *Prompts() const { return m_services.prompts.get(); }
    QString Title() const { return m_title; }
    void SetTitle(const QString &title) { m_title = title; }
    TWindowOptions &Options() { return m_options; }
    const TWindowOptions &Options() const { return m_options; }
    TWebSearchEngines &WebSearchEngines() { return m_engines; }

    // Replies come back to the window and are routed here.
    TReplyDispatcher &Replies() { return m_replies; }
    // The completion of every engine job: posts it to the window under the
    // number its class carries.
    TWorkDoneEvent Reply() const;
    // Posts a message without a job to the window.
    void Post(int msg, std::uintptr_t wParam = 0, std::uintptr_t lParam = 0) const;

    // The pools exist from StartPools until StopPools.
    void StartPools(int processors);
    void StopPools();
    TWorkThreadPool *EnginePool() const { return m_engineWorkPool.get(); }
    TWorkThreadPool *SearchPool() const { return m_searchWorkPool.get(); }
    // Shows the job to the services' observer and queues it on the engine
    // pool (frees it when there is none); null is ignored.
    void QueueEngineJob(TCustomWorkObject *job);
    // The same for many jobs, queued in order as one batch.
    void QueueEngineJobs(const std::vector<TCustomWorkObject *> &jobs);

    // Named actions, found by the design's names.
    void AddAction(QAction *action);
    QAction *Action(const QString &name) const { return m_actions.value(name, nullptr); }
    // The action's checked state; false when there is no such action.
    bool IsChecked(const QString &name) const;

    void SetTorrentLookup(const ITorrentLookup *lookup) { m_lookup = lookup; }
    TTorrent *FindTorrent(const QString &hash) const;
    QStringList SelectedTorrentHashes() const;

    // The refresh loop: it runs while the session does.
    QTimer &SessionTimer() { return m_sessionTimer; }
    const QTimer &SessionTimer() const { return m_sessionTimer; }
    bool SessionRunning() const { return m_sessionTimer.isActive(); }
    // The engine session is paused (by the user, the schedule or a failed start).
    bool SessionPaused = false;

private:
    QMainWindow &m_window;
    TMainFormServices m_services;
    TWindowOptions m_options;
    TWebSearchEngines m_engines;
    QString m_title;
    TReplyDispatcher m_replies;
    QHash<QString, QAction *> m_actions;
    std::unique_ptr<TWorkThreadPool> m_engineWorkPool;
    std::unique_ptr<TWorkThreadPool> m_searchWorkPool;
    std::unique_ptr<TWorkThreadPool> m_rssWorkPool;
    const ITorrentLookup *m_lookup = nullptr;
    QTimer m_sessionTimer;
};
