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

#include <type_traits>

using TJobPtr = std::unique_ptr<TCustomWorkObject>;

// The completion method of a job whose reply is msg: posts the job to target.
// A message that is never delivered frees the job. Engine jobs use
// EngineReply, which takes the number from the job.
TWorkDoneEvent ReplyTo(QObject *target, int msg);

// The handler name a message is logged under ("WMPauseSession"); empty for a
// number the window does not know.
QString MessageName(int msg);

class TReplyDispatcher
{
public:
    // Called with the job only when it succeeded (or always, with
    // alsoOnFailure); may release the job to keep it.
    using JobHandler = std::function<void(TJobPtr &job)>;
    // For messages that carry no job (pool ends, application events).
    using EventHandler = std::function<void(WindowMessageEvent &message)>;
    // The info-hash of the torrent a job names; nullptr when the job is not
    // of the route's class.
    using TorrentOf = const QString *(*)(const TCustomWorkObject &job);
    using TorrentExists = std::function<bool(const QString &infoHash)>;

    struct JobRoute
    {
        JobHandler handler;
        TorrentOf torrentOf;
        bool alsoOnFailure = false;
    };

    enum Flag
    {
        Standard = 0,
        AlsoOnFailure = 1,    // the handler sees failed jobs too (after the log line)
        ForListedTorrent = 2, // dropped unseen once the job's torrent is gone
    };

    // The route of the job class J's reply. handler takes TJobPtr & (and may
    // keep the job) or J &; none: the standard route.
    template <class J, class F> void On(F handler, int flags = Standard)
    {
        JobRoute route{Wrap<J>(std::move(handler)), nullptr, (flags & AlsoOnFailure) != 0};
        if constexpr (requires(const J &j) { j.Hash; })
            if (flags & ForListedTorrent) route.torrentOf = &HashOf<J>;
        Route(J::Reply, MessageName(J::Reply), std::move(route));
    }
    template <class J> void OnStandard(int flags = Standard) { On<J>(JobHandler(), flags); }
    // A job route for a message that no job class of its own answers.
    void OnMessage(int msg, JobHandler handler) { Route(msg, MessageName(msg), {std::move(handler), {}}); }
    // A message that carries no job, named from the table.
    void OnEvent(int msg, EventHandler handler) { RouteEvent(msg, MessageName(msg), std::move(handler)); }
    // The standard route for every message of the table: failures logged,
    // events ignored, replies about one torrent dropped once it is gone.
    void RouteStandard();

    // name is the handler's name as the error log writes it ("WMPauseSession").
    void Route(int msg, const QString &name, JobRoute route);
    void RouteEvent(int msg, const QString &name, EventHandler handler);
    void SetTorrentExists(TorrentExists exists) { m_torrentExists = std::move(exists); }

    bool IsRouted(int msg) const { return m_routes.contains(msg); }
    QString NameOf(int msg) const;

    // True when e was one of the routed messages (and is now handled).
    bool Dispatch(QEvent *e);

private:
    template <class J> static const QString *HashOf(const TCustomWorkObject &job)
    {
        const auto *j = dynamic_cast<const J *>(&job);
        return j ? &j->Hash : nullptr;
    }
    template <class J, class F> static JobHandler Wrap(F handler)
    {
        if constexpr (std::is_invocable_v<F &, J &>)
            return [handler = std::move(handler)](TJobPtr &job) mutable { handler(dynamic_cast<J &>(*job)); };
        else
            return JobHandler(std::move(handler));
    }

    struct Entry
    {
        QString name;
        JobRoute job;
        EventHandler event;
    };
    void DispatchJob(const Entry &entry, WindowMessageEvent &message);

    // Shared, so that a handler that changes the table cannot free the entry
    // it runs from, without copying the entry for every reply.
    QHash<int, std::shared_ptr<const Entry>> m_routes;
    TorrentExists m_torrentExists;
};

// "[WMxxx] (TJob) EClass: message" for a failed job.
void LogJobFailure(const QString &handlerName, const TCustomWorkObject &job);
