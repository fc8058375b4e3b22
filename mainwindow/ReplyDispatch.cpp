#include "ReplyDispatch.h"

#include "ErrorLogUnit.h"

TWorkDoneEvent ReplyTo(QObject *target, int msg)
{
    return [target, msg](TCustomWorkObject *job) {
        PostBatchedWindowMessage(target, msg, 0, reinterpret_cast<std::uintptr_t>(job),
                                 &DeleteOwned<TCustomWorkObject>);
    };
}

void TReplyDispatcher::Route(int msg, const QString &name, JobRoute route)
{
    m_routes.insert(msg, std::make_shared<const Entry>(Entry{name, std::move(route), {}}));
}

void TReplyDispatcher::RouteEvent(int msg, const QString &name, EventHandler handler)
{
    m_routes.insert(msg, std::make_shared<const Entry>(Entry{name, {}, std::move(handler)}));
}

QString TReplyDispatcher::NameOf(int msg) const
{
    const auto it = m_routes.constFind(msg);
    return it == m_routes.constEnd() ? QString() : (*it)->name;
}

bool TReplyDispatcher::Dispatch(QEvent *e)
{
    auto *message = dynamic_cast<WindowMessageEvent *>(e);
    if (!message) return false;
    const auto it = m_routes.constFind(message->Msg());
    if (it == m_routes.constEnd()) return false;
    const std::shared_ptr<const Entry> held = *it; // a handler may change the table
    const Entry &entry = *held;
    try {
        if (entry.event)
            entry.event(*message);
        else
            DispatchJob(entry, *message);
    } catch (const std::exception &ex) {
        ErrorLog().Log("[%s] %s: %s", entry.name, ClassNameOf(typeid(ex)), QString::fromUtf8(ex.what()));
    }
    return true;
}

void TReplyDispatcher::DispatchJob(const Entry &entry, WindowMessageEvent &message)
{
    TJobPtr job(message.Take<TCustomWorkObject>());
    if (!job) return;
    // A reply for a torrent removed meanwhile has nothing left to update.
    if (entry.job.torrentOf && m_torrentExists) {
        const QString *hash = entry.job.torrentOf(*job);
        if (!m_torrentExists(hash ? *hash : QString())) return;
    }
    if (job->Failed()) {
        LogJobFailure(entry.name, *job);
        if (!entry.job.alsoOnFailure) return;
    }
    if (entry.job.handler) entry.job.handler(job);
}

void LogJobFailure(const QString &handlerName, const TCustomWorkObject &job)
{
    ErrorLog().Log("[%s] (%s) %s: %s", handlerName, job.ClassName(), job.ErrorClass, job.ErrorMessage);
}
