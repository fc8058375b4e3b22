#pragma once
// The reply path: a job's completion posts a window message owning the job;
// the window's customEvent hands it here, and the route for its number logs a
// failure in the standard form, drops a reply whose torrent is gone, or runs
// the handler. The job is freed afterwards unless the handler keeps it.
#include "WindowMessages.h"
#include "WorkQueueUnit.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

using TJobPtr = std::unique_ptr<TCustomWorkObject>;

// The completion method of a job whose reply is msg: posts the job to target.
// A message that is never delivered frees the job.
TWorkDoneEvent ReplyTo(QObject *target, int msg);

class TReplyDispatcher
{
public:
    // Called with the job only when it succeeded (or always, with
    // alsoOnFailure); may release the job to keep it.
    using JobHandler = std::function<void(TJobPtr &job)>;
    // For messages that carry no job (pool ends, application events).
    using EventHandler = std::function<void(WindowMessageEvent &message)>;
    // The info-hash of the torrent a job names.
    using TorrentOf = std::function<QString(const TCustomWorkObject &job)>;
    using TorrentExists = std::function<bool(const QString &infoHash)>;

    struct JobRoute
    {
        JobHandler handler;
        TorrentOf torrentOf;
        bool alsoOnFailure = false;
    };

    // name is the handler's name as the error log writes it ("WMPauseSession").
    void Route(int msg, const QString &name, JobRoute route);
    void RouteEvent(int msg, const QString &name, EventHandler handler);
    void SetTorrentExists(TorrentExists exists) { m_torrentExists = std::move(exists); }

    bool IsRouted(int msg) const { return m_routes.contains(msg); }
    QString NameOf(int msg) const;

    // True when e was one of the routed messages (and is now handled).
    bool Dispatch(QEvent *e);

private:
    struct Entry
    {
        QString name;
        JobRoute job;
        EventHandler event;
    };
    void DispatchJob(const Entry &entry, WindowMessageEvent &message);

    QHash<int, Entry> m_routes;
    TorrentExists m_torrentExists;
};

// "[WMxxx] (TJob) EClass: message" for a failed job.
void LogJobFailure(const QString &handlerName, const TCustomWorkObject &job);
